// Device set-up on the host's OpenCL device (PoCL): the product's program builds into six
// kernels, and each way it can fail reports the text the callers log.
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu_context.h"
#include "support/host_gpu.h"

namespace {

// Trivial kernels under the given names, one after another.
std::string kernelsNamed(std::initializer_list<const char*> names) {
  std::string text;
  for (const char* n : names) text += std::string("__kernel void ") + n + "(__global float* p) { p[0] = 1.0f; }\n";
  return text;
}

TEST(GpuContextOpenCL, BuildsTheSixKernels) {
  fltest::HostGpu gpu;
  std::string error = "untouched";
  fl::GpuContextPtr c = fl::createGpuContext(fl::kGpuOpenCL, gpu.info.devicePV, gpu.info.contextPV, &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(c->framework, fl::kGpuOpenCL);
  EXPECT_EQ(c->clContext, gpu.info.contextPV);
  EXPECT_EQ(c->clDevice, gpu.info.devicePV);
  EXPECT_NE(c->clProgram, nullptr);
  for (int k = 0; k < fl::kKernelCount; ++k) {
    EXPECT_NE(c->clKernels[k], nullptr) << k;
    char name[64] = {};
    ASSERT_EQ(clGetKernelInfo(c->clKernels[k], CL_KERNEL_FUNCTION_NAME, sizeof name, name, nullptr), CL_SUCCESS);
    EXPECT_STREQ(name, fl::kKernelNames[k]);
  }
  EXPECT_EQ(c->cuModule, nullptr);
  EXPECT_EQ(c->cuContext, nullptr);
}

// The program is built with correctly rounded division and square root where the device has
// them (PoCL reports it has), so the device's floats are the CPU's; the options say so.
TEST(GpuContextOpenCL, DivisionAndRootCorrectlyRoundedWhereTheDeviceHasThem) {
  fltest::HostGpu gpu;
  std::string error;
  fl::GpuContextPtr c = fl::createGpuContext(fl::kGpuOpenCL, gpu.info.devicePV, gpu.info.contextPV, &error);
  ASSERT_TRUE(c) << error;
  cl_device_fp_config fp = 0;
  ASSERT_EQ(clGetDeviceInfo(c->clDevice, CL_DEVICE_SINGLE_FP_CONFIG, sizeof fp, &fp, nullptr), CL_SUCCESS);
  const bool exact = (fp & CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT) != 0;
  EXPECT_EQ(c->clExactDivideSqrt, exact);
  char options[256] = {};
  ASSERT_EQ(clGetProgramBuildInfo(c->clProgram, c->clDevice, CL_PROGRAM_BUILD_OPTIONS, sizeof options, options, nullptr),
            CL_SUCCESS);
  EXPECT_STREQ(options, exact ? "-DFL_OPENCL=1 -cl-fp32-correctly-rounded-divide-sqrt" : "-DFL_OPENCL=1");

  // Other capabilities do not ask for it; a device without it is built with the default.
  const struct {
    cl_device_fp_config fp;
    const char* options;
  } cases[] = {
      {0, "-DFL_OPENCL=1"},
      {CL_FP_DENORM | CL_FP_INF_NAN | CL_FP_ROUND_TO_NEAREST | CL_FP_FMA, "-DFL_OPENCL=1"},
      {CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT, "-DFL_OPENCL=1 -cl-fp32-correctly-rounded-divide-sqrt"},
      {CL_FP_INF_NAN | CL_FP_ROUND_TO_NEAREST | CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT,
       "-DFL_OPENCL=1 -cl-fp32-correctly-rounded-divide-sqrt"},
  };
  for (const auto& k : cases) EXPECT_EQ(fl::openCLBuildOptions(k.fp), k.options) << k.fp;
}

TEST(GpuContextOpenCL, FailureTexts) {
  fltest::HostGpu gpu;
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      // The first kernel missing, then only the last one.
      {kernelsNamed({"fl_k_gbuffer"}), "clCreateKernel failed: fl_k_composite"},
      {kernelsNamed({"fl_k_composite", "fl_k_gbuffer", "fl_k_ao", "fl_k_blur", "fl_k_shadowmap"}),
       "clCreateKernel failed: fl_k_volume"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(fl::createGpuContextFromText(fl::kGpuOpenCL, gpu.info.devicePV, gpu.info.contextPV, c.text, &error));
    EXPECT_EQ(error, c.error);
  }
  for (int32_t framework : {fl::kGpuMetal, 0, 4}) {
    std::string error;
    EXPECT_FALSE(fl::createGpuContext(framework, gpu.info.devicePV, gpu.info.contextPV, &error));
    EXPECT_EQ(error, "unsupported GPU framework") << framework;
  }
  // Without an error text a failure only returns nothing.
  EXPECT_FALSE(fl::createGpuContextFromText(fl::kGpuOpenCL, gpu.info.devicePV, gpu.info.contextPV, "oops", nullptr));
}

// A text full of errors: the report keeps the first 4000 characters of the build log.
TEST(GpuContextOpenCL, BuildLogIsCutAt4000Characters) {
  fltest::HostGpu gpu;
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "__kernel void k" + std::to_string(i) + "(void) { undeclared_" + std::to_string(i) + " = 1; }\n";
  std::string error;
  ASSERT_FALSE(fl::createGpuContextFromText(fl::kGpuOpenCL, gpu.info.devicePV, gpu.info.contextPV, text, &error));
  const std::string prefix = "OpenCL build failed: ";
  ASSERT_EQ(error.rfind(prefix, 0), 0u) << error.substr(0, 200);
  EXPECT_EQ(error.size(), prefix.size() + 4000);
  EXPECT_NE(error.find("undeclared_0"), std::string::npos);

  std::string shortError;
  ASSERT_FALSE(fl::createGpuContextFromText(fl::kGpuOpenCL, gpu.info.devicePV, gpu.info.contextPV,
                                            "__kernel void k(void) { nope = 1; }", &shortError));
  EXPECT_LT(shortError.size(), prefix.size() + 4000);
  EXPECT_NE(shortError.find("nope"), std::string::npos);
}

TEST(GpuContextOpenCL, DestroyingNothingIsHarmless) {
  fl::destroyGpuContext(nullptr);
  fl::GpuContextPtr empty(new fl::GpuContext);  // nothing built: nothing to release
  empty.reset();
}

}  // namespace
