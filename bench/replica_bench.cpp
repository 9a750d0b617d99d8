// Replica and Transform throughputs: an Offset node making 100 copies of each of 10,000
// particles at 1 and 8 motion samples, on 1 and 8 threads, with and without faces (copies a
// second); the budget case, 100,000 copies asked of each of 20,000 particles under 4,000,000,
// with the process's peak memory; and a Transform chain carrying 4,000,000 particles at 8
// motion samples (particles a second). The Offset cases' CPU time is the process's, all threads.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <vector>

#include "sim/replicas.h"
#include "sim/transform_nodes.h"
#include "sim/workers.h"
#include "support/scene_builder.h"
#include "tables/node_tables.h"

namespace {

using fl::NodeKind;

// Samples run 4 ms apart from 0.5 s, so a count of 8 ends at 0.528 s. The middle index rounds
// down: 8 gives 3, and 1 gives 0.
fl::MotionSamples samplesOf(int32_t count) {
  fl::MotionSamples s;
  s.count = count;
  s.middle = (count - 1) / 2;
  for (int32_t k = 0; k < count; ++k) s.times[k] = s.remappedTimes[k] = 0.5 + 0.004 * k;
  return s;
}

// Builds one system on a grid of rows of 1,000. At one sample `positions` stays empty and
// `firstSample` keeps its default; at more, each particle owns a run of `samples` consecutive
// entries in `positions`.
fl::FrameParticles frameOf(size_t count, int32_t samples) {
  fl::FrameParticles f;
  f.sampleCount = samples;
  fl::ParticleSystem s;
  s.seed = 7;
  s.particles.resize(count);
  if (samples > 1) f.positions.reserve(count * size_t(samples));
  for (size_t i = 0; i < count; ++i) {
    fl::RenderParticle& p = s.particles[i];
    p.position[0] = float(i % 1000);
    p.position[1] = float(i / 1000);
    p.size = 4;
    p.opacity = 1;
    p.age = 0.5f;
    p.seed = uint32_t(i);
    // One bit per sample, all set: 8 samples give 255, 1 gives 1. The count must stay below 64, or
    // the shift is undefined.
    p.aliveMask = (uint64_t(1) << samples) - 1;
    if (samples > 1) {
      // Taken before this particle's entries are pushed, so it indexes the first of them: at 8
      // samples, particle 2 starts at 16.
      p.firstSample = int32_t(f.positions.size());
      for (int32_t k = 0; k < samples; ++k) f.positions.push_back({p.position[0] + float(k), p.position[1], 0});
    }
  }
  f.systems.push_back(std::move(s));
  return f;
}

fl::ThreadOptions threads(unsigned n) {
  fl::ThreadOptions o;
  // `n` is captured by value because the function is called after `threads` has returned.
  o.hardwareThreads = [n] { return n; };
  return o;
}

void BM_ApplyReplicasOffset(benchmark::State& state) {
  const int32_t samples = int32_t(state.range(0));
  const unsigned threadCount = unsigned(state.range(1));
  const bool faces = state.range(2) != 0;
  fltest::SceneBuilder b;
  b.add(NodeKind::Emitter, 1);
  b.add(NodeKind::Particle, 2, 1);
  fl::NodeSnapshot& r = b.node(NodeKind::Replica, b.add(NodeKind::Replica, 3));
  fltest::setStill(r, paramIndex(fl::ReplicaParam::Replicates), {100});
  fltest::setStill(r, paramIndex(fl::ReplicaParam::AngleZ), {5});
  fltest::setStill(r, paramIndex(fl::ReplicaParam::AddFaces), {faces ? 1.0 : 0.0});
  fl::Snapshot& s = b.finish();
  const fl::FrameParticles source = frameOf(10000, samples);
  const fl::MotionSamples ms = samplesOf(samples);
  fl::ScopedThreadOptions scoped(threads(threadCount));
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass needs the unreplicated frame again, or it would make copies of the last pass's
    // copies. The copying is kept off the clock.
    fl::FrameParticles f = source;
    state.ResumeTiming();
    fl::applyReplicas(s, s.systems, fl::TimeBase{}, ms, f, 4000000);
    benchmark::DoNotOptimize(f.systems[0].particles.data());
    state.PauseTiming();
    // Releases the million or so particles while the clock is stopped; left to the end of the loop
    // body, freeing them would be timed.
    f = fl::FrameParticles();
    state.ResumeTiming();
  }
  // 10,000 particles times 100 copies, the originals not counted. With them the frame holds
  // 1,010,000, far under the budget of 4,000,000, so the budget cuts nothing here.
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000000);
}
// The rate is taken from wall time, so a gain from more threads shows in it; CPU time summed over
// the threads would hide it.
BENCHMARK(BM_ApplyReplicasOffset)
    ->ArgsProduct({{1, 8}, {1, 8}, {0, 1}})
    ->ArgNames({"samples", "threads", "faces"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ApplyReplicasBudget(benchmark::State& state) {
  fltest::SceneBuilder b;
  b.add(NodeKind::Emitter, 1);
  b.add(NodeKind::Particle, 2, 1);
  fl::NodeSnapshot& r = b.node(NodeKind::Replica, b.add(NodeKind::Replica, 3));
  fltest::setStill(r, paramIndex(fl::ReplicaParam::Replicates), {100000});
  fl::Snapshot& s = b.finish();
  const fl::FrameParticles source = frameOf(20000, 1);
  const fl::MotionSamples ms = samplesOf(1);
  fl::ScopedThreadOptions scoped(threads(unsigned(state.range(0))));
  for (auto _ : state) {
    // Unlike the Offset cases, copying the source and freeing the result are both timed here.
    fl::FrameParticles f = source;
    fl::applyReplicas(s, s.systems, fl::TimeBase{}, ms, f, 4000000);
    benchmark::DoNotOptimize(f.systems[0].particles.data());
  }
  // On Linux `ru_maxrss` is in KiB, hence the division by 1024. It is the peak of the whole
  // process so far, so benchmarks run earlier in the same process count in it.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_MB"] = double(u.ru_maxrss) / 1024.0;
  // The originals take 20,000 of the 4,000,000 budget, which leaves 3,980,000 copies of the
  // 2,000,000,000 asked for.
  state.SetItemsProcessed(int64_t(state.iterations()) * 3980000);
}
BENCHMARK(BM_ApplyReplicasBudget)->Arg(1)->Arg(8)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyTransformNodes(benchmark::State& state) {
  fltest::SceneBuilder b;
  b.add(NodeKind::Emitter, 1);
  b.add(NodeKind::Particle, 2, 1);
  fl::NodeSnapshot& t = b.node(NodeKind::Transform, b.add(NodeKind::Transform, 3));
  fltest::setStill(t, paramIndex(fl::TransformParam::RotationZ), {1});
  fltest::setStill(t, paramIndex(fl::TransformParam::PositionX), {0.5});
  fl::Snapshot& s = b.finish();
  // Made once and not restored between passes, since a copy of its 32,000,000 sample positions
  // would weigh on the timing. Each pass therefore transforms what the pass before left.
  fl::FrameParticles f = frameOf(4000000, 8);
  const fl::MotionSamples ms = samplesOf(8);
  for (auto _ : state) {
    fl::applyTransformNodes(s, s.systems, ms, f);
    benchmark::DoNotOptimize(f.positions.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 4000000);
}
BENCHMARK(BM_ApplyTransformNodes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
