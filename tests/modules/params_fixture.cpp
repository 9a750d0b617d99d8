// A test module that adds a table holding every parameter kind and answers the host's
// arbitrary-data requests for it, as an effect deliverable does; its render shows the curve,
// gradient and text values it checks out.
#include <new>
#include <vector>

#include "hostapi/arbitrary.h"
#include "hostapi/entry.h"
#include "hostapi/pipl.h"
#include "hostapi/registration.h"
#include "values/stored_forms.h"
#include "pf_smart.h"
#include "modules/params_fixture.h"

namespace {

// The bytes of an arbitrary-data parameter's value at the current time, as checkout gives them.
std::vector<uint8_t> arbitraryBytes(PF_InData* in, int32_t index) {
  PF_ParamDef def{};
  std::vector<uint8_t> bytes;
  if (in->inter.checkout_param(in->effect_ref, index, in->current_time, in->time_step, in->time_scale, &def))
    return bytes;
  if (PF_Handle h = def.u.arb_d.value) {
    const auto* p = static_cast<const uint8_t*>(in->utils->host_lock_handle(h));
    if (p) bytes.assign(p, p + in->utils->host_get_handle_size(h));
    in->utils->host_unlock_handle(h);
  }
  in->inter.checkin_param(in->effect_ref, &def);
  return bytes;
}

// Renders what it was given to see: red the "Size over Life" curve at 0.5, green the
// "Colour over Life" gradient's green at 0.5, blue the byte length of "Notes" in 255ths.
PF_Err renderValues(PF_InData* in, PF_SmartRenderExtra* x) {
  PF_EffectWorld* output = nullptr;
  if (const PF_Err err = x->cb->checkout_output(in->effect_ref, &output)) return err;
  fl::Curve curve;
  fl::Gradient gradient;
  const auto c = arbitraryBytes(in, 13), g = arbitraryBytes(in, 14), t = arbitraryBytes(in, 16);
  if (!fl::unflattenCurve(c.data(), c.size(), curve) || !fl::unflattenGradient(g.data(), g.size(), gradient))
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  float r, green, b;
  fl::evalGradient(gradient, 0.5f, r, green, b);
  const PF_PixelFloat p{1.0f, fl::evalCurve(curve, 0.5f), green, float(fl::parseTextBlob(t.data(), t.size()).size()) / 255.0f};
  for (int32_t y = 0; y < output->height; ++y)
    for (int32_t xx = 0; xx < output->width; ++xx)
      reinterpret_cast<PF_PixelFloat*>(static_cast<char*>(output->data) + std::size_t(y) * std::size_t(output->rowbytes))[xx] = p;
  return PF_Err_NONE;
}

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
      case PF_Cmd_SMART_PRE_RENDER: {
        auto* x = static_cast<PF_PreRenderExtra*>(extra);
        x->output->result_rect = x->output->max_result_rect = x->input->output_request.rect;
        return PF_Err_NONE;
      }
      case PF_Cmd_SMART_RENDER:
        return renderValues(in, static_cast<PF_SmartRenderExtra*>(extra));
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
