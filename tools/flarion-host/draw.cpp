// flarion-host draw: a particle scene file through the render build and the CPU renderer, or
// the GPU back end on the host's OpenCL device, to a PNG (8 bits) or an OpenEXR image (float),
// without a project.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gpu/gpu_transfer.h"
#include "host/host.h"
#include "pf_gpu.h"
#include "render/cpu_renderer.h"
#include "render/gpu_render.h"
#include "tools/draw-scene/draw_scene.h"
#include "tools/flarion-host/args.h"
#include "tools/flarion-host/exr_file.h"
#include "tools/flarion-host/files_after_output.h"
#include "tools/flarion-host/parallel_for.h"
#include "tools/flarion-host/png_file.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

constexpr const char* kUsage = "usage: flarion-host draw SCENE.json OUT.png|OUT.exr [--threads N] [--gpu opencl]\n";

// Device memory of the host's first OpenCL device, through its GPU device suite.
struct HostDevice {
  // The first member, so it is destroyed last and is still there when the destructor releases the
  // suite through it.
  host::Host host;
  const PF_GPUDeviceSuite1* suite = nullptr;
  PF_GPUDeviceInfo info{};

  HostDevice() {
    const void* table = nullptr;
    if (host.basicSuite()->AcquireSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, &table) != kSPNoError)
      throw std::runtime_error("no GPU device suite");
    suite = static_cast<const PF_GPUDeviceSuite1*>(table);
    if (suite->GetDeviceInfo(nullptr, 0, &info) != PF_Err_NONE) throw std::runtime_error("no OpenCL device");
  }
  ~HostDevice() { host.basicSuite()->ReleaseSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1); }
  // A copy would release the suite a second time, and an allocator handed out earlier would still
  // point at the first object.
  HostDevice(const HostDevice&) = delete;
  HostDevice& operator=(const HostDevice&) = delete;

  // The lambdas capture nothing, so that they convert to plain function pointers, and get this
  // object back through `user`. The HostDevice must therefore outlive the allocator and all memory
  // taken from it. A failed allocation is returned as null.
  fl::DeviceAllocator allocator() {
    return {
        this,
        [](void* user, std::size_t bytes) -> void* {
          void* memory = nullptr;
          auto* d = static_cast<HostDevice*>(user);
          return d->suite->AllocateDeviceMemory(nullptr, 0, bytes, &memory) == PF_Err_NONE ? memory : nullptr;
        },
        [](void* user, void* memory) { static_cast<HostDevice*>(user)->suite->FreeDeviceMemory(nullptr, 0, memory); }};
  }
};

// The build rendered on the host's OpenCL device into `bgra` (outPitch floats a row).
void renderOnDevice(const DrawScene& scene, const PackedTextures& textures, fl::RenderBuild& build,
                    std::vector<float>& bgra) {
  // Declared first so that it is destroyed last: the context, the output buffer and the layers
  // below all depend on its device or its allocator.
  HostDevice device;
  std::string error;
  fl::GpuContextPtr context = fl::createGpuContext(fl::kGpuOpenCL, device.info.devicePV, device.info.contextPV, &error);
  if (!context) throw std::runtime_error("GPU setup failed: " + error);
  const fl::DeviceAllocator allocator = device.allocator();
  // outPitch counts floats, and the copy back needs bytes. A pitch of 7680 floats gives rows of
  // 30720 bytes. `bgra` must already hold rowBytes * rows bytes, which draw() sees to.
  const std::size_t rowBytes = std::size_t(build.frame.outPitch) * 4, rows = std::size_t(build.frame.outH);
  // Asks for at least 16 bytes, so a frame without pixels does not turn into a request for zero
  // bytes.
  fl::DeviceBuffer output(allocator, std::max<std::size_t>(rowBytes * rows, 16));
  if (!output) throw std::runtime_error("no device memory for the output");
  fl::GpuFrameData frame;
  frame.output = output.get();
  frame.outputPitch = build.frame.outPitch;
  auto* queue = device.info.command_queuePV;
  SceneDeviceLayers layers;
  // The order is fixed: upload the layers, render, copy back. The chain stops at the first step
  // that fails, so `error` holds that step's reason.
  if (!sceneFrameData(scene.layers, textures, allocator, queue, frame, layers, error) ||
      !fl::renderGPU(context.get(), queue, build, frame, allocator, &error) ||
      !fl::downloadFrame(fl::kGpuOpenCL, nullptr, queue, output.get(), rowBytes, bgra.data(), rowBytes, rowBytes, rows,
                         &error))
    throw std::runtime_error("GPU render failed: " + error);
}

