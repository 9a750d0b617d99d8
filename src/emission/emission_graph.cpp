/*
 * Builds the emission systems of a scene on demand and collects the births of a time window from
 * them. Each wiring row owns one slot, filled at its first use with parameters, curves, life span
 * and force sets, and reused from then on. A row is fed either by an emitter, whose births are
 * generated frame by frame, or by an Auxiliary, whose births come from the rows listed as its
 * inputs and whose parameters are cached per frame. Those inputs can form cycles, so building
 * relies on the slot being filled early and emitting on a depth counter.
 */
#include "emission/emission_graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/aborted.h"

namespace fl {
namespace {

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Rounds down, so times before 0 fall in negative frames: -0.01 at a frame duration of 0.04 is
// frame -1.
int64_t frameOfTime(double t, double dt) { return clampedFrame(std::floor(std::clamp(t, -1e12, 1e12) / dt)); }

bool sameOrigin(const AuxiliaryParams& a, const AuxiliaryParams& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.originZ == b.originZ;  // NaN differs
}

// A value that is not finite counts as 0, so it does not switch inheritance on.
bool inherits(const AuxiliaryParams& a) {
  return finiteOr(a.inheritSize, 0) > 0 || finiteOr(a.inheritOpacity, 0) > 0 || finiteOr(a.inheritColor, 0) > 0;
}

template <typename T>
const T& cachedAt(const EmissionGraph& graph, const EmissionSystem& s, const std::vector<T>& cache, int64_t frame) {
  // Static, because the function returns a reference and an empty cache has no entry to refer to.
  static const T kDefaults{};
  if (cache.empty()) return kDefaults;
  const int64_t f = wrapIntoLoop(graph.timeBase, frame);
  const int64_t last = int64_t(cache.size()) - 1;
  // The difference of two clamped frame numbers cannot overflow (both within 2^53 or the cache's).
  const int64_t i = f < s.cacheFirstFrame ? 0 : std::min(f - s.cacheFirstFrame, last);
  return cache[size_t(i)];
}

}  // namespace

uint32_t auxiliarySeed(double randomSeed, double shiftSeed) { return systemSeed(randomSeed, shiftSeed, 0xa0c51u); }

EmissionSystem::EmissionSystem() {
  buildCurveIntegral(speedIntegral, speedCurve);
  setCurveConstant(followCurve, 0.0f);
}

const AuxiliaryParams& EmissionSystem::auxiliaryAtFrame(const EmissionGraph& graph, int64_t frame) const {
  return cachedAt(graph, *this, auxiliaryCache, frame);
}

const ParticleParams& EmissionSystem::particleAtFrame(const EmissionGraph& graph, int64_t frame) const {
  return cachedAt(graph, *this, particleCache, frame);
}

// The source and the layer are kept as pointers, so both must outlive the graph. No system is
// built here; the slots start out empty, one per wiring row.
EmissionGraph::EmissionGraph(const ParamSource& src, std::vector<SystemWiring> rows, const TimeBase& tb,
                             const LayerImage* image, double referenceTime, int64_t particleBudget, AbortTest stop)
    : source(&src),
      wiring(std::move(rows)),
      timeBase(tb),
      layer(image),
      time(referenceTime),
      budget(particleBudget > 0 ? particleBudget : kDefaultEmissionBudget),
      abort(std::move(stop)) {
  MainSettings settings;
  src.settingsAt(time, &settings);
  worldFactor = worldFactorOf(settings.worldScale);
  systems.resize(wiring.size());
}

EmissionGraph::~EmissionGraph() {
  while (!systems.empty()) systems.pop_back();  // last row first
}

// Stops by exception, so anything a caller changes for the length of a call has to be restored
// during unwinding.
void EmissionGraph::pollAbort() const {
  if (abort && abort()) throw Aborted();
}

// Builds the row's system if needed, and so can recurse through its inputs.
double EmissionGraph::lifeSpan(int64_t row) {
  if (row < 0 || row >= int64_t(wiring.size())) return 0;
  return system(row).lifeSpan;
}

// The row is not range-checked here; callers do that first.
EmissionSystem& EmissionGraph::system(int64_t row) {
  if (systems[size_t(row)]) return *systems[size_t(row)];
  // In its slot from the start, so that a cycle reaching it again finds it.
  EmissionSystem* s = (systems[size_t(row)] = std::make_unique<EmissionSystem>()).get();
  s->wiring = wiring[size_t(row)];
  s->auxiliaryFed = s->wiring.auxiliary >= 0;
  const int32_t particle = s->wiring.particle;
  source->particleAt(particle, time, &s->particle);
  source->particleCurves(particle, &s->particleCurves);

  if (s->auxiliaryFed) {
    const int32_t aux = s->wiring.auxiliary;
    source->auxiliaryCurve(aux, &s->speedCurve);
    buildCurveIntegral(s->speedIntegral, s->speedCurve);
    // Seed, time shift and base rate are read at time 0 so that they do not depend on the
    // reference time the graph was made for.
    AuxiliaryParams atZero, atTime;
    ParticleParams particleAtZero;
    source->auxiliaryAt(aux, 0.0, &atZero);
    source->auxiliaryAt(aux, time, &atTime);
    source->particleAt(particle, 0.0, &particleAtZero);
    s->seed = auxiliarySeed(atZero.randomSeed, particleAtZero.shiftSeed);
    // The offset is given in frames and stored in seconds: 5 frames of 0.04 make 0.2.
    s->timeShift = std::clamp(finiteOr(atZero.timeOffset, 0), -1000000.0, 1000000.0) * timeBase.frameDuration;
    s->rateIsConstant = source->auxiliaryRateIsConstant(aux);
    s->rateAtZero = std::max(finiteOr(atZero.particlesPerSecond, 0), 0.0);
    // Every other row that renders the source Particle node is an input. The row itself is left
    // out, so it cannot feed itself directly.
    if (s->wiring.auxiliarySource >= 0)
      for (size_t i = 0; i < wiring.size(); ++i)
        if (int64_t(i) != row && wiring[i].particle == s->wiring.auxiliarySource) s->inputs.push_back(int32_t(i));
    s->lifeSpan = std::max(finiteOr(source->particleMaxLife(particle), 0), 0.0);
    // Builds the inputs; an input already being built (a cycle of Auxiliaries) gives the span
    // it has so far, its own Particle node's.
    if (atZero.inheritLife > 0 || atTime.inheritLife > 0)
      for (int32_t input : s->inputs) s->lifeSpan = std::max(s->lifeSpan, lifeSpan(input));
  } else {
    s->emitter = std::make_unique<EmitterState>();
    // The emitter must be initialized before the lines below copy its seed, life and curves into
    // the fields that both kinds of system share.
    s->emitter->init(source, layer, timeBase, s->wiring.emitter, particle);
    s->seed = s->emitter->seed;
    s->lifeSpan = s->emitter->life;
    s->speedCurve = s->emitter->speedCurve;
    std::copy(std::begin(s->emitter->speedIntegral), std::end(s->emitter->speedIntegral), s->speedIntegral);
    s->followCurve = s->emitter->followCurve;
    s->followCurveIsZero = curveIsZero(s->followCurve);
  }

  const double dt = timeBase.frameDuration;
  const std::vector<int32_t> forces = forceNodesFor(*source, particle);
  // Forces and turbulence are prepared for one frame either side of the reference time, paths for
  // that time alone.
  if (!forces.empty()) s->forceSet.build(*source, forces, time - dt, time + dt, timeBase, worldFactor);
  const std::vector<int32_t> turbulence = turbulenceNodesFor(*source, particle);
  if (!turbulence.empty()) s->turbulenceSet.build(*source, turbulence, time - dt, time + dt, timeBase);
  const std::vector<int32_t> paths = pathNodesFor(*source, particle);
  if (!paths.empty()) s->pathNodeSet.build(*source, paths, time);
  return *s;
}

// A reversed or NaN window adds nothing. Births are appended, so what the caller already has in
// `out` stays.
void EmissionGraph::emit(int64_t row, double t0, double t1, std::vector<Spawn>& out) {
  if (row < 0 || row >= int64_t(wiring.size()) || std::isnan(t0) || std::isnan(t1) || t1 < t0) return;
  EmissionSystem& s = system(row);
  if (!s.auxiliaryFed) {
    emitFromEmitter(s, t0, t1, out);
    return;
  }
  if (depth >= kMaxAuxiliaryDepth) return;  // ends cycles and chains of more than nine levels
  ++depth;
  // The depth has to be restored when an abort passes through, or later calls on this graph would
  // reach the limit too early.
  try {
    emitFromAuxiliary(s, t0, t1, out);
  } catch (...) {
    --depth;
    throw;
  }
  --depth;
}

void EmissionGraph::emitFromEmitter(EmissionSystem& s, double t0, double t1, std::vector<Spawn>& out) {
  if (!s.emitter || !(s.lifeSpan > 0)) return;
  const double dt = timeBase.frameDuration;
  t0 = std::clamp(t0, -1e12, 1e12);
  t1 = std::clamp(t1, -1e12, 1e12);
  const int64_t last = frameOfTime(t1, dt);
  // Starts one frame early; births outside the window are dropped by the time test below.
  int64_t first = frameOfTime(t0, dt) - 1;
  // An overlong window loses its oldest frames and keeps the latest.
  if (last - first > kMaxEmitterFrames) first = last - kMaxEmitterFrames;
  std::vector<Spawn> scratch;
  for (int64_t f = first; f <= last; ++f) {
    if ((f - first) % 16 == 0) pollAbort();
    scratch.clear();
    s.emitter->emitRange(f, f, scratch);
    // Both ends are included, so a birth exactly on t0 or t1 is kept.
    for (const Spawn& spawn : scratch)  // byte for byte, the zero padding included
      if (spawn.birthTime >= t0 && spawn.birthTime <= t1) std::memcpy(&out.emplace_back(), &spawn, sizeof spawn);
    // Counts everything in `out`, earlier content included, and is tested after a whole frame, so
    // the last frame is not cut in half.
    if (overBudget(out.size())) return;
  }
}

// Makes sure the per-frame parameters cover the window, or the whole loop when looping. A call
// that has to extend the caches replaces both vectors, so references from auxiliaryAtFrame and
// particleAtFrame do not survive it.
void EmissionGraph::cacheFrames(EmissionSystem& s, double t0, double t1) {
  const double dt = timeBase.frameDuration;
  int64_t a, b;
  if (timeBase.loop) {
    a = timeBase.loopStart;
    // A loop from frame 10 with length 50 gives b = 61 and, with the frame added in front, the
    // range 9 to 61.
    b = timeBase.loopStart + std::max<int64_t>(timeBase.loopLength, 1) + 1;
  } else {
    a = frameOfTime(finiteOr(t0, 0), dt);
    b = frameOfTime(finiteOr(t1, 0), dt) + 2;
  }
  int64_t first = a - 1;
  if (b - first > kMaxCacheFrames) first = b - kMaxCacheFrames;
  if (b < first) return;  // t1 before t0: nothing asked for
  const int64_t c0 = s.cacheFirstFrame, c1 = s.cacheFirstFrame + int64_t(s.auxiliaryCache.size()) - 1;
  if (!s.auxiliaryCache.empty()) {
    if (first >= c0 && b <= c1) return;
    // The new range is joined with the old one and any gap between them is filled, because an
    // entry is found by its frame minus cacheFirstFrame.
    first = std::min(first, c0);
    b = std::max(b, c1);
  }
  std::vector<AuxiliaryParams> aux;
  std::vector<ParticleParams> part;
  aux.reserve(size_t(b - first + 1));
  part.reserve(size_t(b - first + 1));
  for (int64_t f = first; f <= b; ++f) {
    // Frames already held are copied instead of being read from the source again.
    if (!s.auxiliaryCache.empty() && f >= c0 && f <= c1) {
      aux.push_back(s.auxiliaryCache[size_t(f - c0)]);
      part.push_back(s.particleCache[size_t(f - c0)]);
      continue;
    }
    source->auxiliaryAt(s.wiring.auxiliary, double(f) * dt, &aux.emplace_back());
    source->particleAt(s.wiring.particle, double(f) * dt, &part.emplace_back());
  }
  // Installed only once both vectors are complete, so an exception while reading leaves the old
  // caches and their first frame matching.
  s.auxiliaryCache = std::move(aux);
  s.particleCache = std::move(part);
  s.cacheFirstFrame = first;
  s.originAnimated = false;
  s.inheritsAppearance = false;
  // The flags are worked out over the joined range, not just the new frames. An origin with a NaN
  // differs even from itself and so counts as animated.
  for (const AuxiliaryParams& f : s.auxiliaryCache) {
    s.originAnimated = s.originAnimated || !sameOrigin(f, s.auxiliaryCache.front());
    s.inheritsAppearance = s.inheritsAppearance || inherits(f);
  }
}

}  // namespace fl
