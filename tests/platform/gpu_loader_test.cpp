// The GPU library loaders: the real OpenCL runtime (PoCL) in this process, and stand-in
// libraries found under their system names by probe processes started with
// LD_LIBRARY_PATH naming the stand-in's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "platform/gpu_libraries.h"
#include "host/host.h"
#include "pf_gpu.h"
#include "support/support.h"

namespace {

// Runs loader_probe in a child process and collects its output by key. The folder is wrapped in
// single quotes and must not contain one; env is pasted in bare as NAME=value words for the env
// command, and args goes to the shell unquoted. A failing exit status is reported without stopping
// the test, and a key that was not printed reads as an empty string through operator[].
std::map<std::string, std::string> probe(const std::string& args, const std::string& libraryFolder,
                                         const std::string& env = "") {
  std::string out;
  const std::string command = "env LD_LIBRARY_PATH='" + libraryFolder + "' " + env + " " +
                              fltest::binaryPath("test-gpu/loader_probe") + " " + args;
  const int status = fltest::runCommand(command, out);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // A line may hold several "key=value" words.
    std::istringstream words(line);
    // Splits at the first '=' of each word: "init=1 push=0 pop=0 depth=0" gives four entries. A
    // key printed twice keeps its last value.
    for (std::string w; words >> w;)
      if (auto eq = w.find('='); eq != std::string::npos) values[w.substr(0, eq)] = w.substr(eq + 1);
  }
  return values;
}

std::string fakes(const std::string& variant) { return fltest::binaryPath("test-gpu/" + variant); }

// Must stay in the same order as the pointers array in the test below, which uses the shared index
// to name a missing entry point.
const char* const kOpenCLNames[] = {
    "clCreateProgramWithSource", "clBuildProgram",          "clGetProgramBuildInfo",    "clCreateKernel",
    "clSetKernelArg",            "clEnqueueNDRangeKernel",  "clEnqueueWriteBuffer",     "clEnqueueReadBuffer",
    "clEnqueueCopyBufferRect",   "clEnqueueWriteBufferRect", "clFinish",                "clReleaseKernel",
    "clReleaseProgram",          "clCreateBuffer",          "clReleaseMemObject"};

TEST(OpenCLLoader, PoclIsUsableWithEveryEntryPoint) {
  ASSERT_TRUE(fl::loadOpenCL());
  const fl::OpenCLApi& cl = fl::openCL();
  EXPECT_TRUE(cl.usable);
  const void* pointers[] = {
      (void*)cl.clCreateProgramWithSource, (void*)cl.clBuildProgram,         (void*)cl.clGetProgramBuildInfo,
      (void*)cl.clCreateKernel,            (void*)cl.clSetKernelArg,          (void*)cl.clEnqueueNDRangeKernel,
      (void*)cl.clEnqueueWriteBuffer,      (void*)cl.clEnqueueReadBuffer,     (void*)cl.clEnqueueCopyBufferRect,
      (void*)cl.clEnqueueWriteBufferRect,  (void*)cl.clFinish,                (void*)cl.clReleaseKernel,
      (void*)cl.clReleaseProgram,          (void*)cl.clCreateBuffer,          (void*)cl.clReleaseMemObject};
  // EXPECT rather than ASSERT, so one run names every missing entry point.
  for (std::size_t i = 0; i < std::size(pointers); ++i) EXPECT_NE(pointers[i], nullptr) << kOpenCLNames[i];
}

