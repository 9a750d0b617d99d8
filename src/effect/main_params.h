// The main effect's parameter table. Row r is parameter index r + 1 (index 0 is the input
// layer). Readers, the node effects and saved projects address these parameters by index
// and disk id, so no row may move: new rows go at the end.
#pragma once
#include <cstdint>

#include "hostapi/params.h"
#include "pf_effect.h"

namespace fl {

constexpr int32_t kMainParamCount = 110;
extern const ParamSpec kMainParams[kMainParamCount];

// Indices the effect itself addresses.
enum MainParamIndex : int32_t {
  kMainShadowType = 46,
  kMainRtShadowSamples = 47,
  kMainShadowThreshold = 48,
  kMainShadowSoftness = 49,
};

// Shows the shadow controls that fit the chosen shadow type: Ray-Traced enables the sample
// count and disables threshold and softness, Shadow Mapping the reverse. Only parameters
// whose state changes are updated; nothing happens without the Shadow Type parameter.
void UpdateParamsUI(PF_InData* in, PF_ParamDef* params[]);

}  // namespace fl
