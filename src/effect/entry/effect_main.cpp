// The main effect's exported entry points.
#include "hostapi/entry.h"
#include "effect/commands.h"
#include "effect/identity.h"

FL_EFFECT_DELIVERABLE(fl::kMainIdentity);

extern "C" __attribute__((visibility("default"))) PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data,
                                                                    PF_OutData* out_data, PF_ParamDef* params[],
                                                                    PF_LayerDef* output, void* extra) {
  // Dispatch runs inside guardedCommand because an exception must not leave this C entry point
  // into the host; it comes back as an error code instead.
  return fl::guardedCommand([&] { return fl::dispatchCommand(cmd, in_data, out_data, params, output, extra); });
}
