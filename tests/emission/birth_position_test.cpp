/*
 * Checks where an emitter shape places a new particle, which way the particle first flies, and the
 * index shuffle, against hand-worked tables, geometric bounds and statistics. The position tests
 * go through the shape helper, which turns a birth number and a slot count into a ShapeSample with
 * position, normal and u. The direction tests call initialDirection or coneDirection directly,
 * mostly with a span of 0 so that the result is one exact axis. Fixed seeds make the random cases
 * repeatable.
 */
#include "emission/birth_position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using fl::EmitMode;
using fl::EmitterShape;

// The birth number is passed twice: it picks the slot in the ordered modes, and its low 32 bits
// vary the random draws under the fixed 99. The same arguments therefore give the same sample.
fl::ShapeSample shape(EmitterShape s, EmitMode m, uint64_t birth, uint32_t slots, const fl::EmitterParams& v) {
  fl::ShapeSample out;
  EXPECT_TRUE(fl::emitterShapePosition(uint32_t(s), uint32_t(m), birth, slots, 99, uint32_t(birth), v, out));
  return out;
}

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// A zero normal has no direction, which is what makes Outwards fall back to Uniform.
const float kNoNormal[3] = {0, 0, 0};

fl::EmitterParams sized(double box, double sphere) {
  fl::EmitterParams v;
  v.boxSize = {box, box, box};
  v.sphereSize = {sphere, sphere, sphere};
  return v;
}

void expectPosition(const fl::ShapeSample& s, float x, float y, float z) {
  EXPECT_NEAR(s.position[0], x, 1e-3f);
  EXPECT_NEAR(s.position[1], y, 1e-3f);
  EXPECT_NEAR(s.position[2], z, 1e-3f);
}

TEST(BirthPosition, OrderedBoxIsALatticeFilledXFirst) {
  const auto v = sized(300, 0);
  for (uint32_t k = 0; k < 27; ++k) {
    SCOPED_TRACE(k);
    const auto s = shape(EmitterShape::Box, EmitMode::Sequence, k, 27, v);
    // 27 slots make 3 cells a side, each 100 wide, with centres at -100, 0 and 100. Slot 13 is
    // cell (1, 1, 1), the centre of the box. Only z needs no modulo, as k stays below 27.
    expectPosition(s, -100.0f + 100.0f * float(k % 3), -100.0f + 100.0f * float((k / 3) % 3),
                   -100.0f + 100.0f * float(k / 9));
    // The divisor is slots - 1, so that u reaches exactly 1 at the last slot.
    EXPECT_FLOAT_EQ(s.u, float(k) / 26.0f);
  }
  const auto centre = shape(EmitterShape::Box, EmitMode::Sequence, 13, 27, v);
  EXPECT_EQ(centre.normal[0], 0.0f);
  EXPECT_EQ(centre.normal[1], 0.0f);
  EXPECT_EQ(centre.normal[2], 0.0f);
  // The next cycle starts again at the first cell.
  expectPosition(shape(EmitterShape::Box, EmitMode::Sequence, 27, 27, v), -100, -100, -100);
}

TEST(BirthPosition, LatticeSideTable) {
  const auto v = sized(300, 0);
  struct Case {
    uint32_t slots;
    uint64_t slot;
    float x, y, z;
  } cases[] = {
      {10, 9, -100, -100, 0},            // g = 3: the first cell of the second z layer
      {64, 63, 112.5f, 112.5f, 112.5f},  // g = 4 exactly, not 5
      {64, 16, -112.5f, -112.5f, -37.5f},
      {8, 7, 75, 75, 75},  // g = 2
      {1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slots);
    // The side g is the smallest whole number with g^3 >= slots, and cell i is centred at -150 +
    // (i + 0.5) * 300 / g. Slot 16 of 64 has g = 4 and cell (0, 0, 1), so z = -150 + 1.5 * 75 =
    // -37.5.
    const auto s = shape(EmitterShape::Box, EmitMode::Sequence, c.slot, c.slots, v);
    expectPosition(s, c.x, c.y, c.z);
  }
  // Birth 5 wraps to the only slot. There slots - 1 is 0, and u must still be 0 rather than 0 / 0.
  const auto one = shape(EmitterShape::Box, EmitMode::Sequence, 5, 1, v);
  EXPECT_EQ(one.u, 0.0f);
  EXPECT_EQ(one.normal[0] + one.normal[1] + one.normal[2], 0.0f);
  // A box normal points from the centre to the point.
  const auto corner = shape(EmitterShape::Box, EmitMode::Sequence, 26, 27, v);
  EXPECT_NEAR(corner.normal[0], 1.0f / std::sqrt(3.0f), 1e-6f);
}

