/*
 * Maps a node kind to a non-owning view of its compile-time table; the rows have static storage,
 * so the pointer stays valid.
 */
#include "tables/node_tables.h"

namespace fl {

NodeTable nodeTableOf(NodeKind kind) {
  switch (kind) {
    case NodeKind::Emitter: return {emitterParams.data(), kEmitterParamRows};
    case NodeKind::Particle: return {particleParams.data(), kParticleParamRows};
    case NodeKind::Force: return {forceParams.data(), kForceParamRows};
    case NodeKind::Auxiliary: return {auxiliaryParams.data(), kAuxiliaryParamRows};
    case NodeKind::Turbulence: return {turbulenceParams.data(), kTurbulenceParamRows};
    case NodeKind::MotionPath: return {traluneParams.data(), kTraluneParamRows};
    case NodeKind::Transform: return {transformParams.data(), kTransformParamRows};
    case NodeKind::Replica: return {replicaParams.data(), kReplicaParamRows};
    // Main, None and mixed masks get null rows with count 0, so a loop bounded by count does
    // nothing.
    default: return {};
  }
}

}  // namespace fl
