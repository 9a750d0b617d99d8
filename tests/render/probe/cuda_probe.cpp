// Runs the GPU back end's CUDA road against the stand-in driver, in a process of its own whose
// LD_LIBRARY_PATH names the stand-in's folder. Prints "result=", "error: " and then the
// driver's log (launches, copies, waits, and the allocator's own lines).
//
//   cuda_probe setup
//   cuda_probe render WIDTH HEIGHT [gbuffer] [blur] [shadow=RES] [volume] [texture] [arena=WORDS]
//   cuda_probe download | upload
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu_transfer.h"
#include "render/gpu_render.h"

namespace {

// RTLD_NOLOAD gives a handle only when the library is already in the process, so asking never
// loads it. A handle that is returned adds a reference, which is why both callers close it.
void* driver() { return ::dlopen(fl::kCudaLibrary, RTLD_NOW | RTLD_NOLOAD); }

// Writes into the driver's own log, so the allocator's lines fall in order among the driver's.
// Does nothing when the library is not loaded or lacks the symbol.
void note(const std::string& line) {
  if (void* lib = driver()) {
    if (auto fn = reinterpret_cast<void (*)(const char*)>(::dlsym(lib, "fake_cuda_note"))) fn(line.c_str());
    ::dlclose(lib);
  }
}

void printLog() {
  if (void* lib = driver()) {
    // The text is printed while the handle is still held, because it comes from the library.
    if (auto fn = reinterpret_cast<const char* (*)()>(::dlsym(lib, "fake_cuda_log"))) std::printf("%s", fn());
    ::dlclose(lib);
  }
}

// Device pointers 0x1000, 0x2000, ... in the order of allocation; each noted with its size.
struct Memory {
  uintptr_t next = 0x1000;
};
// Moves on by 0x1000 whatever the size and never hands out a number twice, so a "free 2000" line
// can only mean the second allocation. The numbers are labels that the probe itself never
// dereferences.
void* allocate(void* user, std::size_t bytes) {
  auto* m = static_cast<Memory*>(user);
  const uintptr_t p = m->next;
  m->next += 0x1000;
  char line[64];
  std::snprintf(line, sizeof line, "alloc %zx %zu", std::size_t(p), bytes);
  note(line);
  return reinterpret_cast<void*>(p);
}
void release(void*, void* buffer) {
  char line[64];
  std::snprintf(line, sizeof line, "free %zx", std::size_t(reinterpret_cast<uintptr_t>(buffer)));
  note(line);
}

// Made-up non-null handles with different values, so that context and stream can be told apart.
auto* const kContext = reinterpret_cast<CUcontext>(0x77);
auto* const kStream = reinterpret_cast<void*>(0x55);

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  std::string error;
  if (what == "setup") {
    fl::GpuContextPtr c = fl::createGpuContext(fl::kGpuCuda, nullptr, kContext, &error);
    std::printf("result=%d\nerror: %s\n", c ? 1 : 0, error.c_str());
    // Released before the log is printed, so that lines logged during teardown are included. The
    // render road prints its log while the context is still alive.
    c.reset();
    printLog();
    return 0;
  }
  if (what == "render" && argc >= 4) {
    fl::GpuContextPtr c = fl::createGpuContext(fl::kGpuCuda, nullptr, kContext, &error);
    // Only a failed set-up exits with 1, and without a log. A failed render prints result=0 and
    // its log, and still exits with 0.
    if (!c) {
      std::printf("setup failed: %s\n", error.c_str());
      return 1;
    }
    fl::RenderBuild b;
    b.frame = FLFrame{};
    b.frame.outW = std::atoi(argv[2]);
    b.frame.outH = std::atoi(argv[3]);
    b.workFloats = 64;
    b.arena.assign(8, 0u);
    fl::GpuFrameData d;
    d.output = reinterpret_cast<void*>(0xA0000);
    // Eight bytes more than a tight row: a width of 64 gives 264, not 256. frame.outPitch stays
    // zero here, so the printed out_pitch shows whether renderGPU filled it in.
    d.outputPitch = 4 * b.frame.outW + 8;
    // 2 x 3 texels of four floats. Declared outside the loop because d.texture keeps a bare
    // pointer to them until the render.
    std::vector<float> texels(2 * 3 * 4, 0.5f);
    for (int i = 4; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "gbuffer") b.gbufferPass = true;
      if (a == "blur") b.blurPass = true;
      if (a == "volume") b.frame.outMode = FL_OUT_VOLUME;
      // Each use appends one map: "shadow=256 shadow=512" gives nSm = 2.
      if (a.rfind("shadow=", 0) == 0) b.frame.smap[b.frame.nSm++].res = std::atoi(a.c_str() + 7);
      if (a.rfind("arena=", 0) == 0) b.arena.assign(std::size_t(std::atoi(a.c_str() + 6)), 0u);
      if (a == "texture") {
        b.frame.texOn = 1;
        d.texture = texels.data();
        d.textureWidth = 2;
        d.textureHeight = 3;
      }
    }
    Memory memory;
    const fl::DeviceAllocator allocator{&memory, allocate, release};
    note("render");
    const bool ok = fl::renderGPU(c.get(), kStream, b, d, allocator, &error);
    std::printf("result=%d\nerror: %s\nout_pitch=%d\n", ok ? 1 : 0, error.c_str(), b.frame.outPitch);
    printLog();
    return 0;
  }
  if (what == "download" || what == "upload") {
    // Four rows of 100 bytes. The device pitch 64, the host pitch 100 and the width 48 all differ,
    // so swapped arguments cannot go unnoticed.
    std::vector<unsigned char> host(4 * 100);
    auto* device = reinterpret_cast<void*>(0xB000);
    const bool ok =
        what == "download"
            ? fl::downloadFrame(fl::kGpuCuda, kContext, kStream, device, 64, host.data(), 100, 48, 4, &error)
            : fl::uploadFrame(fl::kGpuCuda, kContext, kStream, device, 64, host.data(), 100, 48, 4, &error);
    std::printf("result=%d\nerror: %s\n", ok ? 1 : 0, error.c_str());
    printLog();
    return 0;
  }
  std::fprintf(stderr, "usage: cuda_probe setup | render W H [options] | download | upload\n");
  return 2;
}