// The loaded entry points work on the device the host offers: a kernel built from source
// doubles a buffer that goes there and back.
TEST(OpenCLLoader, RunsAKernelOnTheHostDevice) {
  host::Host h;
  const void* table = nullptr;
  ASSERT_EQ(h.basicSuite()->AcquireSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, &table), kSPNoError);
  PF_GPUDeviceInfo info{};
  ASSERT_EQ(static_cast<const PF_GPUDeviceSuite1*>(table)->GetDeviceInfo(nullptr, 0, &info), PF_Err_NONE);
  // info is a filled-in copy, so the suite can be released here, before its handles are used.
  h.basicSuite()->ReleaseSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
  // The casts below are only valid for OpenCL handles; another framework would put different
  // objects behind the same void pointers.
  ASSERT_EQ(info.device_framework, PF_GPU_Framework_OPENCL);
  auto context = static_cast<cl_context>(info.contextPV);
  auto queue = static_cast<cl_command_queue>(info.command_queuePV);
  auto device = static_cast<cl_device_id>(info.devicePV);

  const fl::OpenCLApi& cl = fl::openCL();
  // Stops the test before a call could go through a null pointer.
  ASSERT_TRUE(cl.usable);
  const char* source = "__kernel void twice(__global float* v) { size_t i = get_global_id(0); v[i] = 2.0f * v[i]; }";
  cl_int err = CL_SUCCESS;
  cl_program program = cl.clCreateProgramWithSource(context, 1, &source, nullptr, &err);
  ASSERT_EQ(err, CL_SUCCESS);
  ASSERT_EQ(cl.clBuildProgram(program, 1, &device, "", nullptr, nullptr), CL_SUCCESS);
  cl_kernel kernel = cl.clCreateKernel(program, "twice", &err);
  ASSERT_EQ(err, CL_SUCCESS);
  // Doubling a float is exact for these values, so the results can be compared with EXPECT_EQ and
  // no tolerance.
  float values[4] = {1.0f, -2.5f, 0.0f, 1e6f};
  cl_mem buffer = cl.clCreateBuffer(context, CL_MEM_READ_WRITE, sizeof values, nullptr, &err);
  ASSERT_EQ(err, CL_SUCCESS);
  // CL_TRUE makes the write blocking: values has been copied by the time the call returns.
  ASSERT_EQ(cl.clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, sizeof values, values, 0, nullptr, nullptr), CL_SUCCESS);
  // The size is that of the cl_mem handle, not the 16 bytes the buffer holds.
  ASSERT_EQ(cl.clSetKernelArg(kernel, 0, sizeof buffer, &buffer), CL_SUCCESS);
  // One work item per float; the null local size below leaves the grouping to the runtime.
  const size_t global = 4;
  ASSERT_EQ(cl.clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
  // Separate from values and zeroed, so a read that delivered nothing would fail the non-zero
  // comparisons.
  float back[4] = {};
  ASSERT_EQ(cl.clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, sizeof back, back, 0, nullptr, nullptr), CL_SUCCESS);
  ASSERT_EQ(cl.clFinish(queue), CL_SUCCESS);
  EXPECT_EQ(back[0], 2.0f);
  EXPECT_EQ(back[1], -5.0f);
  EXPECT_EQ(back[2], 0.0f);
  EXPECT_EQ(back[3], 2e6f);
  cl.clReleaseMemObject(buffer);
  cl.clReleaseKernel(kernel);
  cl.clReleaseProgram(program);
  EXPECT_EQ(h.leaks(), "");
}

TEST(OpenCLLoader, StandInLibraries) {
  // Without clFinish (required): found, but not usable.
  auto noFinish = probe("opencl", fakes("opencl-no-finish"));
  EXPECT_EQ(noFinish["usable"], "0");
  EXPECT_EQ(noFinish["clFinish"], "0");
  // Shows the library was found, so usable=0 comes from the one absent name.
  EXPECT_EQ(noFinish["clCreateProgramWithSource"], "1");
  // Without clEnqueueWriteBufferRect (optional): usable, the pointer null for its users to test.
  auto noRect = probe("opencl", fakes("opencl-no-write-rect"));
  EXPECT_EQ(noRect["usable"], "1");
  EXPECT_EQ(noRect["clEnqueueWriteBufferRect"], "0");
  EXPECT_EQ(noRect["clFinish"], "1");
}

// The probe calls loadCuda twice, so init=1 shows that the second call reuses the first result.
// push=0 shows that loading alone makes no context current.
TEST(CudaLoader, StandInDriverIsUsableAndInitialisedOnce) {
  auto v = probe("cuda", fakes("cuda-full"));
  EXPECT_EQ(v["usable"], "1");
  EXPECT_EQ(v["again"], "1");
  EXPECT_EQ(v["init"], "1");
  EXPECT_EQ(v["push"], "0");
}

// Eight threads each call loadCuda. A sum of 8 means that none saw a half-finished load, and
// init=1 that only one of them initialised the driver.
TEST(CudaLoader, ConcurrentFirstUsesLoadOnce) {
  auto v = probe("threads", fakes("cuda-full"));
  EXPECT_EQ(v["usable_threads"], "8");
  EXPECT_EQ(v["init"], "1");
}

// The rule has no "@n", so every cuInit answers 100. init=1 after the probe's two loadCuda calls
// shows that a failed initialisation is remembered too, while the library stays resident.
TEST(CudaLoader, FailingInitLeavesItUnusable) {
  auto v = probe("cuda", fakes("cuda-full"), "FAKE_CUDA_FAIL=cuInit=100");
  EXPECT_EQ(v["usable"], "0");
  EXPECT_EQ(v["loaded"], "1");
  EXPECT_EQ(v["init"], "1");
}

// This build lacks cuMemcpy2DAsync_v2. init is 0 and not -1, so the counters were reachable and
// cuInit was really not called: the names are checked before the driver is touched.
TEST(CudaLoader, MissingRequiredEntryPointIsUnusableWithoutInit) {
  auto v = probe("cuda", fakes("cuda-no-memcpy2d"));
  EXPECT_EQ(v["usable"], "0");
  EXPECT_EQ(v["loaded"], "1");
  EXPECT_EQ(v["init"], "0");
}