TEST(BirthPosition, RandomizerVisitsEveryCellOncePerCycle) {
  const auto v = sized(300, 0);
  for (uint64_t cycle = 0; cycle < 3; ++cycle) {
    std::set<std::tuple<int, int, int>> cells;
    for (uint64_t k = 0; k < 27; ++k) {
      const auto s = shape(EmitterShape::Box, EmitMode::Randomizer, cycle * 27 + k, 27, v);
      cells.insert({int(std::lround(s.position[0])), int(std::lround(s.position[1])), int(std::lround(s.position[2]))});
    }
    // 27 births landing in 27 different cells leave neither a repeat nor a gap in the cycle.
    EXPECT_EQ(cells.size(), 27u);
  }
}

TEST(BirthPosition, OrderedSphereIsAFibonacciLatticeAroundY) {
  const auto v = sized(0, 200);
  const auto s0 = shape(EmitterShape::Sphere, EmitMode::Sequence, 0, 4, v);
  // The height is 100 * (1 - (2k + 1) / 4), so 75 for point 0 and 25 for point 1. The distance
  // from the Y axis follows from the radius, sqrt(100^2 - 75^2) = 66.1438, and each point turns by
  // the golden angle from the one before.
  expectPosition(s0, 66.1438f, 75.0f, 0.0f);
  const auto s1 = shape(EmitterShape::Sphere, EmitMode::Sequence, 1, 4, v);
  expectPosition(s1, -71.3954f, 25.0f, 65.4041f);
  // On a round sphere the normal is the point's direction.
  EXPECT_NEAR(s1.normal[0], -0.713954f, 1e-5f);
  EXPECT_NEAR(s1.normal[1], 0.25f, 1e-5f);
}

TEST(BirthPosition, RandomPlacementStaysInsideTheShape) {
  fl::EmitterParams v;
  v.boxSize = {100, 50, 20};
  v.sphereSize = {200, 100, 0};  // flat on z: the normals stay finite
  for (uint64_t k = 0; k < 500; ++k) {
    const auto b = shape(EmitterShape::Box, EmitMode::Default, k, 1, v);
    EXPECT_LE(std::fabs(b.position[0]), 50.0f);
    EXPECT_LE(std::fabs(b.position[1]), 25.0f);
    EXPECT_LE(std::fabs(b.position[2]), 10.0f);
    const auto s = shape(EmitterShape::Sphere, EmitMode::Once, k, 1, v);
    // Sizes are full extents, so the half-axes are 100 and 50. The z term is left out because its
    // half-axis is 0 and would give 0 / 0.
    const float e = (s.position[0] / 100) * (s.position[0] / 100) + (s.position[1] / 50) * (s.position[1] / 50);
    EXPECT_LE(e, 1.0001f);
    EXPECT_EQ(s.position[2], 0.0f);
    EXPECT_TRUE(std::isfinite(s.normal[0]) && std::isfinite(s.normal[1]) && std::isfinite(s.normal[2]));
  }
}

