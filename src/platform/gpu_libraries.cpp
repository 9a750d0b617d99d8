/*
 * Binds the OpenCL and CUDA entry points at run time, so the program starts on machines that have
 * neither library. Each API has one table, filled once on first use by its loader body and only
 * read afterwards. The accessors trigger that load themselves and hand out the table even when
 * loading failed, so callers test `usable` before calling through it. The context scope builds on
 * the same CUDA table.
 */
#include "platform/gpu_libraries.h"

#include <dlfcn.h>

#include <mutex>

namespace fl {
namespace {

// Written only inside the call_once bodies; call_once makes those writes visible to every thread
// that returns from it, so later reads need no lock.
OpenCLApi openCLState;
CudaApi cudaState;
std::once_flag openCLOnce;
std::once_flag cudaOnce;

// A symbol the library does not export leaves `fn` null, which is how a missing entry point is
// recognised later.
template <class Fn>
void bind(void* lib, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(::dlsym(lib, name));
}

// RTLD_NOW makes unresolved symbols fail the load here rather than at a later call; RTLD_LOCAL
// keeps the library's symbols from satisfying lookups by other modules.
void* openByName(const char* name) {
  // A name without a slash goes through the loader's standard search only.
  return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void loadOpenCLBody() {
  void* lib = openByName(kOpenCLLibrary);
  if (!lib) return;
  OpenCLApi& a = openCLState;
  bind(lib, a.clCreateProgramWithSource, "clCreateProgramWithSource");
  bind(lib, a.clBuildProgram, "clBuildProgram");
  bind(lib, a.clGetProgramBuildInfo, "clGetProgramBuildInfo");
  bind(lib, a.clCreateKernel, "clCreateKernel");
  bind(lib, a.clSetKernelArg, "clSetKernelArg");
  bind(lib, a.clEnqueueNDRangeKernel, "clEnqueueNDRangeKernel");
  bind(lib, a.clEnqueueWriteBuffer, "clEnqueueWriteBuffer");
  bind(lib, a.clEnqueueReadBuffer, "clEnqueueReadBuffer");
  bind(lib, a.clEnqueueCopyBufferRect, "clEnqueueCopyBufferRect");
  bind(lib, a.clEnqueueWriteBufferRect, "clEnqueueWriteBufferRect");
  bind(lib, a.clFinish, "clFinish");
  bind(lib, a.clReleaseKernel, "clReleaseKernel");
  bind(lib, a.clReleaseProgram, "clReleaseProgram");
  bind(lib, a.clCreateBuffer, "clCreateBuffer");
  bind(lib, a.clReleaseMemObject, "clReleaseMemObject");
  bind(lib, a.clGetDeviceInfo, "clGetDeviceInfo");
  // The buffer read, rectangle copy and write, buffer creation and release, and device query are
  // left out of this test, so each needs its own null check before use.
  a.usable = a.clCreateProgramWithSource && a.clBuildProgram && a.clGetProgramBuildInfo && a.clCreateKernel &&
             a.clSetKernelArg && a.clEnqueueNDRangeKernel && a.clEnqueueWriteBuffer && a.clFinish &&
             a.clReleaseKernel && a.clReleaseProgram;
  // The library stays loaded for the life of the process.
}

void loadCudaBody() {
  void* lib = openByName(kCudaLibrary);
  if (!lib) return;
  CudaApi& a = cudaState;
  bind(lib, a.cuInit, "cuInit");
  bind(lib, a.cuCtxPushCurrent_v2, "cuCtxPushCurrent_v2");
  bind(lib, a.cuCtxPopCurrent_v2, "cuCtxPopCurrent_v2");
  bind(lib, a.cuCtxGetCurrent, "cuCtxGetCurrent");
  bind(lib, a.cuModuleLoadDataEx, "cuModuleLoadDataEx");
  bind(lib, a.cuModuleGetFunction, "cuModuleGetFunction");
  bind(lib, a.cuModuleUnload, "cuModuleUnload");
  bind(lib, a.cuLaunchKernel, "cuLaunchKernel");
  bind(lib, a.cuMemcpyHtoDAsync_v2, "cuMemcpyHtoDAsync_v2");
  bind(lib, a.cuMemcpyDtoH_v2, "cuMemcpyDtoH_v2");
  bind(lib, a.cuMemcpyHtoD_v2, "cuMemcpyHtoD_v2");
  bind(lib, a.cuMemcpy2DAsync_v2, "cuMemcpy2DAsync_v2");
  bind(lib, a.cuStreamSynchronize, "cuStreamSynchronize");
  bind(lib, a.cuMemAlloc_v2, "cuMemAlloc_v2");
  bind(lib, a.cuMemFree_v2, "cuMemFree_v2");
  const bool complete = a.cuInit && a.cuCtxPushCurrent_v2 && a.cuCtxPopCurrent_v2 && a.cuModuleLoadDataEx &&
                        a.cuModuleGetFunction && a.cuModuleUnload && a.cuLaunchKernel && a.cuMemcpyHtoDAsync_v2 &&
                        a.cuMemcpy2DAsync_v2 && a.cuStreamSynchronize;
  if (!complete) return;
  // cuInit has to succeed before other driver calls. When it fails the pointers stay bound, so a
  // non-null pointer alone does not mean that CUDA can be used.
  a.usable = a.cuInit(0) == CUDA_SUCCESS;
}

}  // namespace

bool loadOpenCL() {
  std::call_once(openCLOnce, loadOpenCLBody);
  return openCLState.usable;
}

bool loadCuda() {
  std::call_once(cudaOnce, loadCudaBody);
  return cudaState.usable;
}

const OpenCLApi& openCL() {
  loadOpenCL();
  return openCLState;
}

const CudaApi& cuda() {
  loadCuda();
  return cudaState;
}

CudaContextScope::CudaContextScope(CUcontext context) {
  if (!context) return;
  if (!loadCuda()) return;
  // Stays false when the push fails, so the destructor pops only what this scope pushed.
  pushed_ = cudaState.cuCtxPushCurrent_v2(context) == CUDA_SUCCESS;
}

CudaContextScope::~CudaContextScope() {
  if (!pushed_) return;
  loadCuda();
  // The context stack belongs to the thread, so a scope must end on the thread that began it,
  // nested ones in reverse order.
  CUcontext popped = nullptr;
  cudaState.cuCtxPopCurrent_v2(&popped);
}

}  // namespace fl
