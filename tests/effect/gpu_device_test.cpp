// GPU device set-up and set-down of the main effect (commands 32 and 33) through the real
// module and the host's OpenCL device on PoCL: what each framework code does, the log lines,
// the device record the host keeps and the out-flag that announces float GPU renders.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cctype>

#include "host/effect.h"
#include "host/smart_render.h"
#include "support/hosted_module.h"

namespace {

constexpr int32_t kGpuRenderF32 = 0x2000000;

struct GpuDevice : ::testing::Test {
  fltest::HostedModule hosted{fltest::pluginPath("Flarion")};
  host::Host& host = hosted.host;
  host::Effect effect{host, *hosted.module};
  std::vector<std::string> log() const { return fltest::readLines(hosted.dir.file("Flarion.log")); }
  // The message of each log line, without its date and time.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const std::string& l : log()) out.push_back(l.size() > 20 ? l.substr(20) : l);
    return out;
  }
};

TEST_F(GpuDevice, OpenCLReadyLineRecordAndFlag) {
  void* data = nullptr;
  int32_t flags2 = 0;
  ASSERT_EQ(host::gpuDeviceSetup(effect, PF_GPU_Framework_OPENCL, 0, data, flags2), PF_Err_NONE);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(flags2 & kGpuRenderF32, kGpuRenderF32);
  const auto lines = messages();
  ASSERT_EQ(lines.size(), 1u);
  // "... ready in S.SS s": seconds with two decimals.
  const std::string prefix = "GPU setup (OpenCL) on device 0: kernels ready in ";
  ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  const std::string seconds = lines[0].substr(prefix.size());
  const auto dot = seconds.find('.');
  ASSERT_NE(dot, std::string::npos) << lines[0];
  EXPECT_EQ(seconds.substr(dot + 3), " s") << lines[0];
  for (std::size_t i = 0; i < dot + 3 && i < seconds.size(); ++i) {
    if (i != dot) {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(seconds[i]))) << lines[0];
    }
  }
  EXPECT_EQ(host.calls.count("release PF GPU Device Suite"), 1);
  // Set-down frees the record (the sanitizer build sees a leak otherwise).
  EXPECT_EQ(host::gpuDeviceSetdown(effect, PF_GPU_Framework_OPENCL, 0, data), PF_Err_NONE);
  EXPECT_EQ(host.counts.leaks(), "");
}

// Framework codes other than OpenCL, Metal and CUDA return before any suite is asked for.
TEST_F(GpuDevice, OtherFrameworksAskForNothing) {
  for (PF_GPU_Framework framework :
       {PF_GPU_Framework(PF_GPU_Framework_NONE), PF_GPU_Framework(4), PF_GPU_Framework(-1)}) {
    host.calls.clear();
    void* data = reinterpret_cast<void*>(1);
    int32_t flags2 = 0;
    EXPECT_EQ(host::gpuDeviceSetup(effect, framework, 0, data, flags2), PF_Err_NONE);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(flags2 & kGpuRenderF32, 0);
    EXPECT_EQ(host.calls.count("acquire"), 0) << framework;
  }
  EXPECT_TRUE(log().empty());
}

TEST_F(GpuDevice, FailuresAreLoggedAndLeaveNoRecord) {
  void* data = nullptr;
  int32_t flags2 = 0;
  EXPECT_EQ(host::gpuDeviceSetup(effect, PF_GPU_Framework_METAL, 0, data, flags2), PF_Err_NONE);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(flags2 & kGpuRenderF32, 0);
  std::vector<std::string> expected{"GPU setup (Metal) failed: unsupported GPU framework"};
  EXPECT_EQ(messages(), expected);
  // Without a CUDA driver on this machine CUDA set-up fails soft.
  if (void* driver = ::dlopen("libcuda.so.1", RTLD_LAZY | RTLD_LOCAL)) {
    ::dlclose(driver);
  } else {
    EXPECT_EQ(host::gpuDeviceSetup(effect, PF_GPU_Framework_CUDA, 0, data, flags2), PF_Err_NONE);
    EXPECT_EQ(data, nullptr);
    expected.push_back("GPU setup (CUDA) failed: CUDA driver not found");
    EXPECT_EQ(messages(), expected);
  }
  // The device is not there, or the suite is refused: nothing is logged.
  const std::size_t lines = log().size();
  host.faults.failCall("GetDeviceInfo", PF_Err_INVALID_INDEX);
  EXPECT_EQ(host::gpuDeviceSetup(effect, PF_GPU_Framework_OPENCL, 0, data, flags2), PF_Err_NONE);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(host::gpuDeviceSetup(effect, PF_GPU_Framework_OPENCL, 99, data, flags2), PF_Err_NONE);
  host.faults.clear();
  host.faults.refuseSuite("PF GPU Device Suite");
  EXPECT_EQ(host::gpuDeviceSetup(effect, PF_GPU_Framework_OPENCL, 0, data, flags2), PF_Err_NONE);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(log().size(), lines);
  EXPECT_EQ(host.counts.leaks(), "");
}

TEST_F(GpuDevice, SetdownWithoutRecord) {
  EXPECT_EQ(host::gpuDeviceSetdown(effect, PF_GPU_Framework_OPENCL, 0, nullptr), PF_Err_NONE);
  EXPECT_EQ(effect.call(PF_Cmd_GPU_DEVICE_SETDOWN, nullptr), PF_Err_NONE);
  EXPECT_EQ(effect.call(PF_Cmd_GPU_DEVICE_SETUP, nullptr), PF_Err_NONE);
}

}  // namespace
