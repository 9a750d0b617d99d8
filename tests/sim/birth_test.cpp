// Birth and appearance: positions in closed form, which sample a particle is shown at, paths
// of the emitter outline, following the emitter, motion-sample positions, and colours.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/birth.h"
#include "sim_fixture.h"

namespace {

using fl::NodeKind;
using fl::V3;

// Bundles the inputs and outputs of one birthParticle call. The constructor derives integral from
// speed, so a test that edits speed afterwards has to rebuild integral too.
struct Birth {
  fl::Curve speed;
  float integral[fl::kCurveIntegralSize];
  fl::ParticleParams particle;
  fl::ParticleCurves curves;
  fl::RenderParticle out;
  V3 positions[fl::kMaxMotionSamples];
  // -1 is no sample index, so a run that leaves display unwritten cannot pass for one that chose
  // sample 0.
  int32_t display = -1;

  explicit Birth(float speedLevel = 1) {
    fl::setCurveConstant(speed, speedLevel);
    fl::buildCurveIntegral(integral, speed);
  }
  bool run(const fl::Spawn& s, const fl::MotionSamples& samples, const fl::BirthContext* ctx = nullptr) {
    return fl::birthParticle(s, integral, speed, samples, particle, curves, out, ctx, positions, &display);
  }
};

fl::Spawn spawn(double birth, float life) {
  fl::Spawn s;
  s.birthTime = birth;
  s.life = life;
  s.size = 10;
  s.opacity = 100;
  return s;
}

TEST(Birth, ClosedFormAndTheDisplaySample) {
  struct Case {
    const char* name;
    std::vector<double> times;
    double birth;
    float life, speedLevel;
    bool born;
    // Bit k stands for sample k: times {0, 1, 2} with birth 1.5 give ages -1.5, -0.5 and 0.5, so
    // just bit 2 is set.
    uint64_t mask;
    int32_t display;
    float x, y;  // display position; velocity A (5, 0, 0), B (0, 2, 0) from (1, 1, 0)
  };
  // The end of life is exclusive: the fourth row has age 1.5 and life 1.5 and yields no particle.
  // Where born is false the later columns are fillers that the loop does not read.
  const Case cases[] = {
      {"speed over life 0 leaves P + t vB", {1.5}, 0, 10, 0, true, 1, 0, 1, 1 + 1.5f * 2},
      {"speed over life 1 adds t vA", {1.5}, 0, 10, 1, true, 1, 0, 1 + 1.5f * 5, 1 + 1.5f * 2},
      {"life 0 is never born", {1.5}, 0, 0, 1, false, 0, 0, 0, 0},
      {"dead before the only sample", {1.5}, 0, 1.5f, 1, false, 0, 0, 0, 0},
      {"born between the reference and a later sample", {0, 1, 2}, 1.5, 10, 0, true, 0b100, 2, 1, 1 + 0.5f * 2},
      {"alive only at an earlier sample", {0, 1, 2}, -1, 1.5f, 0, true, 0b001, 0, 1, 1 + 1 * 2},
  };
  for (const Case& c : cases) {
    Birth b(c.speedLevel);
    fl::Spawn s = spawn(c.birth, c.life);
    s.position = {1, 1, 0};
    s.velocity = {5, 0, 0};
    s.emitterVelocity = {0, 2, 0};
    ASSERT_EQ(b.run(s, simtest::samplesAt(c.times)), c.born) << c.name;
    if (!c.born) continue;
    EXPECT_EQ(b.out.aliveMask, c.mask) << c.name;
    EXPECT_EQ(b.display, c.display) << c.name;
    EXPECT_FLOAT_EQ(b.out.position[0], c.x) << c.name;
    EXPECT_FLOAT_EQ(b.out.position[1], c.y) << c.name;
    // The speed curve scales vA and leaves vB alone, in velocity as in position: level 0 gives (0,
    // 2), level 1 gives (5, 2).
    EXPECT_FLOAT_EQ(b.out.velocity[0], 5 * c.speedLevel) << c.name;
    EXPECT_FLOAT_EQ(b.out.velocity[1], 2) << c.name;
  }
}

TEST(Birth, MotionSamplePositionsExactAndInterpolated) {
  // Born at 0.6 at rest moving 10 units/s along X, seen at 0.5, 1.0 and 2.0: ages clamp to 0.
  fl::Spawn s = spawn(0.6, 5);
  s.emitterVelocity = {10, 0, 0};
  Birth exact, straight;
  ASSERT_TRUE(exact.run(s, simtest::samplesAt({0.5, 1.0, 2.0}, true)));
  ASSERT_TRUE(straight.run(s, simtest::samplesAt({0.5, 1.0, 2.0}, false)));
  // The ages are 0 (clamped from -0.1), 0.4 and 1.4 s, hence 0, 4 and 14. The straight variant
  // takes the middle sample halfway between the outer ones by index, (0 + 14) / 2 = 7; weighting
  // by time would give 14 / 3.
  const float exactX[3] = {0, 4, 14}, straightX[3] = {0, 7, 14};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(exact.positions[k].x, exactX[k], 1e-5) << k;
    EXPECT_NEAR(straight.positions[k].x, straightX[k], 1e-5) << k;
  }
  EXPECT_NEAR(exact.out.position[0], 4, 1e-5);
  EXPECT_NEAR(straight.out.position[0], 4, 1e-5) << "the display position is always exact";
}

