/*
 * Builds the starting record for each kind of node effect and tells which parameters count as
 * origins. Every maker goes through one helper that lays out the tracks from the kind's table.
 * Most then set curves, which matter beyond the start: the curve readers leave their output
 * untouched on failure, so these constants are what an effect without a readable curve ends up
 * with.
 */
#include "scene/node_snapshot.h"

#include "tables/node_kind.h"
#include "tables/node_tables.h"

namespace fl {
namespace {

// Table row r describes track r + 1, because track 0 is the input layer; hence one more track than
// there are rows.
NodeSnapshot makeNode(NodeKind kind, const ParamSpec* rows, int32_t rowCount) {
  NodeSnapshot n;
  n.kind = int32_t(kind);
  initTracks(rows, rowCount, rowCount + 1, &n.tracks);
  return n;
}

}  // namespace

NodeSnapshot makeEmitterNode() {
  NodeSnapshot n = makeNode(NodeKind::Emitter, emitterParams.data(), kEmitterParamRows);
  setCurveConstant(n.emitterCurves.speedOverLife, 1.0f);
  setCurveConstant(n.emitterCurves.moveWithEmitter, 0.0f);
  return n;
}

NodeSnapshot makeParticleNode() {
  NodeSnapshot n = makeNode(NodeKind::Particle, particleParams.data(), kParticleParamRows);
  n.maxLife = 2.0;
  return n;
}

NodeSnapshot makeForceNode() {
  NodeSnapshot n = makeNode(NodeKind::Force, forceParams.data(), kForceParamRows);
  setCurveConstant(n.forceCurve, 1.0f);
  return n;
}

NodeSnapshot makeAuxiliaryNode() {
  NodeSnapshot n = makeNode(NodeKind::Auxiliary, auxiliaryParams.data(), kAuxiliaryParamRows);
  setCurveConstant(n.auxiliaryCurve, 1.0f);
  return n;
}

NodeSnapshot makeTurbulenceNode() {
  NodeSnapshot n = makeNode(NodeKind::Turbulence, turbulenceParams.data(), kTurbulenceParamRows);
  setCurveConstant(n.turbulenceCurve, 1.0f);
  return n;
}

NodeSnapshot makePathNode() {
  NodeSnapshot n = makeNode(NodeKind::MotionPath, traluneParams.data(), kTraluneParamRows);
  setCurveConstant(n.pathShape.followOverLife, 1.0f);
  return n;
}

NodeSnapshot makeTransformNode() { return makeNode(NodeKind::Transform, transformParams.data(), kTransformParamRows); }

NodeSnapshot makeReplicaNode() {
  NodeSnapshot n = makeNode(NodeKind::Replica, replicaParams.data(), kReplicaParamRows);
  n.replicaCurves = ReplicaCurves{};
  return n;
}

bool isEmitterOriginParam(int32_t index) {
  using P = EmitterParam;
  // Both ends are included and so is every index between them, so a parameter inserted between
  // Origin and OriginZ would count as an origin too.
  const auto within = [index](P first, P last) { return index >= paramIndex(first) && index <= paramIndex(last); };
  return within(P::Origin, P::OriginZ) || within(P::AngleX, P::AngleZ) ||
         within(P::ControllerScaleX, P::ControllerScaleZ);
}

bool isAuxiliaryOriginParam(int32_t index) {
  return index == paramIndex(AuxiliaryParam::OriginXY) || index == paramIndex(AuxiliaryParam::OriginZ);
}

}  // namespace fl
