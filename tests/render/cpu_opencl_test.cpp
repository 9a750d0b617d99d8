// The CPU renderer and the same kernel program on PoCL, over every scene file: the example
// scenes and the render fixtures. A small test-side runner uploads the frame and the arena,
// launches the composite in bands of rows and reads the image back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "gpu/embedded.h"
#include "gpu/gpu_transfer.h"
#include "render/cpu_renderer.h"
#include "render/gpu_render.h"
#include "support/host_gpu.h"
#include "support/support.h"
#include "support/opencl_session.h"
#include "tools/draw-scene/draw_scene.h"
#include "tools/flarion-host/parallel_for.h"

namespace {

std::vector<std::string> sceneFiles() {
  std::vector<std::string> files;
  for (const char* dir : {"examples/draw", "tests/fixtures/draw"})
    for (const auto& e : std::filesystem::directory_iterator(fltest::sourcePath(dir)))
      if (e.path().extension() == ".json") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// An image as a device buffer; a 16-byte stand-in for one the frame does not have.
cl_mem imageBuffer(fltest::ClSession& cl, const float* pixels, size_t floats) {
  return pixels && floats ? cl.buffer(floats * 4, pixels) : cl.buffer(16);
}

std::vector<float> renderOpenCL(fltest::ClSession& cl, const fl::RenderBuild& b, const flhost::DrawScene& scene,
                                const flhost::PackedTextures& textures) {
  const FLFrame& f = b.frame;
  const size_t floats = size_t(f.outPitch) * size_t(f.outH);
  std::vector<float> out(floats, -1.0f);
  cl_mem F = cl.buffer(sizeof f, &f);
  cl_mem A = cl.buffer(b.arena.size() * 4, b.arena.data());
  const flhost::SceneImage &ob = scene.layers.obstruction, &zb = scene.layers.zBuffer;
  cl_mem T = imageBuffer(cl, textures.pixels(), textures.image.size());
  cl_mem OB = imageBuffer(cl, ob.pixels.data(), ob.pixels.size());
  cl_mem ZB = imageBuffer(cl, zb.pixels.data(), zb.pixels.size());
  cl_mem W = cl.buffer(std::max<uint64_t>(b.workFloats, 1) * 4);
  cl_mem O = cl.buffer(floats * 4, out.data());
  const int band = 48;
  for (int y0 = 0; y0 < f.outH; y0 += band)  // a grid rounded up to 16 columns
    if (f.outMode == FL_OUT_VOLUME)  // the only pass of the Volumetric output
      cl.run("fl_k_volume", {fltest::clArg(F), fltest::clArg(A), fltest::clArg(O), fltest::clArg(y0)},
             size_t((f.outW + 15) / 16 * 16), size_t(band));
    else
      cl.run("fl_k_composite",
             {fltest::clArg(F), fltest::clArg(A), fltest::clArg(T), fltest::clArg(OB), fltest::clArg(ZB),
              fltest::clArg(W), fltest::clArg(O), fltest::clArg(y0)},
             size_t((f.outW + 15) / 16 * 16), size_t(band));
  cl.read(O, floats * 4, out.data());
  return out;
}

// Premultiplied colour and alpha agree within 1e-3 on 99.9 % of the values and within 0.05
// everywhere; the Z Depth output compares its grey only where both sides saw the same
// front-most item, since its half-coverage test may flip at single pixels.
void expectSameImage(const std::string& file, const FLFrame& f, const std::vector<float>& cpu,
                     const std::vector<float>& gpu) {
  const bool zdepth = f.outMode == FL_OUT_ZDEPTH;
  size_t values = 0, loose = 0, flips = 0;
  float worst = 0;
  for (size_t p = 0; p < size_t(f.outW) * size_t(f.outH); ++p) {
    const float* c = &cpu[p * 4];
    const float* g = &gpu[p * 4];
    for (int i = 0; i < 4; ++i) {
      float a = c[i], d = g[i];
      if (!zdepth && i < 3) {
        a *= c[3];
        d *= g[3];
      }
      if (zdepth && i < 3 && std::fabs(a - d) > 0.05f) {
        ++flips;  // another item at the half-coverage edge
        continue;
      }
      const float e = std::fabs(a - d);
      ASSERT_TRUE(std::isfinite(a) && std::isfinite(d)) << file;
      worst = std::max(worst, e);
      loose += e > 1e-3f;
      ++values;
    }
  }
  EXPECT_LE(loose, values / 1000) << file;
  EXPECT_LE(worst, 0.05f) << file;
  EXPECT_LE(flips, size_t(f.outW) * size_t(f.outH) * 3 / 200) << file;
  std::printf("%s: worst %.3g, %zu of %zu beyond 1e-3, %zu z flips\n", file.c_str(), double(worst), loose, values,
              flips / 3);
}

// The scene's texture, obstruction and z-buffer images as the CPU renderer takes them.
std::vector<float> renderCpu(const fl::RenderBuild& b, const flhost::DrawScene& scene,
                             const flhost::PackedTextures& textures) {
  flhost::ThreadedParallelFor pf(4);
  std::vector<float> cpu(size_t(b.frame.outPitch) * size_t(b.frame.outH), -1.0f);
  fl::renderCPU(b, textures.pixels(), scene.layers.obstruction.data(), scene.layers.zBuffer.data(), cpu.data(),
                std::ref(pf));
  return cpu;
}

TEST(CpuAndOpenCL, SameImagesOnEveryScene) {
  fltest::ClSession cl(fl::kernelProgramText());
  const std::vector<std::string> files = sceneFiles();
  ASSERT_GE(files.size(), 6u);
  for (const std::string& file : files) {
    const auto scene = flhost::loadDrawScene(file);
    fl::RenderBuild b;
    fl::buildRender(scene->input, b);
    const flhost::PackedTextures textures = flhost::packSceneTextures(scene->layers, b);
    expectSameImage(file, b.frame, renderCpu(b, *scene, textures), renderOpenCL(cl, b, *scene, textures));
  }
}

// The same through the GPU back end on the host's device: device memory from the host's
// allocator (new memory reads as NaN, so a pass that reads what no pass wrote shows), the
// output in a padded device frame read back row by row.
TEST(CpuAndOpenCL, BackEndRendersTheSameImagesOnEveryScene) {
  fltest::HostGpu gpu;
  std::string error;
  fl::GpuContextPtr context = fl::createGpuContext(fl::kGpuOpenCL, gpu.info.devicePV, gpu.info.contextPV, &error);
  ASSERT_TRUE(context) << error;
  const fl::DeviceAllocator allocator = gpu.allocator();
  for (const std::string& file : sceneFiles()) {
    const auto scene = flhost::loadDrawScene(file);
    fl::RenderBuild b;
    fl::buildRender(scene->input, b);
    const flhost::PackedTextures textures = flhost::packSceneTextures(scene->layers, b);
    const std::vector<float> cpu = renderCpu(b, *scene, textures);
    const FLFrame& f = b.frame;
    const size_t rowBytes = size_t(f.outW) * 16, pitch = rowBytes + 48;
    fl::DeviceBuffer output(allocator, pitch * size_t(f.outH));
    ASSERT_TRUE(output);
    fl::GpuFrameData d;
    d.output = output.get();
    d.outputPitch = int32_t(pitch / 4);
    flhost::SceneDeviceLayers layers;  // the packed textures and the layers' device buffers
    ASSERT_TRUE(flhost::sceneFrameData(scene->layers, textures, allocator, gpu.queue(), d, layers, error)) << error;
    ASSERT_TRUE(fl::renderGPU(context.get(), gpu.queue(), b, d, allocator, &error)) << file << ": " << error;
    std::vector<float> image(size_t(f.outW) * 4 * size_t(f.outH), -1.0f);
    ASSERT_TRUE(fl::downloadFrame(fl::kGpuOpenCL, nullptr, gpu.queue(), output.get(), pitch, image.data(), rowBytes,
                                  rowBytes, size_t(f.outH), &error))
        << error;
    b.frame.outPitch = f.outW * 4;  // the image read back is packed
    expectSameImage(file, b.frame, cpu, image);
  }
  EXPECT_EQ(gpu.host.counts.live("devicemem"), 0);
}

// Renders on several threads share one device context, each on its own queue: the kernels'
// arguments are set and enqueued under the context's lock, so every thread gets its own image.
TEST(CpuAndOpenCL, RendersOnSeveralThreadsShareOneContext) {
  fltest::HostGpu gpu;
  std::string error;
  fl::GpuContextPtr context = fl::createGpuContext(fl::kGpuOpenCL, gpu.info.devicePV, gpu.info.contextPV, &error);
  ASSERT_TRUE(context) << error;
  const std::vector<std::string> files = sceneFiles();
  const size_t n = std::min<size_t>(files.size(), 4);
  std::vector<std::vector<float>> cpu(n), image(n);
  std::vector<fl::RenderBuild> builds(n);
  for (size_t i = 0; i < n; ++i) {
    const auto scene = flhost::loadDrawScene(files[i]);
    fl::buildRender(scene->input, builds[i]);
    cpu[i] = renderCpu(builds[i], *scene, flhost::packSceneTextures(scene->layers, builds[i]));
  }
  std::vector<std::string> errors(n);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      cl_int err = CL_SUCCESS;
      cl_command_queue queue = clCreateCommandQueue(static_cast<cl_context>(gpu.info.contextPV),
                                                    static_cast<cl_device_id>(gpu.info.devicePV), 0, &err);
      if (!queue) {
        errors[i] = "clCreateCommandQueue " + std::to_string(err);
        return;
      }
      // Buffers straight from the device: the host's allocator is for one thread's render here.
      const fl::DeviceAllocator allocator{gpu.info.contextPV,
                                          [](void* context, std::size_t bytes) -> void* {
                                            return clCreateBuffer(static_cast<cl_context>(context), CL_MEM_READ_WRITE,
                                                                  bytes, nullptr, nullptr);
                                          },
                                          [](void*, void* buffer) { clReleaseMemObject(static_cast<cl_mem>(buffer)); }};
      const FLFrame& f = builds[i].frame;
      const size_t rowBytes = size_t(f.outW) * 16;
      fl::DeviceBuffer output(allocator, rowBytes * size_t(f.outH));
      fl::GpuFrameData d;
      d.output = output.get();
      d.outputPitch = f.outW * 4;
      image[i].assign(size_t(f.outW) * 4 * size_t(f.outH), -1.0f);
      if (!fl::renderGPU(context.get(), queue, builds[i], d, allocator, &errors[i]) ||
          !fl::downloadFrame(fl::kGpuOpenCL, nullptr, queue, output.get(), rowBytes, image[i].data(), rowBytes,
                             rowBytes, size_t(f.outH), &errors[i]))
        errors[i] += " (failed)";
      output.reset();
      clReleaseCommandQueue(queue);
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(errors[i], "") << files[i];
    expectSameImage(files[i], builds[i].frame, cpu[i], image[i]);
  }
}

}  // namespace
