/*
 * Builds the kernel program for CUDA or OpenCL and gathers its kernels in a context. Each route
 * loads the driver API, creates the program from PTX or source text, then looks up the kernels by
 * name; a failure at any of these steps yields null and a message. destroyGpuContext undoes this
 * and copes with a context that was only partly filled.
 */
#include "gpu/gpu_context.h"

#include <string>

#include "gpu/embedded.h"
#include "platform/log.h"

namespace fl {
namespace {

// The message is dropped when the caller passed no string; the null result lets callers fail in
// one return statement.
GpuContextPtr fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return nullptr;
}

GpuContextPtr createCuda(void* context, std::string* error) {
  if (!loadCuda()) return fail(error, "CUDA driver not found");
  const CudaApi& cu = cuda();
  GpuContextPtr c(new GpuContext);
  c->framework = kGpuCuda;
  c->cuContext = static_cast<CUcontext>(context);
  // The module calls work on the current CUDA context, so this scope has to open before the load
  // and last through the lookups.
  CudaContextScope scope(c->cuContext);
  const std::string_view ptx = kernelProgramPtx();
  const std::string image(ptx);  // the driver reads a NUL-terminated text
  char log[8192] = {};
  CUjit_option options[2] = {5, 6};  // error log buffer, its size
  // The driver takes the log size as a value in the pointer slot, not as the address of a size.
  void* values[2] = {log, reinterpret_cast<void*>(std::size_t(sizeof log))};
  CUmodule module = nullptr;
  const CUresult r = cu.cuModuleLoadDataEx(&module, image.c_str(), 2, options, values);
  if (r != CUDA_SUCCESS || !module) {
    // Appending log below reads up to a NUL, so one is forced in even if the driver filled the
    // whole buffer.
    log[sizeof log - 1] = 0;
    return fail(error, "cuModuleLoadDataEx failed (" + std::to_string(r) + "): " + log);
  }
  // Stored before the lookups because destroyGpuContext unloads only a module it finds in the
  // context.
  c->cuModule = module;
  // Slot k holds the function named kKernelNames[k], so the order of the names fixes the order of
  // the slots. One missing kernel fails the whole context.
  for (int32_t k = 0; k < kKernelCount; ++k) {
    CUfunction f = nullptr;
    if (cu.cuModuleGetFunction(&f, module, kKernelNames[k]) != CUDA_SUCCESS || !f)
      return fail(error, std::string("cuModuleGetFunction failed: ") + kKernelNames[k]);
    c->cuFunctions[k] = f;
  }
  return c;
}

// The device's single-precision capabilities; none when it cannot be asked.
cl_device_fp_config singleFpConfig(const OpenCLApi& cl, cl_device_id device) {
  cl_device_fp_config config = 0;
  if (!cl.clGetDeviceInfo ||
      cl.clGetDeviceInfo(device, CL_DEVICE_SINGLE_FP_CONFIG, sizeof config, &config, nullptr) != CL_SUCCESS)
    return 0;
  return config;
}

GpuContextPtr createOpenCL(void* device, void* context, std::string_view text, std::string* error) {
  if (!loadOpenCL()) return fail(error, "OpenCL runtime not found");
  const OpenCLApi& cl = openCL();
  GpuContextPtr c(new GpuContext);
  c->framework = kGpuOpenCL;
  c->clContext = static_cast<cl_context>(context);
  c->clDevice = static_cast<cl_device_id>(device);
  const char* source = text.data();
  // With an explicit length the text needs no terminating NUL.
  const std::size_t length = text.size();
  cl_int err = CL_SUCCESS;
  c->clProgram = cl.clCreateProgramWithSource(c->clContext, 1, &source, &length, &err);
  if (!c->clProgram || err != CL_SUCCESS) {
    c->clProgram = nullptr;  // an error code with a program is not one we may release
    return fail(error, "clCreateProgramWithSource failed");
  }
  // Asked once, so the flag in the context and the build options rest on the same answer. A failed
  // query gives 0, which counts as inexact and only logs a notice.
  const cl_device_fp_config fp = singleFpConfig(cl, c->clDevice);
  c->clExactDivideSqrt = (fp & CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT) != 0;
  if (!c->clExactDivideSqrt)
    logLine("OpenCL device without correctly rounded single-precision division and square root: its images may "
            "differ from the CPU renderer's in the last bits of a channel");
  if (cl.clBuildProgram(c->clProgram, 1, &c->clDevice, openCLBuildOptions(fp).c_str(), nullptr, nullptr) !=
      CL_SUCCESS) {
    if (!error) return nullptr;
    std::string log;
    std::size_t size = 0;
    // The first call asks for the size alone, the second fills the buffer. The log is extra
    // detail: if either call fails, the build error is still reported without it.
    if (cl.clGetProgramBuildInfo(c->clProgram, c->clDevice, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) == CL_SUCCESS &&
        size > 0) {
      log.resize(size);
      if (cl.clGetProgramBuildInfo(c->clProgram, c->clDevice, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr) !=
          CL_SUCCESS)
        log.clear();
      // The reported size includes the terminator, so a five-letter log arrives as six characters
      // and is cut back to five.
      if (const auto end = log.find('\0'); end != std::string::npos) log.resize(end);
    }
    return fail(error, "OpenCL build failed: " + log.substr(0, 4000));
  }
  for (int32_t k = 0; k < kKernelCount; ++k) {
    cl_kernel kernel = cl.clCreateKernel(c->clProgram, kKernelNames[k], &err);
    if (!kernel || err != CL_SUCCESS) return fail(error, std::string("clCreateKernel failed: ") + kKernelNames[k]);
    c->clKernels[k] = kernel;
  }
  return c;
}

}  // namespace

std::string openCLBuildOptions(cl_device_fp_config fpConfig) {
  std::string options = "-DFL_OPENCL=1";
  // A device without this capability rejects the option and the build would fail, so it is added
  // only when reported.
  if (fpConfig & CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT) options += " -cl-fp32-correctly-rounded-divide-sqrt";
  return options;
}

// Only the OpenCL route compiles text; the CUDA route ignores both text and device and loads the
// embedded PTX.
GpuContextPtr createGpuContextFromText(int32_t framework, void* device, void* context, std::string_view text,
                                       std::string* error) {
  if (framework == kGpuCuda) return createCuda(context, error);
  if (framework == kGpuOpenCL) return createOpenCL(device, context, text, error);
  return fail(error, "unsupported GPU framework");
}

GpuContextPtr createGpuContext(int32_t framework, void* device, void* context, std::string* error) {
  return createGpuContextFromText(framework, device, context, kernelProgramText(), error);
}

void destroyGpuContext(GpuContext* c) {
  if (!c) return;
  if (c->framework == kGpuOpenCL && loadOpenCL()) {
    const OpenCLApi& cl = openCL();
    // Null slots are passed over, since creation may have stopped midway. The OpenCL context and
    // device are not released here; they came from the caller.
    for (cl_kernel& k : c->clKernels)
      if (k) cl.clReleaseKernel(k);
    if (c->clProgram) cl.clReleaseProgram(c->clProgram);
  }
  if (c->framework == kGpuCuda && c->cuModule && loadCuda()) {
    // The module is unloaded with its own context in scope, as it was loaded.
    CudaContextScope scope(c->cuContext);
    cuda().cuModuleUnload(c->cuModule);
  }
  delete c;
}

}  // namespace fl
