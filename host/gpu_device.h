// Host GPU devices: OpenCL devices (PoCL here) with a context and a queue each, offered
// to effects through "PF GPU Device Suite" by device index.
#pragma once
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class Host;

struct OpenClDevice {
  uint32_t index = 0;
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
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

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<OpenClDevice>> devices_;
};

void installGpuDeviceSuite(Host& host);

}  // namespace host
