#include "scene/node_snapshot.h"

#include "tables/node_kind.h"
#include "tables/node_tables.h"

namespace fl {
namespace {

NodeSnapshot makeNode(NodeKind kind, const ParamSpec* rows, int32_t rowCount) {
  NodeSnapshot n;
  n.kind = int32_t(kind);
  initTracks(rows, rowCount, rowCount + 1, &n.tracks);
  return n;
}

}  // namespace

NodeSnapshot makeEmitterNode() {
  NodeSnapshot n = makeNode(NodeKind::Emitter, emitterParams, kEmitterParamRows);
  setCurveConstant(n.emitterCurves.speedOverLife, 1.0f);
  setCurveConstant(n.emitterCurves.moveWithEmitter, 0.0f);
  return n;
}

NodeSnapshot makeParticleNode() {
  NodeSnapshot n = makeNode(NodeKind::Particle, particleParams, kParticleParamRows);
  n.maxLife = 2.0;
  return n;
}

NodeSnapshot makeForceNode() {
  NodeSnapshot n = makeNode(NodeKind::Force, forceParams, kForceParamRows);
  setCurveConstant(n.forceCurve, 1.0f);
  return n;
}

NodeSnapshot makeAuxiliaryNode() {
  NodeSnapshot n = makeNode(NodeKind::Auxiliary, auxiliaryParams, kAuxiliaryParamRows);
  setCurveConstant(n.auxiliaryCurve, 1.0f);
  return n;
}

NodeSnapshot makeTurbulenceNode() {
  NodeSnapshot n = makeNode(NodeKind::Turbulence, turbulenceParams, kTurbulenceParamRows);
  setCurveConstant(n.turbulenceCurve, 1.0f);
  return n;
}

NodeSnapshot makePathNode() {
  NodeSnapshot n = makeNode(NodeKind::MotionPath, traluneParams, kTraluneParamRows);
  setCurveConstant(n.pathShape.followOverLife, 1.0f);
  return n;
}

NodeSnapshot makeTransformNode() { return makeNode(NodeKind::Transform, transformParams, kTransformParamRows); }

NodeSnapshot makeReplicaNode() {
  NodeSnapshot n = makeNode(NodeKind::Replica, replicaParams, kReplicaParamRows);
  n.replicaCurves = ReplicaCurves{};
  return n;
}

bool isEmitterOriginParam(int32_t index) {
  return index == 5 || index == 6 || (index >= 36 && index <= 38) || (index >= 50 && index <= 52);
}

bool isAuxiliaryOriginParam(int32_t index) { return index == 3 || index == 4; }

}  // namespace fl
