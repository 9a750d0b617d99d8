// Outline sampling through the host's Path Data suite: one call's whole budget of 2,000,000
// points, spread over five outlines of 400,000 points each. Points per second, for straight
// sides (exact chords) and for circular arcs (measured by quadrature, found by Newton steps).
#include <benchmark/benchmark.h>

#include <cmath>

#include "host/host.h"
#include "scene/masks.h"

namespace {

host::PathOutline square(double side) {
  host::PathOutline o;
  for (auto [x, y] : {std::pair{0.0, 0.0}, {side, 0.0}, {side, side}, {0.0, side}})
    o.vertices.push_back(host::MaskVertex{x, y, 0, 0, 0, 0});
  return o;
}

host::PathOutline circle(double r) {
  const double k = 4 * (std::sqrt(2.0) - 1) / 3 * r;
  host::PathOutline o;
  o.vertices = {{r, 0, 0, -k, 0, k}, {0, r, k, 0, -k, 0}, {-r, 0, 0, k, 0, -k}, {0, -r, -k, 0, k, 0}};
  return o;
}

void sampleBudget(benchmark::State& state, const host::PathOutline& shape) {
  host::Host h;
  int owner = 0;
  std::vector<PF_PathOutlinePtr> outlines;
  for (int i = 0; i < 5; ++i) outlines.push_back(h.paths.checkout(&owner, shape));
  const void* p = nullptr;
  h.basicSuite()->AcquireSuite(kPFPathDataSuite, kPFPathDataSuiteVersion1, &p);
  const auto* data = static_cast<const PF_PathDataSuite1*>(p);
  int64_t points = 0;
  for (auto _ : state) {
    uint64_t budget = fl::kOutlinePointBudget;
    fl::PathSet set;
    for (PF_PathOutlinePtr o : outlines) fl::sampleMaskOutline(data, &owner, o, 1, 1, 0.75, budget, &set);
    for (const auto& path : set.paths) points += int64_t(path.size());
    h.calls.clear();  // the host's call log would otherwise grow by millions of entries
  }
  state.SetItemsProcessed(points);
  h.basicSuite()->ReleaseSuite(kPFPathDataSuite, kPFPathDataSuiteVersion1);
  for (PF_PathOutlinePtr o : outlines) h.paths.checkin(&owner, o);
}

void BM_SampleStraightOutlines(benchmark::State& state) { sampleBudget(state, square(250000)); }
void BM_SampleCurvedOutlines(benchmark::State& state) { sampleBudget(state, circle(63662)); }

}  // namespace

BENCHMARK(BM_SampleStraightOutlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleCurvedOutlines)->Unit(benchmark::kMillisecond);
