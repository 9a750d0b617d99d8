// Host GPU devices: OpenCL devices (PoCL here) with a context and a queue each, offered
// to effects through "PF GPU Device Suite" by device index.
#pragma once
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace host {

class Host;

struct ClContextRelease {
  void operator()(cl_context c) const { clReleaseContext(c); }
};
struct ClQueueRelease {
  void operator()(cl_command_queue q) const { clReleaseCommandQueue(q); }
};

struct OpenClDevice {
  uint32_t index = 0;
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  std::unique_ptr<std::remove_pointer_t<cl_context>, ClContextRelease> context;
  std::unique_ptr<std::remove_pointer_t<cl_command_queue>, ClQueueRelease> queue;  // released before the context
  std::string name;
};

class GpuDevices {
 public:
  GpuDevices() = default;
  ~GpuDevices();
  GpuDevices(const GpuDevices&) = delete;
  GpuDevices& operator=(const GpuDevices&) = delete;

  // The OpenCL device of that index over all platforms, with its context and queue made
  // on first use; null with a reason when there is no such device.
  const OpenClDevice* openCL(uint32_t index, std::string& error);

  // Device memory handed out by AllocateDeviceMemory and not yet freed.
  void remember(cl_mem buffer, uint32_t index);
  // False for a buffer not handed out; else the device it was made on.
  bool forget(cl_mem buffer, uint32_t& index);

  // Freed device memory is kept for the next allocation of about its size on the device it was
  // made on, as a host pools it. `take` gives one of at least `size` bytes and at most twice
  // that, or null; `keep` releases the buffer instead when the pool would pass kPoolBytes;
  // `release` gives the whole pool back to the driver.
  static constexpr std::size_t kPoolBytes = std::size_t(512) << 20;
  cl_mem take(uint32_t index, std::size_t size);
  void keep(uint32_t index, cl_mem buffer);
  void release();

 private:
  struct Pooled {
    uint32_t index;
    cl_mem buffer;
  };
  std::mutex mutex_;
  std::vector<std::unique_ptr<OpenClDevice>> devices_;
  std::map<cl_mem, uint32_t> memory_;  // handed out, with its device
  std::multimap<std::size_t, Pooled> pool_;  // by size
  std::size_t pooledBytes_ = 0;
};

void installGpuDeviceSuite(Host& host);

}  // namespace host
