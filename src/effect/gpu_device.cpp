/*
 * Creates a context for a GPU device when the host sets it up and frees it at setdown. Between the
 * two the GpuDeviceData lives behind the host's gpu_data pointer. Set-up reports success even when
 * it cannot make a context; gpu_data then stays null and the GPU render flag is not added.
 */
#include "effect/gpu_device.h"

#include <chrono>
#include <string>

#include "hostapi/suites.h"
#include "pf_gpu.h"
#include "platform/log.h"

namespace fl {
namespace {

const char* frameworkName(int32_t framework) {
  // OpenCL can be the fallback because set-up lets just these three frameworks through.
  return framework == kGpuCuda ? "CUDA" : framework == kGpuMetal ? "Metal" : "OpenCL";
}

}  // namespace

PF_Err gpuDeviceSetup(PF_InData* in, PF_OutData* out, PF_GPUDeviceSetupExtra* extra) {
  if (!extra || !extra->input || !extra->output) return PF_Err_NONE;
  extra->output->gpu_data = nullptr;
  const int32_t framework = extra->input->what_gpu;
  if (framework != kGpuOpenCL && framework != kGpuMetal && framework != kGpuCuda) return PF_Err_NONE;
  ScopedSuite<PF_GPUDeviceSuite1> suite(in, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
  if (!suite || !suite->GetDeviceInfo) return PF_Err_NONE;
  const A_u_long index = extra->input->device_index;
  PF_GPUDeviceInfo info{};
  if (suite->GetDeviceInfo(in->effect_ref, index, &info) != PF_Err_NONE) return PF_Err_NONE;
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  GpuContextPtr context = createGpuContext(framework, info.devicePV, info.contextPV, &error);
  const char* name = frameworkName(framework);
  if (!context) {
    logLine("GPU setup (%s) failed: %s", name, error.c_str());
    return PF_Err_NONE;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  logLine("GPU setup (%s) on device %u: kernels ready in %.2f s", name, unsigned(index), seconds);
  // Ownership passes to the host's pointer here, and gpuDeviceSetdown must delete it as the same
  // type.
  extra->output->gpu_data = new GpuDeviceData{std::move(context), framework};
  if (out) out->out_flags2 |= PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
  return PF_Err_NONE;
}

PF_Err gpuDeviceSetdown(PF_GPUDeviceSetdownExtra* extra) {
  if (!extra || !extra->input || !extra->input->gpu_data) return PF_Err_NONE;
  delete static_cast<GpuDeviceData*>(extra->input->gpu_data);
  // Cleared so that a repeated setdown with this record finds null and does not delete twice.
  extra->input->gpu_data = nullptr;
  return PF_Err_NONE;
}

}  // namespace fl
