// The step-wise simulation: stepping without collisions (each state put in the cache, as Auto Cache
// does), collision passes at High over particles spread evenly and clustered, the stop's latency at
// 10^6 particles, a frame cold and from its cached predecessor, and saving and loading states.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "abort_timing.h"
#include "sim/simulation.h"
#include "sim/state_cache.h"
#include "sim/state_files.h"
#include "support/scene_builder.h"

namespace {

constexpr double kDt = 1.0 / 30.0;

// `perFrame` births a frame along a line, life 100 s, moving slowly.
fl::Emission emissionOf(int32_t perFrame) {
  // Births depend only on the frame number, so a frame stepped again gets the same spawns. With
  // `perFrame` 0 the loop body never runs: nothing is born and the division by `perFrame` is not
  // reached.
  fl::Emission e;
  e.emitterRow = [perFrame](const fl::SystemWiring&, fl::EmitterBirths& out) {
    out.life = 100;
    fl::setCurveConstant(out.speedCurve, 1);
    // Must follow the line that sets the curve, which it integrates.
    fl::buildCurveIntegral(out.speedIntegral, out.speedCurve);
    out.emitFrame = [perFrame](int64_t frame, std::vector<fl::Spawn>& to) {
      for (int32_t k = 0; k < perFrame; ++k) {
        fl::Spawn s;
        // Ids continue from frame to frame without overlap: at 1,000 a frame, frame 3 gets 3000 to
        // 3999.
        s.id = uint32_t(frame * perFrame + k);
        // Births are spread evenly through the frame: of 1,000 in frame 3, number 500 is born at
        // 3.5 / 30 s.
        s.birthTime = (double(frame) + double(k) / perFrame) * kDt;
        s.life = 100;
        s.position = {float(k % 1000) * 12, float(k / 1000) * 12, 0};
        s.emitterVelocity = {1, 0, 0};
        s.size = 10;
        to.push_back(s);
      }
    };
  };
  return e;
}

// One Emitter feeding one Particle node. The benchmarks keep the Bench in scope for as long as
// they step simulations made from it.
struct Bench {
  fltest::SceneBuilder b;
  fl::Snapshot* snapshot = nullptr;
  Bench() {
    b.add(fl::NodeKind::Emitter, 1);
    b.add(fl::NodeKind::Particle, 2, 1);
    snapshot = &b.finish();
  }
  // `key` names the simulation's states in the process-wide cache. Simulations given the same key
  // can find each other's states, which BM_Frame60 relies on; the other benchmarks use keys of
  // their own.
  std::unique_ptr<fl::Simulation> sim(const fl::Emission& e, int32_t quality, bool collisions, const char* key) {
    fl::MainSettings s;
    s.gravity = 100;
    s.simQuality = quality;
    s.collisions = collisions;
    auto out = std::make_unique<fl::Simulation>(*snapshot, snapshot->systems, fl::TimeBase{}, e, fl::physicsSettings(s),
                                                0, key);
    fl::setCurveConstant(out->emitters[0].curves.sizeOverLife, 1);
    fl::setCurveConstant(out->emitters[0].curves.pathSize, 1);
    return out;
  }
};

// n particles, radius 5, 1 s old: on a grid 12 apart, or packed ten times closer in a few clumps.
fl::SimState particles(size_t n, bool clustered) {
  // Evenly spread particles are 12 apart and 10 across, so none touch at the start. Clustered ones
  // are 1.2 apart and overlap many neighbours.
  fl::SimState s;
  s.particles.resize(n);
  for (size_t i = 0; i < n; ++i) {
    fl::SimParticle& p = s.particles[i];
    p.spawn.id = uint32_t(i);
    p.spawn.life = 100;
    p.spawn.size = 10;
    p.age = 1;
    const size_t side = 47;  // 47^3 > 10^5
    const float step = clustered ? 1.2f : 12.0f;
    // `i % 8` picks the clump and `i / 8` the place in it: particle 17 is place 2 of clump 1, at x
    // = 2002.4. A clump is under 57 wide, so clumps 2,000 apart stay clear of each other.
    const float clump = clustered ? float(i % 8) * 2000 : 0;
    const size_t j = clustered ? i / 8 : i;
    // `j` is read as digits in base 47: on the even grid, 2300 gives 44, 1, 1 and so lies at (528,
    // 12, 12). Only z is unbounded, so a million particles simply make more layers.
    p.position[0] = float(j % side) * step + clump;
    p.position[1] = float((j / side) % side) * step;
    p.position[2] = float(j / (side * side)) * step;
  }
  return s;
}

// Frame after frame as stateAt steps with Auto Cache on, once the cache is full and evicts a state
// a step (it holds three; the steps filling it are not timed).
void BM_StepWithoutCollisions(benchmark::State& state) {
  Bench b;
  const fl::Emission none = emissionOf(0);
  auto sim = b.sim(none, 0, false, "bench-step");
  fl::SimStateCache& cache = fl::SimStateCache::instance();
  const size_t n = size_t(state.range(0));
  // Room for three and a half states' particles, so three fit and a fourth does not. Multiplying
  // before dividing matters, as 7 / 2 alone would be 3.
  cache.setLimit(uint64_t(n) * sizeof(fl::SimParticle) * 7 / 2);
  std::shared_ptr<const fl::SimState> at = std::make_shared<fl::SimState>(particles(n, false));
  const auto step = [&] {
    at = sim->stepFrom(*at);
    cache.put(uint64_t(at->frame), sim->key, at, sim->generation);
  };
  // Three steps fill the cache and the fourth makes the first eviction. The starting state is
  // never put in.
  for (int i = 0; i < 4; ++i) step();
  for (auto _ : state) {
    step();
    benchmark::DoNotOptimize(at->particles.data());
  }
  cache.forget(sim->key);
  state.counters["particle_steps/s"] =
      benchmark::Counter(double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepWithoutCollisions)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FrameWithCollisionsHigh(benchmark::State& state) {
  Bench b;
  const fl::Emission none = emissionOf(0);
  auto sim = b.sim(none, 2, true, "bench-collide");
  const fl::SimState start = particles(100000, state.range(0) == 1);
  // Each pass steps from the same start, so the particles cannot drift out of the even or
  // clustered arrangement being measured.
  for (auto _ : state) benchmark::DoNotOptimize(sim->stepFrom(start)->particles.data());
  state.SetLabel(state.range(0) == 1 ? "clustered" : "even");
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameWithCollisionsHigh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StopLatencyAtAMillion(benchmark::State& state) {
  Bench b;
  const fl::Emission none = emissionOf(0);
  auto sim = b.sim(none, 2, true, "bench-stop");
  const fl::SimState start = particles(1000000, false);
  double worst = 0;
  for (auto _ : state) {
    // The benchmark's own time includes the 150 ms wait before the stop; the latency is reported
    // only in the counter below.
    const double ms = bench::abortLatencyMs(std::chrono::milliseconds(150), [&](std::function<bool()> abort) {
      sim->abort = abort;
      benchmark::DoNotOptimize(sim->stepFrom(start));
    });
    worst = std::max(worst, ms);
  }
  state.counters["worst_stop_ms"] = worst;
}
BENCHMARK(BM_StopLatencyAtAMillion)->Iterations(3)->Unit(benchmark::kMillisecond);

// Frame 60 stepped from the start, and from frame 59 found in the cache.
void BM_Frame60(benchmark::State& state) {
  Bench b;
  const fl::Emission e = emissionOf(1000);
  const bool cached = state.range(0) == 1;
  // The cache is shared by the process and BM_StepWithoutCollisions leaves it a small limit, which
  // could evict frame 59. The cast comes before the shift because 8 << 30 overflows an int.
  fl::SimStateCache::instance().setLimit(uint64_t(8) << 30);
  // This simulation is discarded at once; what remains is its states in the cache, under the key
  // the timed simulations use.
  if (cached) b.sim(e, 2, true, "bench-60")->stateAt(59, true, "");
  for (auto _ : state) {
    // A new simulation each pass, its construction timed, so nothing held by the previous one can
    // shorten the run.
    auto sim = b.sim(e, 2, true, cached ? "bench-60" : "bench-60-cold");
    benchmark::DoNotOptimize(sim->stateAt(60, cached, "")->particles.size());
  }
  fl::SimStateCache::instance().forget("bench-60");
  state.SetLabel(cached ? "from cached 59" : "cold");
}
BENCHMARK(BM_Frame60)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoad(benchmark::State& state) {
  const std::string folder = (std::filesystem::temp_directory_path() / "flarion-bench-states").string();
  auto s = std::make_shared<fl::SimState>(particles(100000, false));
  const double bytes = double(s->particles.size() * sizeof(fl::SimParticle));
  const bool load = state.range(0) == 1;
  uint64_t hash = 1;
  if (load) {
    std::filesystem::remove_all(folder);
    // Saved once under hash 1, the value the lambda below returns for every frame, so that each
    // load matches it.
    fl::saveStates(folder, {{hash, s}}, nullptr);
  }
  for (auto _ : state) {
    if (load) {
      benchmark::DoNotOptimize(fl::loadSavedState(
          folder, [](int64_t) { return uint64_t(1); }, 0, 0));
    } else {
      // Every save starts with no folder and a new hash, so none meets an earlier state. Clearing
      // the folder is not timed.
      state.PauseTiming();
      std::filesystem::remove_all(folder);
      state.ResumeTiming();
      fl::saveStates(folder, {{++hash, s}}, nullptr);
    }
  }
  std::filesystem::remove_all(folder);
  state.SetLabel(load ? "load" : "save");
  state.counters["MB/s"] = benchmark::Counter(bytes * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaveAndLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
