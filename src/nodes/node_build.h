// What differs between the eight builds of the node-effect program: identity, parameter
// table and the node's ordinal. Everything else is shared.
#pragma once
#include <cstdint>

#include "hostapi/identity.h"
#include "tables/node_kind.h"
#include "tables/node_tables.h"
#include "pf_effect.h"

namespace fl {

inline constexpr uint32_t kNodeOutFlags = PF_OutFlag_PIX_INDEPENDENT | PF_OutFlag_CUSTOM_UI |
                                          PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
inline constexpr uint32_t kNodeOutFlags2 = PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG |
                                           PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                                           PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 |
                                           PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
// Pins the combined bits to literal values: adding or dropping a flag above stops the build until
// the number here is changed as well.
static_assert(kNodeOutFlags == 0x06008400 && kNodeOutFlags2 == 0x0A001408);

// One build's constants. Host parameter 0 is the input layer, so host parameter p is described by
// rows[p - 1] and the valid p run from 1 to rowCount.
struct NodeBuild {
  NodeKind kind;
  PluginIdentity identity;
  const ParamSpec* rows;
  int32_t rowCount;
  int32_t ordinal;  // bit index of the kind plus one
};

// Just the two names vary between builds. After Effects finds a saved effect by its match name,
// and the null-controller scripts compare against those of the Emitter and the Motion Path, so
// changing one of these cuts off both.
constexpr PluginIdentity nodeIdentity(const char* name, const char* matchName) {
  return PluginIdentity{name,           matchName,     kCategory,     kEntryName,     kEffectKind, 13, 28, 8,
                        kVersionText,   kPackedVersion, kNodeOutFlags, kNodeOutFlags2, kSupportUrl};
}

// Each case must pair a table with its own row count, since rowCount is the bound checked before
// rows is indexed.
constexpr NodeBuild nodeBuild(NodeKind kind) {
  switch (kind) {
    case NodeKind::Emitter:
      return {kind, nodeIdentity("Emitter", "VXFL Emitter"), emitterParams.data(), kEmitterParamRows, 1};
    case NodeKind::Particle:
      return {kind, nodeIdentity("Particle", "VXFL Particle"), particleParams.data(), kParticleParamRows, 2};
    case NodeKind::Force:
      return {kind, nodeIdentity("Force", "VXFL Force"), forceParams.data(), kForceParamRows, 3};
    case NodeKind::Auxiliary:
      return {kind, nodeIdentity("Auxiliary", "VXFL Auxiliary"), auxiliaryParams.data(), kAuxiliaryParamRows, 4};
    case NodeKind::Turbulence:
      return {kind, nodeIdentity("Turbulence", "VXFL Turbulence"), turbulenceParams.data(), kTurbulenceParamRows, 5};
    case NodeKind::MotionPath:
      return {kind, nodeIdentity("Motion Path", "VXFL Motion Path"), traluneParams.data(), kTraluneParamRows, 6};
    case NodeKind::Transform:
      return {kind, nodeIdentity("Transform", "VXFL Transform"), transformParams.data(), kTransformParamRows, 7};
    case NodeKind::Replica:
      return {kind, nodeIdentity("Replica", "VXFL Replica"), replicaParams.data(), kReplicaParamRows, 8};
    default:
      // An unknown kind gets a null table with zero rows, so a test of p against 1..rowCount
      // rejects every p before rows is read.
      return {NodeKind::None, nodeIdentity("", ""), nullptr, 0, 0};
  }
}

}  // namespace fl
