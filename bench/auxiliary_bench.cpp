// Auxiliary emission: new particles per second on 1 to 16 threads, from 2,048 source particles
// moved by gravity, drag (integrated, not in closed form) and turbulence, 100 events each, and
// the reconstruction of those sources at their events alone; and the time from an abort
// request to Aborted in a frame that fills the 4,000,000 budget.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "abort_timing.h"
#include "emission/emission_graph.h"
#include "emission/frame_births.h"
#include "sim/workers.h"
#include "support/scene_builder.h"
#include "tables/auxiliary_table.h"
#include "tables/emitter_table.h"
#include "tables/force_table.h"
#include "tables/param_rows.h"
#include "tables/turbulence_table.h"

namespace {

using fl::NodeKind;
using fltest::setStill;

// Emitter -> Particle -> Auxiliary -> Particle, the first system's particles pushed about.
fltest::SceneBuilder auxiliaryScene(double auxRate) {
  fltest::SceneBuilder b;
  b.add(NodeKind::Emitter, 1);
  b.add(NodeKind::Particle, 2, 1);
  b.add(NodeKind::Auxiliary, 3, 2);
  b.add(NodeKind::Particle, 4, 3);
  const int32_t force = b.add(NodeKind::Force, 5, 2);
  setStill(b.node(NodeKind::Force, force), fl::paramIndex(fl::ForceParam::Gravity), {30});
  setStill(b.node(NodeKind::Force, force), fl::paramIndex(fl::ForceParam::AirDensity), {20});
  const int32_t turbulence = b.add(NodeKind::Turbulence, 6, 2);
  setStill(b.node(NodeKind::Turbulence, turbulence), fl::paramIndex(fl::TurbulenceParam::PositionOffset), {40});
  setStill(b.node(NodeKind::Auxiliary, 0), fl::paramIndex(fl::AuxiliaryParam::ParticlesPerSecond), {auxRate});
  return b;
}

fl::ThreadOptions threads(unsigned n) {
  fl::ThreadOptions o;
  o.hardwareThreads = [n] { return n; };
  return o;
}

// The Auxiliary scene at 50 a second on 2,048 sources born over the last two seconds, moving.
struct MovingSources {
  fltest::SceneBuilder b = auxiliaryScene(50);
  fl::Snapshot& s = b.finish();
  fl::LayerImage layer;
  std::vector<fl::Spawn> sources = std::vector<fl::Spawn>(2048);
  std::vector<int32_t> rows = std::vector<int32_t>(2048, 0);

  MovingSources() {
    layer.width = 1920, layer.height = 1080;
    for (size_t i = 0; i < sources.size(); ++i) {
      fl::Spawn& p = sources[i];
      p.id = uint32_t(i);
      p.birthTime = -0.001 * double(i);
      p.life = 2;
      p.position = {float(i % 64) * 10, float(i / 64) * 10, 0};
      p.velocity = {0, -50, 10};
    }
  }
};

void BM_AuxiliarySpawns(benchmark::State& state) {
  const fl::ScopedThreadOptions scoped(threads(unsigned(state.range(0))));
  MovingSources m;
  std::vector<fl::Spawn> out;
  int64_t made = 0;
  for (auto _ : state) {
    fl::EmissionGraph g(m.s, m.s.systems, fl::TimeBase{}, &m.layer, 1.0, 0, {});
    out.clear();
    g.emitFromSources(g.system(1), -10, 10, m.sources, m.rows, out);
    made += int64_t(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(made);
}
BENCHMARK(BM_AuxiliarySpawns)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The reconstruction of those sources alone (the stage the threads share), events per second
// of wall time; "cpu_per_wall" is the CPU time of all threads over the wall time: the threads
// actually busy, which on a loaded machine bounds what the wall time can show.
void BM_AuxiliarySourceStates(benchmark::State& state) {
  const fl::ScopedThreadOptions scoped(threads(unsigned(state.range(0))));
  MovingSources m;
  fl::EmissionGraph g(m.s, m.s.systems, fl::TimeBase{}, &m.layer, 1.0, 0, {});
  fl::EmissionSystem& a = g.system(1);
  const fl::SourceEvents events = g.listSourceEvents(a, -10, 10, m.sources, m.rows);
  int64_t states = 0;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = processCpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    const fl::LargeArray<fl::SourceState> made = g.reconstructSources(a, 10, m.sources, m.rows, events);
    benchmark::DoNotOptimize(made.data());
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    cpu += processCpuSeconds() - c0;
    states += int64_t(made.size());
  }
  state.SetItemsProcessed(states);
  state.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0;
}
BENCHMARK(BM_AuxiliarySourceStates)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A frame whose Auxiliary system would pass the 4,000,000 budget: 20,000 sources a second, each
// emitting 200 a second.
struct BudgetFrame {
  fltest::SceneBuilder b = auxiliaryScene(200);
  fl::LayerImage layer;
  fl::MotionSamples samples;

  BudgetFrame() {
    setStill(b.node(NodeKind::Emitter, 0), fl::paramIndex(fl::EmitterParam::ParticlesPerSecond), {20000});
    b.finish();
    layer.width = 1920, layer.height = 1080;
    samples.times[0] = samples.remappedTimes[0] = 4.0;
  }
  void run(fl::FrameParticles& out, const fl::AbortTest& abort) {
    const fl::Snapshot& s = *b.snapshot;
    fl::simulateFrameSystems(s, s.systems, fl::TimeBase{}, samples, layer, out, 4000000, abort, nullptr);
  }
};

// That frame stopped after `delay` ms.
void BM_AuxiliaryAbortLatency(benchmark::State& state) {
  const fl::ScopedThreadOptions scoped(threads(8));
  BudgetFrame frame;
  const auto delay = std::chrono::milliseconds(state.range(0));
  double worst = 0;
  for (auto _ : state) {
    fl::FrameParticles out;
    const double ms = bench::abortLatencyMs(delay, [&](std::function<bool()> abort) { frame.run(out, abort); });
    state.SetIterationTime(ms > 0 ? ms * 1e-3 : 0);
    worst = std::max(worst, ms);
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_AuxiliaryAbortLatency)
    ->Arg(50)
    ->Arg(300)
    ->Arg(1000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The whole of that frame, not stopped: how long the abort has to be honoured within.
void BM_AuxiliaryBudgetFrame(benchmark::State& state) {
  const fl::ScopedThreadOptions scoped(threads(8));
  BudgetFrame frame;
  size_t particles = 0;
  for (auto _ : state) {
    fl::FrameParticles out;
    frame.run(out, {});
    particles = 0;
    for (const fl::ParticleSystem& p : out.systems) particles += p.particles.size();
  }
  state.counters["particles"] = double(particles);
}
BENCHMARK(BM_AuxiliaryBudgetFrame)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
