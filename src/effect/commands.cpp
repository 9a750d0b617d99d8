#include "effect/commands.h"

#include "common/registration.h"
#include "effect/banner.h"
#include "effect/identity.h"

namespace fl {

PF_Err globalSetup(PF_InData* in, PF_OutData* out) {
  out->my_version = kMainIdentity.packedVersion;
  out->out_flags = int32_t(kMainIdentity.outFlags);
  out->out_flags2 = int32_t(kMainIdentity.outFlags2);
  registerPlugin(in);
  if (in && in->appl_id == PF_APPL_ID_PREMIERE && in->utils && in->utils->ansi.sprintf) {
    in->utils->ansi.sprintf(out->return_msg, "%s needs After Effects.", kMainIdentity.effectName);
    out->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
  }
  return PF_Err_NONE;
}

PF_Err dispatchCommand(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef* output,
                       void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
      showAbout(in, out, kMainIdentity.effectName);
      return PF_Err_NONE;
    case PF_Cmd_GLOBAL_SETUP:
      return globalSetup(in, out);
    case PF_Cmd_EVENT: {
      // Rows 0 and 1 (the input layer and the banner) belong to the banner; a negative
      // index compares as a large unsigned one and goes nowhere.
      auto* event = static_cast<PF_EventExtra*>(extra);
      if (event && uint32_t(event->effect_win.index) <= 1u) return handleBannerUIEvent(in, out, event);
      return PF_Err_NONE;
    }
    default:
      return PF_Err_NONE;
  }
}

}  // namespace fl
