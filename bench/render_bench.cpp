// The render build, the CPU renderer and the GPU back end on PoCL on a full-HD frame of 100,000
// round sprites, Rectangle cards or 3D Texture cards; the occlusion passes over a full-HD frame
// of 1,000 spheres.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/FLKernels.h"
#include "gpu/gpu_transfer.h"
#include "render/cpu_renderer.h"
#include "render/gpu_render.h"
#include "support/host_gpu.h"
#include "tests/render/scene.h"
#include "tools/flarion-host/parallel_for.h"

namespace {

enum Kind { kCircles = 0, kRectangles = 1, kTextureCards = 3, kFeathered = 7 };

// `count` particles 12 px across (circles and Rectangles of radius 6 px; 3D Texture cards 12 comp
// px wide, each turned at random) spread over w x h, with `samples` motion samples.
fltest::TestScene sprites(int samples, int w = 1920, int h = 1080, int count = 100000, int kind = kCircles) {
  fltest::TestScene s(w, h);
  s.system().particle.particleType = kind;
  if (kind == kTextureCards) s.system().particle.angleRandom = 100;
  s.input.sampleCount = samples;
  s.input.referenceIndex = (samples - 1) / 2;
  s.input.cameras.assign(size_t(samples), fltest::frontCamera(float(w), float(h)));
  s.particles.sampleCount = samples;
  uint32_t seed = 1;
  auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
  for (int i = 0; i < count; ++i) {
    const float x = next() * float(w), y = next() * float(h), vx = (next() - 0.5f) * 8;
    fl::RenderParticle& p = s.add(x, y, 500 + next() * 1000, 12, 0.5f + 0.5f * next());
    p.color[1] = next();
    if (samples > 1) {
      p.firstSample = int32_t(s.particles.positions.size());
      p.aliveMask = (uint64_t(1) << samples) - 1;
      for (int k = 0; k < samples; ++k) s.particles.positions.push_back({x + vx * float(k), y, p.position[2]});
    }
  }
  return s;
}

// FNV-1a over the image's bytes, folded to 32 bits so that the counter shows it exactly: the
// same value before and after a change to the renderer means the same image.
double imageHash(const std::vector<float>& img) {
  uint64_t h = 14695981039346656037ull;
  const auto* p = reinterpret_cast<const unsigned char*>(img.data());
  for (size_t i = 0; i < img.size() * sizeof(float); ++i) h = (h ^ p[i]) * 1099511628211ull;
  return double(uint32_t(h ^ (h >> 32)));
}

// Args: threads, then the frame's width, height and sprite count (the same density at any size;
// the small frame is the one to run under callgrind), then the kind (circles, Rectangles).
void BM_RenderCPU(benchmark::State& state) {
  const int w = int(state.range(1)), h = int(state.range(2));
  const fltest::TestScene s = sprites(1, w, h, int(state.range(3)), int(state.range(4)));
  const fl::RenderBuild b = s.build();
  std::vector<float> out(size_t(b.frame.outPitch) * size_t(b.frame.outH));
  flhost::ThreadedParallelFor pf(int32_t(state.range(0)));
  for (auto _ : state) {
    fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(), std::ref(pf));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);  // pixels
  state.counters["sprites"] = double(b.itemCount);
  state.counters["tileEntries"] = double(b.tileEntryCount);
  state.counters["imageHash"] = imageHash(out);
}
BENCHMARK(BM_RenderCPU)
    ->Args({1, 1920, 1080, 100000, kCircles})
    ->Args({8, 1920, 1080, 100000, kCircles})
    ->Args({1, 480, 270, 6250, kCircles})
    ->Args({1, 1920, 1080, 100000, kRectangles})
    ->Args({8, 1920, 1080, 100000, kRectangles})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()  // CPU of all threads: the machine is shared, so wall time varies
    ->UseRealTime();

// The frame lit: a spot and a point light with smooth and inverse-square falloff, and an
// environment of nine irradiance coefficients (a sky brighter above), put into the build.
void lightFrame(fl::RenderBuild& b) {
  FLLight l[2] = {};
  l[0].type = 1;
  l[0].px = 960;
  l[0].py = -200;
  l[0].pz = -800;
  l[0].dy = 0.6f;
  l[0].dz = 0.8f;
  l[0].r = 1;
  l[0].g = 0.9f;
  l[0].b = 0.8f;
  l[0].cosOuter = 0.5f;
  l[0].cosInner = 0.8f;
  l[0].falloff = 1;
  l[0].radius = 1500;
  l[0].falloffDist = 1000;
  l[1].type = 2;
  l[1].px = 200;
  l[1].py = 900;
  l[1].pz = 300;
  l[1].dz = 1;
  l[1].r = 0.3f;
  l[1].g = 0.4f;
  l[1].b = 1;
  l[1].falloff = 2;
  l[1].radius = 400;
  l[0].sm = l[1].sm = -1;
  FLFrame& f = b.frame;
  f.oLights = int32_t(b.arena.size());
  f.nLights = 2;
  b.arena.resize(b.arena.size() + sizeof l / 4);
  std::memcpy(b.arena.data() + f.oLights, l, sizeof l);
  f.defaultLight = 0;
  f.ambient[0] = f.ambient[1] = f.ambient[2] = 0.1f;
  f.hdri = 1;
  const float sh[27] = {0.9f, 0.95f, 1.1f,  0.5f, 0.5f,  0.6f,  0.05f, 0.05f, 0.05f, 0.02f, 0.02f,  0.0f,   0.01f, 0.0f,
                        0.0f, 0.0f,  0.01f, 0.0f, -0.1f, -0.1f, -0.1f, 0.0f,  0.0f,  0.0f,  -0.05f, -0.05f, -0.05f};
  std::memcpy(f.sh, sh, sizeof sh);
  for (int i = 0; i < 9; ++i) f.envRot[i] = i % 4 == 0 ? 1.0f : 0.0f;
}