TEST(Birth, PathsOfTheEmitterOutline) {
  fl::PathSet open;
  open.paths.push_back({{0, 0, 0}, {100, 0, 0}});
  open.closed.push_back(0);
  open.updateDerived(false);
  const std::shared_ptr<fl::PathSet> square = fltest::squareOutline(0, 0, 100);  // perimeter 400
  struct Case {
    const char* name;
    const fl::PathSet* set;
    // start, lower and upper are fractions of the path length, speed is length per second. On the
    // square, 5 s at 100 cover 500 of 400, or 1.25 turns: with bounds 0..1 that wraps to 0.25, the
    // corner (100, 0), and with upper 0.5 it stops 200 along, at the corner (100, 100).
    float start, lower, upper, speed;
    double age;
    V3 point;
  };
  const Case cases[] = {
      {"open path stops at its upper bound", &open, 0, 0, 0.5f, 100, 2, {50, 0, 0}},
      {"open path before its bound", &open, 0, 0, 0.5f, 100, 0.3, {30, 0, 0}},
      {"closed 0..1 path goes round again", square.get(), 0, 0, 1, 100, 5, {100, 0, 0}},
      {"closed path with bounds is clamped", square.get(), 0, 0, 0.5f, 100, 5, {100, 100, 0}},
  };
  for (const Case& c : cases) {
    fl::Spawn s = spawn(0, 10);
    s.follow = 1;
    s.pathIndex = 0;
    s.pathParam = c.start;
    s.pathRange[0] = c.lower;
    s.pathRange[1] = c.upper;
    s.pathSpeed = c.speed;
    V3 p;
    ASSERT_TRUE(fl::pathPositionAt(c.set, s, c.age, 40, 20, p)) << c.name;
    EXPECT_NEAR(p.x, c.point.x - 20, 1e-3) << c.name;  // centred on the 40 x 20 layer
    EXPECT_NEAR(p.y, c.point.y - 10, 1e-3) << c.name;
  }
  fl::Spawn s = spawn(0, 10);
  // The set holds one path, so index 1 is just past the end; the lookup has to report failure
  // there, and for a null set, instead of reading a path.
  s.pathIndex = 1;
  V3 p;
  EXPECT_FALSE(fl::pathPositionAt(&open, s, 1, 0, 0, p)) << "no such path";
  EXPECT_FALSE(fl::pathPositionAt(nullptr, s, 1, 0, 0, p));
}