// Uniform in the volume: a ball of radius R holds 1/8 of its points within R / 2 and 1/8 in
// each octant; the Uniform direction covers the sphere evenly (each half-axis half the time).
// 40,000 draws: a binomial fraction of 1/8 varies by 0.0017, of 1/2 by 0.0025.
TEST(BirthPosition, RandomSphereAndUniformDirectionAreEven) {
  const auto v = sized(0, 200);
  constexpr int kDraws = 40000;
  int inner = 0, octants[8] = {}, positive[3] = {};
  double meanDirection[3] = {};
  for (uint64_t k = 0; k < kDraws; ++k) {
    const auto s = shape(EmitterShape::Sphere, EmitMode::Default, k, 1, v);
    const double r = std::sqrt(double(s.position[0]) * s.position[0] + double(s.position[1]) * s.position[1] +
                               double(s.position[2]) * s.position[2]);
    ASSERT_LE(r, 100.0001);
    inner += r < 50;
    // One bit per axis: a point with x and z positive and y negative counts in octant 1 + 4 = 5.
    ++octants[(s.position[0] > 0) + 2 * (s.position[1] > 0) + 4 * (s.position[2] > 0)];
    const auto d = fl::initialDirection(int32_t(fl::DirectionMode::Uniform), kIdentity, v, kNoNormal, 7, uint32_t(k));
    for (int i = 0; i < 3; ++i) {
      positive[i] += d[i] > 0;
      meanDirection[i] += d[i] / kDraws;
    }
  }
  // The tolerances here are more than four standard deviations wide, so an even distribution
  // passes while a clear bias fails.
  EXPECT_NEAR(double(inner) / kDraws, 0.125, 0.008);
  for (int o : octants) EXPECT_NEAR(double(o) / kDraws, 0.125, 0.008);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(double(positive[i]) / kDraws, 0.5, 0.012);
    EXPECT_NEAR(meanDirection[i], 0.0, 0.012);  // each component is uniform on [-1, 1]: sd 0.0029
  }
}

TEST(BirthPosition, SizesOutsideTheirRangeAndOtherShapes) {
  fl::EmitterParams v;
  v.boxSize = {NAN, -5, 300};
  const auto s = shape(EmitterShape::Box, EmitMode::Sequence, 0, 27, v);
  // With x taken as 400 the cells are 400 / 3 wide, and the first is centred at -200 + 200 / 3 =
  // -400 / 3.
  expectPosition(s, -400.0f / 3.0f, 0, -100);  // not finite counts as 400, negative as 0
  const auto p = shape(EmitterShape::Point, EmitMode::Sequence, 5, 10, v);
  expectPosition(p, 0, 0, 0);
  EXPECT_EQ(p.u, 0.0f);
  fl::ShapeSample out;
  // A stale value, to show that an unknown shape resets the sample even though the call returns
  // false.
  out.u = 5;
  EXPECT_FALSE(fl::emitterShapePosition(7, 0, 0, 1, 0, 0, v, out));
  EXPECT_EQ(out.u, 0.0f);
  EXPECT_EQ(out.sourceColor[0], 1.0f);
}

// In degrees; both vectors must have unit length. The clamp matters because rounding can push the
// dot product just past 1, where acos gives NaN.
float angleBetween(const std::array<float, 3>& d, const float axis[3]) {
  const double c = double(d[0]) * axis[0] + double(d[1]) * axis[1] + double(d[2]) * axis[2];
  return float(std::acos(std::fmin(std::fmax(c, -1.0), 1.0)) * 180.0 / 3.14159265358979);
}

TEST(BirthDirection, DirectionalAxisTable) {
  struct Case {
    double ox, oy, oz;
    float x, y, z;
  } cases[] = {
      {0, 0, 0, 0, -1, 0},
      {90, 0, 0, 0, 0, -1},   // about X: -y turns to -z
      {0, 0, 90, 1, 0, 0},    // about Z: -y turns to +x
      {90, 90, 0, -1, 0, 0},  // X first, then Y: -z turns to -x
  };
  for (const auto& c : cases) {
    fl::EmitterParams v;
    v.orient = {c.ox, c.oy, c.oz};
    // A span of 0 shrinks the cone to its axis, so the key must make no difference.
    v.directionSpan = 0;
    for (uint32_t key = 0; key < 5; ++key) {
      const auto d = fl::initialDirection(int32_t(fl::DirectionMode::Directional), kIdentity, v, kNoNormal, 3, key);
      EXPECT_NEAR(d[0], c.x, 1e-6f);
      EXPECT_NEAR(d[1], c.y, 1e-6f);
      EXPECT_NEAR(d[2], c.z, 1e-6f);
    }
  }
}