// SCENE.json OUT.png|OUT.exr [--threads N] [--gpu opencl]; false with the reason in `why`.
bool parse(int argc, char** argv, int32_t& threads, bool& gpu, std::string& why) {
  // Tests for empty strings as well as for missing arguments, so the code after it can use both
  // names.
  if (argc < 2 || !*argv[0] || !*argv[1]) {
    why = "a scene file and an output image are needed";
    return false;
  }
  // The name chooses the format: any other would get PNG bytes under a name that says otherwise.
  if (const auto kind = std::filesystem::path(argv[1]).extension(); kind != ".png" && kind != ".exr") {
    why = "\"" + std::string(argv[1]) + "\": the output image's name must end in .png or .exr";
    return false;
  }
  return readOptions(
      argc, argv, 2, {"--threads", "--gpu"},
      [&](const std::string& key, const std::string& value) {
        if (key == "--gpu") {
          if (value != "opencl") why = "--gpu \"" + value + "\": expected opencl";
          // Assigns and returns in one step: a back end other than opencl leaves gpu false and
          // also stops the parsing, with the reason set just before.
          return gpu = value == "opencl";
        }
        int64_t n = 0;
        if (!readWhole(key, value, 1, 256, n, why)) return false;
        threads = int32_t(n);
        return true;
      },
      why);
}

}  // namespace

int draw(int argc, char** argv) {
  // hardware_concurrency may return 0 when the count is unknown, and the renderer needs at least
  // one thread.
  int32_t threads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
  bool gpu = false;
  std::string why;
  if (!parse(argc, argv, threads, gpu, why)) {
    std::fprintf(stderr, "flarion-host draw: %s\n%s", why.c_str(), kUsage);
    return 2;
  }
  // The helpers report trouble by throwing, renderOnDevice among them, so everything after the
  // command line ends up here as status 1. Bad arguments have already returned 2.
  try {
    const auto scene = loadDrawScene(argv[0]);
    for (const std::string& note : scene->notes) std::fprintf(stderr, "draw: %s\n", note.c_str());
    fl::RenderBuild build;
    // Fills in the frame's size and pitch, so it must come before the pixel buffer is sized and
    // the textures are packed.
    fl::buildRender(scene->input, build);
    const int32_t w = build.frame.outW, h = build.frame.outH;
    std::vector<float> bgra(size_t(build.frame.outPitch) * size_t(h), 0.0f);
    const PackedTextures textures = packSceneTextures(scene->layers, build);
    if (gpu) {
      renderOnDevice(*scene, textures, build, bgra);
    } else {
      // The thread count matters to this branch alone. std::ref passes the object by reference, so
      // the renderer works with this one and not a copy.
      ThreadedParallelFor parallelFor(threads);
      fl::renderCPU(build, textures.pixels(), scene->layers.obstruction.data(), scene->layers.zBuffer.data(),
                    bgra.data(), std::ref(parallelFor));
    }
    // Straight BGRA to premultiplied RGBA.
    std::vector<float> rgba(size_t(w) * size_t(h) * 4);
    // Swaps blue and red and multiplies by alpha: B, G, R, A of 0.2, 0.4, 0.8, 0.5 becomes R, G,
    // B, A of 0.4, 0.2, 0.1, 0.5.
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
      const float* p = &bgra[i * 4];
      // A NaN or infinite alpha counts as 0, which turns a pixel with finite colours into
      // transparent black.
      const float a = std::isfinite(p[3]) ? p[3] : 0.0f;
      rgba[i * 4 + 0] = p[2] * a;
      rgba[i * 4 + 1] = p[1] * a;
      rgba[i * 4 + 2] = p[0] * a;
      rgba[i * 4 + 3] = a;
    }
    host::NewFile out(argv[1]);
    std::string error;
    // parse() let only two endings through, so whatever is not .exr here is .png.
    const bool exr = std::filesystem::path(out.path()).extension() == ".exr";
    if (exr ? !writeExr(rgba, w, h, out, error) : !writePng(rgba, w, h, out, error)) {
      std::fprintf(stderr, "draw: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s: %dx%d, %lld items, %lld tile entries%s%s\n", argv[1], w, h, (long long)build.itemCount,
                (long long)build.tileEntryCount, build.warning.empty() ? "" : ", ", build.warning.c_str());
    // The summary is printed before this call, so the image gets its name only if that line went
    // out.
    return putInPlaceAfterOutput("draw", {&out}) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "draw: %s\n", e.what());
    return 1;
  }
}

}  // namespace flhost
