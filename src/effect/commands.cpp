/*
 * Routes a host command to the function that answers it and hands that function's error back,
 * casting the untyped extra pointer to the record the command carries. Global set-up publishes
 * version and flags and registers the plug-in; parameter set-up adds the kMainParams table, and
 * the arbitrary-data callback gets the same table and count again. A command without a case
 * returns PF_Err_NONE.
 */
#include "effect/commands.h"

#include "hostapi/arbitrary.h"
#include "hostapi/drawbot_suites.h"
#include "hostapi/params.h"
#include "hostapi/registration.h"
#include "effect/banner.h"
#include "effect/buttons.h"
#include "effect/gpu_device.h"
#include "effect/smart_pre_render.h"
#include "effect/sequence_setup.h"
#include "effect/smart_render.h"
#include "effect/identity.h"
#include "effect/main_params.h"

namespace fl {

PF_Err globalSetup(PF_InData* in, PF_OutData* out) {
  out->my_version = kMainIdentity.packedVersion;
  out->out_flags = int32_t(kMainIdentity.outFlags);
  out->out_flags2 = int32_t(kMainIdentity.outFlags2);
  registerPlugin(in);
  // Under Premiere the refusal is a message with the display flag, while the return value stays
  // PF_Err_NONE. The text is written through the host's own sprintf, so the pointers leading to it
  // are tested first.
  if (in && in->appl_id == PF_APPL_ID_PREMIERE && in->utils && in->utils->ansi.sprintf) {
    in->utils->ansi.sprintf(out->return_msg, "%s needs After Effects.", kMainIdentity.effectName);
    out->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
  }
  return PF_Err_NONE;
}

PF_Err paramsSetup(PF_InData* in, PF_OutData* out) {
  const PF_Err err = addParams(in, out, kMainParams.data(), kMainParamCount);
  // The extra one is the input layer, which the table does not hold. The count is set before the
  // error check, so a failed addParams still reports it.
  if (out) out->num_params = kMainParamCount + 1;  // a refused row keeps its index: the count never changes
  if (err != PF_Err_NONE) return err;
  registerCustomUI(in);  // without it the banner is not drawn; the effect works on
  return PF_Err_NONE;
}

PF_Err dispatchCommand(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[], [[maybe_unused]] PF_LayerDef* output,
                       void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
      showAbout(in, out, kMainIdentity.effectName);
      return PF_Err_NONE;
    case PF_Cmd_GLOBAL_SETUP:
      return globalSetup(in, out);
    case PF_Cmd_PARAMS_SETUP:
      return paramsSetup(in, out);
    case PF_Cmd_SEQUENCE_SETUP:
      return sequenceSetup(in);
    case PF_Cmd_USER_CHANGED_PARAM: {
      const auto* changed = static_cast<const PF_UserChangedParamExtra*>(extra);
      // Without the extra record there is no parameter index to act on, so the command succeeds
      // and does nothing.
      return changed ? userChangedParam(in, out, params, changed->param_index) : PF_Err_NONE;
    }
    case PF_Cmd_SMART_PRE_RENDER:
      return SmartPreRender(in, static_cast<PF_PreRenderExtra*>(extra));
    // Both render commands carry the same record and share SmartRender; the last argument tells it
    // whether the host asked for the GPU.
    case PF_Cmd_SMART_RENDER:
      return SmartRender(in, out, static_cast<PF_SmartRenderExtra*>(extra), false);
    case PF_Cmd_SMART_RENDER_GPU:
      return SmartRender(in, out, static_cast<PF_SmartRenderExtra*>(extra), true);
    case PF_Cmd_UPDATE_PARAMS_UI:
      UpdateParamsUI(in, params);
      return PF_Err_NONE;
    case PF_Cmd_ARBITRARY_CALLBACK:
      return arbitraryParamCallback(in, out, params, static_cast<PF_ArbParamsExtra*>(extra), kMainParams.data(),
                                    kMainParamCount);
    case PF_Cmd_EVENT: {
      // Rows 0 and 1 (the input layer and the banner) belong to the banner; a negative
      // index compares as a large unsigned one and goes nowhere.
      auto* event = static_cast<PF_EventExtra*>(extra);
      if (event && uint32_t(event->effect_win.index) <= 1u) return handleBannerUIEvent(in, out, event);
      return PF_Err_NONE;
    }
    case PF_Cmd_GPU_DEVICE_SETUP:
      return gpuDeviceSetup(in, out, static_cast<PF_GPUDeviceSetupExtra*>(extra));
    case PF_Cmd_GPU_DEVICE_SETDOWN:
      return gpuDeviceSetdown(static_cast<PF_GPUDeviceSetdownExtra*>(extra));
    default:
      return PF_Err_NONE;
  }
}

}  // namespace fl
