// Dynamics throughputs: simplex noise with its gradient on incoherent and coherent points; one
// 8-octave Turbulence node per particle; the direct computation of one system on the plain
// road and on the collected road (gravity in closed form, drag integrated, turbulence) at 1 to
// 8 threads, also at five motion samples; and how long a stop takes to end a frame at the
// 4,000,000-particle budget. The road figures carry the CPU time of the whole process and a hash
// of the frame, so a change meant for speed alone shows its results unchanged.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "abort_timing.h"
#include "scene/aborted.h"
#include "sim/noise.h"
#include "sim/simulate.h"
#include "sim/turbulence.h"
#include "sim/workers.h"
#include "support/scene_builder.h"
#include "tables/node_tables.h"

namespace {

using fl::NodeKind;

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::vector<double> randomPoints(size_t n) {
  std::vector<double> p(n * 4);
  uint64_t s = 0x243F6A8885A308D3ull;
  for (double& v : p) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    v = double(s >> 11) * 0x1p-53 * 200.0 - 100.0;
  }
  return p;
}

void BM_SimplexNoiseGradient(benchmark::State& state) {
  const bool coherent = state.range(0) != 0;
  constexpr size_t n = 4096;
  std::vector<double> p = randomPoints(n);
  if (coherent)  // neighbours a hundredth of a cell apart
    for (size_t i = 0; i < n; ++i)
      for (int a = 0; a < 4; ++a) p[i * 4 + a] = 3.1 + 0.01 * double(i) * (a + 1) * 0.25;
  double sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) {
      double g[4];
      sum += fl::simplexNoise4(p[i * 4], p[i * 4 + 1], p[i * 4 + 2], p[i * 4 + 3], 7, g);
      sum += g[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
  state.SetLabel(coherent ? "coherent" : "incoherent");
}
BENCHMARK(BM_SimplexNoiseGradient)->Arg(0)->Arg(1);

void BM_TurbulenceNode8Octaves(benchmark::State& state) {
  fltest::SceneBuilder b;
  b.add(NodeKind::Emitter, 1);
  b.add(NodeKind::Particle, 2, 1);
  const int32_t t = b.add(NodeKind::Turbulence, 3);
  fltest::setStill(b.node(NodeKind::Turbulence, t), paramIndex(fl::TurbulenceParam::NoiseLevels), {8});
  fl::Snapshot& s = b.finish();
  fl::TurbulenceSet set;
  set.build(s, {0}, 0, 1, fl::TimeBase{});
  fl::TurbulenceValues v;
  set.sample(0.5, &v);
  constexpr size_t n = 1024;
  const std::vector<double> p = randomPoints(n);
  float sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) {
      const fl::V3 d = fl::turbulenceDisplacement(
          set, &v, {float(p[i * 4] * 30), float(p[i * 4 + 1] * 30), float(p[i * 4 + 2] * 30)}, 0.5, 0.3, 1,
          uint32_t(i));
      sum += d.x;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_TurbulenceNode8Octaves);

// Spawns that follow from the frame alone, `perFrame` a frame, each living `life` seconds; kept
// cheap, so that the figures are those of the computation rather than of this stand-in.
fl::Emission handEmission(int32_t perFrame, float life) {
  fl::Emission e;
  e.emitterRow = [=](const fl::SystemWiring&, fl::EmitterBirths& out) {
    out.seed = 7;
    out.life = life;
    fl::buildCurveIntegral(out.speedIntegral, out.speedCurve);
    // Each spawn written once, in place: its defaults, then the fields that differ.
    out.emitFrame = [=](int64_t frame, std::vector<fl::Spawn>& spawns) {
      const size_t first = spawns.size();
      spawns.resize(first + size_t(perFrame));
      fl::Spawn* s = spawns.data() + first;
      const double step = 1.0 / (30.0 * perFrame), start = double(frame) / 30.0;
      for (int32_t k = 0; k < perFrame; ++k) {
        s[k].id = uint32_t(frame * perFrame + k);
        s[k].birthTime = start + k * step;
        s[k].life = life;
        s[k].position = {float(k & 1023), float(k >> 10), 0};
        s[k].velocity = {3, -20, 5};
        s[k].size = 10;
        s[k].opacity = 100;
      }
    };
  };
  return e;
}

enum Road { kPlain, kGravity, kDrag, kTurbulence };

fltest::SceneBuilder roadScene(Road road) {
  fltest::SceneBuilder b;
  b.add(NodeKind::Emitter, 1);
  b.add(NodeKind::Particle, 2, 1);
  if (road == kGravity || road == kDrag) {
    const int32_t f = b.add(NodeKind::Force, 3);
    fltest::setStill(b.node(NodeKind::Force, f), paramIndex(fl::ForceParam::Gravity), {50});
    if (road == kDrag) fltest::setStill(b.node(NodeKind::Force, f), paramIndex(fl::ForceParam::AirDensity), {5});
  }
  if (road == kTurbulence) b.add(NodeKind::Turbulence, 3);
  b.finish();
  return b;
}

fl::MotionSamples oneSample(double t) {
  fl::MotionSamples m;
  m.times[0] = m.remappedTimes[0] = t;
  return m;
}

// A hash of every particle field and motion-sample position of a frame (padding left out), so
// that a change meant only for speed can be shown to leave the results as they were.
uint64_t frameHash(const fl::FrameParticles& f) {
  uint64_t h = 1469598103934665603ull;
  const auto add = [&h](const auto& v) {
    unsigned char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
  };
  for (const fl::ParticleSystem& s : f.systems)
    for (const fl::RenderParticle& p : s.particles) {
      add(p.position), add(p.velocity), add(p.size), add(p.opacity), add(p.color), add(p.age);
      add(p.pathPosition), add(p.random), add(p.seed), add(p.birthTime), add(p.life), add(p.firstSample);
      add(p.aliveMask), add(p.rotation), add(p.frame), add(p.hasFrame), add(p.frameAlongPath);
    }
  for (const fl::V3& p : f.positions) add(p);
  return h;
}

// The road's name and the frame's hash, to compare before and after a change.
std::string roadLabel(Road road, uint64_t hash) {
  static const char* const names[] = {"plain", "gravity", "drag", "turbulence"};
  char label[64];
  std::snprintf(label, sizeof label, "%s hash %016llx", names[road], static_cast<unsigned long long>(hash));
  return label;
}

// One system of about 300,000 particles (10,000 a frame for 1 s), one motion sample. Each
// frame from fresh memory, or (kept) with the road's working arrays kept between frames as an
// instance keeps them.
void directRoad(benchmark::State& state, bool kept) {
  const Road road = Road(state.range(0));
  const unsigned threads = unsigned(state.range(1));
  fl::ThreadOptions o;
  o.hardwareThreads = [threads] { return threads; };
  fl::ScopedThreadOptions scoped(o);
  fltest::SceneBuilder b = roadScene(road);
  const fl::Snapshot& s = *b.snapshot;
  const int32_t perFrame = road == kPlain || road == kGravity ? 10000 : 1000;
  const fl::Emission emission = handEmission(perFrame, 1.0f);
  size_t particles = 0;
  uint64_t hash = 0;
  fl::RoadMemory memory;
  const auto frame = [&](fl::FrameParticles& out) {
    fl::simulateSystems(s, s.systems, fl::TimeBase{}, oneSample(2.0), fl::LayerContext{1920, 1080}, out, 4000000, {},
                        nullptr, emission, kept ? &memory : nullptr);
  };
  if (kept) {  // the instance's frames after its first
    fl::FrameParticles first;
    frame(first);
    memory.keep(first);
  }
  double cpu = -processCpuSeconds();
  for (auto _ : state) {
    fl::FrameParticles out;
    frame(out);
    particles = out.systems[0].particles.size();
    benchmark::DoNotOptimize(out.systems.data());
    if (hash == 0) {
      state.PauseTiming();
      cpu -= processCpuSeconds();
      hash = frameHash(out);
      cpu += processCpuSeconds();
      state.ResumeTiming();
    }
    if (kept) memory.keep(out);  // the frame drawn, its lists go back to the instance
  }
  cpu += processCpuSeconds();
  // CPU time of every thread of the process, not only the calling one: on a loaded machine the
  // scaling shows in it even when the wall time cannot.
  state.counters["cpu_ms"] = cpu * 1e3 / double(state.iterations());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(particles));
  state.SetLabel(roadLabel(road, hash));
}
void BM_DirectRoad(benchmark::State& state) { directRoad(state, false); }
void BM_DirectRoadKept(benchmark::State& state) { directRoad(state, true); }
BENCHMARK(BM_DirectRoad)
    ->ArgsProduct({{kPlain, kGravity, kDrag, kTurbulence}, {1, 2, 4, 6, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DirectRoadKept)
    ->ArgsProduct({{kPlain, kGravity, kDrag, kTurbulence}, {1, 2, 4, 6, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One system of about 60,000 particles seen at five motion samples, their positions computed at
// each (exact) or interpolated between the first and last.
void BM_DirectRoadSamples(benchmark::State& state) {
  const Road road = Road(state.range(0));
  const unsigned threads = unsigned(state.range(1));
  fl::ThreadOptions o;
  o.hardwareThreads = [threads] { return threads; };
  fl::ScopedThreadOptions scoped(o);
  fltest::SceneBuilder b = roadScene(road);
  const fl::Snapshot& s = *b.snapshot;
  const fl::Emission emission = handEmission(road == kPlain || road == kGravity ? 2000 : 200, 1.0f);
  fl::MotionSamples m;
  m.count = 5;
  m.middle = 2;
  m.subframeSample = state.range(2) != 0;
  for (int k = 0; k < m.count; ++k) m.times[k] = m.remappedTimes[k] = 2.0 + (k - 2) * 0.01;
  size_t particles = 0;
  uint64_t hash = 0;
  for (auto _ : state) {
    fl::FrameParticles out;
    fl::simulateSystems(s, s.systems, fl::TimeBase{}, m, fl::LayerContext{1920, 1080}, out, 4000000, {}, nullptr,
                        emission);
    particles = out.systems[0].particles.size();
    benchmark::DoNotOptimize(out.systems.data());
    if (hash == 0) {
      state.PauseTiming();
      hash = frameHash(out);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(particles));
  state.SetLabel(roadLabel(road, hash));
}
BENCHMARK(BM_DirectRoadSamples)
    ->ArgsProduct({{kPlain, kGravity, kDrag, kTurbulence}, {1, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A frame that would make 4,000,000 particles on the collected road, stopped after `delay`
// ms: the time from the abort test turning true to Aborted reaching the caller.
void BM_AbortLatency(benchmark::State& state) {
  fl::ThreadOptions o;
  o.hardwareThreads = [] { return 8u; };
  fl::ScopedThreadOptions scoped(o);
  fltest::SceneBuilder b = roadScene(kGravity);
  const fl::Snapshot& s = *b.snapshot;
  const fl::Emission emission = handEmission(30000, 5.0f);
  const auto delay = std::chrono::milliseconds(state.range(0));
  double worst = 0;
  for (auto _ : state) {
    fl::FrameParticles out;
    const double ms = bench::abortLatencyMs(delay, [&](std::function<bool()> abort) {
      fl::simulateSystems(s, s.systems, fl::TimeBase{}, oneSample(6.0), fl::LayerContext{1920, 1080}, out, 4000000,
                          abort, nullptr, emission);
    });
    state.SetIterationTime(ms > 0 ? ms * 1e-3 : 0);
    worst = std::max(worst, ms);
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_AbortLatency)->Arg(100)->Arg(1500)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
