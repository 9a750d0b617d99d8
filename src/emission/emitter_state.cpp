#include "emission/emitter_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "emission/birth_position.h"
#include "emission/path_sampler.h"
#include "sim/random.h"

namespace fl {
namespace {

constexpr uint32_t kPathShape = 4;
// Birth counts are held below this before they become integers: a runaway rate cannot
// overflow the conversion, and no frame handles more than a few million anyway.
constexpr double kCountLimit = 4611686018427387904.0;  // 2^62

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Nearest int64, halves away from zero; beyond the int64 range the nearest end, not a number 0.
int64_t nearestInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return std::llround(v);
}

// A percentage as a fraction: 0 when negative or not finite, at most limit / 100.
double percentUpTo(double v, double limit) {
  if (!std::isfinite(v) || v < 0) return 0;
  return std::min(v, limit) / 100.0;
}

double rateOf(const EmitterParams& e) { return std::max(finiteOr(e.particlesPerSecond, 0), 0.0); }

// The emitter's moving values between two of its records: origin, angles and controller scale
// at the first and their change to the second, in single precision, so a birth at fraction f
// takes start + change x f.
struct Ends {
  float start[9] = {};
  float change[9] = {};
};

void positionOf(const EmitterParams& e, float out[3]) {
  out[0] = heldToFloat(finiteOr(e.origin.x, 0));
  out[1] = heldToFloat(finiteOr(e.origin.y, 0));
  out[2] = heldToFloat(finiteOr(e.originZ, 0));
}

void movingOf(const EmitterParams& e, float out[9]) {
  positionOf(e, out);
  const double rest[6] = {e.angle.x,           e.angle.y,           e.angle.z,
                          e.controllerScale.x, e.controllerScale.y, e.controllerScale.z};
  for (int i = 0; i < 6; ++i) out[3 + i] = heldToFloat(rest[i]);
}

Ends endsOf(const EmitterParams& a, const EmitterParams& b) {
  Ends e;
  float to[9];
  movingOf(a, e.start);
  movingOf(b, to);
  for (int i = 0; i < 9; ++i) e.change[i] = to[i] - e.start[i];
  return e;
}

// The values at fraction f: origin (0 when not finite), angles, and scale / 100 (1 when not finite).
[[gnu::always_inline]] inline void valuesAt(const Ends& e, float f, float origin[3], float angle[3], float scale[3]) {
  for (int i = 0; i < 3; ++i) {
    const float o = e.start[i] + e.change[i] * f, a = e.start[3 + i] + e.change[3 + i] * f,
                sc = e.start[6 + i] + e.change[6 + i] * f;
    origin[i] = std::isfinite(o) ? o : 0.0f;
    angle[i] = a;
    scale[i] = std::isfinite(sc) ? sc / 100.0f : 1.0f;
  }
}

// (b position - a position) / span, (0, 0, 0) when a component is not finite.
void velocityBetween(const EmitterParams& a, const EmitterParams& b, double span, float out[3]) {
  float pa[3], pb[3];
  positionOf(a, pa);
  positionOf(b, pb);
  const float s = float(span);
  bool finite = true;
  for (int i = 0; i < 3; ++i) {
    out[i] = (pb[i] - pa[i]) / s;
    finite = finite && std::isfinite(out[i]);
  }
  if (!finite) out[0] = out[1] = out[2] = 0;
}

// Written out rather than looped: the birth loop then keeps the three results in registers
// instead of storing them and reading them back as one wider value, which stalls.
[[gnu::always_inline]] inline void rotate(const float r[9], const float v[3], float out[3]) {
  const float x = r[0] * v[0] + r[1] * v[1] + r[2] * v[2];
  const float y = r[3] * v[0] + r[4] * v[1] + r[5] * v[2];
  const float z = r[6] * v[0] + r[7] * v[1] + r[8] * v[2];
  out[0] = x, out[1] = y, out[2] = z;
}

// The shape normal after the emitter's scale and rotation: (0, 0, 0) for no normal, (0, -1, 0)
// when it cannot be made unit length.
void worldNormal(const float local[3], const float r[9], const float scale[3], float out[3]) {
  const double squared = double(local[0]) * local[0] + double(local[1]) * local[1] + double(local[2]) * local[2];
  if (squared <= 1e-12) {  // a length of at most 1e-6; a NaN length goes on and falls back below
    out[0] = out[1] = out[2] = 0;
    return;
  }
  float v[3];
  for (int i = 0; i < 3; ++i) {
    const float s = std::max(std::fabs(scale[i]), 0.001f);
    v[i] = local[i] / std::copysign(s, scale[i]);
  }
  rotate(r, v, out);
  const double n = std::sqrt(double(out[0]) * out[0] + double(out[1]) * out[1] + double(out[2]) * out[2]);
  if (!(n > 1e-12) || !std::isfinite(n)) {
    out[0] = 0, out[1] = -1, out[2] = 0;
    return;
  }
  for (int i = 0; i < 3; ++i) out[i] = float(out[i] / n);
}

// R x (S * p) + origin; false when a component is not finite.
[[gnu::always_inline]] inline bool placePoint(const float r[9], const float scale[3], const float p[3],
                                              const float origin[3], V3& out) {
  const float sp[3] = {scale[0] * p[0], scale[1] * p[1], scale[2] * p[2]};
  float w[3];
  rotate(r, sp, w);
  out = {w[0] + origin[0], w[1] + origin[1], w[2] + origin[2]};
  return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

// What the births from one values record read of it, worked out once per record and not per birth.
struct BirthValues {
  double speed = 0;        // before the random factor
  double speedRandom = 0;  // fraction
  V3 emitterVelocity{0, 0, 0};
  ShapeSizes sizes;
};

// `velocity`: the emitter's own, which "Inertia" passes on.
BirthValues birthValuesOf(const EmitterParams& b, const float velocity[3]) {
  BirthValues v;
  v.speed = std::max(10.0 * finiteOr(b.speed, 0), 0.0);
  v.speedRandom = percentUpTo(b.speedRandom, 1000);
  const float inertia = toFloat(finiteOr(b.inertia, 0));
  v.emitterVelocity = {velocity[0] * inertia / 100.0f, velocity[1] * inertia / 100.0f, velocity[2] * inertia / 100.0f};
  if (!std::isfinite(v.emitterVelocity.x) || !std::isfinite(v.emitterVelocity.y) ||
      !std::isfinite(v.emitterVelocity.z))
    v.emitterVelocity = {0, 0, 0};
  v.sizes = shapeSizesOf(b);
  return v;
}

// Where one birth on the emitter's path starts: its place, source colour and follow fields on
// `s` (value-initialised), and the outward normal when the direction asks for it. False when
// the birth is not made. Out of the per-birth loop so that the other shapes' loop stays small.
struct PathFrame {
  const PathSampler* sampler = nullptr;
  const LayerImage* layer = nullptr;
  EmitMode mode = EmitMode::Default;
  uint32_t slots = 1;
  uint32_t seed = 0;
  bool outwards = false;
  bool followCurveIsZero = true;
};

[[gnu::noinline]] bool pathBirth(const PathFrame& pf, uint32_t key, uint32_t h, const EmitterParams& b,
                                 const float origin[3], const float scale[3], const float rotation[9],
                                 double emitterTime, float normal[3], Spawn& s) {
  uint32_t slot = key % pf.slots;
  if (pf.mode == EmitMode::Randomizer) slot = randomizedSlot(slot, pf.slots, pf.seed, key / pf.slots);
  const double at = pf.mode == EmitMode::Default ? double(unitRandom(h, salt::kShapeA))
                                                 : (double(slot) + 0.5) / double(pf.slots);
  PathSample ps;
  if (!pf.sampler->sample(at, unitRandom(h, salt::kShapeB), ps)) return false;
  const LayerImage& layer = *pf.layer;
  const ImageView& im = layer.image;
  if (im.pixels && im.width > 0 && im.height > 0) {
    float rgba[4];
    sampleLayerBilinear(layer, double(ps.position.x) / im.scale, double(ps.position.y) / im.scale, rgba);
    s.sourceColor = {rgba[0], rgba[1], rgba[2]};
    s.hasSourceColor = rgba[3] > 0 ? 1 : 0;
  }
  const float local[3] = {ps.position.x - layer.width / 2, ps.position.y - layer.height / 2, 0};
  const float pathOrigin[3] = {origin[0], origin[1], origin[2] - 50.0f};
  const float pathNormal[3] = {ps.normal.x, ps.normal.y, 0};
  if (pf.outwards) worldNormal(pathNormal, rotation, scale, normal);
  if (!placePoint(rotation, scale, local, pathOrigin, s.position)) return false;
  float pathSpeed = 0;
  if (ps.pathIndex >= 0)
    pathSpeed =
        float((1.0 + 2.0 * (double(unitRandom(h, salt::kPathSpeed)) - 0.5) * percentUpTo(b.speedRandomness, 100)) *
              10.0 * finiteOr(b.speedAlongPath, 0));
  if ((ps.pathIndex >= 0 && pathSpeed != 0) || !pf.followCurveIsZero) {  // otherwise free, as initialised
    s.follow = ps.pathIndex >= 0 ? 1 : 2;
    s.pathIndex = ps.pathIndex;
    s.pathParam = float(ps.pathU);
    s.pathRange[0] = ps.trimStart, s.pathRange[1] = ps.trimEnd;
    s.pathSpeed = pathSpeed;
    s.emitterTime = emitterTime;
    s.localPoint = {local[0], local[1], local[2]};
    s.followOrigin = {pathOrigin[0], pathOrigin[1], pathOrigin[2]};
    s.followScale = {scale[0], scale[1], scale[2]};
    std::memcpy(s.followRotation, rotation, 9 * sizeof(float));
  }
  s.u = ps.fraction;
  s.emitterOrigin = {pathOrigin[0], pathOrigin[1], pathOrigin[2]};
  return true;
}

// The "Origin Time Sample" choices, as the popup numbers them.
constexpr int32_t kSampleNormal = 0, kSampleTenTimes = 1, kSampleExact = 2;

// What the births of one frame share, worked out once before its loop.
struct BirthLoop {
  const ParamSource* source = nullptr;
  int32_t emitterIndex = 0;
  const EmitterParams* e0 = nullptr;  // the Emitter at the frame's time
  const EmitterParams* e1 = nullptr;  // and one frame later
  double t = 0, dt = 0;
  double frameTime = 0;  // the unwrapped frame x dt
  uint64_t first = 0, count = 0;
  uint32_t slots = 1;
  double c0 = 0, span = 1;
  bool once = false;
  EmitMode mode = EmitMode::Default;
  int32_t originMode = kSampleNormal;
  int32_t direction = 0;
  bool outwards = false;
  uint32_t seed = 0;
  double chance = 1, life = 0, lifeRandom = 0;
  double size = 0, opacity = 0;
  float sizeRandom = 0, opacityRandom = 0;
  V3 color{1, 1, 1};
  const PathFrame* path = nullptr;
};

bool allZero(const float v[], int n) {
  for (int i = 0; i < n; ++i)
    if (v[i] != 0) return false;
  return true;
}

// A random sphere birth's volume point and Uniform direction depend on its hash alone. A block
// of births gets them in a loop of its own ahead of the records: each is a long chain of
// dependent steps, and the processor overlaps the chains of that loop's short iterations.
constexpr uint64_t kDrawBlock = 16;
struct SphereDraw {
  uint32_t hash;
  BallPoint ball;
  std::array<float, 3> direction;  // when the direction is Uniform
};

void drawSphereBlock(uint32_t seed, uint64_t firstIndex, uint64_t n, bool uniform, SphereDraw* draws) {
  for (uint64_t i = 0; i < n; ++i) {
    SphereDraw& draw = draws[i];
    const uint32_t h = particleHash(seed, uint32_t(firstIndex + i));
    draw.hash = h;
    const Float4 r = unitRandom4(h, Uint4{salt::kShapeA, salt::kShapeB, salt::kShapeC, salt::kDirectionAzimuth});
    // The angles of the point and of the Uniform direction go through one sine-cosine.
    const float angles[2] = {kTwoPiF * r[1], kTwoPiF * r[3]};
    float sine[2], cosine[2];
    sinCosF2(angles, sine, cosine);
    draw.ball = ballPointOf(r[0], sine[0], cosine[0], cbrtF(r[2]));
    if (uniform) draw.direction = uniformDirectionOf(unitRandom(h, salt::kDirectionPolar), sine[1], cosine[1]);
  }
}

// The births of one frame on one shape (Point, Box, Sphere or the path code), made a template
// so that the loop carries no test of the shape. Each record is written in place.
template <uint32_t kShape>
void emitBirths(const BirthLoop& L, std::vector<Spawn>& out) {
  constexpr bool path = kShape == kPathShape;
  const EmitterParams& e0 = *L.e0;
  const EmitterParams* valueRecord = &e0;  // the record of each birth's other values
  Ends ends;
  float velocity[3] = {0, 0, 0};
  if (L.originMode == kSampleNormal) {
    ends = endsOf(e0, *L.e1);
    velocityBetween(e0, *L.e1, L.dt, velocity);
  }
  EmitterParams sampleA, sampleC;  // 10X and Exact: the records of each birth
  BirthValues values = birthValuesOf(*valueRecord, velocity);

  // The emitter's place, rotation and scale at each birth. When nothing of them moves in the
  // frame (Normal sampling), start + change x f is the start for every f: worked out once.
  float origin[3], angle[3], scale[3];
  float rotation[9];
  float rotationAngles[3];  // the angles `rotation` was made from, once made
  bool haveRotation = false;
  const bool still = L.originMode == kSampleNormal && allZero(ends.change, 9);
  if (still) {
    valuesAt(ends, 0.0f, origin, angle, scale);
    emitterRotation(angle[0], angle[1], angle[2], rotation);
    haveRotation = true;
  }
  const bool ordered = L.mode == EmitMode::Sequence || L.mode == EmitMode::Randomizer;
  const bool uniform = L.direction == int32_t(DirectionMode::Uniform);
  const uint32_t slots = L.slots;
  const float slotScale = float(slots > 1 ? slots - 1 : 1);
  // The slot and cycle of the current birth index, stepped from birth to birth.
  uint32_t slotOfIndex = uint32_t(L.first % slots);
  uint64_t cycle = L.first / slots;

  SphereDraw draws[kDrawBlock];
  const bool drawBall = kShape == uint32_t(EmitterShape::Sphere) && !ordered;

  for (uint64_t blockStart = 0; blockStart < L.count; blockStart += kDrawBlock) {
    const uint64_t blockEnd = std::min(L.count, blockStart + kDrawBlock);
    if (drawBall) drawSphereBlock(L.seed, L.first + blockStart, blockEnd - blockStart, uniform, draws);
    for (uint64_t i = blockStart; i < blockEnd; ++i) {
      const SphereDraw& draw = draws[i - blockStart];
      if (i > 0 && ++slotOfIndex == slots) slotOfIndex = 0, ++cycle;
      const uint64_t index = L.first + i;
      const auto key = uint32_t(index);
      const double f = L.once ? 0.0 : std::clamp((double(index) + 0.5 - L.c0) / L.span, 0.0, 1.0);
      const double emitterTime = L.t + f * L.dt;
      const uint32_t h = drawBall ? draw.hash : particleHash(L.seed, key);
      if (L.chance < 1 && unitRandom(h, salt::kBirthChance) >= L.chance) continue;
      // A randomness of 0 makes each random factor below exactly 1: no draw then.
      const float life =
          L.lifeRandom == 0 ? float(L.life) : float((1.0 - double(unitRandom(h, salt::kLife)) * L.lifeRandom) * L.life);
      if (!(life > 0)) continue;

      if (!still) {
        float fraction = float(f);
        if (L.originMode == kSampleTenTimes) {  // 10X: between the tenth-frame samples around the birth
          const double j = std::min(std::floor(10.0 * f), 9.0);
          L.source->emitterAt(L.emitterIndex, L.t + j * L.dt / 10.0, &sampleA);
          L.source->emitterAt(L.emitterIndex, L.t + (j + 1.0) * L.dt / 10.0, &sampleC);
          sampleA.shape = e0.shape, sampleA.emitting = e0.emitting, sampleA.direction = e0.direction;
          ends = endsOf(sampleA, sampleC);
          velocityBetween(sampleA, sampleC, L.dt / 10.0, velocity);
          fraction = float(10.0 * f - j);
          valueRecord = &sampleA;
          values = birthValuesOf(sampleA, velocity);
        } else if (L.originMode == kSampleExact) {  // Exact: read at the birth itself
          L.source->emitterAt(L.emitterIndex, emitterTime - L.dt / 20.0, &sampleA);
          L.source->emitterAt(L.emitterIndex, emitterTime + L.dt / 20.0, &sampleC);
          velocityBetween(sampleA, sampleC, L.dt / 10.0, velocity);
          L.source->emitterAt(L.emitterIndex, emitterTime, &sampleA);
          ends = endsOf(sampleA, sampleA);
          valueRecord = &sampleA;
          values = birthValuesOf(sampleA, velocity);
        }
        valuesAt(ends, fraction, origin, angle, scale);
        if (!haveRotation || std::memcmp(rotationAngles, angle, sizeof rotationAngles) != 0) {
          emitterRotation(angle[0], angle[1], angle[2], rotation);
          std::memcpy(rotationAngles, angle, sizeof rotationAngles);
          haveRotation = true;
        }
      }
      const EmitterParams& b = *valueRecord;

      // Written in place, value-initialised so that its padding bytes are zero (the saved states
      // and the replays compare bytes); a birth that fails after this point takes it back. Fields
      // whose value is the record's default (the source colour of these shapes, follow 0) stay.
      Spawn& s = out.emplace_back();
      float normal[3] = {0, 0, 0};  // read by the "Outwards" direction alone
      if constexpr (path) {
        if (!pathBirth(*L.path, key, h, b, origin, scale, rotation, emitterTime, normal, s)) {
          out.pop_back();
          continue;
        }
      } else {
        float local[3] = {0, 0, 0};  // a Point emits from the emitter's origin, u 0
        float localNormal[3] = {0, 0, 0};
        if constexpr (kShape != uint32_t(EmitterShape::Point)) {
          const uint32_t slot = L.mode == EmitMode::Randomizer
                                    ? randomizedSlot(slotOfIndex, slots, L.seed, uint32_t(cycle))
                                    : slotOfIndex;
          if (ordered) {
            ShapeSample shapePoint;
            shapePositionAt(kShape, true, slot, slots, h, values.sizes, shapePoint, L.outwards);
            std::memcpy(local, shapePoint.position, sizeof local);
            std::memcpy(localNormal, shapePoint.normal, sizeof localNormal);
          } else {
            if constexpr (kShape == uint32_t(EmitterShape::Box)) {
              const Float4 r = unitRandom4(h, Uint4{salt::kShapeA, salt::kShapeB, salt::kShapeC, 0});
              randomBoxPoint(r[0], r[1], r[2], values.sizes.box, local);
              if (L.outwards) boxNormal(local, localNormal);
            } else {
              ellipsoidPoint(draw.ball, values.sizes.sphereRadius, local);
              if (L.outwards) sphereNormal(draw.ball.unit, values.sizes.sphereRadius, localNormal);
            }
          }
          s.u = float(slot) / slotScale;
        }
        if (L.outwards) worldNormal(localNormal, rotation, scale, normal);
        if (!placePoint(rotation, scale, local, origin, s.position)) {
          out.pop_back();
          continue;
        }
        s.emitterOrigin = {origin[0], origin[1], origin[2]};
      }

      const std::array<float, 3> d = !uniform   ? initialDirectionOf(L.direction, rotation, b, normal, h)
                                     : drawBall ? draw.direction
                                                : uniformDirection(h);
      const double speed =
          values.speedRandom == 0
              ? values.speed
              : values.speed *
                    std::max(1.0 + 2.0 * (double(unitRandom(h, salt::kSpeed)) - 0.5) * values.speedRandom, 0.0);
      const float sp = toFloat(speed);
      s.velocity = {d[0] * sp, d[1] * sp, d[2] * sp};
      s.emitterVelocity = values.emitterVelocity;
      s.id = key;
      s.birthTime = L.frameTime + f * L.dt;
      s.life = life;
      s.size = L.size;
      s.opacity = L.opacity;
      const Float4 r = unitRandom4(h, Uint4{salt::kRandomA, salt::kRandomB, salt::kRandomC, salt::kSizeFactor});
      if (L.sizeRandom != 0) s.sizeFactor = std::max(1.0f + 2.0f * (r[3] - 0.5f) * L.sizeRandom, 0.0f);
      if (L.opacityRandom != 0) s.opacityFactor = 1.0f - unitRandom(h, salt::kOpacityFactor) * L.opacityRandom;
      s.color = L.color;
      s.randomA = r[0];
      s.randomB = r[1];
      s.randomC = r[2];
    }
  }
}

}  // namespace

uint32_t systemSeed(double randomSeed, double shiftSeed, uint32_t kindMark) {
  const uint32_t e = foldSeed(nearestInt64(1000.0 * finiteOr(randomSeed, 0)));
  const uint32_t p = foldSeed(nearestInt64(1000.0 * finiteOr(shiftSeed, 0)));
  return lowbias32(hashCombine(e, (p ^ kindMark) * 0x9e3779b9u));
}

uint32_t emitterSeed(double randomSeed, double shiftSeed) { return systemSeed(randomSeed, shiftSeed, 0x51ed27u); }

void EmitterState::init(const ParamSource* src, const LayerImage* img, const TimeBase& tb, int32_t emitter,
                        int32_t particle) {
  *this = EmitterState{};
  source = src;
  layer = img;
  timeBase = tb;
  emitterIndex = emitter;
  particleIndex = particle;
  EmitterCurves curves;
  source->emitterCurves(emitterIndex, &curves);
  speedCurve = curves.speedOverLife;
  followCurve = curves.moveWithEmitter;
  buildCurveIntegral(speedIntegral, speedCurve);
  followCurveIsZero = curveIsZero(followCurve);
  life = std::max(finiteOr(source->particleMaxLife(particleIndex), 0), 0.0);
  rateIsConstant = source->emitterRateIsConstant(emitterIndex);
  EmitterParams e;
  source->emitterAt(emitterIndex, 0, &e);
  rateAtZero = rateOf(e);
  ParticleParams p;
  source->particleAt(particleIndex, 0, &p);
  seed = emitterSeed(e.randomSeed, p.shiftSeed);
  startFrame = timeBase.loop ? timeBase.loopStart : clampedFrame(std::floor(1e-9 - finiteOr(e.timeOffset, 0)));
}

double EmitterState::birthsUpTo(int64_t frame) {
  if (frame <= startFrame) return 0;
  const double dt = timeBase.frameDuration;
  if (rateIsConstant) return double(frame - startFrame) * rateAtZero * dt;
  if (birthTable.empty() || birthTableStart != startFrame) {
    birthTable.assign(1, 0.0);
    birthTableStart = startFrame;
  }
  const auto n = std::size_t(std::min(frame - startFrame, kBirthTableFrames));
  EmitterParams e;
  while (birthTable.size() <= n) {
    source->emitterAt(emitterIndex, double(startFrame + int64_t(birthTable.size()) - 1) * dt, &e);
    birthTable.push_back(birthTable.back() + rateOf(e) * dt);
  }
  return birthTable[n];
}

void EmitterState::emitFrame(int64_t frame, std::vector<Spawn>& out) {
  const double dt = timeBase.frameDuration;
  const int64_t wrapped = wrapIntoLoop(timeBase, frame);
  const double t = double(wrapped) * dt;
  if (!timeBase.loop && frame < startFrame) return;
  EmitterParams e0, e1;
  source->emitterAt(emitterIndex, t, &e0);
  const double rate = std::min(rateOf(e0), double(kMaxBurst));
  const auto rounded = uint64_t(std::llround(rate));
  BirthLoop L;
  L.once = e0.emitting == int32_t(EmitMode::Once);
  if (L.once) {
    if (wrapped != startFrame) return;
    L.count = rounded;
    L.slots = uint32_t(std::max<uint64_t>(L.count, 1));
  } else {
    L.c0 = birthsUpTo(wrapped);
    const double cmax = std::max(L.c0, birthsUpTo(wrapped + 1));
    const double a = std::clamp(std::ceil(L.c0 - 0.5), 0.0, kCountLimit);
    const double b = std::clamp(std::ceil(cmax - 0.5), 0.0, kCountLimit);
    if (!(b > a)) return;
    L.first = uint64_t(a);
    L.count = uint64_t(b) - L.first;
    L.slots = uint32_t(std::clamp<uint64_t>(rounded, 1, kMaxBurst));
    L.span = std::max(cmax - L.c0, 1e-12);
  }
  if (L.count == 0) return;
  L.count = std::min(L.count, kMaxBirthsPerFrame);

  source->emitterAt(emitterIndex, t + dt, &e1);
  ParticleParams p;
  source->particleAt(particleIndex, t, &p);
  L.source = source;
  L.emitterIndex = emitterIndex;
  L.e0 = &e0;
  L.e1 = &e1;
  L.t = t;
  L.dt = dt;
  L.frameTime = double(frame) * dt;
  L.mode = EmitMode(e0.emitting);
  L.originMode = e0.originTimeSample;
  L.direction = e0.direction;
  L.outwards = e0.direction == int32_t(DirectionMode::Outwards);
  L.seed = emitterSeed(e0.randomSeed, p.shiftSeed);
  const double chance = finiteOr(p.birthChance, 100);
  L.chance = chance < 0 ? 0.0 : std::min(chance, 100.0) / 100.0;
  L.life = std::max(finiteOr(p.life, 0), 0.0);
  L.lifeRandom = percentUpTo(finiteOr(p.lifeRandom, 0), 100);
  L.size = std::max(finiteOr(p.size, 0), 0.0);
  L.opacity = std::clamp(finiteOr(p.opacity, 0), 0.0, 100.0);
  L.sizeRandom = float(percentUpTo(p.sizeRandom, 100));
  L.opacityRandom = float(percentUpTo(p.opacityRandom, 100));
  L.color = {p.color[0], p.color[1], p.color[2]};

  switch (uint32_t(e0.shape)) {
    case uint32_t(EmitterShape::Point): return emitBirths<uint32_t(EmitterShape::Point)>(L, out);
    case uint32_t(EmitterShape::Box): return emitBirths<uint32_t(EmitterShape::Box)>(L, out);
    case uint32_t(EmitterShape::Sphere): return emitBirths<uint32_t(EmitterShape::Sphere)>(L, out);
    case kPathShape: {
      if (!layer) return;
      PathSampler sampler;  // lives until the end of the frame
      sampler.init(source->emitterOutlineAt(emitterIndex, t), e0.textMaskEmitType, e0.pathTrim, e0.pathTrimEnd,
                   e0.pathOffset, e0.pathEmitRange);
      if (!sampler.valid) return;
      const PathFrame pathFrame{&sampler, layer, L.mode, L.slots, L.seed, L.outwards, followCurveIsZero};
      L.path = &pathFrame;
      return emitBirths<kPathShape>(L, out);
    }
    default: return;  // no other shape emits
  }
}

void EmitterState::emitRange(int64_t first, int64_t last, std::vector<Spawn>& out) {
  if (last < first) return;
  for (int64_t f = first;; ++f) {  // stops at last without stepping past INT64_MAX
    emitFrame(f, out);
    if (f == last) break;
  }
}

}  // namespace fl