// The full-HD frame as Feathered Spheres under two lights and an environment (lit 1), or
// under the ambient light alone (lit 0: the sphere's normal and the shading call, no light).
// Args: threads, lit.
void BM_RenderCPU_Lit(benchmark::State& state) {
  const fltest::TestScene s = sprites(1, 1920, 1080, 100000, kFeathered);
  fl::RenderBuild b = s.build();
  if (state.range(1) != 0) {
    lightFrame(b);
  } else {
    b.frame.ambient[0] = b.frame.ambient[1] = b.frame.ambient[2] = 1;
  }
  std::vector<float> out(size_t(b.frame.outPitch) * size_t(b.frame.outH));
  flhost::ThreadedParallelFor pf(int32_t(state.range(0)));
  for (auto _ : state) {
    fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(), std::ref(pf));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1920 * 1080);  // pixels
  state.counters["imageHash"] = imageHash(out);
}
BENCHMARK(BM_RenderCPU_Lit)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// A 2048 x 2048 spot-light map of 1,000 sphere Models of radius 10 px over the left half of a
// full-HD frame, the spot at (960, 540, -1000) pointing +z with a 90-degree cone, rendered
// as the CPU renderer renders a map: tasks of 8 texel rows. Args: threads.
void BM_ShadowMapSpot(benchmark::State& state) {
  fltest::TestScene s(1920, 1080);
  s.system().particle.particleType = 5;  // Model
  s.system().particle.modelSource = 0;
  s.system().particle.primitive = 0;  // Sphere
  uint32_t seed = 11;
  auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
  for (int i = 0; i < 1000; ++i) s.add(next() * 960, next() * 1080, 900 + next() * 200, 20);
  fl::RenderBuild b = s.build();
  FLFrame& f = b.frame;
  const int res = 2048;
  FLShadowMap& m = f.smap[0];
  const float rows[12] = {0, -1, 0, 540, 1, 0, 0, -960, 0, 0, 1, 1000};  // right, up, forward
  std::memcpy(m.m, rows, sizeof rows);
  m.focal = float(res / 2 / std::tan(47 * M_PI / 180));
  m.cx = m.cy = float(res) / 2;
  m.res = res;
  m.offset = 0;
  f.nSm = 1;
  std::vector<float> W(size_t(res) * res);
  flhost::ThreadedParallelFor pf(int32_t(state.range(0)));
  for (auto _ : state) {
    pf((res + 7) / 8, [&](int32_t task) {
      for (int y = task * 8; y < std::min(task * 8 + 8, res); ++y)
        for (int x = 0; x < res; ++x) fl_shadowmap_px(x, y, &f, b.arena.data(), W.data(), 0);
    });
    benchmark::DoNotOptimize(W.data());
  }
  size_t hit = 0;
  for (float z : W) hit += z > 0;
  state.SetItemsProcessed(int64_t(state.iterations()) * res * res);  // traces
  state.counters["instances"] = double(b.instanceCount);
  state.counters["hitShare"] = double(hit) / double(W.size());
}
BENCHMARK(BM_ShadowMapSpot)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same frames through the GPU back end on the host's OpenCL device (PoCL: the CPU again,
// through the OpenCL compiler), with the image read back. Args: width, height, sprite count.
void BM_RenderGPU_OpenCL(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const fltest::TestScene s = sprites(1, w, h, int(state.range(2)));
  const fl::RenderBuild built = s.build();
  fltest::HostGpu gpu;
  std::string error;
  fl::GpuContextPtr context = fl::createGpuContext(fl::kGpuOpenCL, gpu.info.devicePV, gpu.info.contextPV, &error);
  if (!context) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The suite's memory as a host gives it; the test allocator's copy of every buffer at its
  // release is not part of a frame.
  const fl::DeviceAllocator allocator{
      &gpu,
      [](void* g, size_t bytes) -> void* {
        void* buffer = nullptr;
        return static_cast<fltest::HostGpu*>(g)->suite->AllocateDeviceMemory(nullptr, 0, bytes, &buffer) ==
                       PF_Err_NONE
                   ? buffer
                   : nullptr;
      },
      [](void* g, void* buffer) { static_cast<fltest::HostGpu*>(g)->suite->FreeDeviceMemory(nullptr, 0, buffer); }};
  const size_t rowBytes = size_t(w) * 16;
  fl::DeviceBuffer output(allocator, rowBytes * size_t(h));
  std::vector<float> out(size_t(w) * 4 * size_t(h));
  fl::GpuFrameData frame;
  frame.output = output.get();
  frame.outputPitch = w * 4;
  fl::RenderBuild b = built;
  auto renderFrame = [&] {
    b.frame = built.frame;  // the render sets fields of the frame record, and only those
    return fl::renderGPU(context.get(), gpu.queue(), b, frame, allocator, &error) &&
           fl::downloadFrame(fl::kGpuOpenCL, nullptr, gpu.queue(), output.get(), rowBytes, out.data(), rowBytes,
                             rowBytes, size_t(h), &error);
  };
  // PoCL compiles a kernel for its work-group size at the first launch: one frame untimed.
  if (!renderFrame()) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    if (!renderFrame()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);  // pixels
  state.counters["imageHash"] = imageHash(out);
}
BENCHMARK(BM_RenderGPU_OpenCL)
    ->Args({1920, 1080, 100000})
    ->Args({480, 270, 6250})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()  // PoCL's worker threads are the process's too
    ->UseRealTime();

