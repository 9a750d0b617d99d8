// The CPU renderer and the same kernel program on PoCL: every pass of hand-made frames of 3D
// instances compared plane by plane, and whole images over every scene file (the example
// scenes and the render fixtures). A small test-side runner uploads the frame and the arena,
// launches a pass's kernel in bands of rows and reads the planes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "gpu/embedded.h"
#include "gpu/gpu_transfer.h"
#include "render/cpu_renderer.h"
#include "render/gpu_render.h"
#include "support/host_gpu.h"
#include "support/opencl_session.h"
#include "support/support.h"
#include "tests/render/scene.h"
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

// A scene's texture, obstruction and z-buffer images as the renderers take them; null where the
// frame has none.
struct FrameImages {
  const float *T = nullptr, *OB = nullptr, *ZB = nullptr;
  size_t tFloats = 0, obFloats = 0, zbFloats = 0;
};

FrameImages imagesOf(const flhost::DrawScene& scene, const flhost::PackedTextures& textures) {
  const flhost::SceneImage &ob = scene.layers.obstruction, &zb = scene.layers.zBuffer;
  return {textures.pixels(), ob.data(), zb.data(), textures.image.size(), ob.pixels.size(), zb.pixels.size()};
}

// The images as device buffers; a 16-byte stand-in for one the frame does not have.
struct ImageBuffers {
  cl_mem T, OB, ZB;
};

ImageBuffers imageBuffers(fltest::ClSession& cl, const FrameImages& im) {
  auto one = [&](const float* pixels, size_t floats) {
    return pixels && floats ? cl.buffer(floats * 4, pixels) : cl.buffer(16);
  };
  return {one(im.T, im.tFloats), one(im.OB, im.obFloats), one(im.ZB, im.zbFloats)};
}

void runPassOpenCL(fltest::ClSession& cl, const fl::FramePass& p, cl_mem F, cl_mem A, const ImageBuffers& L, cl_mem W,
                   cl_mem O);

