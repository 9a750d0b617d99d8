// The Volumetric output's grid and volume pass, and the layer-mask coverage, each on one
// thread. Aims, counted from the work: the build of 100,000 particles of size 8 at High (a
// 2 M-cell sweep) within 120 ms; the pass at 20 M march steps a second or more; a full-HD mask
// within 15 ms plain and 60 ms with an 8 px smooth feather (six passes over 2.1 M values).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/FLKernels.h"
#include "render/cpu_renderer.h"
#include "render/mask_coverage.h"
#include "tests/render/scene.h"

namespace {

void serial(int32_t n, const std::function<void(int32_t)>& body) {
  for (int32_t i = 0; i < n; ++i) body(i);
}

// 100,000 particles of size 8 spread through a cube 1000 across.
void BM_VolumeBuild(benchmark::State& state) {
  fltest::TestScene s(640, 360);
  s.input.settings.renderOutput = FL_OUT_VOLUME;
  s.input.settings.quality = 3;
  uint32_t seed = 7;
  auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
  for (int i = 0; i < 100000; ++i) {
    fl::RenderParticle& p = s.add(0, 0, 1000, 8, 0.2f + 0.6f * next());
    p.position[0] = next() * 1000, p.position[1] = next() * 1000, p.position[2] = next() * 1000;
    p.color[0] = next();
  }
  fl::RenderBuild b;
  for (auto _ : state) {
    fl::buildRender(s.input, b);
    benchmark::DoNotOptimize(b.arena.data());
  }
  state.counters["cells"] = double(b.frame.volNx) * b.frame.volNy * b.frame.volNz;
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_VolumeBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// A grid 1024 across of thin, even density filling a 240 x 135 view, 256 steps deep: no ray
// stops early, so the steps are counted from each ray's span in the box. Arg: cells a side
// (128: 42 MB, beyond the caches; 32: within them).
void BM_VolumePass(benchmark::State& state) {
  const int w = 240, h = 135, n = int(state.range(0));
  const float cell = 1024.0f / float(n);
  fl::RenderBuild b = fltest::volumeFrame(w, h);
  FLFrame& f = b.frame;
  f.volNx = f.volNy = f.volNz = n;
  f.volMin[0] = float(w) / 2 - 512, f.volMin[1] = float(h) / 2 - 512, f.volMin[2] = 0;
  f.volCell[0] = f.volCell[1] = f.volCell[2] = cell;
  f.volLight[0] = f.volLight[1] = f.volLight[2] = 0.8f;
  f.volAmbient[0] = f.volAmbient[1] = f.volAmbient[2] = 0.45f;
  const float v[5] = {0.0008f, 0.0008f, 0.0004f, 0.0002f, 0.7f};
  f.volStep = 4;  // 256 steps through the box at any cell size
  b.arena.resize(size_t(n) * n * n * 5 + 1);
  for (size_t i = 0; i + 1 < b.arena.size(); i += 5) std::memcpy(&b.arena[i], v, sizeof v);

  double steps = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      fv3 o, d;
      fl_ray(&f, 0, float(x) + 0.5f, float(y) + 0.5f, &o, &d);
      double t0 = 0, t1 = 1e30;
      const double oa[3] = {o.x, o.y, o.z}, da[3] = {d.x, d.y, d.z};
      for (int a = 0; a < 3; ++a) {
        double ta = (f.volMin[a] - oa[a]) / da[a], tb = (f.volMin[a] + cell * n - oa[a]) / da[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta), t1 = std::min(t1, tb);
      }
      if (t1 > t0) steps += std::min(std::ceil((t1 - t0) / f.volStep), 4096.0);
    }
  std::vector<float> out(size_t(f.outPitch) * size_t(h));
  for (auto _ : state) {
    fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(), serial);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["steps/s"] = benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VolumePass)->Arg(128)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// A round mask of radius 400 px sampled every 0.75 px, as the host's outlines are, on a
// full-HD output. Arg: 0 plain, 1 an 8 px smooth feather.
void BM_RasterizeMasks(benchmark::State& state) {
  fl::Mask m;
  const int points = int(2 * 3.14159265 * 400 / 0.75);
  for (int k = 0; k < points; ++k) {
    const double a = 2 * 3.14159265358979 * k / points;
    m.points.push_back({float(960 + 400 * std::cos(a)), float(540 + 400 * std::sin(a)), 0.0f});
  }
  if (state.range(0)) m.feather = {8, 8};
  std::vector<float> coverage;
  for (auto _ : state) {
    fl::rasterizeMasks({m}, 1920, 1080, 1, 1, 0, 0, coverage);
    benchmark::DoNotOptimize(coverage.data());
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_RasterizeMasks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
