// The render build and the CPU renderer on a full-HD frame of 100,000 round sprites.
#include <benchmark/benchmark.h>

#include <vector>

#include "render/cpu_renderer.h"
#include "tests/render/scene.h"
#include "tools/flarion-host/parallel_for.h"

namespace {

// 100,000 circles of radius 6 px spread over 1920 x 1080, with `samples` motion samples.
fltest::TestScene sprites(int samples) {
  fltest::TestScene s(1920, 1080);
  s.input.sampleCount = samples;
  s.input.referenceIndex = (samples - 1) / 2;
  s.input.cameras.assign(size_t(samples), fltest::frontCamera(1920, 1080));
  s.particles.sampleCount = samples;
  uint32_t h = 1;
  auto next = [&h] { return float((h = h * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
  for (int i = 0; i < 100000; ++i) {
    const float x = next() * 1920, y = next() * 1080, vx = (next() - 0.5f) * 8;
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

void BM_RenderCPU(benchmark::State& state) {
  const fltest::TestScene s = sprites(1);
  const fl::RenderBuild b = s.build();
  std::vector<float> out(size_t(b.frame.outPitch) * size_t(b.frame.outH));
  flhost::ThreadedParallelFor pf(int32_t(state.range(0)));
  for (auto _ : state) {
    fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(), std::ref(pf));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1920 * 1080);  // pixels
  state.counters["sprites"] = double(b.itemCount);
  state.counters["tileEntries"] = double(b.tileEntryCount);
}
BENCHMARK(BM_RenderCPU)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildRender(benchmark::State& state) {
  const fltest::TestScene s = sprites(int(state.range(0)));
  fl::RenderBuild b;
  for (auto _ : state) {
    fl::buildRender(s.input, b);
    benchmark::DoNotOptimize(b.arena.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);  // particles
}
BENCHMARK(BM_BuildRender)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