// Every pass of the frame, in the renderers' order, then the image read back.
std::vector<float> renderOpenCL(fltest::ClSession& cl, const fl::RenderBuild& b, const FrameImages& im = {}) {
  const FLFrame& f = b.frame;
  const size_t floats = size_t(f.outPitch) * size_t(f.outH);
  std::vector<float> out(floats, -1.0f);
  cl_mem F = cl.buffer(sizeof f, &f);
  cl_mem A = cl.buffer(b.arena.size() * 4, b.arena.data());
  const ImageBuffers L = imageBuffers(cl, im);
  cl_mem W = cl.buffer(std::max<uint64_t>(b.workFloats, 1) * 4);
  cl_mem O = cl.buffer(floats * 4, out.data());
  for (const fl::FramePass& p : fl::framePasses(b)) runPassOpenCL(cl, p, F, A, L, W, O);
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

std::vector<float> renderCpu(const fl::RenderBuild& b, const FrameImages& im = {}) {
  flhost::ThreadedParallelFor pf(4);
  std::vector<float> cpu(size_t(b.frame.outPitch) * size_t(b.frame.outH), -1.0f);
  fl::renderCPU(b, im.T, im.OB, im.ZB, cpu.data(), std::ref(pf));
  return cpu;
}

// ---- pass by pass ------------------------------------------------------------------------

// One pass of the build on PoCL over the work buffer W and the output O, in bands of rows.
void runPassOpenCL(fltest::ClSession& cl, const fl::FramePass& p, cl_mem F, cl_mem A, const ImageBuffers& L, cl_mem W,
                   cl_mem O) {
  const int band = 48;
  for (int y0 = 0; y0 < p.height; y0 += band) {
    const size_t gx = size_t((p.width + 15) / 16 * 16), gy = size_t(band);  // a grid rounded up
    const int arg = p.arg;
    switch (p.kind) {
      case fl::PassKind::Volume:
        cl.run("fl_k_volume", {fltest::clArg(F), fltest::clArg(A), fltest::clArg(O), fltest::clArg(y0)}, gx, gy);
        break;
      case fl::PassKind::GBuffer:
        cl.run("fl_k_gbuffer", {fltest::clArg(F), fltest::clArg(A), fltest::clArg(W), fltest::clArg(y0)}, gx, gy);
        break;
      case fl::PassKind::Occlusion:
        cl.run("fl_k_ao", {fltest::clArg(F), fltest::clArg(A), fltest::clArg(W), fltest::clArg(y0)}, gx, gy);
        break;
      case fl::PassKind::Blur:
        cl.run("fl_k_blur", {fltest::clArg(F), fltest::clArg(W), fltest::clArg(arg), fltest::clArg(y0)}, gx, gy);
        break;
      case fl::PassKind::ShadowMap:
        cl.run("fl_k_shadowmap",
               {fltest::clArg(F), fltest::clArg(A), fltest::clArg(W), fltest::clArg(arg), fltest::clArg(y0)}, gx, gy);
        break;
      case fl::PassKind::Composite:  // by work-groups, as the back end launches it
        cl.run("fl_k_composite",
               {fltest::clArg(F), fltest::clArg(A), fltest::clArg(L.T), fltest::clArg(L.OB), fltest::clArg(L.ZB),
                fltest::clArg(W), fltest::clArg(O), fltest::clArg(y0)},
               gx, gy, FL_GROUP_W, FL_GROUP_H);
        break;
    }
  }
}

// Floats [from, from + n) of the two work buffers: within `tight` on all but `share` of them
// and within `loose` everywhere.
void expectSamePlane(const char* what, const std::vector<float>& cpu, const std::vector<float>& gpu, size_t from,
                     size_t n, float tight, double share, float loose) {
  size_t beyond = 0;
  float worst = 0;
  for (size_t i = from; i < from + n; ++i) {
    ASSERT_TRUE(std::isfinite(cpu[i]) && std::isfinite(gpu[i])) << what << " at " << i - from;
    const float e = std::fabs(cpu[i] - gpu[i]);
    worst = std::max(worst, e);
    beyond += e > tight;
  }
  EXPECT_LE(double(beyond), double(n) * share) << what;
  EXPECT_LE(worst, loose) << what;
  std::printf("  %s: worst %.3g, %zu of %zu beyond %.3g\n", what, double(worst), beyond, n, double(tight));
}

// The g-buffer: the same nearest instance on 99.9 % of the pixels (a silhouette may flip), and
// there the same depth and normal.
void expectSameGBuffer(const FLFrame& f, const std::vector<float>& cpu, const std::vector<float>& gpu) {
  const size_t P = size_t(f.outW) * size_t(f.outH);
  size_t flips = 0;
  for (size_t i = 0; i < P; ++i) {
    const float ic = cpu[size_t(f.wInst) + i], ig = gpu[size_t(f.wInst) + i];
    ASSERT_TRUE(std::isfinite(ic) && std::isfinite(ig)) << i;
    if (ic != ig) {
      ++flips;
      continue;
    }
    const float zc = cpu[size_t(f.wDepth) + i], zg = gpu[size_t(f.wDepth) + i];
    ASSERT_LE(std::fabs(zc - zg), 1e-5f * std::max(zc, 1.0f)) << "depth at " << i;
    for (size_t k = 0; k < 3; ++k)
      ASSERT_LE(std::fabs(cpu[size_t(f.wNormal) + 3 * i + k] - gpu[size_t(f.wNormal) + 3 * i + k]), 1e-5f)
          << "normal at " << i;
  }
  EXPECT_LE(flips, P / 1000);
  std::printf("  g-buffer: %zu of %zu pixels see another instance\n", flips, P);
}

// Hand-made frames: the floor with a sphere and a cube under each occlusion type with its
// blur: at High in the Render output, lit by a spot with ray-traced shadows; at Extreme
// (100 samples held at 64) in the Ambient Occlusion output, with a faint sphere the g-buffer
// leaves out; at Low with the spot's shadow map (512 texels).
std::vector<std::pair<std::string, fltest::TestScene>> handMadeFrames() {
  std::vector<std::pair<std::string, fltest::TestScene>> frames;
  const char* names[3] = {" high, traced shadows", " extreme, faint, occlusion output", " low, shadow map"};
  for (int type : {0, 1, 2})
    for (int variant = 0; variant < 3; ++variant) {
      frames.emplace_back(std::to_string(type) + names[variant], fltest::TestScene(160, 120));
      fltest::TestScene& s = frames.back().second;
      fltest::floorScene(s, type);
      s.input.settings.aoBlur = true;
      fl::Light spot;
      spot.kind = 1;
      spot.position = {40, -420, -160};
      const float d = std::sqrt(120.0f * 120.0f + 420.0f * 420.0f + 160.0f * 160.0f);
      spot.direction = {120 / d, 420 / d, 160 / d};
      spot.coneAngle = 70;
      spot.castsShadows = true;
      if (variant == 1) {
        s.input.settings.quality = 4;
        s.input.settings.renderOutput = 1;
        s.system(1).particles[0].opacity = 0.4f;
      } else {
        s.input.lights.push_back(spot);
        s.input.settings.shadowsOn = true;
        s.input.settings.shadowType = variant == 2 ? 1 : 0;
        if (variant == 2) s.input.settings.quality = 1;
      }
      s.input.particles = &s.particles;
    }
  return frames;
}

// Each pass from the same work buffer on both sides: the planes it writes agree, so a fault
// shows at the pass that makes it. Both buffers start as NaN, as a device's may: a pass that
// reads what no earlier pass wrote shows too.
TEST(CpuAndOpenCL, EveryPassAgreesOnHandMadeFrames) {
  fltest::ClSession cl(fl::kernelProgramText());
  flhost::ThreadedParallelFor pf(4);
  for (auto& [name, scene] : handMadeFrames()) {
    scene.input.particles = &scene.particles;
    const fl::RenderBuild b = scene.build();
    const FLFrame& f = b.frame;
    ASSERT_TRUE(b.gbufferPass && b.blurPass) << name;
    std::printf("%s\n", name.c_str());
    const size_t P = size_t(f.outW) * size_t(f.outH), outFloats = size_t(f.outPitch) * size_t(f.outH);
    const int K = std::clamp(f.aoSamples, 1, 64);
    std::vector<float> W(b.workFloats, NAN), Wg(b.workFloats), O(outFloats, -1.0f), Og(outFloats, -1.0f);
    cl_mem F = cl.buffer(sizeof f, &f), A = cl.buffer(b.arena.size() * 4, b.arena.data());
    const ImageBuffers none = imageBuffers(cl, {});
    cl_mem Wcl = cl.buffer(W.size() * 4), Ocl = cl.buffer(outFloats * 4, O.data());
    std::vector<fl::PassKind> ran;
    for (const fl::FramePass& p : fl::framePasses(b)) {
      cl.write(Wcl, W.size() * 4, W.data());
      fl::renderPassCPU(b, p, nullptr, nullptr, nullptr, W.data(), O.data(), std::ref(pf));
      runPassOpenCL(cl, p, F, A, none, Wcl, Ocl);
      cl.read(Wcl, W.size() * 4, Wg.data());
      ran.push_back(p.kind);
      switch (p.kind) {
        case fl::PassKind::GBuffer: expectSameGBuffer(f, W, Wg); break;
        case fl::PassKind::Occlusion:
          // a sample may land on the other side of a pixel or depth test: one sample's share
          expectSamePlane("occlusion", W, Wg, size_t(f.wAo), P, 1e-3f, 0.005, 1.0f / float(K) + 1e-3f);
          break;
        case fl::PassKind::Blur:
          expectSamePlane(p.arg ? "blur horizontal" : "blur vertical", W, Wg, size_t(p.arg ? f.wAoTmp : f.wAo), P,
                          1e-3f, 0.001, 0.05f);
          break;
        case fl::PassKind::ShadowMap: {
          // light-view depths, 0 where the texel's ray met nothing; an edge texel may flip
          const FLShadowMap& m = f.smap[p.arg];
          expectSamePlane("shadow map", W, Wg, size_t(m.offset), size_t(m.res) * size_t(m.res), 1e-2f, 0.001, 1e30f);
          EXPECT_GT(
              std::count_if(W.begin() + m.offset, W.begin() + m.offset + m.res * m.res, [](float z) { return z > 0; }),
              m.res * m.res / 10)
              << name << ": the map sees the scene";
          break;
        }
        case fl::PassKind::Composite:
          cl.read(Ocl, outFloats * 4, Og.data());
          expectSameImage(name, f, O, Og);
          break;
        default: break;
      }
      // the pass left every other plane as it was
      size_t lo = 0, hi = 0;
      if (p.kind == fl::PassKind::GBuffer) hi = 5 * P;
      if (p.kind == fl::PassKind::Occlusion) lo = size_t(f.wAo), hi = lo + P;
      if (p.kind == fl::PassKind::Blur) lo = size_t(p.arg ? f.wAoTmp : f.wAo), hi = lo + P;
      if (p.kind == fl::PassKind::ShadowMap)
        lo = size_t(f.smap[p.arg].offset), hi = lo + size_t(f.smap[p.arg].res) * size_t(f.smap[p.arg].res);
      for (size_t i = 0; i < b.workFloats; ++i) {
        if (i >= lo && i < hi) continue;
        ASSERT_EQ(std::memcmp(&W[i], &Wg[i], 4), 0) << name << ": plane float " << i;
      }
      W = Wg;  // the next pass starts from the same planes on both sides
    }
    std::vector<fl::PassKind> want{fl::PassKind::GBuffer, fl::PassKind::Occlusion, fl::PassKind::Blur,
                                   fl::PassKind::Blur};
    want.insert(want.end(), size_t(f.nSm), fl::PassKind::ShadowMap);
    want.push_back(fl::PassKind::Composite);
    EXPECT_EQ(ran, want) << name;
    EXPECT_EQ(f.nSm, name.find("shadow map") != std::string::npos ? 1 : 0) << name;
  }
}

// ---- whole images ------------------------------------------------------------------------

TEST(CpuAndOpenCL, SameImagesOnEveryScene) {
  fltest::ClSession cl(fl::kernelProgramText());
  const std::vector<std::string> files = sceneFiles();
  ASSERT_GE(files.size(), 6u);
  for (const std::string& file : files) {
    const auto scene = flhost::loadDrawScene(file);
    fl::RenderBuild b;
    fl::buildRender(scene->input, b);
    const flhost::PackedTextures textures = flhost::packSceneTextures(scene->layers, b);
    const FrameImages im = imagesOf(*scene, textures);
    expectSameImage(file, b.frame, renderCpu(b, im), renderOpenCL(cl, b, im));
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
  // A scene file brings its images: the packed textures and the layers' device buffers.
  auto check = [&](const std::string& name, fl::RenderBuild& b, const flhost::DrawScene* scene) {
    const flhost::PackedTextures textures =
        scene ? flhost::packSceneTextures(scene->layers, b) : flhost::PackedTextures{};
    const std::vector<float> cpu = renderCpu(b, scene ? imagesOf(*scene, textures) : FrameImages{});
    const FLFrame& f = b.frame;
    const size_t rowBytes = size_t(f.outW) * 16, pitch = rowBytes + 48;
    fl::DeviceBuffer output(allocator, pitch * size_t(f.outH));
    ASSERT_TRUE(output);
    fl::GpuFrameData d;
    d.output = output.get();
    d.outputPitch = int32_t(pitch / 4);
    flhost::SceneDeviceLayers layers;
    if (scene) {
      ASSERT_TRUE(flhost::sceneFrameData(scene->layers, textures, allocator, gpu.queue(), d, layers, error)) << error;
    }
    ASSERT_TRUE(fl::renderGPU(context.get(), gpu.queue(), b, d, allocator, &error)) << name << ": " << error;
    std::vector<float> image(size_t(f.outW) * 4 * size_t(f.outH), -1.0f);
    ASSERT_TRUE(fl::downloadFrame(fl::kGpuOpenCL, nullptr, gpu.queue(), output.get(), pitch, image.data(), rowBytes,
                                  rowBytes, size_t(f.outH), &error))
        << error;
    b.frame.outPitch = f.outW * 4;  // the image read back is packed
    expectSameImage(name, b.frame, cpu, image);
  };
  for (const std::string& file : sceneFiles()) {
    const auto scene = flhost::loadDrawScene(file);
    fl::RenderBuild b;
    fl::buildRender(scene->input, b);
    check(file, b, scene.get());
  }
  for (auto& [name, scene] : handMadeFrames()) {  // the occlusion passes before the composite
    scene.input.particles = &scene.particles;
    fl::RenderBuild b = scene.build();
    check(name, b, nullptr);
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
    const flhost::PackedTextures textures = flhost::packSceneTextures(scene->layers, builds[i]);
    cpu[i] = renderCpu(builds[i], imagesOf(*scene, textures));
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
