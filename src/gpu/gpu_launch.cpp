/*
 * Starts kernels and copies host bytes through the queue or stream of a LaunchTarget, taking a
 * CUDA or an OpenCL path by the context's framework. launchKernel returns with the work still
 * pending, so its results are ready only after syncGpu, while uploadBuffer blocks until its bytes
 * have arrived. None of these functions makes a CUDA context current, so a caller has to have done
 * that first.
 */
#include "gpu/gpu_launch.h"

#include <vector>

#include "gpu/FLKernelTypes.h"

namespace fl {
namespace {

bool fail(std::string* error, const char* call, long code) {
  if (error) *error = std::string(call) + " " + std::to_string(code);
  return false;
}

CUdeviceptr devicePointer(void* buffer) { return CUdeviceptr(reinterpret_cast<std::uintptr_t>(buffer)); }

constexpr int32_t kBlockX = FL_GROUP_W, kBlockY = FL_GROUP_H;  // the composite works by these groups

}  // namespace

bool launchKernel(const LaunchTarget& t, int32_t kernel, std::span<const KernelArg> args, int32_t width,
                  int32_t height) {
  // An empty range succeeds even without a context, because this test precedes the checks on the
  // target.
  if (width < 1 || height < 1) return true;
  if (!t.context || kernel < 0 || kernel >= kKernelCount) return fail(t.error, "launchKernel", -1);
  // Rounds up so that a partial block at the edge still runs: 100 x 50 gives 7 x 7 blocks, or 112
  // x 56 items. Kernels therefore see coordinates past width and height and must ignore them.
  const unsigned gx = unsigned((width + kBlockX - 1) / kBlockX), gy = unsigned((height + kBlockY - 1) / kBlockY);
  GpuContext& c = *t.context;
  if (c.framework == kGpuCuda) {
    // Each argument travels with the launch: 8-byte device pointers and 4-byte integers.
    std::vector<CUdeviceptr> pointers(args.size());
    std::vector<int32_t> ints(args.size());
    // Holds addresses into the two vectors above, which never grow after this, so the addresses
    // stay valid through the launch.
    std::vector<void*> params(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i].isBuffer) {
        pointers[i] = devicePointer(args[i].buffer);
        params[i] = &pointers[i];
      } else {
        ints[i] = args[i].value;
        params[i] = &ints[i];
      }
    }
    const CUresult r = cuda().cuLaunchKernel(c.cuFunctions[kernel], gx, gy, 1, kBlockX, kBlockY, 1, 0,
                                             static_cast<CUstream>(t.queue), params.data(), nullptr);
    return r == CUDA_SUCCESS || fail(t.error, "cuLaunchKernel", r);
  }
  if (c.framework != kGpuOpenCL) return fail(t.error, "launchKernel", -1);
  const OpenCLApi& cl = openCL();
  std::lock_guard<std::mutex> lock(c.launchMutex);
  cl_kernel k = c.clKernels[kernel];
  for (std::size_t i = 0; i < args.size(); ++i) {
    const cl_mem m = static_cast<cl_mem>(args[i].buffer);
    // OpenCL copies the value during the call, so the address of a loop local is enough.
    const cl_int r = args[i].isBuffer ? cl.clSetKernelArg(k, cl_uint(i), sizeof(cl_mem), &m)
                                      : cl.clSetKernelArg(k, cl_uint(i), sizeof(int32_t), &args[i].value);
    if (r != CL_SUCCESS) return fail(t.error, "clSetKernelArg", r);
  }
  // OpenCL counts work items where cuLaunchKernel counts blocks.
  const std::size_t global[2] = {std::size_t(gx) * kBlockX, std::size_t(gy) * kBlockY};
  const std::size_t local[2] = {kBlockX, kBlockY};
  auto queue = static_cast<cl_command_queue>(t.queue);
  // The enqueue captures the arguments just set, so the lock can be released on return although
  // the kernel may not have run yet.
  cl_int r = cl.clEnqueueNDRangeKernel(queue, k, 2, nullptr, global, local, 0, nullptr, nullptr);
  // A device whose work groups are smaller takes its own local size.
  if (r != CL_SUCCESS) r = cl.clEnqueueNDRangeKernel(queue, k, 2, nullptr, global, nullptr, 0, nullptr, nullptr);
  return r == CL_SUCCESS || fail(t.error, "clEnqueueNDRangeKernel", r);
}

bool syncGpu(const LaunchTarget& t) {
  if (!t.context) return fail(t.error, "syncGpu", -1);
  if (t.context->framework == kGpuCuda) {
    const CUresult r = cuda().cuStreamSynchronize(static_cast<CUstream>(t.queue));
    return r == CUDA_SUCCESS || fail(t.error, "cuStreamSynchronize", r);
  }
  const cl_int r = openCL().clFinish(static_cast<cl_command_queue>(t.queue));
  return r == CL_SUCCESS || fail(t.error, "clFinish", r);
}

bool uploadBuffer(const LaunchTarget& t, void* buffer, const void* host, std::size_t bytes) {
  if (bytes == 0) return true;
  if (!t.context) return fail(t.error, "uploadBuffer", -1);
  if (t.context->framework == kGpuCuda) {
    const CudaApi& cu = cuda();
    auto stream = static_cast<CUstream>(t.queue);
    CUresult r = cu.cuMemcpyHtoDAsync_v2(devicePointer(buffer), host, bytes, stream);
    // The copy is asynchronous, so host must stay valid until this wait ends.
    if (r == CUDA_SUCCESS) r = cu.cuStreamSynchronize(stream);
    return r == CUDA_SUCCESS || fail(t.error, "cuMemcpyHtoDAsync", r);
  }
  const cl_int r = openCL().clEnqueueWriteBuffer(static_cast<cl_command_queue>(t.queue), static_cast<cl_mem>(buffer),
                                                 CL_TRUE, 0, bytes, host, 0, nullptr, nullptr);
  return r == CL_SUCCESS || fail(t.error, "clEnqueueWriteBuffer", r);
}

}  // namespace fl
