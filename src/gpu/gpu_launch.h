// Launching the kernels and moving bytes to a device, on the host's OpenCL queue or CUDA
// stream of one render. Every failure names the failing call and its result code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "gpu/gpu_context.h"

namespace fl {

// One kernel argument: a device buffer (8 bytes) or a 32-bit integer.
struct KernelArg {
  bool isBuffer = false;
  void* buffer = nullptr;
  int32_t value = 0;
};
inline KernelArg bufferArg(void* buffer) { return {true, buffer, 0}; }
inline KernelArg intArg(int32_t value) { return {false, nullptr, value}; }

struct LaunchTarget {
  GpuContext* context = nullptr;
  void* queue = nullptr;  // cl_command_queue or CUstream
  std::string* error = nullptr;
};

// Blocks of 16 x 8 work items over width x height; nothing for an empty range. No wait.
bool launchKernel(const LaunchTarget& target, int32_t kernel, std::span<const KernelArg> args, int32_t width,
                  int32_t height);
// Waits until everything enqueued on the queue or stream has finished.
bool syncGpu(const LaunchTarget& target);
// Writes `bytes` host bytes at the start of a device buffer and waits for the copy.
bool uploadBuffer(const LaunchTarget& target, void* buffer, const void* host, std::size_t bytes);

}  // namespace fl
