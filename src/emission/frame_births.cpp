/*
 * Supplies one frame's simulation with its births through callbacks. simulateFrameSystems builds a
 * FrameBirths, whose emission() hands simulateSystems one callback per kind of row. Each fills in
 * the row's seed, life and curves, and leaves a further callback that appends the births when
 * called. Those callbacks point back into the FrameBirths, so it must outlive them.
 */
#include "emission/frame_births.h"

#include <algorithm>

namespace fl {

// A budget above INT64_MAX is held there before the cast: UINT64_MAX would otherwise turn into -1.
FrameBirths::FrameBirths(const ParamSource& source, const std::vector<SystemWiring>& wiring, const TimeBase& timeBase,
                         const LayerImage& layer, double referenceTime, uint64_t budget, AbortTest abort)
    : source_(source),
      wiring_(wiring),
      timeBase_(timeBase),
      layer_(layer),
      referenceTime_(referenceTime),
      budget_(int64_t(std::min<uint64_t>(budget, uint64_t(INT64_MAX)))),
      abort_(std::move(abort)) {}

FrameBirths::~FrameBirths() = default;

Emission FrameBirths::emission() {
  Emission e;
  e.emitterRow = [this](const SystemWiring& row, EmitterBirths& out) { emitterRow(row, out); };
  e.auxiliaryRow = [this](int64_t row, const SystemWiring&, AuxiliaryBirths& out) { auxiliaryRow(row, out); };
  return e;
}

void FrameBirths::emitterRow(const SystemWiring& row, EmitterBirths& out) {
  // Each state has its own heap allocation, so the reference captured below stays valid when
  // emitters_ grows for later rows.
  EmitterState& state = *emitters_.emplace_back(std::make_unique<EmitterState>());
  state.init(&source_, &layer_, timeBase_, row.emitter, row.particle);
  out.seed = state.seed;
  out.life = state.life;
  out.startFrame = state.startFrame;
  out.speedCurve = state.speedCurve;
  std::copy(std::begin(state.speedIntegral), std::end(state.speedIntegral), out.speedIntegral);
  out.moveCurve = state.followCurve;
  out.emitFrame = [&state](int64_t frame, std::vector<Spawn>& spawns) { state.emitFrame(frame, spawns); };
}

void FrameBirths::auxiliaryRow(int64_t row, AuxiliaryBirths& out) {
  // Built at the first auxiliary row and shared by the later ones; a frame without such rows never
  // builds it.
  if (!graph_)
    graph_ = std::make_unique<EmissionGraph>(source_, wiring_, timeBase_, &layer_, referenceTime_, budget_, abort_);
  EmissionGraph& graph = *graph_;
  out.seed = graph.seed(row);
  out.span = graph.lifeSpan(row);
  out.speedCurve = graph.speedCurve(row);
  std::copy(std::begin(graph.speedIntegral(row)), std::end(graph.speedIntegral(row)), out.speedIntegral);
  out.emit = [&graph, row](double t0, double t1, std::vector<Spawn>& spawns) { graph.emit(row, t0, t1, spawns); };
}

// Both clamps keep the index inside the array: count 0 reads entry 0, and count 5 with middle 7
// reads entry 4.
double referenceSampleTime(const MotionSamples& samples) {
  const int32_t count = std::clamp(samples.count, 1, kMaxMotionSamples);
  return samples.remappedTimes[std::clamp(samples.middle, 0, count - 1)];
}

void simulateFrameSystems(const ParamSource& source, const std::vector<SystemWiring>& wiring, const TimeBase& timeBase,
                          const MotionSamples& samples, const LayerImage& layer, FrameParticles& out, uint64_t budget,
                          const AbortTest& abort, const std::vector<int64_t>* rows) {
  FrameBirths births(source, wiring, timeBase, layer, referenceSampleTime(samples), budget, abort);
  simulateSystems(source, wiring, timeBase, samples, LayerContext{layer.width, layer.height}, out, budget, abort, rows,
                  births.emission());
}

}  // namespace fl
