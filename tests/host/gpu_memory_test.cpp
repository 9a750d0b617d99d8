// Device memory of the host's OpenCL device through "PF GPU Device Suite": new memory reads as
// 0xFF bytes, memory given back is handed out again as it was left, every buffer handed out is
// counted until it comes back, and the n-th call can be made to fail.
#include <gtest/gtest.h>

#include <CL/cl.h>

#include <vector>

#include "support/host_gpu.h"

namespace {

TEST(HostDeviceMemory, PoisonedCountedAndRefusedOnRequest) {
  fltest::HostGpu gpu;
  ASSERT_NE(gpu.suite, nullptr);
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(gpu.suite->AllocateDeviceMemory(nullptr, 0, 40, &a), PF_Err_NONE);
  ASSERT_EQ(gpu.suite->AllocateDeviceMemory(nullptr, 0, 8, &b), PF_Err_NONE);
  EXPECT_EQ(gpu.host.counts.live("devicemem"), 2);
  EXPECT_EQ(gpu.read(a, 40), std::vector<uint8_t>(40, 0xFF));

  // The second call from now fails and hands out nothing; the others go on.
  gpu.host.faults.failCall("AllocateDeviceMemory", PF_Err_OUT_OF_MEMORY, 2);
  void* c = nullptr;
  ASSERT_EQ(gpu.suite->AllocateDeviceMemory(nullptr, 0, 4, &c), PF_Err_NONE);
  void* d = reinterpret_cast<void*>(1);
  EXPECT_EQ(gpu.suite->AllocateDeviceMemory(nullptr, 0, 4, &d), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(gpu.suite->FreeDeviceMemory(nullptr, 0, c), PF_Err_NONE);
  EXPECT_EQ(gpu.suite->AllocateDeviceMemory(nullptr, 0, 0, &c), PF_Err_BAD_CALLBACK_PARAM);  // nothing to give
  EXPECT_EQ(gpu.suite->AllocateDeviceMemory(nullptr, 7, 4, &c), PF_Err_INVALID_INDEX);       // no such device
  EXPECT_EQ(gpu.host.counts.live("devicemem"), 2);

  EXPECT_EQ(gpu.suite->FreeDeviceMemory(nullptr, 0, a), PF_Err_NONE);
  EXPECT_EQ(gpu.suite->FreeDeviceMemory(nullptr, 0, a), PF_Err_BAD_CALLBACK_PARAM);  // not handed out now
  EXPECT_EQ(gpu.suite->FreeDeviceMemory(nullptr, 0, nullptr), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(gpu.suite->FreeDeviceMemory(nullptr, 0, b), PF_Err_NONE);
  EXPECT_EQ(gpu.host.counts.live("devicemem"), 0);
  EXPECT_EQ(gpu.host.calls.count("AllocateDeviceMemory"), 6);
  EXPECT_EQ(gpu.host.calls.count("FreeDeviceMemory"), 5);
}

// A freed buffer serves the next request of at least half its size, poisoned again so that a
// later frame's unwritten reads show as the first frame's do; a smaller request, or one while it
// is out, gets a new buffer. A free that names another device still pools the buffer for its own.
TEST(HostDeviceMemory, FreedMemoryServesTheNextRequestPoisonedAgain) {
  fltest::HostGpu gpu;
  ASSERT_NE(gpu.suite, nullptr);
  void* a = nullptr;
  ASSERT_EQ(gpu.suite->AllocateDeviceMemory(nullptr, 0, 64, &a), PF_Err_NONE);
  const std::vector<uint8_t> written(64, 0x11);
  ASSERT_EQ(clEnqueueWriteBuffer(gpu.queue(), static_cast<cl_mem>(a), CL_TRUE, 0, 64, written.data(), 0, nullptr,
                                 nullptr),
            CL_SUCCESS);
  ASSERT_EQ(gpu.suite->FreeDeviceMemory(nullptr, 7, a), PF_Err_NONE);  // not the device it came from

  void* b = nullptr;
  ASSERT_EQ(gpu.suite->AllocateDeviceMemory(nullptr, 0, 32, &b), PF_Err_NONE);
  EXPECT_EQ(b, a);
  EXPECT_EQ(gpu.read(b, 32), std::vector<uint8_t>(32, 0xFF));
  void* c = nullptr;  // the pooled buffer is out: a new one
  ASSERT_EQ(gpu.suite->AllocateDeviceMemory(nullptr, 0, 64, &c), PF_Err_NONE);
  EXPECT_NE(c, a);
  EXPECT_EQ(gpu.read(c, 64), std::vector<uint8_t>(64, 0xFF));
  ASSERT_EQ(gpu.suite->FreeDeviceMemory(nullptr, 0, b), PF_Err_NONE);
  ASSERT_EQ(gpu.suite->FreeDeviceMemory(nullptr, 0, c), PF_Err_NONE);

  void* d = nullptr;  // under half of either pooled buffer
  ASSERT_EQ(gpu.suite->AllocateDeviceMemory(nullptr, 0, 31, &d), PF_Err_NONE);
  EXPECT_NE(d, a);
  EXPECT_NE(d, c);
  EXPECT_EQ(gpu.read(d, 31), std::vector<uint8_t>(31, 0xFF));
  void* e = nullptr;  // larger than any pooled buffer
  ASSERT_EQ(gpu.suite->AllocateDeviceMemory(nullptr, 0, 65, &e), PF_Err_NONE);
  EXPECT_EQ(gpu.read(e, 65), std::vector<uint8_t>(65, 0xFF));
  EXPECT_EQ(gpu.host.counts.live("devicemem"), 2);
  EXPECT_EQ(gpu.suite->FreeDeviceMemory(nullptr, 0, d), PF_Err_NONE);
  EXPECT_EQ(gpu.suite->FreeDeviceMemory(nullptr, 0, e), PF_Err_NONE);
  EXPECT_EQ(gpu.host.counts.live("devicemem"), 0);
}

}  // namespace
