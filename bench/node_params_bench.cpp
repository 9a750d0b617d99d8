// Node parameters are evaluated at every particle's birth time: throughput of the
// animated-track evaluation and of whole records, in evaluations per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "scene/node_params.h"
#include "tables/force_table.h"

namespace {

// Every sampled track animated over 300 frames.
fl::NodeSnapshot animatedNode(fl::NodeSnapshot n, int32_t interpolation) {
  for (fl::Track& t : n.tracks) {
    // A track without dimensions stays as it was: it gets no frames and no values.
    if (t.dims == 0) continue;
    t.animated = true;
    // Held tracks stay held, so the requested interpolation reaches only the others.
    t.interpolation = t.interpolation == fl::kTrackHold ? fl::kTrackHold : interpolation;
    // Both ends of the range count: 0 to 299 matches the 300 frames stored below.
    t.resize(0, 299);
    for (int64_t f = 0; f < 300; ++f) {
      // The components differ so that interpolation has real work to do: frame 10 stores 10, 5 and
      // 1.
      const double v[3] = {double(f), double(f) * 0.5, 1.0};
      t.store(f, v);
    }
  }
  return n;
}

// The fixed seed gives each run the same scattered times, so results of different runs compare.
std::vector<double> times(std::size_t n) {
  std::vector<double> ts(n);
  uint32_t h = 7;
  for (double& t : ts) {
    h = h * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves a 24-bit fraction below 1: h = 0x80000000 gives 8388608 /
    // 16777216 * 10 = 5 seconds.
    t = double(h >> 8) / double(1 << 24) * 10.0;  // within the 300 frames at 30 per second
  }
  return ts;
}

void BM_TrackEvaluate(benchmark::State& state) {
  const fl::NodeSnapshot n = animatedNode(fl::makeForceNode(), int32_t(state.range(0)));
  const fl::Track& t = n.tracks[std::size_t(fl::paramIndex(fl::ForceParam::Gravity))];
  const std::vector<double> ts = times(4096);
  for (auto _ : state) {
    double sum = 0, out[4];
    for (double x : ts) {
      t.evaluate(x, out);
      sum += out[0];
    }
    // Using the sum keeps the compiler from discarding the evaluations.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ts.size()));
}
BENCHMARK(BM_TrackEvaluate)->Arg(fl::kTrackLinear)->Arg(fl::kTrackCatmullRom);

void BM_EvalParticleRecord(benchmark::State& state) {
  const fl::NodeSnapshot n = animatedNode(fl::makeParticleNode(), fl::kTrackLinear);
  const std::vector<double> ts = times(1024);
  for (auto _ : state) {
    fl::ParticleParams p;
    double sum = 0;
    for (double x : ts) {
      fl::evalParticle(n, x, &p);
      sum += p.size;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ts.size()));
}
BENCHMARK(BM_EvalParticleRecord);

}  // namespace