// Args: motion samples, kind (circles, 3D Texture cards).
void BM_BuildRender(benchmark::State& state) {
  const fltest::TestScene s = sprites(int(state.range(0)), 1920, 1080, 100000, int(state.range(1)));
  fl::RenderBuild b;
  for (auto _ : state) {
    fl::buildRender(s.input, b);
    benchmark::DoNotOptimize(b.arena.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);  // particles
  state.counters["items"] = double(b.itemCount);
}
BENCHMARK(BM_BuildRender)
    ->Args({1, kCircles})
    ->Args({5, kCircles})
    ->Args({1, kTextureCards})
    ->Args({5, kTextureCards})
    ->Unit(benchmark::kMillisecond);

// 1,000 spheres 42 units across at camera depths 900 to 1100 over a 1920 x 1080 frame at High
// (64 occlusion samples, R = 100 by default), covering about half of it; occlusion of `type`.
void sphereFrame(fltest::TestScene& s, int type) {
  s.input.settings.quality = 3;
  s.input.settings.aoOn = true;
  s.input.settings.aoBlur = true;
  s.input.settings.aoType = type;
  s.system().particle.particleType = 5;  // Model
  s.system().particle.primitive = 0;     // sphere
  uint32_t seed = 7;
  auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
  for (int i = 0; i < 1000; ++i) s.add(next() * 1920, next() * 1080, 900 + next() * 200, 42);
}

// One pass of the occlusion work at 1920 x 1080 after the g-buffer. Args: threads, the pass
// (1 occlusion, 3 both blurs), the occlusion type (0 screen space, 1 ray traced, 2 horizon).
// Reports the share of pixels with an instance, and a hash of every work plane after one run
// of the passes up to the one timed (the timed blurs run over their own output); items are
// pixels of the frame.
void BM_OcclusionPass(benchmark::State& state) {
  fltest::TestScene s(1920, 1080);
  sphereFrame(s, int(state.range(2)));
  const fl::RenderBuild b = s.build();
  const fl::PassKind kind = state.range(1) == 1 ? fl::PassKind::Occlusion : fl::PassKind::Blur;
  std::vector<float> W(b.workFloats), O(size_t(b.frame.outPitch) * size_t(b.frame.outH));
  flhost::ThreadedParallelFor pf(int32_t(state.range(0)));
  const std::vector<fl::FramePass> passes = fl::framePasses(b);
  auto run = [&](fl::PassKind k) {
    for (const fl::FramePass& p : passes)
      if (p.kind == k) fl::renderPassCPU(b, p, nullptr, nullptr, nullptr, W.data(), O.data(), std::ref(pf));
  };
  run(fl::PassKind::GBuffer);
  if (kind == fl::PassKind::Blur) run(fl::PassKind::Occlusion);
  for (auto _ : state) {
    run(kind);
    benchmark::DoNotOptimize(W.data());
  }
  const size_t P = size_t(b.frame.outW) * size_t(b.frame.outH);
  std::fill(W.begin(), W.end(), 0.0f);
  run(fl::PassKind::GBuffer);
  run(fl::PassKind::Occlusion);
  if (kind == fl::PassKind::Blur) run(kind);
  state.counters["workHash"] = imageHash(W);
  size_t covered = 0;
  for (size_t i = 0; i < P; ++i) covered += W[size_t(b.frame.wDepth) + i] > 0;
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(P));
  state.counters["covered"] = double(covered) / double(P);
}
BENCHMARK(BM_OcclusionPass)
    ->Args({8, 1, 0})
    ->Args({8, 1, 2})
    ->Args({8, 3, 0})
    ->Args({8, 1, 1})
    ->Args({6, 1, 0})
    ->Args({6, 1, 2})
    ->Args({6, 3, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 2})
    ->Args({1, 3, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
