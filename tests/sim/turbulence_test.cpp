// Turbulence nodes through the real snapshot: the noise cell, octaves, sphere regions,
// per-particle randomness, the colour clamp of the modifiers, the seamless loop, attributes
// read before the displacement, and far positions and time coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/hash.h"
#include "sim/turbulence.h"
#include "sim/update.h"
#include "sim_fixture.h"

namespace {

using fl::NodeKind;
using fl::TurbulenceParam;
using fl::V3;
using fltest::setStill;
using simtest::param;

struct Turbulence {
  fltest::SceneBuilder b = simtest::oneSystem();
  // Members are initialised in declaration order, and this one calls b.add, so b must stay above
  // it.
  int32_t node = b.add(NodeKind::Turbulence, 3);
  fl::TimeBase timeBase;

  Turbulence& set(TurbulenceParam p, std::initializer_list<double> v) {
    setStill(b.node(NodeKind::Turbulence, node), param(p), v);
    return *this;
  }
  // Parameters and timeBase must be set before this call, because it finishes the scene and builds
  // the set from them for the span t0 to t1.
  fl::TurbulenceSet build(double t0 = 0, double t1 = 1) {
    fl::Snapshot& s = b.finish();
    fl::TurbulenceSet set;
    set.build(s, fl::turbulenceNodesFor(s, 0), t0, t1, timeBase);
    return set;
  }
};

// One struct is enough because the scene has a single Turbulence node.
fl::TurbulenceValues valuesAt(const fl::TurbulenceSet& set, double t) {
  fl::TurbulenceValues v;
  set.sample(t, &v);
  return v;
}

// The cell is 300 * (scale / 100) * (15 / frequency), held within limits at both ends, so a
// frequency of 0 still gives a finite cell. The context's position is in cells: with the defaults,
// x = 600 becomes 2 and y = -300 becomes -1.
TEST(Turbulence, NoiseCellFromScaleAndFrequency) {
  struct Case {
    double scale, frequency, cell;
  };
  const Case cases[] = {
      {100, 15, 300},    // the defaults: one cell spans 300 units
      {50, 30, 75},      // 150 * 15 / 30
      {0.05, 15, 0.5},   // 0.3, raised to the smallest cell
      {100, 0, 450000},  // 300 * 1500
      {1e9, 1e-9, 1e8},  // clamped to the largest cell
  };
  for (const Case& c : cases) {
    Turbulence t;
    t.set(TurbulenceParam::NoiseScale, {c.scale}).set(TurbulenceParam::NoiseFrequency, {c.frequency});
    const fl::TurbulenceSet set = t.build();
    fl::NoiseContext ctx;
    ASSERT_TRUE(fl::turbulenceInfluence(set, 0, valuesAt(set, 0), {600, -300, 150}, 0, 0.5, 1, 2, ctx));
    EXPECT_NEAR(ctx.position[0], 600 / c.cell, 1e-12) << c.scale << " " << c.frequency;
    EXPECT_NEAR(ctx.position[1], -300 / c.cell, 1e-12);
    EXPECT_EQ(ctx.octaves.count, 3);  // Noise Levels 3 by default
  }
}

// The particle sits straight along z from the sphere's centre at (10, 20, 30), so its distance is
// exactly the table's number. With feather 100 the fade spans the whole radius: v = 1 - distance /
// 100 goes through v * v * (3 - 2 * v), and the outside region takes the rest up to 1.
TEST(Turbulence, SphereRegions) {
  struct Case {
    const char* name;
    int32_t region;                    // popup, 1-based: Infinite, Inside Sphere, Outside Sphere
    double feather, distance, factor;  // factor 0: no influence
  };
  const Case cases[] = {
      {"inside, hard edge, inside", 2, 0, 50, 1},
      {"inside, hard edge, outside", 2, 0, 150, 0},
      {"inside, feather 100, half way", 2, 100, 50, 0.5},           // v = 0.5: 0.25 * 2
      {"inside, feather 100, a quarter out", 2, 100, 25, 0.84375},  // v = 0.75: 0.5625 * 1.5
      {"outside, feather 100, half way", 3, 100, 50, 0.5},
      {"outside, hard edge, outside", 3, 0, 150, 1},
      {"outside, hard edge, inside", 3, 0, 50, 0},
      {"infinite", 1, 0, 1e6, 1},
  };
  for (const Case& c : cases) {
    Turbulence t;
    t.set(TurbulenceParam::TurbulenceAffect, {double(c.region)})
        .set(TurbulenceParam::SphereSize, {100})
        .set(TurbulenceParam::SphereFeather, {c.feather})
        .set(TurbulenceParam::TurbulenceOriginXY, {10, 20})
        .set(TurbulenceParam::TurbulenceOriginZ, {30});
    const fl::TurbulenceSet set = t.build();
    fl::NoiseContext ctx;
    const bool acts =
        fl::turbulenceInfluence(set, 0, valuesAt(set, 0), {10, 20, float(30 + c.distance)}, 0, 0.5, 1, 2, ctx);
    // A factor of 0 is reported by the return value, so the context is only read when the node
    // acts.
    EXPECT_EQ(acts, c.factor > 0) << c.name;
    if (acts) {
      EXPECT_NEAR(ctx.factor, c.factor, 1e-12) << c.name;
    }
  }
}

// The expected factor is hashed from the two seeds and the particle's index alone, so position,
// time and age cannot change it. Another constant or mixing order fails here, since it would give
// particles new factors.
TEST(Turbulence, RandomizeScalesEachParticleByAFixedFactor) {
  Turbulence t;
  t.set(TurbulenceParam::TurbulenceRandomize, {100});
  const fl::TurbulenceSet set = t.build();
  const fl::TurbulenceValues v = valuesAt(set, 0);
  const uint32_t trackSeed = set.tracks[0].seed, systemSeed = 9;
  for (uint32_t particle = 0; particle < 50; ++particle) {
    const uint32_t h = fl::mix32(
        fl::stir32(fl::mix32(fl::stir32(systemSeed ^ trackSeed, 0x7F4A7C15u + particle * 0x9E3779B9u)), 0xA284A72Au));
    // The top 24 bits of h give a fraction from 0 up to 1 - 2^-24, so the factor runs from 2^-24
    // to 1 and never reaches 0. For example, h >> 8 = 2^23 gives 0.5.
    const double expected = 1.0 - double(h >> 8) * 0x1p-24;
    fl::NoiseContext a, b;
    ASSERT_TRUE(fl::turbulenceInfluence(set, 0, v, {1, 2, 3}, 0, 0.5, systemSeed, particle, a));
    ASSERT_TRUE(fl::turbulenceInfluence(set, 0, v, {900, 2, 3}, 4, 0.9, systemSeed, particle, b));
    EXPECT_DOUBLE_EQ(a.factor, expected);
    EXPECT_DOUBLE_EQ(b.factor, expected) << "the same particle anywhere, at any time";
    EXPECT_GT(a.factor, 0);
    EXPECT_LE(a.factor, 1);
  }
}

// Size 10 * -2 stops at 0 and opacity 0.5 * 3 at 1. A colour channel may not rise above 1 or above
// its own starting value, whichever is larger, so 1.5 survives while 0.8 + 10 ends at 1.
TEST(Turbulence, ModifiersClampColourAndIgnoreNonFiniteResults) {
  fl::TurbulenceModifiers m;
  m.active = 1;
  m.sizeFactor = -2;
  m.opacityFactor = 3;
  m.colorAdd[0] = m.colorAdd[1] = 10;
  m.colorAdd[2] = -10;
  m.rotationAdd[1] = 45;
  float size = 10, opacity = 0.5f, color[3] = {0.8f, 1.5f, 0.3f}, rotation[3] = {0, 10, 0};
  m.apply(size, opacity, color, rotation);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(opacity, 1);
  EXPECT_EQ(color[0], 1.0f);  // 0.8 stops at 1
  EXPECT_EQ(color[1], 1.5f);  // 1.5 may stay, but no higher
  EXPECT_EQ(color[2], 0.0f);
  EXPECT_EQ(rotation[1], 55);

  fl::TurbulenceModifiers bad;
  bad.active = 1;
  bad.sizeFactor = std::numeric_limits<float>::quiet_NaN();
  bad.rotationAdd[0] = std::numeric_limits<float>::infinity();
  // Restored because the first apply left size at 0, where an ignored factor could not be told
  // from a used one.
  size = 10;
  bad.apply(size, opacity, color, rotation);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(rotation[0], 0);

  // Keeps the size factor of -2, which would bring size to 0 if the flag were not respected.
  fl::TurbulenceModifiers inactive = m;
  inactive.active = 0;
  size = 10;
  inactive.apply(size, opacity, color, rotation);
  EXPECT_EQ(size, 10);
}

// The loop runs from 1 s to 3 s. The values are sampled once, so only the time passed to the
// displacement differs between the three calls.
TEST(Turbulence, TheNoiseAtTheEndOfALoopEqualsItsStart) {
  Turbulence t;
  t.timeBase.loop = true;
  t.timeBase.loopStart = 30;   // 1 s
  t.timeBase.loopLength = 60;  // 2 s
  t.set(TurbulenceParam::FractalSpeed, {100}).set(TurbulenceParam::FractalEvolution, {30});
  const fl::TurbulenceSet set = t.build();
  const fl::TurbulenceValues v = valuesAt(set, 0);
  const V3 p{123, -45, 67};
  const V3 start = fl::turbulenceDisplacement(set, &v, p, 1.0, 0.5, 1, 2);
  // Just short of 3 s, so the call still falls at the end of the loop and not on the start of the
  // next pass.
  const V3 end = fl::turbulenceDisplacement(set, &v, p, 3.0 - 1e-9, 0.5, 1, 2);
  const V3 middle = fl::turbulenceDisplacement(set, &v, p, 2.0, 0.5, 1, 2);
  EXPECT_NEAR(end.x, start.x, 1e-5);
  EXPECT_NEAR(end.y, start.y, 1e-5);
  EXPECT_NEAR(end.z, start.z, 1e-5);
  // Without this check, a field that never changes would pass the comparisons above.
  EXPECT_GT(std::fabs(middle.x - start.x) + std::fabs(middle.y - start.y), 1e-3) << "the field does evolve";
}

TEST(Turbulence, AttributesAreReadAtThePositionBeforeTheDisplacement) {
  Turbulence t;
  t.set(TurbulenceParam::ScaleOffset, {80}).set(TurbulenceParam::NoiseAmplitude, {400});
  const fl::TurbulenceSet set = t.build(0, 2);
  // Both must hold, or the test would not show which of the two steps comes first.
  ASSERT_TRUE(set.displaces && set.modifies);
  fl::Spawn s;
  s.life = 4;
  s.size = 10;
  s.opacity = 100;
  s.position = {50, 60, 70};
  fl::Curve speed;
  float integral[fl::kCurveIntegralSize];
  // The integral has to be filled before the update reads it.
  fl::buildCurveIntegral(integral, speed);
  fl::ParticleSystem system;
  system.seed = 5;
  fl::FrameParticles frame;
  uint64_t counter = 0;
  const fl::MotionSamples samples = simtest::samplesAt({1.0});
  fl::updateParticlesParallel({s}, integral, speed, nullptr, nullptr, &set, nullptr, samples, system, frame, counter,
                              {});
  ASSERT_EQ(system.particles.size(), 1u);
  const fl::RenderParticle& p = system.particles[0];
  const fl::TurbulenceValues v = valuesAt(set, 1.0);
  fl::TurbulenceModifiers before, after;
  // The arguments must match what the update uses for this particle: time 1 s, age 1 / 4 = 0.25 of
  // its life, and the system's seed 5. Otherwise the noise would differ for reasons other than
  // position.
  set.modify(&v, s.position, 1.0, 0.25, 5, s.id, before);
  set.modify(&v, {p.position[0], p.position[1], p.position[2]}, 1.0, 0.25, 5, s.id, after);
  EXPECT_FLOAT_EQ(p.size, 10 * before.sizeFactor);
  // If both positions gave the same factor, the size check above would pass whichever one the
  // update had read.
  EXPECT_NE(before.sizeFactor, after.sizeFactor) << "the displacement moved the particle to another noise value";
  EXPECT_NE(p.position[0], 50.0f);
}

TEST(Turbulence, FarPositionsAndTimesStayDefined) {
  Turbulence t;
  // Speed and evolution at their limits: after 300 s the time coordinate is 1.3e7 cells.
  t.set(TurbulenceParam::FractalSpeed, {1e7})
      .set(TurbulenceParam::FractalEvolution, {1e10})
      .set(TurbulenceParam::NoiseLevels, {8})
      .set(TurbulenceParam::TurbulenceType, {2});
  const fl::TurbulenceSet set = t.build();
  const fl::TurbulenceValues v = valuesAt(set, 0);
  // With the default cell of 300, 1e12 is about 3.3e9 cells, more than a 32-bit integer holds, and
  // 3e38 is close to the largest float. The displacement must stay finite for all of them.
  for (float x : {1e12f, -1e12f, 3e38f}) {
    const V3 d = fl::turbulenceDisplacement(set, &v, {x, 5, -x}, 300, 0.5, 1, 2);
    EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z)) << x;
  }
}

