// Runs the node effects' GPU pass-through in a process of its own, so that a test can
// choose the CUDA driver library by LD_LIBRARY_PATH. Prints "key=value" lines.
//
//   gpu_pass_probe copy | clear | zero | available
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "platform/gpu_libraries.h"
#include "nodes/pass_through.h"

namespace {

int calls(const char* name) {
  void* lib = ::dlopen(fl::kCudaLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return -1;
  auto fn = reinterpret_cast<int (*)(const char*)>(::dlsym(lib, "fake_cuda_calls"));
  const int n = fn ? fn(name) : -1;
  ::dlclose(lib);
  return n;
}

void* fakePointer(uintptr_t v) { return reinterpret_cast<void*>(v); }

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  std::string error;
  if (what == "copy") {
    // Both pitches, 1040 and 528, are larger than the 512 bytes of a row, so the four rows do not
    // lie end to end.
    const bool ok = fl::passThroughGPU(PF_GPU_Framework_CUDA, fakePointer(0x1000), fakePointer(0x2000),
                                       fakePointer(0x30000), 1040, fakePointer(0x40000), 528, 512, 4, error);
    std::printf("ok=%d\nerror=%s\n", ok ? 1 : 0, error.c_str());
    std::printf("memcpy2d=%d\npush=%d\npop=%d\nsync=%d\n", calls("cuMemcpy2DAsync_v2"), calls("cuCtxPushCurrent_v2"),
                calls("cuCtxPopCurrent_v2"), calls("cuStreamSynchronize"));
    return 0;
  }
  // At 16 bytes a pixel, 160 bytes by 5 rows is the whole and 128 by 3 the kept part, in rows 176
  // bytes apart. The strip is 32 bytes wide.
  if (what == "clear") {
    // 8 x 3 pixels kept of 10 x 5: the strip right of them and the two rows below.
    const bool ok = fl::clearOutsideGPU(PF_GPU_Framework_CUDA, fakePointer(0x1000), fakePointer(0x2000),
                                        fakePointer(0x30000), 176, 160, 5, 128, 3, error);
    std::printf("ok=%d\nerror=%s\n", ok ? 1 : 0, error.c_str());
    std::printf("memcpy2d=%d\npush=%d\npop=%d\nsync=%d\n", calls("cuMemcpy2DAsync_v2"), calls("cuCtxPushCurrent_v2"),
                calls("cuCtxPopCurrent_v2"), calls("cuStreamSynchronize"));
    return 0;
  }
  if (what == "zero") {
    // Counts successes: three frameworks with rows of 0 bytes, then CUDA with 0 rows, so 4 means
    // that every empty pass succeeded.
    int ok = 0;
    for (PF_GPU_Framework fw : {PF_GPU_Framework_CUDA, PF_GPU_Framework_OPENCL, PF_GPU_Framework_METAL})
      ok += fl::passThroughGPU(fw, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 7, error) ? 1 : 0;
    ok += fl::passThroughGPU(PF_GPU_Framework_CUDA, nullptr, nullptr, nullptr, 0, nullptr, 0, 64, 0, error) ? 1 : 0;
    // RTLD_NOLOAD only looks, so loaded=0 shows that the empty passes returned without loading the
    // driver.
    std::printf("ok=%d\nloaded=%d\n", ok, ::dlopen(fl::kCudaLibrary, RTLD_NOW | RTLD_NOLOAD) ? 1 : 0);
    return 0;
  }
  if (what == "available") {
    std::printf("cuda=%d\nopencl=%d\nmetal=%d\n", fl::isGpuFrameworkAvailable(PF_GPU_Framework_CUDA) ? 1 : 0,
                fl::isGpuFrameworkAvailable(PF_GPU_Framework_OPENCL) ? 1 : 0,
                fl::isGpuFrameworkAvailable(PF_GPU_Framework_METAL) ? 1 : 0);
    const bool ok = fl::passThroughGPU(PF_GPU_Framework_CUDA, fakePointer(0x1000), fakePointer(0x2000),
                                       fakePointer(0x30000), 1040, fakePointer(0x40000), 528, 512, 4, error);
    std::printf("ok=%d\nerror=%s\n", ok ? 1 : 0, error.c_str());
    return 0;
  }
  // The usage text goes to stderr, which keeps stdout to key=value lines.
  std::fprintf(stderr, "usage: gpu_pass_probe copy | clear | zero | available\n");
  return 2;
}
