// The main effect's identity: registration entry, property list and global set-up.
#pragma once
#include "hostapi/identity.h"
#include "pf_effect.h"

namespace fl {

// The host's update command for parameter controls, which the last flag asks for, is where
// UpdateParamsUI has its place.
inline constexpr uint32_t kMainOutFlags = PF_OutFlag_WIDE_TIME_INPUT | PF_OutFlag_NON_PARAM_VARY |
                                          PF_OutFlag_CUSTOM_UI | PF_OutFlag_DEEP_COLOR_AWARE |
                                          PF_OutFlag_SEND_UPDATE_PARAMS_UI;
// The float depth flag depends on smart render being announced beside it. The GPU flag claims only
// the ability; gpuDeviceSetup still answers for each device.
inline constexpr uint32_t kMainOutFlags2 =
    PF_OutFlag2_I_USE_3D_CAMERA | PF_OutFlag2_I_USE_3D_LIGHTS | PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG |
    PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE | PF_OutFlag2_AUTOMATIC_WIDE_TIME_INPUT |
    PF_OutFlag2_DEPENDS_ON_UNREFERENCED_MASKS | PF_OutFlag2_I_MIX_GUID_DEPENDENCIES |
    PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 | PF_OutFlag2_SUPPORTS_THREADED_RENDERING;

// The fields go by position. The second is the match name the node scripts search for, so both
// must change together.
inline constexpr PluginIdentity kMainIdentity{
    "Flarion",  "VXFL Flarion", kCategory,      kEntryName,   kEffectKind,   13, 28, 8,
    kVersionText, kPackedVersion, kMainOutFlags, kMainOutFlags2, kSupportUrl};

}  // namespace fl