// Three rounds of two nested scopes make six pushes and six pops; both scopes are open where
// depth_inside_1 is read, hence 2.
TEST(CudaLoader, ContextScopesBalance) {
  auto v = probe("scope", fakes("cuda-full"));
  // A null context neither loads the library nor pops.
  EXPECT_EQ(v["null_pushed"], "0");
  EXPECT_EQ(v["null_loaded"], "0");
  EXPECT_EQ(v["pushed"], "111111");
  EXPECT_EQ(v["depth_inside_1"], "2");
  EXPECT_EQ(v["push"], "6");
  EXPECT_EQ(v["pop"], "6");
  EXPECT_EQ(v["depth"], "0");
}

TEST(CudaLoader, FailedPushPopsNothing) {
  // Scopes push in the order outer 0, inner 0, outer 1, inner 1, ...: the third fails.
  auto v = probe("scope", fakes("cuda-full"), "FAKE_CUDA_FAIL=cuCtxPushCurrent_v2=201@3");
  EXPECT_EQ(v["pushed"], "110111");
  EXPECT_EQ(v["depth_inside_1"], "1");
  EXPECT_EQ(v["push"], "6");
  EXPECT_EQ(v["pop"], "5");
  EXPECT_EQ(v["depth"], "0");
}

// With cuInit refused the scopes never reach the driver. The zero counts, not -1, show that the
// library is resident all the same.
TEST(CudaLoader, UnusableDriverPushesNothing) {
  auto v = probe("scope", fakes("cuda-full"), "FAKE_CUDA_FAIL=cuInit=3");
  EXPECT_EQ(v["pushed"], "000000");
  EXPECT_EQ(v["push"], "0");
  EXPECT_EQ(v["pop"], "0");
}

// The library appears in a searched folder after a failed load: it is not looked for again.
TEST(CudaLoader, FailedLoadIsNotRetried) {
  fltest::TempDir dir;
  // The same folder is searched by the loader and receives the copy. Its path enters the command
  // unquoted, so it must not hold spaces or shell characters.
  auto v = probe("retry " + dir.path() + " " + fakes("cuda-full") + "/libcuda.so.1", dir.path());
  EXPECT_EQ(v["first"], "0");
  EXPECT_EQ(v["second"], "0");
  EXPECT_EQ(v["scope_pushed"], "0");
  EXPECT_EQ(v["loaded"], "0");
  // Guards the checks above: without it, a broken copy that could never load would pass as "not
  // retried".
  EXPECT_EQ(v["findable"], "1");
}

// A library under the system name in the working folder is not found: only the
// standard search applies.
TEST(CudaLoader, WorkingFolderIsNotSearched) {
  fltest::TempDir dir;
  std::filesystem::copy_file(fakes("cuda-full") + "/libcuda.so.1", dir.file("libcuda.so.1"));
  std::string out;
  // probe() always sets LD_LIBRARY_PATH and keeps the working folder, so the command is built by
  // hand. env -u drops any value inherited from the test run, and the probe's path must still
  // resolve after the cd.
  const std::string command = "cd '" + dir.path() + "' && env -u LD_LIBRARY_PATH " +
                              fltest::binaryPath("test-gpu/loader_probe") + " cuda";
  ASSERT_EQ(fltest::runCommand(command, out), 0) << out;
  EXPECT_NE(out.find("loaded=0"), std::string::npos) << out;
}

// The toolkit's stub driver has every entry point and answers cuInit with 34.
TEST(CudaLoader, ToolkitStubDriverIsUnusable) {
  const std::string stub = "/usr/local/cuda/lib64/stubs/libcuda.so";
  if (!std::filesystem::exists(stub)) GTEST_SKIP() << "no CUDA toolkit stub driver here";
  fltest::TempDir dir;
  // The link gives the stub the file name that is looked up, in a folder holding nothing else.
  std::filesystem::create_symlink(stub, dir.file("libcuda.so.1"));
  auto v = probe("cuda", dir.path());
  EXPECT_EQ(v["usable"], "0");
  EXPECT_EQ(v["loaded"], "1");
  EXPECT_EQ(v["init"], "-1");  // not one of ours: no counters
  // The stub has no counters to read, so a second process asks its cuInit directly.
  auto r = probe("init-result", dir.path());
  EXPECT_EQ(r["usable"], "0");
  // An answer of 34 rather than -1 also shows that the cuInit pointer stays bound after the driver
  // was refused.
  EXPECT_EQ(r["init_result"], "34");
}

}  // namespace
