// The cumulative frame hash costs one parameter hash per frame not yet in the chain: chain
// growth in frames per second on 8 nodes with every track animated; and the frame schedule
// of a 100,000-frame window, in window frames per second.
#include <benchmark/benchmark.h>

#include <mutex>

#include "scene/frame_schedule.h"
#include "tables/node_tables.h"
#include "support/scene_builder.h"

namespace {

using fl::NodeKind;

// Two nodes of each kind that drives emission, every sampled track animated over `frames`.
fltest::SceneBuilder animatedScene(int64_t frames) {
  fltest::SceneBuilder b;
  for (NodeKind k : {NodeKind::Emitter, NodeKind::Particle, NodeKind::Force, NodeKind::Auxiliary})
    for (int i = 0; i < 2; ++i) {
      fl::NodeSnapshot& n = b.node(k, b.add(k, i + 1, i));
      for (std::size_t j = 0; j < n.tracks.size(); ++j) {
        const int32_t dims = n.tracks[j].dims;
        if (dims == 0) continue;
        std::vector<double> samples;
        for (int64_t f = 0; f < frames; ++f)
          for (int32_t v = 0; v < dims; ++v) samples.push_back(double(f) * 0.25 + double(j + v));
        fltest::setAnimated(n, int32_t(j), 0, samples);
      }
    }
  b.finish();
  return b;
}

void BM_FrameHashChain(benchmark::State& state) {
  const int64_t frames = state.range(0);
  fltest::SceneBuilder b = animatedScene(frames);
  fl::Snapshot& s = *b.snapshot;
  const fl::TimeBase tb{1.0 / 30.0, false, 0, 1};
  for (auto _ : state) {
    {
      std::lock_guard lock(s.hashMutex);
      s.hashChain.clear();  // grow the whole chain again
    }
    benchmark::DoNotOptimize(s.frameHash(frames, tb, 0));
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.SetLabel("frames hashed");
}
BENCHMARK(BM_FrameHashChain)->Arg(100)->Arg(1000);

// d = 0.5, the frame at 0, one Emitter-fed system of 49,998.5 s: frames -99,998 .. 1, thinned
// to 20,000 pairs.
void BM_FrameSchedule(benchmark::State& state) {
  fltest::SceneBuilder b;
  b.add(NodeKind::Emitter, 1);
  b.node(NodeKind::Particle, b.add(NodeKind::Particle, 2, 1)).maxLife = 49998.5;
  const fl::Snapshot& s = b.finish();
  const fl::TimeBase tb{0.5, false, 0, 1};
  const fl::MotionSamples samples;
  fl::FrameSchedule out;
  for (auto _ : state) {
    fl::frameSchedule(&out, s, s.systems, tb, samples, false, fl::kScheduleMaxFrames);
    benchmark::DoNotOptimize(out.frames.data());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  state.SetLabel("window frames");
}
BENCHMARK(BM_FrameSchedule);

}  // namespace
