/*
 * Takes the GPU device suite from a host and serves device memory through it, logging each request
 * for tests to inspect. The constructor must obtain the suite and device info before allocations
 * or reads can work, and the destructor returns the suite only if it was obtained. The static
 * callbacks find their object through the user pointer.
 */
#include "support/host_gpu.h"

#include <gtest/gtest.h>

namespace fltest {

HostGpu::HostGpu() {
  const void* table = nullptr;
  if (host.basicSuite()->AcquireSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, &table) != kSPNoError) {
    ADD_FAILURE() << "no GPU device suite";
    return;
  }
  suite = static_cast<const PF_GPUDeviceSuite1*>(table);
  EXPECT_EQ(suite->GetDeviceInfo(nullptr, 0, &info), PF_Err_NONE) << "no OpenCL device";
}

HostGpu::~HostGpu() {
  if (suite) host.basicSuite()->ReleaseSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
}

std::vector<uint8_t> HostGpu::read(void* buffer, std::size_t bytes) const {
  std::vector<uint8_t> out(bytes);
  EXPECT_EQ(
      clEnqueueReadBuffer(queue(), static_cast<cl_mem>(buffer), CL_TRUE, 0, bytes, out.data(), 0, nullptr, nullptr),
      CL_SUCCESS);
  return out;
}

void* HostGpu::allocate(void* user, std::size_t bytes) {
  auto* g = static_cast<HostGpu*>(user);
  void* buffer = nullptr;
  if (g->suite->AllocateDeviceMemory(nullptr, 0, bytes, &buffer) != PF_Err_NONE) buffer = nullptr;
  // A failed request is logged too, with a null buffer.
  g->allocations.push_back({bytes, buffer, false, {}});
  return buffer;
}

void HostGpu::release(void* user, void* buffer) {
  auto* g = static_cast<HostGpu*>(user);
  for (Allocation& a : g->allocations)
    if (a.buffer == buffer && !a.freed) {
      // Read before the memory is freed below, when its contents are still valid. Skipping freed
      // records protects an older entry whose address was reused.
      a.atFree = g->read(buffer, a.bytes);
      a.freed = true;
    }
  EXPECT_EQ(g->suite->FreeDeviceMemory(nullptr, 0, buffer), PF_Err_NONE);
}

}  // namespace fltest
