// The particle systems of one frame computation as a graph: an Auxiliary node emits new
// particles from the particles of another system, which an Emitter or another Auxiliary feeds.
// Each system is built once, on first use, and emission recurses through its sources. Nothing
// is carried from frame to frame: every frame builds its graph and replays the births it needs.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "emission/emission_jobs.h"
#include "emission/emitter_state.h"
#include "platform/large_array.h"
#include "scene/layer_image.h"
#include "scene/param_source.h"
#include "scene/time_base.h"
#include "sim/force_set.h"
#include "sim/path_nodes.h"
#include "sim/spawn.h"
#include "sim/turbulence.h"
#include "sim/update.h"  // AbortTest
#include "values/curve.h"

namespace fl {

struct EmissionGraph;

// The budget a graph made with budget 0 keeps.
inline constexpr int64_t kDefaultEmissionBudget = 4000000;
// Auxiliary emissions that may be in progress at once; one more emits nothing.
inline constexpr int32_t kMaxAuxiliaryDepth = 9;
// Frames one Emitter-fed emission walks, and frames the parameter cache adds per request.
inline constexpr int64_t kMaxEmitterFrames = 4000000;
inline constexpr int64_t kMaxCacheFrames = 400000;

// One wiring row's system: what its particles are made and moved with, read once.
struct EmissionSystem {
  bool auxiliaryFed = false;
  SystemWiring wiring;
  uint32_t seed = 0;
  double lifeSpan = 0;  // seconds: the longest life a particle of the system can have
  float speedIntegral[kCurveIntegralSize] = {};
  Curve speedCurve;
  ForceSet forceSet;
  TurbulenceSet turbulenceSet;
  PathNodeSet pathNodeSet;
  ParticleParams particle;  // at the graph's reference time
  ParticleCurves particleCurves;
  std::unique_ptr<EmitterState> emitter;  // Emitter-fed systems only
  Curve followCurve;                      // "Move With Emitter"
  bool followCurveIsZero = true;

  // Auxiliary-fed systems only.
  double timeShift = 0;  // seconds new particles are born before their source events
  bool rateIsConstant = true;
  double rateAtZero = 0;        // particles per second at time 0
  std::vector<int32_t> inputs;  // the rows emitted from
  int64_t cacheFirstFrame = 0;
  std::vector<AuxiliaryParams> auxiliaryCache;  // one per frame from cacheFirstFrame on
  std::vector<ParticleParams> particleCache;    // the same frames
  bool originAnimated = false;
  bool inheritsAppearance = false;

  EmissionSystem();

  // The cached record of a frame: wrapped into the loop when looping, then clamped to the
  // cached frames; the record defaults when nothing is cached.
  const AuxiliaryParams& auxiliaryAtFrame(const EmissionGraph& graph, int64_t frame) const;
  const ParticleParams& particleAtFrame(const EmissionGraph& graph, int64_t frame) const;
};

// Owned by one thread for one frame computation; worker threads of an Auxiliary emission
// only read what was built before they started.
struct EmissionGraph {
  const ParamSource* source = nullptr;
  std::vector<SystemWiring> wiring;
  TimeBase timeBase;
  const LayerImage* layer = nullptr;  // may be null: a layer of size 0
  double time = 0;                    // reference time of values that do not vary per particle
  double worldFactor = 100;
  int64_t budget = kDefaultEmissionBudget;
  AbortTest abort;
  std::vector<std::unique_ptr<EmissionSystem>> systems;  // one slot per row, built on first use
  int32_t depth = 0;                                     // Auxiliary emissions in progress

  EmissionGraph(const ParamSource& source, std::vector<SystemWiring> wiring, const TimeBase& timeBase,
                const LayerImage* layer, double time, int64_t budget, AbortTest abort);
  ~EmissionGraph();
  EmissionGraph(const EmissionGraph&) = delete;
  EmissionGraph& operator=(const EmissionGraph&) = delete;

  // The row's system, built on first use; `row` must be a valid row.
  EmissionSystem& system(int64_t row);
  double lifeSpan(int64_t row);  // 0 for a row out of range
  uint32_t seed(int64_t row) { return system(row).seed; }
  const float (&speedIntegral(int64_t row))[kCurveIntegralSize] { return system(row).speedIntegral; }
  const Curve& speedCurve(int64_t row) { return system(row).speedCurve; }
  ForceSet& forceSet(int64_t row) { return system(row).forceSet; }
  TurbulenceSet& turbulenceSet(int64_t row) { return system(row).turbulenceSet; }
  PathNodeSet& pathNodeSet(int64_t row) { return system(row).pathNodeSet; }

  // Appends the row's particles born in [t0, t1] (seconds). Throws Aborted when the abort test
  // answers true; what was appended before stays.
  void emit(int64_t row, double t0, double t1, std::vector<Spawn>& out);
  void emitFromEmitter(EmissionSystem& system, double t0, double t1, std::vector<Spawn>& out);
  void emitFromAuxiliary(EmissionSystem& system, double t0, double t1, std::vector<Spawn>& out);
  // Stages 2 to 5 of an Auxiliary emission on source particles already emitted (`sourceRows`
  // names each one's row).
  void emitFromSources(EmissionSystem& system, double t0, double t1, const std::vector<Spawn>& sources,
                       const std::vector<int32_t>& sourceRows, std::vector<Spawn>& out);
  // Its stages 2 and 3: caches the system's frames, builds the source systems and lists the events.
  SourceEvents listSourceEvents(EmissionSystem& system, double t0, double t1, const std::vector<Spawn>& sources,
                                const std::vector<int32_t>& sourceRows);
  // Its stage 4: each source's state at each of its events, on the calling thread and workers.
  LargeArray<SourceState> reconstructSources(const EmissionSystem& system, double t1, const std::vector<Spawn>& sources,
                                             const std::vector<int32_t>& sourceRows, const SourceEvents& events);
  // Makes the system's per-frame cache cover the frames that [t0, t1] needs.
  void cacheFrames(EmissionSystem& system, double t0, double t1);

  bool overBudget(size_t count) const { return count > uint64_t(budget); }
  void pollAbort() const;
};

// The seed of an Auxiliary system from its "Random Seed" and the Particle node's "Shift Seed".
uint32_t auxiliarySeed(double randomSeed, double shiftSeed);

}  // namespace fl
