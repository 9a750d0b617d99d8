// One device's kernel program objects: the six kernels built from the embedded program text
// (OpenCL) or loaded from its PTX (CUDA). The host owns the device, its context and its
// queues or streams; a GpuContext owns only what it created.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/gpu_libraries.h"

namespace fl {

// The host's framework codes.
inline constexpr int32_t kGpuOpenCL = 1;
inline constexpr int32_t kGpuMetal = 2;
inline constexpr int32_t kGpuCuda = 3;

// The kernels in launch-index order.
enum GpuKernel : int32_t {
  kKernelComposite = 0,
  kKernelGBuffer = 1,
  kKernelAo = 2,
  kKernelBlur = 3,
  kKernelShadowMap = 4,
  kKernelVolume = 5,
  kKernelCount = 6
};
inline constexpr const char* kKernelNames[kKernelCount] = {"fl_k_composite", "fl_k_gbuffer",   "fl_k_ao",
                                                           "fl_k_blur",      "fl_k_shadowmap", "fl_k_volume"};

struct GpuContext {
  int32_t framework = 0;
  cl_context clContext = nullptr;   // the host's
  cl_device_id clDevice = nullptr;  // the host's
  cl_program clProgram = nullptr;
  // Its divisions and square roots correctly rounded, as on the CPU; false on a device that
  // offers only the few ulps OpenCL allows by default (its images may then differ from the CPU
  // renderer's in the last bits of a channel).
  bool clExactDivideSqrt = false;
  cl_kernel clKernels[kKernelCount] = {};
  // OpenCL kernel objects hold their arguments: setting them and enqueueing are one step.
  std::mutex launchMutex;
  CUcontext cuContext = nullptr;  // the host's
  CUmodule cuModule = nullptr;
  CUfunction cuFunctions[kKernelCount] = {};
};

void destroyGpuContext(GpuContext* context);

struct GpuContextDelete {
  void operator()(GpuContext* c) const { destroyGpuContext(c); }
};
using GpuContextPtr = std::unique_ptr<GpuContext, GpuContextDelete>;

// The OpenCL build options for a device whose CL_DEVICE_SINGLE_FP_CONFIG is `fpConfig`: with
// correctly rounded single-precision division and square root where it has them.
std::string openCLBuildOptions(cl_device_fp_config fpConfig);

// Builds the program for one device. For CUDA `context` is the host's CUcontext and `device`
// is not used; for OpenCL they are the host's cl_context and cl_device_id. Null on failure,
// with the reason in *error when given.
GpuContextPtr createGpuContext(int32_t framework, void* device, void* context, std::string* error);

// The same with the program text given (the OpenCL build of a text that is not the product's,
// for tests of the build's failure report).
GpuContextPtr createGpuContextFromText(int32_t framework, void* device, void* context, std::string_view text,
                                       std::string* error);

}  // namespace fl
