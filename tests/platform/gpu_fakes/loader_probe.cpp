// Runs the GPU library loaders in a process of its own, so that a test can choose which
// library the system name finds (through LD_LIBRARY_PATH, read at process start) and
// see a load happen exactly once. Prints "key=value" lines.
//
//   loader_probe opencl | cuda | init-result | scope | threads | retry DIR LIBRARY
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu_libraries.h"

namespace {

// RTLD_NOLOAD hands back a handle only when the library is already resident in the process, so
// asking never loads it and cannot disturb what a mode is measuring. A non-null answer also takes
// a reference, which calls() and depth() give back with dlclose.
void* loadedCuda() { return ::dlopen(fl::kCudaLibrary, RTLD_NOW | RTLD_NOLOAD); }

int calls(const char* name) {
  void* lib = loadedCuda();
  if (!lib) return -1;
  auto fn = reinterpret_cast<int (*)(const char*)>(::dlsym(lib, "fake_cuda_calls"));
  const int n = fn ? fn(name) : -1;
  ::dlclose(lib);
  return n;
}

int depth() {
  void* lib = loadedCuda();
  if (!lib) return -1;
  auto fn = reinterpret_cast<int (*)()>(::dlsym(lib, "fake_cuda_depth"));
  const int n = fn ? fn() : -1;
  ::dlclose(lib);
  return n;
}

void printCounts() {
  std::printf("init=%d push=%d pop=%d depth=%d\n", calls("cuInit"), calls("cuCtxPushCurrent_v2"),
              calls("cuCtxPopCurrent_v2"), depth());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "opencl") {
    std::printf("usable=%d\n", fl::loadOpenCL() ? 1 : 0);
    const fl::OpenCLApi& a = fl::openCL();
    // Each function pointer converts to bool, true when bound. The list is printed even when the
    // load answered unusable, so a test can tell one missing name from a library that was not
    // found.
    const std::pair<const char*, bool> bound[] = {
        {"clCreateProgramWithSource", a.clCreateProgramWithSource}, {"clBuildProgram", a.clBuildProgram},
        {"clGetProgramBuildInfo", a.clGetProgramBuildInfo},         {"clCreateKernel", a.clCreateKernel},
        {"clSetKernelArg", a.clSetKernelArg},                       {"clEnqueueNDRangeKernel", a.clEnqueueNDRangeKernel},
        {"clEnqueueWriteBuffer", a.clEnqueueWriteBuffer},           {"clEnqueueReadBuffer", a.clEnqueueReadBuffer},
        {"clEnqueueCopyBufferRect", a.clEnqueueCopyBufferRect},     {"clEnqueueWriteBufferRect", a.clEnqueueWriteBufferRect},
        {"clFinish", a.clFinish},                                   {"clReleaseKernel", a.clReleaseKernel},
        {"clReleaseProgram", a.clReleaseProgram},                   {"clCreateBuffer", a.clCreateBuffer},
        {"clReleaseMemObject", a.clReleaseMemObject},               {"clGetDeviceInfo", a.clGetDeviceInfo}};
    for (const auto& [name, ok] : bound) std::printf("%s=%d\n", name, ok ? 1 : 0);
    return 0;
  }
  if (what == "cuda") {
    std::printf("usable=%d\n", fl::loadCuda() ? 1 : 0);
    std::printf("again=%d\n", fl::loadCuda() ? 1 : 0);
    // Separates a library that was found but refused (usable=0, loaded=1) from one that was not
    // found (loaded=0).
    std::printf("loaded=%d\n", loadedCuda() ? 1 : 0);
    printCounts();
    return 0;
  }
  if (what == "init-result") {
    // What the driver's cuInit answers, asked once more after the load.
    std::printf("usable=%d\n", fl::loadCuda() ? 1 : 0);
    const fl::CudaApi& api = fl::cuda();
    // Calls the driver directly, past the loader's own result; -1 means the pointer was left null.
    std::printf("init_result=%d\n", api.cuInit ? api.cuInit(0) : -1);
    return 0;
  }
  if (what == "scope") {
    { fl::CudaContextScope none(nullptr); std::printf("null_pushed=%d\n", none.pushed() ? 1 : 0); }
    // Has to come before the first scope with a real context, which may load the library and hide
    // what the null scope did.
    std::printf("null_loaded=%d\n", loadedCuda() ? 1 : 0);
    auto* ctx = reinterpret_cast<CUcontext>(0x1000);
    std::string pushed;
    // Each round adds the outer scope's digit and then the inner one's, so three rounds give six
    // digits. The inner scope closes first, keeping pops in reverse order of pushes.
    for (int i = 0; i < 3; ++i) {
      fl::CudaContextScope s(ctx);
      pushed += s.pushed() ? '1' : '0';
      {
        fl::CudaContextScope inner(ctx);
        pushed += inner.pushed() ? '1' : '0';
        std::printf("depth_inside_%d=%d\n", i, depth());
      }
    }
    std::printf("pushed=%s\n", pushed.c_str());
    printCounts();
    return 0;
  }
  if (what == "threads") {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own int without a lock; the elements of a
    // vector<bool> could share a byte and race.
    std::vector<int> usable(8);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&usable, i] { usable[i] = fl::loadCuda() ? 1 : 0; });
    for (auto& t : threads) t.join();
    int sum = 0;
    for (int u : usable) sum += u;
    std::printf("usable_threads=%d\n", sum);
    printCounts();
    return 0;
  }
  if (what == "retry" && argc == 4) {
    // The folder is on LD_LIBRARY_PATH but empty: the first load fails.
    std::printf("first=%d\n", fl::loadCuda() ? 1 : 0);
    // copy_file throws if the source is missing or the target exists, which ends the process with
    // a failing status instead of printing misleading values.
    std::filesystem::copy_file(argv[3], std::string(argv[2]) + "/" + fl::kCudaLibrary);
    std::printf("second=%d\n", fl::loadCuda() ? 1 : 0);
    { fl::CudaContextScope s(reinterpret_cast<CUcontext>(0x1000)); std::printf("scope_pushed=%d\n", s.pushed() ? 1 : 0); }
    // Must be read before the direct dlopen below, which would itself make the library resident.
    std::printf("loaded=%d\n", loadedCuda() ? 1 : 0);
    // The library is there now: a retry would have found it.
    void* direct = ::dlopen(fl::kCudaLibrary, RTLD_NOW);
    std::printf("findable=%d\n", direct ? 1 : 0);
    return 0;
  }
  std::fprintf(stderr, "usage: loader_probe opencl | cuda | scope | threads | retry DIR LIBRARY\n");
  return 2;
}
