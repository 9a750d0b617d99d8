// Births of one Emitter per second on one thread: one frame of 10,000 births (the records of a
// frame stay in the cache, as when a frame's scratch list is turned into particles at once) or
// of 100,000 (they do not) replayed per iteration, Default mode and Normal origin sampling, for the Point, Box and Sphere shapes and
// for Path inside (Volume) and along (Edge) a 64-sided outline.
#include <benchmark/benchmark.h>

#include <cmath>

#include "emission/emitter_state.h"
#include "support/scene_builder.h"
#include "tables/emitter_table.h"
#include "tables/param_rows.h"

namespace {

using fl::EmitterParam;

std::shared_ptr<fl::PathSet> polygon(int sides, float radius) {
  auto set = std::make_shared<fl::PathSet>();
  std::vector<fl::V3> points;
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * 3.14159265358979 * i / sides;
    points.push_back({float(960 + radius * std::cos(a)), float(540 + radius * std::sin(a)), 0});
  }
  set->paths.push_back(points);
  set->closed.push_back(1);
  set->updateDerived(true);
  return set;
}

// type: the "Type" popup (1 Point .. 4 Path); emitType: the path's "Text / Mask Emit Type".
void births(benchmark::State& state, double type, double emitType) {
  fltest::SceneBuilder b;
  b.add(fl::NodeKind::Emitter, 1);
  b.add(fl::NodeKind::Particle, 2, 1);
  fl::NodeSnapshot& e = b.node(fl::NodeKind::Emitter, 0);
  fltest::setStill(e, fl::paramIndex(EmitterParam::Type), {type});
  fltest::setStill(e, fl::paramIndex(EmitterParam::TextMaskEmitType), {emitType});
  fltest::setStill(e, fl::paramIndex(EmitterParam::ParticlesPerSecond), {double(state.range(0))});
  if (type == 4) b.emitterOutline(0, b.outline(polygon(64, 400)));
  fl::Snapshot& s = b.finish();
  fl::LayerImage layer;
  layer.width = 1920, layer.height = 1080;
  fl::TimeBase timeBase;
  timeBase.frameDuration = 1;
  fl::EmitterState emitter;
  emitter.init(&s, &layer, timeBase, 0, 0);
  std::vector<fl::Spawn> out;
  int64_t frame = 0, made = 0;
  for (auto _ : state) {
    out.clear();
    emitter.emitFrame(frame++, out);
    made += int64_t(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(made);
}

void BM_BirthsPoint(benchmark::State& state) { births(state, 1, 2); }
void BM_BirthsBox(benchmark::State& state) { births(state, 2, 2); }
void BM_BirthsSphere(benchmark::State& state) { births(state, 3, 2); }
void BM_BirthsPathVolume(benchmark::State& state) { births(state, 4, 1); }
void BM_BirthsPathEdge(benchmark::State& state) { births(state, 4, 2); }

}  // namespace

BENCHMARK(BM_BirthsPoint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BirthsBox)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BirthsSphere)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BirthsPathVolume)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BirthsPathEdge)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
