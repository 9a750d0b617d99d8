// The host's OpenCL device (PoCL) as the GPU back end sees it in a render: the device's handles
// from "PF GPU Device Suite" and an allocator over its device memory that records every
// allocation and keeps each buffer's bytes as they were when it was given back.
#pragma once
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/device_memory.h"
#include "host/host.h"
#include "pf_gpu.h"

namespace fltest {

class HostGpu {
 public:
  struct Allocation {
    std::size_t bytes = 0;
    void* buffer = nullptr;
    bool freed = false;
    std::vector<uint8_t> atFree;  // its bytes when it was given back
  };

  HostGpu();  // fails the calling test when the host has no OpenCL device
  ~HostGpu();
  HostGpu(const HostGpu&) = delete;
  HostGpu& operator=(const HostGpu&) = delete;

  host::Host host;
  PF_GPUDeviceInfo info{};
  const PF_GPUDeviceSuite1* suite = nullptr;
  std::vector<Allocation> allocations;

  cl_command_queue queue() const { return static_cast<cl_command_queue>(info.command_queuePV); }
  // Allocations through the suite, recorded above.
  fl::DeviceAllocator allocator() { return {this, allocate, release}; }
  std::vector<uint8_t> read(void* buffer, std::size_t bytes) const;

 private:
  static void* allocate(void* user, std::size_t bytes);
  static void release(void* user, void* buffer);
};

}  // namespace fltest
