/*
 * Places a birth on its emitter shape and picks the direction it leaves in, both from the
 * particle's hash and its slot in the emission cycle. A birth index is split into cycle and slot,
 * the slot is shuffled in Randomizer mode, and the shape code then uses either the slot (ordered
 * modes) or three hashed values (the others). The normal it can return is what the Outwards
 * direction later takes as its cone axis. Nothing is kept between calls, so births can be
 * evaluated in any order.
 */
#include "emission/birth_position.h"

#include <algorithm>
#include <cmath>

#include "geometry/float_math.h"
#include "sim/random.h"

namespace fl {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGoldenAngle = 2.3999632297286535;

// Not finite counts as 400, negative as 0.
float sizeValue(double v) {
  // Tested before the sign, so minus infinity also gives 400 and not 0.
  if (!std::isfinite(v)) return 400.0f;
  return v < 0 ? 0.0f : toFloat(v);
}

// Scales v to unit length when its length is above 1e-12 and finite; false otherwise.
bool normalize3(float v[3]) {
  // Summed in double: the square of a large float would overflow in float.
  const double len = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
  // Written as a negated comparison so that a NaN length fails too; v is then left as it was.
  if (!(len > 1e-12) || !std::isfinite(len)) return false;
  for (int i = 0; i < 3; ++i) v[i] = float(v[i] / len);
  return true;
}

// Ordered births take the cell centres of a g x g x g grid, filling x first, then y, then z. When
// the slot count is not a cube, the last cells stay empty.
void boxPosition(bool ordered, uint32_t slot, uint32_t slots, float rA, float rB, float rC, const float size[3],
                 bool withNormal, ShapeSample& out) {
  const float x = size[0], y = size[1], z = size[2];
  if (ordered) {
    // The small subtraction keeps a cube root that rounds to just above a whole number from adding
    // a row. 10 slots give g = 3; slot 5 is then cell (2, 1, 0), at x * 0.333, y * 0 and z *
    // -0.333.
    uint32_t g = uint32_t(std::ceil(std::cbrt(double(slots)) - 1e-9));
    if (g < 1) g = 1;
    const float gf = float(g);
    out.position[0] = x * ((float(slot % g) + 0.5f) / gf - 0.5f);
    out.position[1] = y * ((float((slot / g) % g) + 0.5f) / gf - 0.5f);
    out.position[2] = z * ((float(slot / (g * g)) + 0.5f) / gf - 0.5f);
  } else {
    randomBoxPoint(rA, rB, rC, size, out.position);
  }
  if (withNormal) boxNormal(out.position, out.normal);
}

void spherePosition(bool ordered, uint32_t slot, uint32_t slots, float rA, float rB, float rC, const float r[3],
                    bool withNormal, ShapeSample& out) {
  float unit[3];
  if (ordered) {  // a Fibonacci lattice on the surface, poles on y
    // Equal steps in height cut a unit sphere into bands of equal area. 4 slots give 0.75, 0.25,
    // -0.25 and -0.75, so no point sits exactly on a pole.
    const double zc = 1.0 - 2.0 * (double(slot) + 0.5) / double(slots);
    const double angle = double(slot) * kGoldenAngle;
    const double p = std::sqrt(std::fmax(1.0 - zc * zc, 0.0));
    unit[0] = float(std::cos(angle) * p);
    unit[1] = float(zc);
    unit[2] = float(std::sin(angle) * p);
    for (int i = 0; i < 3; ++i) out.position[i] = r[i] * unit[i];
  } else {  // uniform in the volume, poles on z
    const BallPoint ball = ballPoint(rA, rB, rC);
    ellipsoidPoint(ball, r, out.position);
    std::copy(ball.unit, ball.unit + 3, unit);
  }
  // Computed from the direction, not the position, so a point deep in the volume gets the normal
  // of the surface point in its direction.
  if (withNormal) sphereNormal(unit, r, out.normal);
}

double finiteOr0(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

// The normal points from the centre through the position; it is not the normal of a face. At the
// centre itself nothing is written, so the caller must have set a value beforehand, as
// shapePositionAt does by clearing the sample.
void boxNormal(const float position[3], float normal[3]) {
  float n[3] = {position[0], position[1], position[2]};
  if (normalize3(n))
    for (int i = 0; i < 3; ++i) normal[i] = n[i];
}

void sphereNormal(const float unit[3], const float radius[3], float normal[3]) {
  float n[3];
  // The gradient of an ellipsoid at radius * unit is proportional to unit / radius. For unit (0.6,
  // 0.8, 0) and radii 100 and 200 this gives (0.006, 0.004), normalized to about (0.83, 0.55). The
  // lower bound keeps a flattened axis from dividing by 0.
  for (int i = 0; i < 3; ++i) n[i] = unit[i] / std::fmax(radius[i], 0.001f);
  if (!normalize3(n))
    for (int i = 0; i < 3; ++i) n[i] = unit[i];
  for (int i = 0; i < 3; ++i) normal[i] = n[i];
}

// Sphere sizes are diameters and are halved after the fallback, so one that is not finite gives a
// radius of 200.
ShapeSizes shapeSizesOf(const EmitterParams& values) {
  const D3 b = values.boxSize, s = values.sphereSize;
  return {{sizeValue(b.x), sizeValue(b.y), sizeValue(b.z)},
          {sizeValue(s.x) * 0.5f, sizeValue(s.y) * 0.5f, sizeValue(s.z) * 0.5f}};
}

bool emitterShapePosition(uint32_t shape, uint32_t mode, uint64_t birthIndex, uint32_t slotCount, uint32_t seed,
                          uint32_t key, const EmitterParams& values, ShapeSample& out, bool withNormal) {
  if (shape == uint32_t(EmitterShape::Point)) {  // one place, u 0
    out = ShapeSample{};
    return true;
  }
  const uint32_t slots = slotCount < 1 ? 1 : slotCount;
  // 32-bit division while the index fits: the same result at a fraction of the cost.
  const bool narrow = birthIndex <= UINT32_MAX;
  // Birth 23 with 10 slots is cycle 2, slot 3.
  const uint64_t cycle = narrow ? uint32_t(birthIndex) / slots : birthIndex / slots;
  uint32_t slot = narrow ? uint32_t(birthIndex) % slots : uint32_t(birthIndex % slots);
  if (mode == uint32_t(EmitMode::Randomizer)) slot = randomizedSlot(slot, slots, seed, uint32_t(cycle));
  // In the other modes the slot has no say in the position, but it still sets u.
  const bool ordered = mode == uint32_t(EmitMode::Sequence) || mode == uint32_t(EmitMode::Randomizer);
  return shapePositionAt(shape, ordered, slot, slots, particleHash(seed, key), shapeSizesOf(values), out, withNormal);
}

bool shapePositionAt(uint32_t shape, bool ordered, uint32_t slot, uint32_t slots, uint32_t hash,
                     const ShapeSizes& sizes, ShapeSample& out, bool withNormal) {
  // Cleared before the shape is checked, so a false return leaves defaults and no stale sample.
  out = ShapeSample{};
  if (shape == uint32_t(EmitterShape::Point)) return true;
  if (shape != uint32_t(EmitterShape::Box) && shape != uint32_t(EmitterShape::Sphere)) return false;
  const float rA = unitRandom(hash, salt::kShapeA), rB = unitRandom(hash, salt::kShapeB),
              rC = unitRandom(hash, salt::kShapeC);
  // Slot 0 gives 0 and the last slot 1: slot 3 of 10 is 3 / 9. A single slot divides by 1 and
  // gives 0.
  out.u = float(slot) / float(slots > 1 ? slots - 1 : 1);
  if (shape == uint32_t(EmitterShape::Box))
    boxPosition(ordered, slot, slots, rA, rB, rC, sizes.box, withNormal, out);
  else
    spherePosition(ordered, slot, slots, rA, rB, rC, sizes.sphereRadius, withNormal, out);
  return true;
}

std::array<float, 3> coneDirection(const float axis[3], double span, float r1, float r2) {
  if (!std::isfinite(span)) span = 60;
  // A span of 360 or more gives a half-angle of pi, the whole sphere; 0 or less gives 0, which
  // returns the axis itself.
  const double half = span < 0 ? 0.0 : std::fmin(std::fmin(span, 360.0) / 2.0 * kPi / 180.0, kPi);
  const double c = std::cos(half);
  float e[3] = {1, 0, 0};
  // The helper vector must not be nearly parallel to the axis, or the cross product below would
  // shrink towards 0; y replaces x when the axis leans towards x.
  if (std::fabs(axis[0]) >= 0.9f) e[0] = 0, e[1] = 1;
  float u[3] = {e[1] * axis[2] - e[2] * axis[1], e[2] * axis[0] - e[0] * axis[2], e[0] * axis[1] - e[1] * axis[0]};
  if (!normalize3(u)) u[0] = 1, u[1] = 0, u[2] = 0;
  // u, w and the axis are now perpendicular to each other, so the direction can be built from one
  // angle around the axis and one away from it.
  const float w[3] = {axis[1] * u[2] - axis[2] * u[1], axis[2] * u[0] - axis[0] * u[2],
                      axis[0] * u[1] - axis[1] * u[0]};
  // Uniform in the cosine, which makes it uniform over the cap's area. With span 60, c is 0.866,
  // and r1 = 0.5 gives 0.933, about 21 degrees off the axis.
  const double cosT = 1.0 - (1.0 - c) * double(r1);
  const double sinT = std::sqrt(std::fmax(1.0 - cosT * cosT, 0.0));
  const float angle = kTwoPiF * r2;
  float sine, cosine;
  sinCosF(angle, sine, cosine);
  const double ca = cosine, sa = sine;
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = float(u[i] * ca * sinT + w[i] * sa * sinT + axis[i] * cosT);
  if (!normalize3(d)) return {axis[0], axis[1], axis[2]};
  return {d[0], d[1], d[2]};
}

std::array<float, 3> initialDirection(int32_t directionMode, const float rotation[9], const EmitterParams& values,
                                      const float normal[3], uint32_t seed, uint32_t key) {
  return initialDirectionOf(directionMode, rotation, values, normal, particleHash(seed, key));
}

std::array<float, 3> initialDirectionOf(int32_t directionMode, const float rotation[9], const EmitterParams& values,
                                        const float normal[3], uint32_t h) {
  const float r1 = unitRandom(h, salt::kDirectionPolar), r2 = unitRandom(h, salt::kDirectionAzimuth);
  const auto mode = DirectionMode(directionMode);
  if (mode == DirectionMode::Directional || mode == DirectionMode::BiDirectional) {
    const double deg = kPi / 180.0;
    const double ax = finiteOr0(values.orient.x) * deg, ay = finiteOr0(values.orient.y) * deg,
                 az = finiteOr0(values.orient.z) * deg;
    // Rz Ry Rx (0, -1, 0): about X first, then Y, then Z.
    double v[3] = {0.0, -std::cos(ax), -std::sin(ax)};
    // Both new components are computed from the old pair before either is stored; the same holds
    // for the Z turn below.
    const double x1 = std::cos(ay) * v[0] + std::sin(ay) * v[2], z1 = -std::sin(ay) * v[0] + std::cos(ay) * v[2];
    v[0] = x1, v[2] = z1;
    const double x2 = std::cos(az) * v[0] - std::sin(az) * v[1], y2 = std::sin(az) * v[0] + std::cos(az) * v[1];
    v[0] = x2, v[1] = y2;
    float axis[3];
    for (int i = 0; i < 3; ++i)
      axis[i] = float(rotation[3 * i] * v[0] + rotation[3 * i + 1] * v[1] + rotation[3 * i + 2] * v[2]);
    if (!normalize3(axis)) axis[0] = 0, axis[1] = -1, axis[2] = 0;
    // The side comes from the hash with its own salt, so about half the births flip, independently
    // of their place in the cone.
    if (mode == DirectionMode::BiDirectional && unitRandom(h, salt::kDirectionFlip) < 0.5f)
      for (float& a : axis) a = -a;
    return coneDirection(axis, values.directionSpan, r1, r2);
  }
  if (mode == DirectionMode::Outwards) {
    const double len =
        std::sqrt(double(normal[0]) * normal[0] + double(normal[1]) * normal[1] + double(normal[2]) * normal[2]);
    // A Point emitter's normal is 0, so its Outwards births end up with the uniform direction.
    if (len >= 1e-6) {  // a NaN length falls through to Uniform as well
      float axis[3] = {normal[0], normal[1], normal[2]};
      if (!normalize3(axis)) axis[0] = 0, axis[1] = -1, axis[2] = 0;
      return coneDirection(axis, values.directionSpan, r1, r2);
    }
  }
  return uniformDirection(h);
}

// The key depends on the seed and the cycle but not on the slot: all slots of a cycle share one
// permutation, so none is visited twice, and the next cycle gets another order.
uint32_t randomizedSlot(uint32_t slot, uint32_t slots, uint32_t seed, uint32_t cycle) {
  const uint32_t h2 = particleHash(seed, cycle);
  return shuffledIndex(slot, slots, lowbias32(h2 ^ (0x62c217a5u + (h2 << 6) + (h2 >> 2))));
}

}  // namespace fl
