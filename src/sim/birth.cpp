/*
 * Works out a particle's position, velocity and look at a set of sample times directly from its
 * age. BirthContext::prepare must run first for spawns that follow something: it stores the
 * emitter's frame and outline for each sample. Both birthParticle overloads pass their curves to
 * one shared template, which marks the samples where the particle lives, picks one to display, and
 * fills the output from offsetAt, pathFollowOffset and appearance. emitterFollowOffset builds the
 * same kind of anchor without a context, reading the emitter at the particle's own time.
 */
#include "sim/birth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/basis.h"

namespace fl {
namespace {

bool finite(V3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(D3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Uses floor, so negative input also lands in 0..1: -0.25 gives 0.75.
float frac(float x) { return x - std::floor(x); }

// Brings a time into the loop, which starts at loopStart frames. With a loop of 30 frames of 1/30
// s starting at frame 0, the period is 1 s, so 2.25 becomes 0.25 and -0.25 becomes 0.75.
double foldIntoLoop(double t, const TimeBase& tb) {
  if (!tb.loop) return t;
  // At least one frame long, so that an empty loop does not divide by zero.
  const double period = double(std::max<int64_t>(tb.loopLength, 1)) * tb.frameDuration;
  return t - std::floor((t - double(tb.loopStart) * tb.frameDuration) / period) * period;
}

// The emitter's placement at one time; rotation holds three rows of three, as placeInFrame reads
// them.
struct EmitterFrame {
  V3 position, scale;
  float rotation[9];
};

// The Emitter's origin (Z less 50), controller scale and rotation Rz Ry Rx at a time.
EmitterFrame emitterFrameAt(const ParamSource& source, int32_t emitter, double t) {
  EmitterParams e;
  source.emitterAt(emitter, t, &e);
  const auto or0 = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
  EmitterFrame f;
  f.position =
      heldToFloat(D3{or0(e.origin.x, 0), or0(e.origin.y, 0), std::isfinite(e.originZ) ? e.originZ - 50.0 : -50.0});
  // Scales are percentages, so 100 becomes 1; a non-finite one counts as 1, which leaves the size
  // alone, where a position falls back to 0.
  f.scale = heldToFloat(D3{or0(e.controllerScale.x / 100.0, 1), or0(e.controllerScale.y / 100.0, 1),
                           or0(e.controllerScale.z / 100.0, 1)});
  emitterRotation(e.angle.x, e.angle.y, e.angle.z, f.rotation);
  return f;
}

// Scales first, then rotates, then translates. With no rotation, scale 2 and translation 10, x = 3
// ends at 16.
V3 placeInFrame(const float r[9], V3 scale, V3 translation, V3 p) {
  const V3 s{scale.x * p.x, scale.y * p.y, scale.z * p.z};
  return {r[0] * s.x + r[1] * s.y + r[2] * s.z + translation.x, r[3] * s.x + r[4] * s.y + r[5] * s.z + translation.y,
          r[6] * s.x + r[7] * s.y + r[8] * s.z + translation.z};
}

// Steps 1 to 3 of the anchor: the birth point, moved along the emitter path when born on one.
V3 pathAnchor(const Spawn& spawn, const ParamSource& source, int32_t emitter, float lw, float lh, double t) {
  // Everything here dates from the birth: the outline is read at emitterTime and the frame is the
  // one kept in the spawn. Later emitter motion comes in only through followEmitter. If the path
  // cannot be read, the birth position stands.
  V3 p = spawn.position;
  if (spawn.follow == 1 && spawn.pathSpeed != 0) {
    V3 q;
    if (pathPositionAt(source.emitterOutlineAt(emitter, spawn.emitterTime), spawn, t, lw, lh, q))
      p = placeInFrame(spawn.followRotation, spawn.followScale, spawn.followOrigin, q);
  }
  return p;
}

// Moves p towards the local point placed in the emitter frame, by m.
V3 followEmitter(const Spawn& spawn, V3 p, const EmitterFrame& frame, const PathSet* outline, float lw, float lh,
                 double t, float m) {
  // A path-born particle aims at its current point on the given outline, others at their fixed
  // local point. With m = 0 p stays, with m = 1 it reaches the target, and a non-finite target
  // leaves p as it was.
  V3 local = spawn.localPoint;
  if (spawn.follow == 1) {
    V3 q;
    if (pathPositionAt(outline, spawn, t, lw, lh, q)) local = q;
  }
  const V3 q = placeInFrame(frame.rotation, frame.scale, frame.position, local);
  return finite(q) ? p + (q - p) * m : p;
}

}  // namespace

void emitterRotation(double ax, double ay, double az, float rows[9]) {
  constexpr double kRad = std::numbers::pi / 180.0;
  const auto radians = [](double degrees) { return (std::isfinite(degrees) ? degrees : 0.0) * kRad; };
  const std::array<double, 9> m = eulerRotation(radians(ax), radians(ay), radians(az));
  for (int i = 0; i < 9; ++i) rows[i] = float(m[size_t(i)]);
}

bool curveIsZero(const Curve& c) {
  // The comparison is false for NaN and negative values, which matches the followers: they apply
  // the curve only where it is above 0.
  for (int i = 0; i <= 64; ++i) {
    const float v = evalCurve(c, float(i) / 64.0f);
    if (v > 1e-6f) return false;
  }
  return true;
}

// Keeps pointers to the source and its outlines, so these must stay valid for as long as the
// context is used.
void BirthContext::prepare(const ParamSource& src, int32_t emitter, const Curve& move, const TimeBase& timeBase,
                           const MotionSamples& samples, float width, float height) {
  source = &src;
  emitterIndex = emitter;
  moveCurve = move;
  moveCurveIsZero = curveIsZero(move) ? 1 : 0;
  layerWidth = width;
  layerHeight = height;
  sampleCount = std::clamp(samples.count, 0, kMaxMotionSamples);
  for (int32_t k = 0; k < sampleCount; ++k) {
    // Only the time at which the emitter is read is folded; particle ages are still taken from the
    // unfolded sample times.
    const double t = foldIntoLoop(samples.remappedTimes[k], timeBase);
    const EmitterFrame f = emitterFrameAt(src, emitter, t);
    emitterPosition[k] = f.position;
    emitterScale[k] = f.scale;
    std::copy(f.rotation, f.rotation + 9, emitterRotation[k]);
    outline[k] = src.emitterOutlineAt(emitter, t);
  }
}

// Returns false and leaves out untouched when the path is absent, empty, without measured lengths
// or practically of zero length, so callers can keep their previous point.
bool pathPositionAt(const PathSet* set, const Spawn& spawn, double age, float lw, float lh, V3& out) {
  if (!set || spawn.pathIndex < 0 || size_t(spawn.pathIndex) >= set->paths.size()) return false;
  const size_t i = size_t(spawn.pathIndex);
  if (set->paths[i].empty() || i >= set->cumLengths.size() || set->cumLengths[i].empty()) return false;
  const double length = set->cumLengths[i].back();
  if (!(length > 1e-9)) return false;
  // Speed is a distance, so dividing by the path length turns it into a fraction: from 0.25, at
  // speed 100 for 2 s on a length of 400, u becomes 0.75.
  double u = double(spawn.pathParam) + double(spawn.pathSpeed) * age / length;
  const bool closed = i < set->closed.size() && set->closed[i];
  const double lower = spawn.pathRange[0], upper = spawn.pathRange[1];
  // Only a closed path used over its full range may run past its ends; on others the particle
  // stops at the end of the range. The inner min keeps the clamp bounds in order: a range of 0.8
  // to 0.2 collapses to 0.2.
  if (!(closed && lower <= 0 && upper >= 1)) u = std::clamp(u, std::min(lower, upper), upper);
  V3 position, tangent, normal;
  if (!set->pointOnPath(spawn.pathIndex, u, position, tangent, normal)) return false;
  // Moves the origin from the layer's corner to its centre: on a 1920 x 1080 layer, (960, 540)
  // becomes (0, 0).
  out = {position.x - lw / 2, position.y - lh / 2, 0};
  return true;
}

V3 pathFollowOffset(const Spawn& spawn, const BirthContext* ctx, int32_t sampleIndex, double age) {
  // Without a usable context the anchor is simply the birth position.
  if (!ctx || !ctx->source || spawn.follow == 0) return spawn.position;
  const double t = std::clamp(age, 0.0, double(spawn.life));
  V3 p = pathAnchor(spawn, *ctx->source, ctx->emitterIndex, ctx->layerWidth, ctx->layerHeight, t);
  if (!ctx->moveCurveIsZero) {
    const float m = std::clamp(evalCurve(ctx->moveCurve, spawn.life > 0 ? float(t / spawn.life) : 0.0f), 0.0f, 1.0f);
    // An index outside the prepared samples keeps the path motion but skips the pull towards the
    // emitter.
    if (sampleIndex >= 0 && sampleIndex < ctx->sampleCount && m > 0) {
      EmitterFrame f;
      f.position = ctx->emitterPosition[sampleIndex];
      f.scale = ctx->emitterScale[sampleIndex];
      std::copy(ctx->emitterRotation[sampleIndex], ctx->emitterRotation[sampleIndex] + 9, f.rotation);
      p = followEmitter(spawn, p, f, ctx->outline[sampleIndex], ctx->layerWidth, ctx->layerHeight, t, m);
    }
  }
  return p;
}

V3 emitterFollowOffset(const Spawn& spawn, const ParamSource& source, int32_t emitter, const Curve& moveCurve,
                       bool moveCurveIsZero, float lw, float lh, const TimeBase& timeBase, double age) {
  if (spawn.follow == 0) return spawn.position;
  const double t = std::clamp(age, 0.0, double(spawn.life));
  V3 p = pathAnchor(spawn, source, emitter, lw, lh, t);
  // Returns before the emitter is read, since a zero curve would give it no weight.
  if (moveCurveIsZero) return p;
  const float m = evalCurve(moveCurve, spawn.life > 0 ? float(t / spawn.life) : 0.0f);
  // Written so that a NaN weight also ends here; weights above 1 are capped in the call below.
  if (!(m > 0)) return p;
  const double when = foldIntoLoop(spawn.birthTime + t, timeBase);
  return followEmitter(spawn, p, emitterFrameAt(source, emitter, when), source.emitterOutlineAt(emitter, when), lw, lh,
                       t, std::min(m, 1.0f));
}

namespace {

// travelOffset's body, which the birth below inlines (the exported name itself may be replaced
// at load time, so the compiler keeps calls to it).
inline V3 offsetAt(const Spawn& spawn, const float (&speedIntegral)[kCurveIntegralSize], double age,
                   const BirthContext* ctx, int32_t sampleIndex) {
  // Adds three parts: the anchor, the inherited emitter velocity over t, and the particle's own
  // velocity over the curve's integral. The integral runs over normalised age, so it is multiplied
  // by life to give seconds: a constant curve of 1, life 2 and age 1 give 0.5 x 2 = 1 s of travel.
  const V3 base = spawn.follow != 0 ? pathFollowOffset(spawn, ctx, sampleIndex, age) : spawn.position;
  const double life = spawn.life;
  // The age is held within the life, so a sample before birth gives the position at birth and one
  // after death the final position.
  const double t = std::clamp(age, 0.0, std::max(life, 0.0));
  const double integral = curveIntegralAt(speedIntegral, life > 0 ? float(t / life) : 0.0f);
  return toFloat(toDouble(base) + toDouble(spawn.emitterVelocity) * t + toDouble(spawn.velocity) * (integral * life));
}

}  // namespace

V3 travelOffset(const Spawn& spawn, const float (&speedIntegral)[kCurveIntegralSize], double age,
                const BirthContext* ctx, int32_t sampleIndex) {
  return offsetAt(spawn, speedIntegral, age, ctx, sampleIndex);
}

namespace {

// The curves of a birth, read as stored or as prepared for a whole system.
struct StoredCurves {
  const Curve& speedCurve;
  const ParticleCurves& curves;
  const Curve& speed() const { return speedCurve; }
  const Curve& pathSize() const { return curves.pathSize; }
  const Curve& sizeOverLife() const { return curves.sizeOverLife; }
  const Curve& pathOpacity() const { return curves.pathOpacity; }
  const Curve& opacityOverLife() const { return curves.opacityOverLife; }
  const Curve& colorMix() const { return curves.colorMix; }
};

// Has the same accessors as StoredCurves, so the templates below accept either. The gradients have
// no prepared form and still come from curves.
struct ReadyCurves {
  const BirthCurves& prepared;
  const ParticleCurves& curves;
  const PreparedCurve& speed() const { return prepared.speed; }
  const PreparedCurve& pathSize() const { return prepared.pathSize; }
  const PreparedCurve& sizeOverLife() const { return prepared.sizeOverLife; }
  const PreparedCurve& pathOpacity() const { return prepared.pathOpacity; }
  const PreparedCurve& opacityOverLife() const { return prepared.opacityOverLife; }
  const PreparedCurve& colorMix() const { return prepared.colorMix; }
};

template <class Curves>
void appearance(const Spawn& spawn, float a, const ParticleParams& particle, const Curves& cv, float& size,
                float& opacity, float color[3]) {
  const ParticleCurves& curves = cv.curves;
  const double offset = std::isfinite(particle.pathOffset) ? particle.pathOffset / 100.0 : 0.0;
  // Position along the path profile, shifted by a percentage and wrapped: u = 0.75 with an offset
  // of 50 gives 0.25.
  const float s = frac(toFloat(double(spawn.u) + offset));
  size =
      toFloat(double(evalCurve(cv.pathSize(), s)) * evalCurve(cv.sizeOverLife(), a) * (spawn.size * spawn.sizeFactor));
  if (!std::isfinite(size) || size < 0) size = 0;
  // The spawn's opacity is a percentage: 50 with factor 1 and both curves at 1 gives 0.5.
  opacity = toFloat(double(evalCurve(cv.pathOpacity(), s)) * evalCurve(cv.opacityOverLife(), a) *
                    (spawn.opacity / 100.0 * spawn.opacityFactor));
  opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;

  const auto gradient = [&](const Gradient& g, float x) {
    V3 c;
    evalGradient(g, x, c.x, c.y, c.z);
    return c;
  };
  V3 c = spawn.color;
  switch (particle.colorMode) {
    case 1: c = gradient(curves.colorGradient, a); break;
    case 2: c = gradient(curves.colorGradient, spawn.randomA); break;
    // The random part gives each particle its own starting point in the gradient, and frac wraps
    // it round: age 0.7 with randomB 0.5 reads at 0.2.
    case 3: c = gradient(curves.colorGradient, frac(a + spawn.randomB)); break;
    case 4: c = gradient(curves.pathColor, s); break;
    case 5: {
      const V3 life = gradient(curves.colorGradient, a);
      c = life + (gradient(curves.pathColor, s) - life) * evalCurve(cv.colorMix(), a);
      break;
    }
    case 6: c = spawn.hasSourceColor ? spawn.sourceColor : spawn.color; break;
    default: break;  // Solid
  }
  // The tint is mixed in after the mode has chosen a colour, so it acts on every mode; an amount
  // of 1 replaces the colour entirely.
  if (spawn.tintAmount > 0) c = c + (spawn.tint - c) * spawn.tintAmount;
  color[0] = c.x;
  color[1] = c.y;
  color[2] = c.z;
}

}  // namespace

BirthCurves::BirthCurves(const Curve& speedCurve, const ParticleCurves& curves) {
  prepareCurve(speedCurve, speed);
  prepareCurve(curves.pathSize, pathSize);
  prepareCurve(curves.sizeOverLife, sizeOverLife);
  prepareCurve(curves.pathOpacity, pathOpacity);
  prepareCurve(curves.opacityOverLife, opacityOverLife);
  prepareCurve(curves.colorMix, colorMix);
}

void birthAppearance(const Spawn& spawn, float a, const ParticleParams& particle, const ParticleCurves& curves,
                     float& size, float& opacity, float color[3]) {
  // appearance never asks for the speed curve, so an empty one fills that place.
  const Curve unused;
  appearance(spawn, a, particle, StoredCurves{unused, curves}, size, opacity, color);
}

namespace {

// Returns false before writing any output when there are no samples or the particle lives at none
// of them. Otherwise out is filled, even if the final finite test then returns false.
template <class Curves>
__attribute__((flatten)) bool birth(const Spawn& spawn, const float (&speedIntegral)[kCurveIntegralSize], const Curves& cv,
           const MotionSamples& samples, const ParticleParams& particle, RenderParticle& out, const BirthContext* ctx,
           V3* positions, int32_t* displayIndex) {
  const int32_t count = std::min(samples.count, kMaxMotionSamples);
  if (count < 1) return false;
  const double life = spawn.life;
  // Bit k stands for sample k, so the sample limit must not exceed 64. Birth is included and death
  // is not: born at 1 with life 2, samples at 0.9, 1.0 and 3.0 set only bit 1.
  uint64_t mask = 0;
  for (int32_t k = 0; k < count; ++k) {
    const double age = samples.remappedTimes[k] - spawn.birthTime;
    if (age >= 0 && age < life) mask |= uint64_t(1) << k;
  }
  if (!mask) return false;

  const int32_t ref = std::clamp(samples.middle, 0, count - 1);
  int32_t d = ref;
  if (!(mask >> ref & 1)) {
    // Searches outwards from the middle sample, trying the earlier side first: with middle 2 and
    // only samples 1 and 3 alive, 1 is chosen. The mask is not zero, so a live sample is found.
    for (int32_t step = 1; step < count; ++step) {
      if (ref - step >= 0 && (mask >> (ref - step) & 1)) {
        d = ref - step;
        break;
      }
      if (ref + step < count && (mask >> (ref + step) & 1)) {
        d = ref + step;
        break;
      }
    }
  }
  if (displayIndex) *displayIndex = d;

  const double age = samples.remappedTimes[d] - spawn.birthTime;
  const V3 position = offsetAt(spawn, speedIntegral, age, ctx, d);
  // Life is above 0 here, because a live sample has an age of at least 0 and below life.
  const float a = toFloat(std::clamp(age / life, 0.0, 1.0));
  const float speed = evalCurve(cv.speed(), a);
  V3 velocity = spawn.emitterVelocity + spawn.velocity * speed;
  if (ctx && spawn.follow != 0) {
    // The anchor's velocity is a difference over 1/240 s to either side, shortened at birth and
    // death. Both ends use the emitter frame of sample d, so the emitter's own motion between
    // samples is not part of it.
    const double lo = std::max(age - 1.0 / 240.0, 0.0), hi = std::min(age + 1.0 / 240.0, life);
    if (lo < hi) {
      const D3 anchor =
          (toDouble(pathFollowOffset(spawn, ctx, d, hi)) - toDouble(pathFollowOffset(spawn, ctx, d, lo))) *
          (1.0 / (hi - lo));
      if (finite(anchor)) velocity = velocity + toFloat(anchor);
    }
  }
  out.position[0] = position.x;
  out.position[1] = position.y;
  out.position[2] = position.z;
  out.velocity[0] = velocity.x;
  out.velocity[1] = velocity.y;
  out.velocity[2] = velocity.z;
  out.age = a;
  appearance(spawn, a, particle, cv, out.size, out.opacity, out.color);
  out.pathPosition = spawn.u;
  out.random = spawn.randomC;
  out.seed = spawn.id;
  out.birthTime = spawn.birthTime;
  out.life = spawn.life;
  out.aliveMask = mask;
  out.firstSample = -1;

  // Positions are written for every sample, dead ones included, so readers need aliveMask to tell
  // them apart. A single sample leaves the array untouched.
  if (positions && count != 1) {
    if (samples.subframeSample) {
      for (int32_t k = 0; k < count; ++k)
        positions[k] = offsetAt(spawn, speedIntegral, samples.remappedTimes[k] - spawn.birthTime, ctx, k);
    } else {
      const V3 p0 = offsetAt(spawn, speedIntegral, samples.remappedTimes[0] - spawn.birthTime, ctx, 0);
      const V3 pn =
          offsetAt(spawn, speedIntegral, samples.remappedTimes[count - 1] - spawn.birthTime, ctx, count - 1);
      // Without subframe sampling only the two end positions are computed and the rest lie evenly
      // on the line between them: with 5 samples, index 2 is halfway. Count is at least 2 here, so
      // the divisor is not zero.
      for (int32_t k = 0; k < count; ++k) positions[k] = p0 + (pn - p0) * (float(k) / float(count - 1));
    }
  }
  return finite(position);
}

}  // namespace

bool birthParticle(const Spawn& spawn, const float (&speedIntegral)[kCurveIntegralSize], const Curve& speedCurve,
                   const MotionSamples& samples, const ParticleParams& particle, const ParticleCurves& curves,
                   RenderParticle& out, const BirthContext* ctx, V3* positions, int32_t* displayIndex) {
  return birth(spawn, speedIntegral, StoredCurves{speedCurve, curves}, samples, particle, out, ctx, positions,
               displayIndex);
}

bool birthParticle(const Spawn& spawn, const float (&speedIntegral)[kCurveIntegralSize], const BirthCurves& prepared,
                   const MotionSamples& samples, const ParticleParams& particle, const ParticleCurves& curves,
                   RenderParticle& out, const BirthContext* ctx, V3* positions, int32_t* displayIndex) {
  return birth(spawn, speedIntegral, ReadyCurves{prepared, curves}, samples, particle, out, ctx, positions,
               displayIndex);
}

}  // namespace fl