TEST(BirthDirection, ConesKeepTheirSpan) {
  const float axes[][3] = {{0, -1, 0}, {1, 0, 0}, {0.6f, 0, 0.8f}};
  for (const auto& axis : axes)
    for (double span : {10.0, 90.0, 180.0, 300.0})
      for (int k = 0; k < 200; ++k) {
        // 37 shares no factor with 200, so r2 takes each of its 200 values once, in an order
        // unlike that of r1.
        const float r1 = float(k) / 200.0f, r2 = float((k * 37) % 200) / 200.0f;
        const auto d = fl::coneDirection(axis, span, r1, r2);
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5f);
        // The span is the full opening: 300 degrees allows 150 on each side of the axis.
        EXPECT_LE(angleBetween(d, axis), span / 2 + 1e-3);
      }
  const float up[3] = {0, -1, 0};
  EXPECT_NEAR(angleBetween(fl::coneDirection(up, 0, 0.7f, 0.3f), up), 0.0f, 1e-3f);
  // An r1 near 1 lands close to the rim, so the angle shows half the span in use.
  EXPECT_NEAR(angleBetween(fl::coneDirection(up, NAN, 0.999f, 0.3f), up), 30.0f, 0.1f);  // 60 when not finite
  EXPECT_NEAR(angleBetween(fl::coneDirection(up, -5, 0.999f, 0.3f), up), 0.0f, 1e-3f);
}

TEST(BirthDirection, OutwardsFollowsTheNormalOrFallsBackToUniform) {
  fl::EmitterParams v;
  v.directionSpan = 0;
  // Length 2 on purpose: the direction must come out with length 1.
  const float normal[3] = {0, 0, 2};
  const auto out = fl::initialDirection(int32_t(fl::DirectionMode::Outwards), kIdentity, v, normal, 1, 2);
  EXPECT_NEAR(out[2], 1.0f, 1e-6f);
  for (uint32_t key = 0; key < 20; ++key) {
    const auto point = fl::initialDirection(int32_t(fl::DirectionMode::Outwards), kIdentity, v, kNoNormal, 1, key);
    const auto uniform = fl::initialDirection(int32_t(fl::DirectionMode::Uniform), kIdentity, v, kNoNormal, 1, key);
    EXPECT_EQ(point, uniform);
    EXPECT_NEAR(uniform[0] * uniform[0] + uniform[1] * uniform[1] + uniform[2] * uniform[2], 1.0f, 1e-5f);
  }
}

TEST(BirthDirection, BiDirectionalSplitsTheSameParticlesEveryTime) {
  fl::EmitterParams v;
  v.directionSpan = 0;
  int down = 0;
  for (uint32_t key = 0; key < 1000; ++key) {
    const auto d = fl::initialDirection(int32_t(fl::DirectionMode::BiDirectional), kIdentity, v, kNoNormal, 5, key);
    EXPECT_EQ(d, fl::initialDirection(int32_t(fl::DirectionMode::BiDirectional), kIdentity, v, kNoNormal, 5, key));
    EXPECT_NEAR(std::fabs(d[1]), 1.0f, 1e-6f);
    down += d[1] < 0;
  }
  // For a fair split of 1000 the standard deviation is about 16, so 70 either way is over four of
  // them.
  EXPECT_GT(down, 430);
  EXPECT_LT(down, 570);
}

TEST(ShuffledIndex, HandWorkedPermutations) {
  const uint32_t expected[10] = {4, 0, 3, 8, 2, 5, 6, 7, 1, 9};
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(fl::shuffledIndex(i, 10, 0), expected[i]);
  EXPECT_EQ(fl::shuffledIndex(0, 2, 7), 1u);
  EXPECT_EQ(fl::shuffledIndex(1, 2, 7), 0u);
  // Sizes 1 and 0 both answer 0, even for an index outside the range.
  EXPECT_EQ(fl::shuffledIndex(5, 1, 7), 0u);
  EXPECT_EQ(fl::shuffledIndex(5, 0, 7), 0u);
}

TEST(ShuffledIndex, IsABijection) {
  for (uint32_t n : {2u, 3u, 10u, 27u, 1000u, 4097u, 100003u})
    for (uint32_t key : {0u, 12345u}) {
      std::vector<uint8_t> seen(n, 0);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = fl::shuffledIndex(i, n, key);
        // Must come before the lookup, which would otherwise read past the end of seen. With n
        // results in range and no repeats, each value has been hit, so no second pass is needed.
        ASSERT_LT(x, n);
        ASSERT_FALSE(seen[x]) << "n " << n << " index " << i;
        seen[x] = 1;
      }
    }
}

}  // namespace
