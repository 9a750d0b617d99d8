// The main effect's exported entry points.
#include <new>

#include "common/pipl.h"
#include "common/registration.h"
#include "effect/commands.h"
#include "effect/identity.h"

FL_EMBED_PIPL(fl::kMainIdentity);

const fl::PluginIdentity& fl::thisPlugin() { return kMainIdentity; }

extern "C" __attribute__((visibility("default"))) PF_Err PluginDataEntryFunction2(
    PF_PluginDataPtr inPtr, PF_PluginDataCB2 callback, SPBasicSuite*, const char*, const char*) {
  return fl::describePlugin(inPtr, callback);
}

extern "C" __attribute__((visibility("default"))) PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data,
                                                                    PF_OutData* out_data, PF_ParamDef* params[],
                                                                    PF_LayerDef* output, void* extra) {
  try {
    return fl::dispatchCommand(cmd, in_data, out_data, params, output, extra);
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}