TEST(Birth, MoveWithEmitter) {
  fltest::SceneBuilder b = simtest::oneSystem();
  fl::NodeSnapshot& e = b.node(NodeKind::Emitter, 0);
  fltest::setStill(e, simtest::param(fl::EmitterParam::Origin), {500, 300});
  fltest::setStill(e, simtest::param(fl::EmitterParam::OriginZ), {60});
  fltest::setStill(e, simtest::param(fl::EmitterParam::AngleZ), {90});
  fltest::setStill(e, simtest::param(fl::EmitterParam::ControllerScaleX), {200});
  fl::Snapshot& snap = b.finish();
  const fl::MotionSamples samples = simtest::samplesAt({1.0, 1.5}, true);

  // The curve one stays default-constructed and serves as the constant 1, which means following
  // the emitter in full.
  fl::Curve zero, one;
  fl::setCurveConstant(zero, 0);
  fl::BirthContext still;
  still.prepare(snap, 0, zero, fl::TimeBase{}, samples, 0, 0);
  EXPECT_TRUE(still.moveCurveIsZero);

  fl::BirthContext rigid;
  rigid.prepare(snap, 0, one, fl::TimeBase{}, samples, 0, 0);
  EXPECT_FALSE(rigid.moveCurveIsZero);
  fl::Spawn s = spawn(0, 10);
  s.follow = 2;
  // This value shows which source won: with the zero curve the position stays 7, with the curve at
  // 1 it is replaced by the transformed localPoint, not added to it, so x is 500 and not 507.
  s.position = {7, 7, 7};
  s.localPoint = {10, 0, 0};
  // Scale (2, 1, 1), then Rz(90): (20, 0, 0) -> (0, 20, 0), then the origin (500, 300, 60 - 50).
  Birth withZero, withOne;
  ASSERT_TRUE(withZero.run(s, samples, &still));
  ASSERT_TRUE(withOne.run(s, samples, &rigid));
  EXPECT_EQ(withZero.out.position[0], 7);
  EXPECT_NEAR(withOne.out.position[0], 500, 1e-3);
  EXPECT_NEAR(withOne.out.position[1], 320, 1e-3);
  EXPECT_NEAR(withOne.out.position[2], 10, 1e-3);
  EXPECT_NEAR(withOne.positions[1].y, 320, 1e-3);
  const V3 alone = fl::emitterFollowOffset(s, snap, 0, one, false, 0, 0, fl::TimeBase{}, 1.0);
  EXPECT_NEAR(alone.y, 320, 1e-3) << "without a context the emitter is read at the particle's time";
}

TEST(Birth, SevenColourChoicesAndTheTint) {
  // Gradients black to white, so a colour reads its gradient position. Age 0.75 (3 s of 4),
  // path parameter frac(0.4 + 30 / 100) = 0.7.
  struct Case {
    const char* name;
    int32_t choice;
    bool hasSource;
    float r;
  };
  const Case cases[] = {
      {"Solid", 0, false, 0.1f},
      {"Over Life", 1, false, 0.75f},
      {"Random from Gradient", 2, false, 0.3f},
      {"Loop from Gradient: 0.75 + phase 0.5", 3, false, 0.25f},
      {"Color over Path", 4, false, 0.7f},
      {"Mix Life from Path by half", 5, false, 0.725f},
      {"From Source", 6, true, 0.9f},
      {"From Source without one", 6, false, 0.1f},
  };
  for (const Case& c : cases) {
    Birth b;
    b.particle.colorMode = c.choice;
    b.particle.pathOffset = 30;
    fl::setCurveConstant(b.curves.colorMix, 0.5f);
    fl::Spawn s = spawn(0, 4);
    s.color = {0.1f, 0.2f, 0.3f};
    s.randomA = 0.3f;
    s.randomB = 0.5f;
    s.u = 0.4f;
    s.sourceColor = {0.9f, 0.8f, 0.7f};
    // Without this flag choice 6 falls back to the spawn's own colour, 0.1, even though
    // sourceColor is filled in.
    s.hasSourceColor = c.hasSource;
    ASSERT_TRUE(b.run(s, simtest::samplesAt({3.0})));
    EXPECT_NEAR(b.out.color[0], c.r, 1e-6) << c.name;
  }
  Birth tinted;
  fl::Spawn s = spawn(0, 4);
  s.color = {0.1f, 0.2f, 0.3f};
  // Tinting mixes each channel towards tint by tintAmount: red 0.1 + 0.9 * 0.5 = 0.55, green 0.2 *
  // 0.5 = 0.1, blue 0.3 * 0.5 = 0.15.
  s.tint = {1, 0, 0};
  s.tintAmount = 0.5f;
  s.sizeFactor = 2;
  s.opacity = 80;
  s.opacityFactor = 0.5f;
  fl::setCurveConstant(tinted.curves.sizeOverLife, 0.5f);
  ASSERT_TRUE(tinted.run(s, simtest::samplesAt({3.0})));
  EXPECT_NEAR(tinted.out.color[0], 0.55f, 1e-6);
  EXPECT_NEAR(tinted.out.color[1], 0.1f, 1e-6);
  EXPECT_NEAR(tinted.out.color[2], 0.15f, 1e-6);
  EXPECT_FLOAT_EQ(tinted.out.size, 10);  // 10 px * 2 * 0.5
  EXPECT_FLOAT_EQ(tinted.out.opacity, 0.4f);
  // The age that comes out is the fraction of life lived, 3 / 4, not seconds.
  EXPECT_FLOAT_EQ(tinted.out.age, 0.75f);
}

}  // namespace
