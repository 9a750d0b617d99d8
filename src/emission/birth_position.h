// Where a newborn particle starts on a Point, Box or Sphere emitter, the direction it leaves
// in, and the keyed permutation that the Randomizer mode visits the slots of a cycle with.
// Pure functions: every random value is a hash of the particle, so a replayed birth lands on
// the same point with the same direction.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "geometry/float_math.h"
#include "scene/node_params.h"
#include "sim/random.h"
#include "sim/shuffle.h"

namespace fl {

struct ShapeSample {
  float position[3] = {0, 0, 0};  // emitter's own frame, before scale, rotation and origin
  float normal[3] = {0, 0, 0};    // outward, unit length or 0
  float u = 0;                    // place among the slots, 0..1
  uint8_t hasSourceColor = 0;
  float sourceColor[3] = {1, 1, 1};
};

enum class EmitterShape : uint32_t { Point = 0, Box = 1, Sphere = 2 };
enum class EmitMode : uint32_t { Default = 0, Once = 1, Sequence = 2, Randomizer = 3 };
enum class DirectionMode : int32_t { Uniform = 0, Directional = 1, BiDirectional = 2, Outwards = 3 };

// `seed` is the frame seed, `key` the low 32 bits of the birth index, `slotCount` the number
// of slots of one cycle. False for a shape other than Point, Box or Sphere (`out` cleared).
// Without `withNormal` the normal stays 0: only the "Outwards" direction reads it.
bool emitterShapePosition(uint32_t shape, uint32_t mode, uint64_t birthIndex, uint32_t slotCount, uint32_t seed,
                          uint32_t key, const EmitterParams& values, ShapeSample& out, bool withNormal = true);

// The shape sizes of an emitter record as the births read them (half sizes for the sphere).
struct ShapeSizes {
  float box[3] = {0, 0, 0};
  float sphereRadius[3] = {0, 0, 0};
};
ShapeSizes shapeSizesOf(const EmitterParams& values);

// emitterShapePosition for a birth whose slot (after the Randomizer's shuffle) and hash
// (particleHash(seed, key)) the caller already has: an emitter steps the slot from birth to
// birth instead of dividing. `slots` is at least 1. False for a shape other than Point, Box or Sphere.
bool shapePositionAt(uint32_t shape, bool ordered, uint32_t slot, uint32_t slots, uint32_t hash,
                     const ShapeSizes& sizes, ShapeSample& out, bool withNormal);

// The random placements of Default and Once modes from the three shape values rA, rB, rC,
// and the Uniform direction: inline, so that an emitter's birth loop keeps them in registers.
inline constexpr float kTwoPiF = 6.28318530717958647692f;

// Uniform in the box of sizes `size` around 0.
[[gnu::always_inline]] inline void randomBoxPoint(float rA, float rB, float rC, const float size[3], float out[3]) {
  out[0] = size[0] * (rA - 0.5f);
  out[1] = size[1] * (rB - 0.5f);
  out[2] = size[2] * (rC - 0.5f);
}

// A point uniform in the unit ball as the sphere places it: its direction `unit` (poles on z)
// and its distance from the centre, from the three shape values.
struct BallPoint {
  float unit[3];
  float radius;
};
// From the first shape value, the sine and cosine of 2 pi x the second and the cube root of the third.
[[gnu::always_inline]] inline BallPoint ballPointOf(float rA, float sine, float cosine, float radius) {
  const float zc = 1.0f - 2.0f * rA;
  const float p = std::sqrt(std::max(1.0f - zc * zc, 0.0f));  // zc is finite: max is fmax here, without the call
  return {{cosine * p, sine * p, zc}, radius};
}
[[gnu::always_inline]] inline BallPoint ballPoint(float rA, float rB, float rC) {
  float sine, cosine;
  sinCosF(kTwoPiF * rB, sine, cosine);
  return ballPointOf(rA, sine, cosine, cbrtF(rC));
}
// That point in the ellipsoid of radii r.
[[gnu::always_inline]] inline void ellipsoidPoint(const BallPoint& b, const float r[3], float out[3]) {
  out[0] = b.radius * r[0] * b.unit[0];
  out[1] = b.radius * r[1] * b.unit[1];
  out[2] = b.radius * r[2] * b.unit[2];
}

// Uniform on the sphere, from the birth's hash; "Direction Span" plays no part. Its polar value
// r1 and the sine and cosine of its azimuth, 2 pi x its second value, make it.
[[gnu::always_inline]] inline std::array<float, 3> uniformDirectionOf(float r1, float sine, float cosine) {
  const float z = 1.0f - 2.0f * r1;
  const float q = std::sqrt(std::max(1.0f - z * z, 0.0f));  // z is finite: max is fmax here, without the call
  return {cosine * q, sine * q, z};
}
[[gnu::always_inline]] inline std::array<float, 3> uniformDirection(uint32_t hash) {
  float sine, cosine;
  sinCosF(kTwoPiF * unitRandom(hash, salt::kDirectionAzimuth), sine, cosine);
  return uniformDirectionOf(unitRandom(hash, salt::kDirectionPolar), sine, cosine);
}

// The outward normals at a box point and at a point of the ellipsoid (its `unit` direction):
// only the "Outwards" direction reads them.
void boxNormal(const float position[3], float normal[3]);
void sphereNormal(const float unit[3], const float radius[3], float normal[3]);

// A unit direction by the Emitter's "Direction" mode (0..3). `rotation` is the emitter's
// rotation by rows, `normal` the shape normal after the emitter's scale and rotation.
std::array<float, 3> initialDirection(int32_t directionMode, const float rotation[9], const EmitterParams& values,
                                      const float normal[3], uint32_t seed, uint32_t key);
// The same from the birth's hash, particleHash(seed, key).
std::array<float, 3> initialDirectionOf(int32_t directionMode, const float rotation[9], const EmitterParams& values,
                                        const float normal[3], uint32_t hash);

// A direction inside the cone of half-angle span / 2 (degrees) around the unit axis, uniform
// over its solid angle for uniform r1, r2 in [0, 1).
std::array<float, 3> coneDirection(const float axis[3], double span, float r1, float r2);

// The Randomizer's slot for slot `slot` of cycle `cycle` (the birth index / `slots`, low 32 bits).
uint32_t randomizedSlot(uint32_t slot, uint32_t slots, uint32_t seed, uint32_t cycle);

}  // namespace fl
