/*
 * Compiles one kernel source at construction, then launches kernels from it by name against
 * buffers the session keeps. The context, queue and program are made in that order, each from the
 * one before or beside it, and live as long as the session. A kernel object lives only within the
 * call that names it. Failures surface as std::runtime_error, most through check(), which puts the
 * OpenCL error number in the message.
 */
#include "support/opencl_session.h"

#include <stdexcept>

#include "gpu/gpu_context.h"

namespace fltest {
namespace {

void check(cl_int err, const char* what) {
  if (err != CL_SUCCESS) throw std::runtime_error(std::string(what) + " " + std::to_string(err));
}

}  // namespace

ClSession::ClSession(std::string_view source) {
  cl_platform_id platform;
  cl_uint n = 0;
  check(clGetPlatformIDs(1, &platform, &n), "clGetPlatformIDs");
  if (n == 0) throw std::runtime_error("no OpenCL platform");
  cl_device_id device;
  check(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, &n), "clGetDeviceIDs");
  cl_int err = CL_SUCCESS;
  context_ = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &err);
  check(err, "clCreateContext");
  queue_ = clCreateCommandQueue(context_, device, 0, &err);
  check(err, "clCreateCommandQueue");
  // A string_view need not end in a null, so the length goes along with the pointer.
  const char* text = source.data();
  const size_t length = source.size();
  program_ = clCreateProgramWithSource(context_, 1, &text, &length, &err);
  check(err, "clCreateProgramWithSource");
  // Built as the renderer builds it for this device, so the tests see the floats it would.
  cl_device_fp_config fp = 0;
  check(clGetDeviceInfo(device, CL_DEVICE_SINGLE_FP_CONFIG, sizeof fp, &fp, nullptr), "clGetDeviceInfo");
  if (clBuildProgram(program_, 1, &device, fl::openCLBuildOptions(fp).c_str(), nullptr, nullptr) != CL_SUCCESS) {
    size_t size = 0;
    // The log is fetched in two steps: this call yields only its size, the second fills a string
    // of that size.
    clGetProgramBuildInfo(program_, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    std::string log(size, '\0');
    clGetProgramBuildInfo(program_, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
    throw std::runtime_error("the program does not build:\n" + log);
  }
}

ClSession::~ClSession() {
  for (cl_mem m : buffers_) clReleaseMemObject(m);
  if (program_) clReleaseProgram(program_);
  if (queue_) clReleaseCommandQueue(queue_);
  if (context_) clReleaseContext(context_);
}

cl_mem ClSession::buffer(size_t bytes, const void* init) {
  cl_int err = CL_SUCCESS;
  cl_mem m = clCreateBuffer(context_, CL_MEM_READ_WRITE | (init ? CL_MEM_COPY_HOST_PTR : 0), bytes ? bytes : 1,
                            const_cast<void*>(init), &err);
  check(err, "clCreateBuffer");
  // Recorded only after the check, so the destructor releases valid handles alone.
  buffers_.push_back(m);
  return m;
}

size_t ClSession::localMemory(const char* kernel) {
  cl_int err = CL_SUCCESS;
  cl_kernel k = clCreateKernel(program_, kernel, &err);
  check(err, "clCreateKernel");
  cl_device_id device = nullptr;
  cl_ulong bytes = 0;
  // The session keeps no device handle, so the queue is asked for the one it was made with.
  err = clGetCommandQueueInfo(queue_, CL_QUEUE_DEVICE, sizeof device, &device, nullptr);
  if (err == CL_SUCCESS) err = clGetKernelWorkGroupInfo(k, device, CL_KERNEL_LOCAL_MEM_SIZE, sizeof bytes, &bytes, nullptr);
  // Released before the check, since a throw would otherwise skip the release.
  clReleaseKernel(k);
  check(err, "clGetKernelWorkGroupInfo");
  return size_t(bytes);
}

void ClSession::read(cl_mem m, size_t bytes, void* out) {
  // CL_TRUE makes the call block until the bytes are in `out`, so the caller may use them on
  // return.
  check(clEnqueueReadBuffer(queue_, m, CL_TRUE, 0, bytes, out, 0, nullptr, nullptr), "clEnqueueReadBuffer");
}

void ClSession::write(cl_mem m, size_t bytes, const void* data) {
  check(clEnqueueWriteBuffer(queue_, m, CL_TRUE, 0, bytes, data, 0, nullptr, nullptr), "clEnqueueWriteBuffer");
}

void ClSession::run(const char* kernel, std::initializer_list<ClArg> args, size_t gx, size_t gy, size_t lx,
                    size_t ly) {
  cl_int err = CL_SUCCESS;
  cl_kernel k = clCreateKernel(program_, kernel, &err);
  check(err, "clCreateKernel");
  cl_uint i = 0;
  // Arguments bind by their place in the list, from 0. OR-ing the codes keeps a failure non-zero
  // through later successes, and the launch is then skipped.
  for (const ClArg& a : args) err |= clSetKernelArg(k, i++, a.size, a.value);
  // With lx at 0 the local size is passed as null, whatever ly holds.
  const size_t global[2] = {gx, gy}, local[2] = {lx, ly};
  if (err == CL_SUCCESS)
    err = clEnqueueNDRangeKernel(queue_, k, 2, nullptr, global, lx > 0 ? local : nullptr, 0, nullptr, nullptr);
  if (err == CL_SUCCESS) err = clFinish(queue_);
  clReleaseKernel(k);
  check(err, kernel);
}

}  // namespace fltest