// Amplitude and position offset are added, so 50 - 50 leaves nothing to displace. The amplitude
// alone does not count as modifying; that takes a scale offset together with a property choice
// that includes scale, which 1 and 3 do and 2 does not.
TEST(Turbulence, WhatASetDisplacesOrModifies) {
  struct Case {
    const char* name;
    double affected, amplitude, positionOffset, scaleOffset;
    bool displaces, modifies;
  };
  const Case cases[] = {
      {"defaults displace", 1, 50, 0, 0, true, false},
      {"amplitude cancelled by the position offset", 1, 50, -50, 0, false, false},
      {"scale only", 3, 50, 0, 20, false, true},
      {"position only ignores the scale offset", 2, 50, 0, 20, true, false},
  };
  for (const Case& c : cases) {
    Turbulence t;
    t.set(TurbulenceParam::AffectedProperties, {c.affected})
        .set(TurbulenceParam::NoiseAmplitude, {c.amplitude})
        .set(TurbulenceParam::PositionOffset, {c.positionOffset})
        .set(TurbulenceParam::ScaleOffset, {c.scaleOffset});
    const fl::TurbulenceSet set = t.build();
    EXPECT_EQ(bool(set.displaces), c.displaces) << c.name;
    EXPECT_EQ(bool(set.modifies), c.modifies) << c.name;
  }
}

}  // namespace
