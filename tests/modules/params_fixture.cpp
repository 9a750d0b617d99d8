// A test module that adds a table holding every parameter kind and answers the host's
// arbitrary-data requests for it, as an effect deliverable does.
#include <new>

#include "hostapi/arbitrary.h"
#include "hostapi/entry.h"
#include "hostapi/pipl.h"
#include "hostapi/registration.h"
#include "modules/params_fixture.h"

namespace {
constexpr fl::PluginIdentity kIdentity{"Params Fixture", "VXFL Params Fixture", fl::kCategory, fl::kEntryName,
                                       fl::kEffectKind, 13, 28, 8, fl::kVersionText, fl::kPackedVersion,
                                       0x2, 0x400, fl::kSupportUrl};
}  // namespace

FL_EFFECT_DELIVERABLE(kIdentity);

extern "C" __attribute__((visibility("default"))) PF_Err EffectMain(PF_Cmd cmd, PF_InData* in, PF_OutData* out,
                                                                    PF_ParamDef** params, PF_LayerDef*, void* extra) {
  try {
    switch (cmd) {
      case PF_Cmd_GLOBAL_SETUP:
        out->my_version = kIdentity.packedVersion;
        out->out_flags = int32_t(kIdentity.outFlags);
        out->out_flags2 = int32_t(kIdentity.outFlags2);
        return PF_Err_NONE;
      case PF_Cmd_PARAMS_SETUP:
        out->num_params = fixture::kParamsFixtureCount + 1;
        return fl::addParams(in, out, fixture::kParamsFixture, fixture::kParamsFixtureCount);
      case PF_Cmd_ARBITRARY_CALLBACK:
        return fl::arbitraryParamCallback(in, out, params, static_cast<PF_ArbParamsExtra*>(extra),
                                          fixture::kParamsFixture, fixture::kParamsFixtureCount);
      default:
        return PF_Err_NONE;
    }
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}
