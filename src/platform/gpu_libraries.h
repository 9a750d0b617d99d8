// The OpenCL runtime and the CUDA driver, loaded by name the first time they are needed.
// A library is usable only when every entry point the renderer cannot do without is
// there (and, for CUDA, the driver initialises); optional ones are tested for null.
#pragma once
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include "platform/cuda_driver.h"

namespace fl {

// Loaded by their plain system names only: never from the working folder or the
// folder of the host or the module.
inline constexpr const char* kOpenCLLibrary = "libOpenCL.so.1";
inline constexpr const char* kCudaLibrary = "libcuda.so.1";

struct OpenCLApi {
  decltype(&::clCreateProgramWithSource) clCreateProgramWithSource = nullptr;
  decltype(&::clBuildProgram) clBuildProgram = nullptr;
  decltype(&::clGetProgramBuildInfo) clGetProgramBuildInfo = nullptr;
  decltype(&::clCreateKernel) clCreateKernel = nullptr;
  decltype(&::clSetKernelArg) clSetKernelArg = nullptr;
  decltype(&::clEnqueueNDRangeKernel) clEnqueueNDRangeKernel = nullptr;
  decltype(&::clEnqueueWriteBuffer) clEnqueueWriteBuffer = nullptr;
  decltype(&::clEnqueueReadBuffer) clEnqueueReadBuffer = nullptr;          // optional
  decltype(&::clEnqueueCopyBufferRect) clEnqueueCopyBufferRect = nullptr;  // optional
  decltype(&::clEnqueueWriteBufferRect) clEnqueueWriteBufferRect = nullptr;  // optional
  decltype(&::clFinish) clFinish = nullptr;
  decltype(&::clReleaseKernel) clReleaseKernel = nullptr;
  decltype(&::clReleaseProgram) clReleaseProgram = nullptr;
  decltype(&::clCreateBuffer) clCreateBuffer = nullptr;          // optional
  decltype(&::clReleaseMemObject) clReleaseMemObject = nullptr;  // optional
  decltype(&::clGetDeviceInfo) clGetDeviceInfo = nullptr;        // optional
  bool usable = false;
};

struct CudaApi {
  PFN_cuInit cuInit = nullptr;
  PFN_cuCtxPushCurrent_v2 cuCtxPushCurrent_v2 = nullptr;
  PFN_cuCtxPopCurrent_v2 cuCtxPopCurrent_v2 = nullptr;
  PFN_cuCtxGetCurrent cuCtxGetCurrent = nullptr;  // optional
  PFN_cuModuleLoadDataEx cuModuleLoadDataEx = nullptr;
  PFN_cuModuleGetFunction cuModuleGetFunction = nullptr;
  PFN_cuModuleUnload cuModuleUnload = nullptr;
  PFN_cuLaunchKernel cuLaunchKernel = nullptr;
  PFN_cuMemcpyHtoDAsync_v2 cuMemcpyHtoDAsync_v2 = nullptr;
  PFN_cuMemcpyDtoH_v2 cuMemcpyDtoH_v2 = nullptr;  // optional
  PFN_cuMemcpyHtoD_v2 cuMemcpyHtoD_v2 = nullptr;  // optional
  PFN_cuMemcpy2DAsync_v2 cuMemcpy2DAsync_v2 = nullptr;
  PFN_cuStreamSynchronize cuStreamSynchronize = nullptr;
  PFN_cuMemAlloc_v2 cuMemAlloc_v2 = nullptr;  // optional
  PFN_cuMemFree_v2 cuMemFree_v2 = nullptr;    // optional
  bool usable = false;
};

// Run the loader once per process (later calls, concurrent ones included, wait for the
// first and then only read); true when the library is usable. A failed load is final.
bool loadOpenCL();
bool loadCuda();

// The entry points, loading first when needed; all null when the library is missing.
const OpenCLApi& openCL();
const CudaApi& cuda();

// Makes a CUDA context current on the calling thread for the length of a scope.
class CudaContextScope {
 public:
  explicit CudaContextScope(CUcontext context);
  ~CudaContextScope();
  CudaContextScope(const CudaContextScope&) = delete;
  CudaContextScope& operator=(const CudaContextScope&) = delete;
  bool pushed() const { return pushed_; }

 private:
  bool pushed_ = false;
};

}  // namespace fl
