/*
 * Turns the particles of source systems into births of an Auxiliary system, in passes whose arrays
 * share one event index. listSourceEvents works out from settings, rates and the time window when
 * each source emits; reconstructSources fills one state per event, on one thread or several;
 * NewParticle::make combines source, event and state into a Spawn or rejects it. Random values
 * come from hashes of seeds, source keys and event numbers, so an event keeps its id whichever
 * window asks for it. Caches, source systems, force sets and turbulence sets must be complete
 * before reconstruction starts, since the workers share them without locking.
 */
#include "emission/emission_jobs.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "emission/birth_position.h"
#include "emission/emission_graph.h"
#include "platform/large_array.h"
#include "scene/aborted.h"
#include "sim/birth.h"
#include "sim/path_nodes.h"
#include "sim/random.h"
#include "sim/workers.h"

namespace fl {
namespace {

// The salts of Auxiliary emission's random values.
namespace auxsalt {
// A salt selects one draw from a hash, so adding or dropping a draw leaves the others unchanged.
// The first two are drawn once per source, the rest once per new particle. Changing a number
// rerolls that property for existing scenes.
inline constexpr uint32_t kEmitChance = 0xc2345f87u;
inline constexpr uint32_t kPhase = 0x2cce1433u;
inline constexpr uint32_t kBirthChance = 0x606bd940u;
inline constexpr uint32_t kLife = 0xfea352f9u;
inline constexpr uint32_t kBallZ = 0x5227a708u;
inline constexpr uint32_t kBallPhi = 0xf05f20c1u;
inline constexpr uint32_t kBallRadius = 0x8e969a7au;
inline constexpr uint32_t kSpeed = 0xb3f02d4fu;
inline constexpr uint32_t kSize = 0x9cdaccb2u;
inline constexpr uint32_t kOpacity = 0x3b12466bu;
inline constexpr uint32_t kRandomA = 0xd949c024u;
inline constexpr uint32_t kRandomB = 0x778139ddu;
inline constexpr uint32_t kRandomC = 0x15b8b396u;
}  // namespace auxsalt

// Events a source gives by rate at most, and steps of its walk over the frames of an animated rate.
inline constexpr int64_t kMaxEventsPerSource = 1000000;
inline constexpr int64_t kMaxRateSteps = 4000000;
inline constexpr size_t kAbortPollSources = 256;
// Events between two polls besides: a source may have up to a million.
inline constexpr size_t kAbortPollEvents = 16384;

// Used before clamping, because std::clamp passes a NaN through unchanged.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
double pct(double v) { return std::clamp(v, 0.0, 100.0) / 100.0; }
int64_t frameAt(double t, double dt) { return clampedFrame(std::floor(std::clamp(t, -1e12, 1e12) / dt)); }
bool finite(const D3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A whole number of events as a double, kept where an int64 holds it.
double eventBound(double v) { return std::clamp(v, 0.0, 9007199254740992.0); }

// Stage 3 for one source particle: its birth events inside the window, in order.
void listEvents(const EmissionGraph& graph, const EmissionSystem& a, const Spawn& p, uint32_t key, double t0, double t1,
                std::vector<SourceBirth>& births) {
  const double dt = graph.timeBase.frameDuration, off = a.timeShift;
  const uint32_t seedA = a.seed;
  // Chance, mode and life range are read once, at the source's birth frame, so animating them
  // affects sources born later and not those already alive.
  const AuxiliaryParams& atBirth = a.auxiliaryAtFrame(graph, frameAt(p.birthTime, dt));
  const double chance = pct(finiteOr(atBirth.emitChance, 100));
  // One draw decides for the whole source: it emits all its events or none. The <= makes a chance
  // of 0 reject even a draw of exactly 0.
  if (chance < 1 && chance <= unitRandom(particleHash(seedA, key), auxsalt::kEmitChance)) return;
  const double s = pct(finiteOr(atBirth.emitLifeStart, 0)), e = pct(finiteOr(atBirth.emitLifeEnd, 100));
  const double life = p.life;
  // The window as ages of this source. With t0 = 2, t1 = 3, off = 0.5 and a birth at 1, the ages
  // run from 1.5 to 2.5.
  const double lo = t0 + off - p.birthTime, hi = t1 + off - p.birthTime;

  if (atBirth.emitting == 1 || atBirth.emitting == 2) {  // Once, At Death: one burst
    const double g = atBirth.emitting == 1 ? s * life : life;
    const double at = p.birthTime + g;
    // Written as a negated test so that a NaN time also leaves here.
    if (!(at >= t0 + off && at <= t1 + off)) return;
    const AuxiliaryParams& atBurst = a.auxiliaryAtFrame(graph, frameAt(at, dt));
    // For a burst the rate value is a count, taken at the burst's own frame and rounded with
    // halves upward: 12.5 gives 13 particles. They share one age and differ by index, which gives
    // each its own id.
    const int64_t n = std::llround(std::clamp(finiteOr(atBurst.particlesPerSecond, 0), 0.0, 1000000.0));
    for (int64_t k = 0; k < n; ++k) births.push_back({uint32_t(k), g});
    return;
  }
  if (atBirth.emitting != 0 || !(s < e)) return;
  const double start = s * life, end = e * life;
  const double lo2 = std::max(lo, start), hi2 = std::min(hi, end);
  if (lo2 > hi2) return;
  // A fixed fraction of an event interval per source, so that sources born together do not emit in
  // step. It depends only on the key and seed, hence every window sees the same event times.
  const double ph = unitRandom(particleHash(key ^ seedA, 0), auxsalt::kPhase);

  if (a.rateIsConstant) {
    const double r = a.rateAtZero;
    if (!(r > 0)) return;
    // Computes the event numbers near the window directly instead of walking from the start. One
    // extra on each side absorbs phase and rounding; the test in the loop decides. With r = 10,
    // start = 0, ph = 0.5 and ages 1.02 to 1.18, the candidates are 9 to 13, and 10 and 11 (ages
    // 1.05 and 1.15) remain.
    const double first = std::max(eventBound(std::floor((lo2 - start) * r)) - 1.0, 0.0);
    const double last = std::min(eventBound(std::ceil((hi2 - start) * r)) + 1.0, first + double(kMaxEventsPerSource));
    // Counted by an integer: near 2^53 a double k would stop growing by 1.
    const int64_t steps = int64_t(last - first);
    for (int64_t i = 0; i <= steps; ++i) {
      const double k = first + double(i);
      const double age = (k + ph) / r + start;
      // The emission range excludes its end while the window includes both of its ends. The index
      // goes through uint64_t because converting a double beyond 32 bits straight to uint32_t is
      // undefined; this way it wraps.
      if (age < end && age >= lo2 && age <= hi2) births.push_back({uint32_t(uint64_t(k)), age});
    }
    return;
  }
  if (!(start < hi2)) return;
  // An animated rate: integrated frame by frame over the source's life.
  double x = start, count = 0;
  // k is the next event number, count the rate integrated up to age x. The walk begins at the
  // start of emission and not at the window, since both depend on all the rate before it.
  int64_t k = 0;
  for (int64_t step = 0; step < kMaxRateSteps; ++step) {
    if (step % int64_t(kAbortPollEvents) == int64_t(kAbortPollEvents) - 1)
      graph.pollAbort();  // a long life, a short frame
    const int64_t f = frameAt(x + p.birthTime, dt);
    double y = std::min(double(f + 1) * dt - p.birthTime, hi2);
    // Rounding can put the frame's end at or before x. A step of a millionth of a frame crosses
    // the boundary; if even that does not advance, the walk ends instead of spinning.
    if (y <= x) y = std::min(x + 1e-6 * dt, hi2);
    if (y <= x) return;
    const double rate = std::max(finiteOr(a.auxiliaryAtFrame(graph, f).particlesPerSecond, 0), 0.0);
    const double next = count + (y - x) * rate;
    // Event k falls where the integral reaches k + ph. At rate 50 and dt 0.04 a frame adds 2, so
    // from age 0 with ph = 0.25 the events are at 0.005 and 0.025. A rate of 0 never enters the
    // loop, because k + ph is already at least count, so the division is by a positive rate.
    while (double(k) + ph < next) {
      const double age = (double(k) + ph - count) / rate + x;
      // Events before the window are not stored but still advance k, which keeps the numbering,
      // and the cap below counts them too.
      if (age >= lo2 && age < end) births.push_back({uint32_t(k), age});
      if (++k >= kMaxEventsPerSource) return;
    }
    if (y >= hi2) return;
    x = y;
    count = next;
  }
}

// Stage 5 for one event: the new particle, or false when it is not born.
struct NewParticle {
  const EmissionGraph& graph;
  const EmissionSystem& a;
  // Half the layer's size, 0 without a layer. It is subtracted from the origin, so an origin at
  // the layer's centre adds no shift to the source's position.
  double halfWidth, halfHeight;

  bool make(const Spawn& p, uint32_t key, const SourceBirth& event, const SourceState& state, double t0, double t1,
            std::vector<Spawn>& out) const {
    const double dt = graph.timeBase.frameDuration;
    const double at = p.birthTime + event.age, b = at - a.timeShift;
    // Tested again in the new particle's own time, as the shift between the two clocks can round
    // differently from the test on ages.
    if (!(t0 <= b && b <= t1)) return false;
    // The particle's own settings are read at its birth time b, the emission settings further down
    // at the source's time. They differ by timeShift: an event at 3 with a shift of 0.5 is born at
    // 2.5.
    const ParticleParams& q = a.particleAtFrame(graph, frameAt(b, dt));
    const uint32_t id = auxiliaryParticleId(key, event.index);
    const uint32_t h = particleHash(a.seed, id);
    const double chance = pct(finiteOr(q.birthChance, 100));
    if (chance < 1 && chance <= unitRandom(h, auxsalt::kBirthChance)) return false;
    const AuxiliaryParams& aux = a.auxiliaryAtFrame(graph, frameAt(at, dt));

    // The random part only shortens life, and inheritance then moves the result toward the
    // source's life. Life 4 with 50% random and a draw of 0.5 gives 3; inheriting 25% from a
    // source of life 7 gives 4.
    const double base =
        (1 - pct(finiteOr(q.lifeRandom, 0)) * unitRandom(h, auxsalt::kLife)) * std::max(finiteOr(q.life, 0), 0.0);
    const double life = std::clamp(finiteOr(aux.inheritLife, 0), 0.0, 100.0) * (p.life - base) / 100 + base;
    const float lifeF = toFloat(life);
    if (!(lifeF > 0)) return false;

    D3 origin{aux.origin.x, aux.origin.y, aux.originZ};
    if (a.originAnimated) origin = movingOrigin(aux, at);
    D3 offset{0, 0, 0};
    const double ls = std::clamp(finiteOr(aux.lightSize, 0), 0.0, 1000000.0);
    if (ls > 0) {  // a uniform point in a ball of diameter ls
      // A uniform height together with a uniform angle gives a uniform direction on the sphere; a
      // uniform polar angle would crowd the poles.
      const double z = 1 - 2 * double(unitRandom(h, auxsalt::kBallZ));
      const double phi = 6.2831855 * double(unitRandom(h, auxsalt::kBallPhi));
      // The cube root evens out the density, as volume grows with the cube of the radius: a draw
      // of 0.125 lands at half the radius, 2.5 for a light size of 10.
      const double rad = std::cbrt(double(unitRandom(h, auxsalt::kBallRadius))) * ls * 0.5;
      const double ring = rad * std::sqrt(std::max(1 - z * z, 0.0));
      offset = {ring * std::cos(phi), ring * std::sin(phi), rad * z};
    }
    // The emission point without the ball offset. It is kept apart because it is also stored as
    // the particle's emitterOrigin.
    const D3 p0{double(state.position[0]) + (finiteOr(origin.x, 0) - halfWidth),
                double(state.position[1]) + (finiteOr(origin.y, 0) - halfHeight),
                double(state.position[2]) + finiteOr(origin.z, 0)};
    const V3 position = toFloat(p0 + offset);
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return false;

    EmitterParams directionValues;
    directionValues.orient = aux.orient;
    directionValues.directionSpan = aux.directionSpan;
    const double length = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    float outward[3] = {0, 0, 0};
    // At the centre, as with a light size of 0, there is no outward direction, so the vector stays
    // zero instead of dividing by a tiny length. The indexing relies on D3 holding x, y and z
    // consecutively.
    if (length > 1e-6)
      for (int i = 0; i < 3; ++i) outward[i] = toFloat((&offset.x)[i] / length);
    static constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::array<float, 3> dir = initialDirection(aux.direction, kIdentity, directionValues, outward, a.seed, id);
    // The random factor lies around 1 and is held at 0 or more, so a large spread cannot reverse
    // the direction. Speed 50 with 40% random and a draw of 0.75 gives 50 * 1.2 * 10 = 600.
    const double speed = std::max((double(unitRandom(h, auxsalt::kSpeed)) - 0.5) * 2 *
                                          std::clamp(finiteOr(aux.speedRandom, 0), 0.0, 1000.0) / 100 +
                                      1,
                                  0.0) *
                         std::max(finiteOr(aux.speed, 0), 0.0) * 10;
    // Inertia may be negative or exceed 100%. The carried velocity is stored separately from the
    // particle's own, because run() applies the speed curve to the latter alone.
    const double inertia = std::clamp(finiteOr(aux.inertia, 0), -100000.0, 100000.0) / 100;
    const D3 velocity = D3{dir[0], dir[1], dir[2]} * speed;
    const D3 carried = D3{state.velocity[0], state.velocity[1], state.velocity[2]} * inertia;
    if (!finite(velocity) || !finite(carried)) return false;

    // The spread goes both ways here: size 8 with 50% random and a draw of 0.25 gives 6.
    // Inheriting 50% from a source of size 10 then gives 8.
    const double sizeBase =
        std::max((double(unitRandom(h, auxsalt::kSize)) - 0.5) * 2 * pct(finiteOr(q.sizeRandom, 0)) + 1, 0.0) *
        std::max(finiteOr(q.size, 0), 0.0);
    const double size = std::max(pct(finiteOr(aux.inheritSize, 0)) * (state.size - sizeBase) + sizeBase, 0.0);
    // Randomness only lowers opacity. The source state holds 0 to 1 and is scaled to percent
    // before mixing: 80 with 50% random and a draw of 0.5 gives 60, and inheriting 25% from a
    // fully opaque source gives 70.
    const double opacityBase = std::clamp(finiteOr(q.opacity, 0), 0.0, 100.0) *
                               (1 - pct(finiteOr(q.opacityRandom, 0)) * double(unitRandom(h, auxsalt::kOpacity)));
    const double opacity = std::clamp(
        pct(finiteOr(aux.inheritOpacity, 0)) * (double(state.opacity) * 100 - opacityBase) + opacityBase, 0.0, 100.0);
    const double tint = pct(finiteOr(aux.inheritColor, 0));

    // Appended only after the last rejection, so a refused event leaves no entry behind. Keep any
    // new early return above this line.
    Spawn& s = out.emplace_back();  // value-initialised: the padding bytes are zero
    s.id = id;
    s.birthTime = b;
    s.life = lifeF;
    s.position = position;
    s.velocity = toFloat(velocity);
    s.emitterVelocity = toFloat(carried);
    // u and the source colour are handed on unchanged, so they pass down a chain of Auxiliary
    // systems.
    s.u = p.u;
    s.randomA = unitRandom(h, auxsalt::kRandomA);
    s.randomB = unitRandom(h, auxsalt::kRandomB);
    s.randomC = unitRandom(h, auxsalt::kRandomC);
    s.sourceColor = p.sourceColor;
    s.hasSourceColor = p.hasSourceColor;
    s.size = size;
    s.opacity = opacity;
    s.color = {q.color[0], q.color[1], q.color[2]};
    // The inherited colour is stored beside the particle's own with an amount, not mixed in here.
    if (tint > 0) {
      s.tint = {state.color[0], state.color[1], state.color[2]};
      s.tintAmount = float(tint);
    }
    s.emitterOrigin = toFloat(p0);
    return true;
  }

  // The origin at a source time when it moves: between the cached frames, or read exactly.
  D3 movingOrigin(const AuxiliaryParams& aux, double at) const {
    const TimeBase& tb = graph.timeBase;
    const double dt = tb.frameDuration;
    // Sample mode 0 blends the two cached frames around the time: at 0.05 with dt 0.04 it takes a
    // quarter of the way from frame 1 to frame 2. The other modes read the parameter at the exact
    // time.
    if (aux.originTimeSample == 0) {
      const int64_t f = frameAt(at, dt);
      const double w = std::clamp(at / dt - double(f), 0.0, 1.0);
      const AuxiliaryParams& x = a.auxiliaryAtFrame(graph, f);
      // The lookup wraps frames when looping, so the loop's last frame blends toward its first.
      const AuxiliaryParams& y = a.auxiliaryAtFrame(graph, f + 1);
      return {x.origin.x + (y.origin.x - x.origin.x) * w, x.origin.y + (y.origin.y - x.origin.y) * w,
              x.originZ + (y.originZ - x.originZ) * w};
    }
    double t = at;
    if (tb.loop) {
      const double period = double(std::max<int64_t>(tb.loopLength, 1)) * dt;
      // The floor also brings times before the loop into it: with a loop from 0 lasting 1 second,
      // 2.3 becomes 0.3 and -0.2 becomes 0.8.
      t = at - std::floor((at - double(tb.loopStart) * dt) / period) * period;
    }
    AuxiliaryParams exact;
    // Reads the scene, which is possible because make() is called from the graph's own thread and
    // not from the workers.
    graph.source->auxiliaryAt(a.wiring.auxiliary, t, &exact);
    return {exact.origin.x, exact.origin.y, exact.originZ};
  }
};

}  // namespace

// Too few sources, or a hardware count of 0, leave the work to the caller. Otherwise 40 sources on
// 32 hardware threads give 16, the caller being one of them.
int32_t emissionThreadCount(size_t sources, unsigned hardware) {
  if (sources < kThreadedMinSources || hardware == 0) return 1;
  return int32_t(std::min(hardware, kMaxEmissionThreads));
}

void EmissionJob::run(uint64_t index, EmissionScratch& scratch) const {
  const Spawn& p = (*sources)[index];
  // The slot is dereferenced without building it, so listSourceEvents must have built every source
  // system beforehand.
  const EmissionSystem& y = *graph->systems[size_t((*sourceRows)[index])];
  const int64_t first = (*eventStart)[index], count = (*eventStart)[index + 1] - first;
  if (count <= 0) return;
  const SourceBirth* events = births->data() + first;
  SourceState* out = states + first;
  const double life = p.life, lmax = std::max(life, 1e-6);
  const ForceSet& forces = y.forceSet;

  // Zeroed for each source, since the buffers still hold the previous one's values and the force
  // branches may be skipped.
  scratch.displacement.assign(size_t(count), D3{0, 0, 0});
  scratch.forceVelocity.assign(size_t(count), D3{0, 0, 0});
  scratch.now.resize(forces.tracks.size());
  scratch.atBirth.resize(forces.tracks.size());
  if (forces.accelerates) {
    if (forces.closedForm) {
      forces.sample(p.birthTime, scratch.atBirth.data());
      // The acceleration is sampled once at birth and holds for the whole life, so position and
      // velocity follow directly: an acceleration of 10 gives 45 and 30 after 3 seconds.
      const D3 acc = forces.apply(scratch.atBirth.data(), 0.0, y.seed, p.id, D3{0, 0, 0});
      for (int64_t j = 0; j < count; ++j) {
        const double t = std::clamp(events[j].age, 0.0, lmax);
        scratch.displacement[size_t(j)] = acc * (t * t / 2.0);
        scratch.forceVelocity[size_t(j)] = acc * t;
      }
    } else {  // the midpoint rule through the event ages in order, once for the whole source
      PreparedCurve speed;
      prepareCurve(y.speedCurve, speed);
      const ForceStepContext ctx{&forces, &p, &speed, lmax, scratch.now.data(), y.seed};
      const double h = forceStepSize(lmax, events[count - 1].age);
      D3 x{0, 0, 0}, v{0, 0, 0};
      double reached = 0;
      // x, v and reached carry over from one event to the next, so the path is integrated once
      // however many events there are. This needs ages that never decrease, which is the order
      // listEvents produces.
      for (int64_t j = 0; j < count; ++j) {
        advanceForceSteps(ctx, h, std::clamp(events[j].age, 0.0, lmax), reached, x, v);
        scratch.displacement[size_t(j)] = x;
        scratch.forceVelocity[size_t(j)] = v;
      }
    }
  }
  if (forces.spins) {
    // Sampled again because the midpoint branch does not fill atBirth. Spin comes after
    // acceleration, as it is handed the displacement and velocity accumulated there.
    forces.sample(p.birthTime, scratch.atBirth.data());
    for (int64_t j = 0; j < count; ++j) {
      const double t = std::clamp(events[j].age, 0.0, lmax);
      forces.sample(p.birthTime + t, scratch.now.data());
      forces.spin(scratch.now.data(), scratch.atBirth.data(), t, life, y.seed, p.id, scratch.displacement[size_t(j)],
                  scratch.forceVelocity[size_t(j)]);
    }
  }

  const TurbulenceSet& turbulence = y.turbulenceSet;
  const bool appearance = *inheritsAppearance;
  const bool displaces = !turbulence.tracks.empty() && turbulence.displaces;
  const bool modifies = appearance && !turbulence.tracks.empty() && turbulence.modifies;
  scratch.turbulence.resize(turbulence.tracks.size());
  const float layerWidth = graph->layer ? graph->layer->width : 0.0f;
  const float layerHeight = graph->layer ? graph->layer->height : 0.0f;
  for (int64_t j = 0; j < count; ++j) {
    const double t = std::clamp(events[j].age, 0.0, std::max(life, 0.0));
    const double n = t / lmax;
    const V3 base = p.follow > 0 ? emitterFollowOffset(p, *graph->source, y.wiring.emitter, y.followCurve,
                                                       y.followCurveIsZero, layerWidth, layerHeight, graph->timeBase, t)
                                 : p.position;
    // The integral runs over normalised age, so multiplying by life turns it into seconds of
    // travel: a curve staying at 1 gives 2 seconds halfway through a life of 4. The emitter's
    // velocity is not scaled by the curve.
    V3 position = toFloat(toDouble(base) + toDouble(p.emitterVelocity) * t +
                          toDouble(p.velocity) * (double(curveIntegralAt(y.speedIntegral, float(n))) * life) +
                          scratch.displacement[size_t(j)]);
    V3 velocity =
        toFloat(toDouble(p.emitterVelocity) + toDouble(p.velocity) * double(evalCurve(y.speedCurve, float(n))) +
                scratch.forceVelocity[size_t(j)]);
    if (!y.pathNodeSet.tracks.empty()) {
      V3 rate;
      position = position + pathNodeOffset(y.pathNodeSet, n, lmax, p.emitterOrigin, &rate);
      velocity = velocity + rate;
    }
    // Resets every field first, because the array is raw memory and the appearance fields are not
    // always written below.
    SourceState& state = out[j] = SourceState{};
    if (appearance) birthAppearance(p, float(n), y.particle, y.particleCurves, state.size, state.opacity, state.color);
    if (displaces || modifies) {
      const double at = p.birthTime + t;
      turbulence.sample(at, scratch.turbulence.data());
      // Both turbulence calls take the position before displacement, so moving the particle does
      // not change where its size, opacity and colour are sampled.
      const V3 before = position;
      if (displaces) {
        V3 displacement, rate;
        turbulence.displace(scratch.turbulence.data(), before, velocity, at, n, lmax, y.seed, p.id, displacement, rate);
        position = position + displacement;
        velocity = velocity + rate;
      }
      if (modifies) {
        TurbulenceModifiers m;
        turbulence.modify(scratch.turbulence.data(), before, at, n, y.seed, p.id, m);
        float rotation[3] = {0, 0, 0};  // a source's rotation is not inherited
        m.apply(state.size, state.opacity, state.color, rotation);
      }
    }
    state.position[0] = position.x, state.position[1] = position.y, state.position[2] = position.z;
    state.velocity[0] = velocity.x, state.velocity[1] = velocity.y, state.velocity[2] = velocity.z;
  }
}

void emissionWorker(EmissionWorkers& w) {
  EmissionScratch scratch;
  // Asked before every claim and, since a source with many events may take long, before every
  // source of a claim too.
  const auto stopped = [&w] {
    if (w.stop.load()) return true;
    // The test may be called by several threads at once and must allow for that. An empty one
    // never stops the work. Once stop is set, the other threads leave without asking.
    if (!*w.abort || !(*w.abort)()) return false;
    w.aborted.store(true);
    w.stop.store(true);
    return true;
  };
  for (;;) {
    if (stopped()) return;
    // The atomic add gives each block to one thread. With 40 sources the claims start at 0, 16 and
    // 32, the last cut to 8, and later claims find nothing; next may therefore end beyond count.
    const int64_t claim = w.next.fetch_add(kSourceClaim);
    if (claim >= w.count) return;
    const int64_t end = std::min(claim + kSourceClaim, w.count);
    for (int64_t i = claim; i < end; ++i) {
      if (i != claim && stopped()) return;
      w.job->run(uint64_t(i), scratch);
    }
  }
}

void EmissionGraph::emitFromAuxiliary(EmissionSystem& a, double t0, double t1, std::vector<Spawn>& out) {
  if (a.inputs.empty() || !(a.lifeSpan > 0)) return;
  const double dt = timeBase.frameDuration, off = a.timeShift;
  std::vector<Spawn> sources;
  std::vector<int32_t> sourceRows;
  for (int32_t input : a.inputs) {
    const double span = lifeSpan(input);
    // A source can emit in the window only if born no earlier than its system's longest life
    // before it; one more frame is margin. For a window from 2 to 2.04, a life of 3 and no shift,
    // births from -1.04 are needed.
    emit(input, t0 + off - span - dt, t1 + off, sources);
    // Only the newly added elements receive this row, so earlier inputs keep theirs.
    sourceRows.resize(sources.size(), input);
    // Over budget, the remaining inputs are dropped, but the sources gathered so far still emit.
    if (overBudget(sources.size())) break;
  }
  emitFromSources(a, t0, t1, sources, sourceRows, out);
}

SourceEvents EmissionGraph::listSourceEvents(EmissionSystem& a, double t0, double t1, const std::vector<Spawn>& sources,
                                             const std::vector<int32_t>& sourceRows) {
  const double dt = timeBase.frameDuration, off = a.timeShift;
  const size_t n = sources.size();
  SourceEvents ev;
  ev.earliest = t1 + off;
  for (const Spawn& p : sources) {
    ev.earliest = std::min(ev.earliest, p.birthTime);
    ev.follows = ev.follows || p.follow > 0;
  }
  // Covers both clocks: source births and events, and the new particles' own births, for a shift
  // of either sign. Lookups clamp to the cached frames, so a range too short would quietly return
  // border values.
  cacheFrames(a, std::min({ev.earliest, t0, t0 + off}) - dt, std::max(t1, t1 + off) + dt);
  ev.rows = sourceRows;  // the source systems, built here so that the workers only read
  std::sort(ev.rows.begin(), ev.rows.end());
  ev.rows.erase(std::unique(ev.rows.begin(), ev.rows.end()), ev.rows.end());
  for (int32_t row : ev.rows) system(row);

  ev.eventStart.resize(n + 1);
  ev.keys.reserve(n);
  size_t polledAt = 0;
  for (size_t i = 0; i < n; ++i) {
    ev.eventStart[i] = int64_t(ev.births.size());
    if (i % kAbortPollSources == 0 || ev.births.size() - polledAt >= kAbortPollEvents) {
      pollAbort();
      polledAt = ev.births.size();
    }
    const Spawn& p = sources[i];
    ev.keys.push_back(auxiliarySourceKey(systems[size_t(sourceRows[i])]->seed, p.id));
    // The key and start are recorded before skipping, so the arrays stay aligned with the sources
    // and a skipped source has an empty range. Sources with 3, 0 and 2 events give starts 0, 3, 3,
    // 5.
    if (overBudget(ev.births.size()) || !(p.life > 0)) continue;
    listEvents(*this, a, p, ev.keys[i], t0, t1, ev.births);
  }
  ev.eventStart[n] = int64_t(ev.births.size());
  return ev;
}

LargeArray<SourceState> EmissionGraph::reconstructSources(const EmissionSystem& a, double t1,
                                                          const std::vector<Spawn>& sources,
                                                          const std::vector<int32_t>& sourceRows,
                                                          const SourceEvents& ev) {
  const double dt = timeBase.frameDuration, off = a.timeShift;
  const size_t n = sources.size();
  // Raw until each state is first written by the thread that reconstructs its source, so a large
  // array is touched in parallel and between polls; on huge pages, faulted once per 2 MiB.
  LargeArray<SourceState> states(ev.births.size());
  for (int32_t row : ev.rows) {  // the sets too, extended before any worker reads them
    EmissionSystem& d = *systems[size_t(row)];
    if (!d.forceSet.tracks.empty()) d.forceSet.extend(ev.earliest - dt, t1 + off + dt);
    if (!d.turbulenceSet.tracks.empty()) d.turbulenceSet.extend(ev.earliest - dt, t1 + off + dt);
  }
  // The job holds pointers to locals and arguments, so it must not outlive this call.
  const EmissionJob job{&ev.eventStart, &sources, this, &sourceRows, &ev.births, states.data(), &a.inheritsAppearance};
  if (ev.follows || ev.births.size() < kThreadedMinEvents) {  // following sources read the scene: this thread only
    EmissionScratch scratch;
    int64_t polledAt = 0;
    for (size_t i = 0; i < n; ++i) {
      if (i % kAbortPollSources == 0 || ev.eventStart[i] - polledAt >= int64_t(kAbortPollEvents)) {
        pollAbort();
        polledAt = ev.eventStart[i];
      }
      job.run(i, scratch);
    }
  } else {
    EmissionWorkers workers;
    workers.count = int64_t(n);
    workers.abort = &abort;
    workers.job = &job;
    const int32_t threads = emissionThreadCount(n, hardwareThreads());
    // One less than the total, because the caller runs the same loop.
    runWorkers(threads - 1, workers.stop, [&] { emissionWorker(workers); });
    // After an abort some states were never written, so the array must not be returned.
    if (workers.aborted.load()) throw Aborted();
  }
  return states;
}

void EmissionGraph::emitFromSources(EmissionSystem& a, double t0, double t1, const std::vector<Spawn>& sources,
                                    const std::vector<int32_t>& sourceRows, std::vector<Spawn>& out) {
  const SourceEvents ev = listSourceEvents(a, t0, t1, sources, sourceRows);
  if (ev.births.empty()) return;
  const LargeArray<SourceState> states = reconstructSources(a, t1, sources, sourceRows, ev);

  // Each event yields at most one particle, so this reservation is enough for the whole loop.
  reserveLarge(out, out.size() + ev.births.size());
  const NewParticle maker{*this, a, layer ? double(layer->width) / 2 : 0.0, layer ? double(layer->height) / 2 : 0.0};
  // Births are made in the order the events were listed, so the output does not depend on which
  // thread reconstructed a source.
  for (size_t i = 0; i < sources.size(); ++i) {
    if (i % kAbortPollSources == 0) pollAbort();
    for (int64_t j = ev.eventStart[i]; j < ev.eventStart[i + 1]; ++j) {
      if (j % int64_t(kAbortPollEvents) == 0 && j > 0) pollAbort();
      maker.make(sources[i], ev.keys[i], ev.births[size_t(j)], states[size_t(j)], t0, t1, out);
    }
    // Checked after each source, so the list can pass the budget by one source's births. The count
    // includes particles already in out before the call.
    if (overBudget(out.size())) return;
  }
}

}  // namespace fl
