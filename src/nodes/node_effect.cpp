/*
 * Answers the host's commands for a node effect whose picture is just its input passed through.
 * Setup hands the host the build's flags and parameter rows. Each frame then goes through
 * pre-render, which checks out input layer 0 and reports its rectangles, and a CPU or GPU render
 * that copies the pixels into the output. Parameter changes, control updates and curve or gradient
 * events are passed on to the node's rules and editors. No changing state is kept here: what
 * differs between nodes arrives in the NodeBuild argument.
 */
#include "nodes/node_effect.h"

#include <algorithm>

#include "hostapi/arbitrary.h"
#include "hostapi/drawbot_suites.h"
#include "platform/log.h"
#include "hostapi/suites.h"
#include "hostapi/registration.h"
#include "nodes/drag_continuation.h"
#include "nodes/editor_events.h"
#include "nodes/editor_layout.h"
#include "nodes/node_actions.h"
#include "nodes/param_rules.h"
#include "nodes/pass_through.h"
#include "pf_smart.h"

namespace fl {
namespace {

// Its address is the device data of every GPU device a node effect takes on: the node
// keeps nothing per device.
const char gpuMarker = 0;

bool isGpuFramework(PF_GPU_Framework f) {
  return f == PF_GPU_Framework_OPENCL || f == PF_GPU_Framework_METAL || f == PF_GPU_Framework_CUDA;
}

PF_Err globalSetup(const NodeBuild& build, PF_InData* in, PF_OutData* out) {
  out->my_version = build.identity.packedVersion;
  out->out_flags = int32_t(build.identity.outFlags);
  out->out_flags2 = int32_t(build.identity.outFlags2);
  registerPlugin(in);
  return PF_Err_NONE;
}

PF_Err paramsSetup(const NodeBuild& build, PF_InData* in, PF_OutData* out) {
  const PF_Err err = addParams(in, out, build.rows, build.rowCount);
  // The count includes the host's own parameter 0, the input layer, which has no row: 10 rows give
  // 11. It is set even when addParams failed.
  out->num_params = build.rowCount + 1;
  if (err != PF_Err_NONE) return err;
  registerCustomUI(in);
  return PF_Err_NONE;
}

PF_Err preRender(PF_InData* in, void* extra) {
  auto* x = static_cast<PF_PreRenderExtra*>(extra);
  if (!in || !x || !x->input || !x->output || !x->cb || !x->cb->checkout_layer) return PF_Err_BAD_CALLBACK_PARAM;
  PF_CheckoutResult result{};
  // The first 0 is the input layer's index and the second the checkout id; checkoutWorlds must use
  // that same id to get the pixels at render time. The request is passed on unchanged, since an
  // output pixel needs only the input pixel at its place.
  const PF_Err err = x->cb->checkout_layer(in->effect_ref, 0, 0, &x->input->output_request, in->current_time,
                                           in->time_step, in->time_scale, &result);
  if (err != PF_Err_NONE) return err;
  // The node adds no picture of its own, so the input's rectangles and solidity are also the
  // output's.
  x->output->result_rect = result.result_rect;
  x->output->max_result_rect = result.max_result_rect;
  x->output->solid = result.solid ? 1 : 0;
  x->output->flags = 0;
  // gpuDeviceSetup leaves its marker in gpu_data only for a framework that is available, so a
  // device without it is not offered a GPU render.
  if (isGpuFramework(x->input->what_gpu) && x->input->gpu_data)
    x->output->flags |= PF_RenderOutputFlag_GPU_RENDER_POSSIBLE;
  return PF_Err_NONE;
}

// Checks out the input layer (id 0) and the output world.
PF_Err checkoutWorlds(PF_InData* in, PF_SmartRenderExtra* x, PF_EffectWorld** input, PF_EffectWorld** output) {
  *input = *output = nullptr;
  if (!in || !x || !x->input || !x->cb || !x->cb->checkout_layer_pixels || !x->cb->checkout_output)
    return PF_Err_BAD_CALLBACK_PARAM;
  if (const PF_Err err = x->cb->checkout_layer_pixels(in->effect_ref, 0, input)) return err;
  return x->cb->checkout_output(in->effect_ref, output);
}

PF_Err smartRender(PF_InData* in, PF_OutData* out, void* extra) {
  PF_EffectWorld *input, *output;
  if (const PF_Err err = checkoutWorlds(in, static_cast<PF_SmartRenderExtra*>(extra), &input, &output)) return err;
  if (!input || !output) return PF_Err_NONE;
  return passThroughCPU(in, out, input, output);
}

PF_Err smartRenderGpu(const NodeBuild& build, PF_InData* in, void* extra) {
  auto* x = static_cast<PF_SmartRenderExtra*>(extra);
  PF_EffectWorld *input, *output;
  if (const PF_Err err = checkoutWorlds(in, x, &input, &output)) return err;
  if (!output || !input) return PF_Err_NONE;
  ScopedSuite<PF_GPUDeviceSuite1> suite(in, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
  if (!suite) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  PF_GPUDeviceInfo info{};
  void* src = nullptr;
  void* dst = nullptr;
  std::string error;
  PF_Err err = PF_Err_NONE;
  // From here each failure records both err and a text, so the single log line at the end can name
  // the step.
  if (!suite->GetDeviceInfo || !suite->GetGPUWorldData) {
    err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    error = "the GPU device suite is incomplete";
  } else if ((err = suite->GetDeviceInfo(in->effect_ref, x->input->device_index, &info)) != PF_Err_NONE) {
    error = "GetDeviceInfo " + std::to_string(err);
  } else if ((err = suite->GetGPUWorldData(in->effect_ref, input, &src)) != PF_Err_NONE ||
             (err = suite->GetGPUWorldData(in->effect_ref, output, &dst)) != PF_Err_NONE) {
    error = "GetGPUWorldData " + std::to_string(err);
  } else {
    // GPU worlds hold 16-byte float pixels.
    constexpr std::size_t kPixel = 16;
    // Clamped at zero before the casts, since a negative size would become a huge size_t. With a
    // 100 x 50 input and a 120 x 60 output, the copy takes 1600 bytes in each of 50 rows, and the
    // clear is given 1920 bytes by 60 rows with that block as the part to keep.
    const auto width = std::size_t(std::max(0, std::min(input->width, output->width)));
    const auto rows = std::size_t(std::max(0, std::min(input->height, output->height)));
    const auto outWidth = std::size_t(std::max(0, output->width));
    const auto outRows = std::size_t(std::max(0, output->height));
    const PF_GPU_Framework fw = x->input->what_gpu;
    // An input smaller than the output leaves the rest transparent black, as on the CPU.
    const bool ok = clearOutsideGPU(fw, info.contextPV, info.command_queuePV, dst, std::size_t(output->rowbytes),
                                    outWidth * kPixel, outRows, width * kPixel, rows, error) &&
                    passThroughGPU(fw, info.contextPV, info.command_queuePV, dst, std::size_t(output->rowbytes), src,
                                   std::size_t(input->rowbytes), width * kPixel, rows, error);
    if (!ok) err = PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  if (err != PF_Err_NONE) logLine("%s: GPU copy failed: %s", build.identity.effectName, error.c_str());
  // The detailed code goes to the log only; the host sees one code for every failure of the copy
  // steps.
  return err == PF_Err_NONE ? PF_Err_NONE : PF_Err_INTERNAL_STRUCT_DAMAGED;
}

PF_Err gpuDeviceSetup(PF_OutData* out, void* extra) {
  auto* x = static_cast<PF_GPUDeviceSetupExtra*>(extra);
  if (!x || !x->output) return PF_Err_NONE;
  // Cleared first, so a device that is not taken on has null data, which preRender reads as CPU
  // only.
  x->output->gpu_data = nullptr;
  const PF_GPU_Framework fw = x->input ? x->input->what_gpu : PF_GPU_Framework_NONE;
  if (isGpuFramework(fw) && isGpuFrameworkAvailable(fw)) {
    // Only the address counts; nothing was allocated, so there is nothing to free when the device
    // goes away.
    x->output->gpu_data = const_cast<char*>(&gpuMarker);
    if (out) out->out_flags2 |= PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
  }
  return PF_Err_NONE;
}

}  // namespace

PF_Err dispatchNodeCommand(const NodeBuild& build, PF_Cmd cmd, PF_InData* in, PF_OutData* out,
                           PF_ParamDef* params[], PF_LayerDef*, void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
      showAbout(in, out, build.identity.effectName);
      return PF_Err_NONE;
    case PF_Cmd_GLOBAL_SETUP:
      return globalSetup(build, in, out);
    case PF_Cmd_PARAMS_SETUP:
      return paramsSetup(build, in, out);
    case PF_Cmd_ARBITRARY_CALLBACK:
      return arbitraryParamCallback(in, out, params, static_cast<PF_ArbParamsExtra*>(extra), build.rows,
                                    build.rowCount);
    case PF_Cmd_SMART_PRE_RENDER:
      return preRender(in, extra);
    case PF_Cmd_SMART_RENDER:
      return smartRender(in, out, extra);
    case PF_Cmd_SMART_RENDER_GPU:
      return smartRenderGpu(build, in, extra);
    case PF_Cmd_GPU_DEVICE_SETUP:
      return gpuDeviceSetup(out, extra);
    case PF_Cmd_USER_CHANGED_PARAM:
      if (const auto* x = static_cast<const PF_UserChangedParamExtra*>(extra))
        nodeParamChanged(build, in, out, params, x->param_index);
      return PF_Err_NONE;
    case PF_Cmd_UPDATE_PARAMS_UI:
      nodeParamsUpdate(build, in, params);
      return PF_Err_NONE;
    case PF_Cmd_EVENT: {
      auto* event = static_cast<PF_EventExtra*>(extra);
      const int32_t p = eventParamIndex(event);
      // Rejects parameter 0 and indices outside the table before rows[p - 1] is read: p = 1 is the
      // first row, p = rowCount the last.
      if (p < 1 || p > build.rowCount) return PF_Err_NONE;
      const ParamSpec& row = build.rows[p - 1];
      if (row.kind != kParamCurve && row.kind != kParamGradient) return PF_Err_NONE;
      return handleCurveUIEvent(in, out, params, event, row, build.ordinal, "Life",
                                groupDepth(build.rows, build.rowCount, p));
    }
    // Commands without a case succeed with nothing done, as the host sends more of them than a
    // node needs.
    default:
      return PF_Err_NONE;
  }
}

}  // namespace fl
