// The parameter tables of the eight node effects. Each is defined once: the node effect
// adds its rows to the host, and the main effect reads the node's parameters by index
// (row number + 1), so a row may never move.
#pragma once
#include <cstdint>

#include "tables/node_kind.h"
#include "hostapi/params.h"

namespace fl {

inline constexpr int32_t kEmitterParamRows = 52;
inline constexpr int32_t kParticleParamRows = 73;
inline constexpr int32_t kForceParamRows = 14;
inline constexpr int32_t kAuxiliaryParamRows = 32;
inline constexpr int32_t kTurbulenceParamRows = 28;
inline constexpr int32_t kTraluneParamRows = 8;
inline constexpr int32_t kTransformParamRows = 18;
inline constexpr int32_t kReplicaParamRows = 96;

extern const ParamSpec emitterParams[kEmitterParamRows];
extern const ParamSpec particleParams[kParticleParamRows];
extern const ParamSpec forceParams[kForceParamRows];
extern const ParamSpec auxiliaryParams[kAuxiliaryParamRows];
extern const ParamSpec turbulenceParams[kTurbulenceParamRows];
extern const ParamSpec traluneParams[kTraluneParamRows];
extern const ParamSpec transformParams[kTransformParamRows];
extern const ParamSpec replicaParams[kReplicaParamRows];

struct NodeTable {
  const ParamSpec* rows = nullptr;
  int32_t count = 0;
};

// The table of a node kind; empty for the main effect and unknown kinds.
NodeTable nodeTableOf(NodeKind kind);

}  // namespace fl
