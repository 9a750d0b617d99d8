// Force nodes through the real snapshot: hand-worked accelerations, drag and spin, the closed
// form against integration, per-particle gravity randomness, the track length limit and the
// rule that decides when wind may take the closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/force_set.h"
#include "sim/update.h"
#include "sim_fixture.h"

namespace {

using fl::ForceParam;
using fl::NodeKind;
using fltest::setStill;
using simtest::param;

// Table rows fill these fields by position, so a field added in the middle would shift the values
// after it.
struct ForceCase {
  const char* name;
  double gravity = 0, gravityRandom = 0, windX = 0, airDensity = 0;
  double worldScale = 50;
  double ax = 0, ay = 0, drag = 0;
  bool closedForm = true;
};

// Finishes the builder, so node edits have to come before the call, then builds the set over t0 to
// t1 in seconds. The last build argument is twice the world scale: gravity 100 at scale 50 and -50
// at scale 100 both come out at 981 in size, as 100% of 9.81 * 100 and 50% of 9.81 * 200.
fl::ForceSet forceSet(fltest::SceneBuilder& b, double worldScale = 50, double t0 = 0, double t1 = 1) {
  fl::Snapshot& s = b.finish();
  fl::ForceSet set;
  set.build(s, fl::forceNodesFor(s, 0), t0, t1, fl::TimeBase{}, 2.0 * worldScale);
  return set;
}

TEST(ForceSet, AccelerationAndDragByTheTable) {
  const ForceCase cases[] = {
      {"gravity 100 at world scale 50", 100, 0, 0, 0, 50, 0, 981, 0, true},
      {"world scale 0 reads as the default factor", 100, 0, 0, 0, 0, 0, 981, 0, true},
      {"negative gravity pulls up", -50, 0, 0, 0, 100, 0, -981, 0, true},
      {"air density 10", 0, 0, 0, 10, 50, 0, 0, 0.5, false},
      {"air density 4000 caps the drag", 0, 0, 0, 4000, 50, 0, 0, 200, false},
      {"wind X 2 with the constant curve", 0, 0, 2, 0, 50, 20, 0, 0, true},
  };
  for (const ForceCase& c : cases) {
    fltest::SceneBuilder b = simtest::oneSystem();
    const int32_t f = b.add(NodeKind::Force, 3);
    setStill(b.node(NodeKind::Force, f), param(ForceParam::Gravity), {c.gravity});
    setStill(b.node(NodeKind::Force, f), param(ForceParam::WindX), {c.windX});
    setStill(b.node(NodeKind::Force, f), param(ForceParam::AirDensity), {c.airDensity});
    const fl::ForceSet set = forceSet(b, c.worldScale);
    fl::ForceValues v[1];
    set.sample(0.5, v);
    fl::D3 a;
    double d;
    set.acceleration(v, 0.3, 1, 2, a, d);
    EXPECT_NEAR(a.x, c.ax, 1e-9) << c.name;
    EXPECT_NEAR(a.y, c.ay, 1e-9) << c.name;
    EXPECT_EQ(a.z, 0) << c.name;
    EXPECT_DOUBLE_EQ(d, c.drag) << c.name;
    // Drag depends on velocity, which p + v t + a t^2 / 2 cannot express, so both air density rows
    // expect false here.
    EXPECT_EQ(set.closedForm, c.closedForm) << c.name;
    EXPECT_EQ(set.accelerates, 1) << c.name;
  }
}

// One spawn at rest at the origin, born at 0 with a life of `life`, updated at `times`.
fl::ParticleSystem updateOne(const fl::ForceSet& set, float life, const std::vector<double>& times,
                             fl::FrameParticles& frame, double birthTime = 0) {
  // No velocity is set and the optional inputs passed to the update are null, so whatever motion
  // comes out is due to the force set.
  fl::Spawn s;
  s.life = life;
  s.birthTime = birthTime;
  s.size = 10;
  s.opacity = 100;
  fl::Curve speed;
  float integral[fl::kCurveIntegralSize];
  fl::buildCurveIntegral(integral, speed);
  fl::ParticleSystem system;
  uint64_t counter = 0;
  const fl::MotionSamples samples = simtest::samplesAt(times, true);
  frame.sampleCount = samples.count;
  fl::updateParticlesParallel({s}, integral, speed, &set, nullptr, nullptr, nullptr, samples, system, frame, counter,
                              {});
  return system;
}

TEST(ForceUpdate, GravityInClosedFormAtAge2) {
  fltest::SceneBuilder b = simtest::oneSystem();
  setStill(b.node(NodeKind::Force, b.add(NodeKind::Force, 3)), param(ForceParam::Gravity), {100});
  const fl::ForceSet set = forceSet(b, 50, 0, 3);
  ASSERT_TRUE(set.closedForm);
  fl::FrameParticles frame;
  // Age 2 is the one non-zero age at which a t^2 / 2 and a t are equal, hence 1962 twice below; at
  // 3 s they would be 4414.5 and 2943.
  const fl::ParticleSystem s = updateOne(set, 10, {2.0}, frame);
  ASSERT_EQ(s.particles.size(), 1u);
  const fl::RenderParticle& p = s.particles[0];
  EXPECT_FLOAT_EQ(p.position[1], 1962.0f);  // 981 * 2^2 / 2
  EXPECT_FLOAT_EQ(p.velocity[1], 1962.0f);  // 981 * 2
  EXPECT_EQ(p.position[0], 0);
  simtest::expectValidFrame(frame);
}

TEST(ForceUpdate, WindAgainstDragTendsToTheTerminalVelocity) {
  // dv/dt = 10 - 0.5 v: v(t) = 20 (1 - e^(-t/2)), 19.865 at 10 s.
  fltest::SceneBuilder b = simtest::oneSystem();
  const int32_t f = b.add(NodeKind::Force, 3);
  setStill(b.node(NodeKind::Force, f), param(ForceParam::WindX), {1});
  setStill(b.node(NodeKind::Force, f), param(ForceParam::AirDensity), {10});
  const fl::ForceSet set = forceSet(b, 50, 0, 11);
  ASSERT_FALSE(set.closedForm);
  fl::FrameParticles atTen;
  // A particle carries one velocity, that of its display sample, so the speed at 10 s needs a run
  // whose sole sample is 10 s. The second run displays 2 s and gives the position at 10 s through
  // the frame.
  const fl::ParticleSystem ten = updateOne(set, 20, {10.0}, atTen);
  ASSERT_EQ(ten.particles.size(), 1u);
  EXPECT_NEAR(ten.particles[0].velocity[0], 19.865, 1e-3);
  fl::FrameParticles frame;
  const fl::ParticleSystem s = updateOne(set, 20, {2.0, 10.0}, frame);
  ASSERT_EQ(s.particles.size(), 1u);
  EXPECT_NEAR(s.particles[0].velocity[0], 20 * (1 - std::exp(-1.0)), 1e-3);  // display sample 0: 2 s
  // x(t) = 20 t - 40 (1 - e^(-t/2)) at the second sample.
  EXPECT_NEAR(frame.positions[1].x, 200 - 40 * (1 - std::exp(-5.0)), 1e-2);
}

// The step is min(life, span) / 6000 but at least 1/120 s, which bounds the work to about 6000
// steps. The floor applies to spans up to 50 s: 1.5 s would otherwise give 0.00025 s, and a
// negative span ends up at the floor as well.
TEST(ForceUpdate, StepSizeFollowsTheSpanIntegrated) {
  EXPECT_DOUBLE_EQ(fl::forceStepSize(100, 60), 0.01);           // 60 / 6000
  EXPECT_DOUBLE_EQ(fl::forceStepSize(2, 1.5), 1.0 / 120);       // never below 1/120 s
  EXPECT_DOUBLE_EQ(fl::forceStepSize(100, 600), 100.0 / 6000);  // the life bounds the span
  EXPECT_DOUBLE_EQ(fl::forceStepSize(30, -5), 1.0 / 120);
}

TEST(ForceUpdate, AnOverflowingIntegrationRestartsFromRest) {
  // Drag 200 with a step of about 1.7e23 s makes the midpoint rule blow up to NaN.
  fltest::SceneBuilder b = simtest::oneSystem();
  const int32_t f = b.add(NodeKind::Force, 3);
  setStill(b.node(NodeKind::Force, f), param(ForceParam::WindX), {1});
  setStill(b.node(NodeKind::Force, f), param(ForceParam::AirDensity), {4000});
  const fl::ForceSet set = forceSet(b, 50, 0, 1);
  fl::FrameParticles frame;
  // An age of 1e27 s over 6000 steps makes x = step * drag about 3.3e25. A midpoint step
  // multiplies the velocity by 1 - x + x^2 / 2, about 5.6e50, so it overflows long before the end.
  // The particle has to stay in the system with finite values, here 0.
  const fl::ParticleSystem s = updateOne(set, 1e30f, {0.0}, frame, -1e27);
  ASSERT_EQ(s.particles.size(), 1u);
  EXPECT_EQ(s.particles[0].position[0], 0);
  EXPECT_EQ(s.particles[0].velocity[0], 0);
}

TEST(ForceSet, SpinRadiusRampsWithTheFrequencyAndStopsWithTheCurrentSpin) {
  fltest::SceneBuilder b = simtest::oneSystem();
  // The node stays at its defaults: strength and frequency are put straight into the ForceValues
  // below.
  b.add(NodeKind::Force, 3);
  const fl::ForceSet set = forceSet(b);
  struct Case {
    double frequency, t, radius;
  };
  // tau = 0.25 / f; the radius S (1 - e^(-t/tau)) without resistance and with the curve at 1.
  const Case cases[] = {
      {2000, 1.0 / 120, 100 * (1 - std::exp(-2.0))},         // read as 1190: 60 turns/s, tau 1/240
      {-5, 1.0 / 120, 100 * (1 - std::exp(-1.0 / 60))},      // negative: 0.5 turns/s, tau 0.5
      {10, 0.1, 100 * (1 - std::exp(-0.1 / (0.25 / 1.0)))},  // 10/20 + 0.5 = 1 turn/s
  };
  for (const Case& c : cases) {
    fl::ForceValues now[1], birth[1];
    // Strength is read from the current values and frequency from those at birth; swapping the two
    // arrays would make the radius 0.
    now[0].v[fl::ForceValues::Spin] = 100;
    birth[0].v[fl::ForceValues::SpinFrequency] = c.frequency;
    fl::D3 offset{0, 0, 0}, velocity{0, 0, 0};
    set.spin(now, birth, c.t, 10, 3, 4, offset, velocity);
    EXPECT_NEAR(fl::length(offset), c.radius, 1e-9) << c.frequency;
  }
  fl::ForceValues now[1], birth[1];
  // No ramp-down is expected: once the current strength is 0, offset and velocity are exactly 0,
  // whatever the strength was at birth.
  birth[0].v[fl::ForceValues::Spin] = 100;  // set earlier, 0 now
  fl::D3 offset{0, 0, 0}, velocity{0, 0, 0};
  set.spin(now, birth, 1, 10, 3, 4, offset, velocity);
  EXPECT_EQ(fl::length(offset), 0);
  EXPECT_EQ(fl::length(velocity), 0);
}

TEST(ForceSet, GravityRandomIsFixedPerParticleAndSpreadsOverZeroToTwice) {
  fltest::SceneBuilder b = simtest::oneSystem();
  const int32_t f = b.add(NodeKind::Force, 3);
  setStill(b.node(NodeKind::Force, f), param(ForceParam::Gravity), {100});
  setStill(b.node(NodeKind::Force, f), param(ForceParam::GravityRandom), {100});
  const fl::ForceSet early = forceSet(b, 50, 0, 1);
  fl::ForceSet late;
  // Needs the snapshot that forceSet has just finished. The factor 100 equals forceSet's 2 * 50,
  // so early and late differ in their time range alone.
  late.build(*b.snapshot, {0}, 50, 60, fl::TimeBase{}, 100);
  fl::ForceValues v[1];
  early.sample(0, v);
  double lowest = 1e9, highest = 0;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    fl::D3 a, c;
    double d;
    early.acceleration(v, 0, 5, seed, a, d);
    late.acceleration(v, 0.9, 5, seed, c, d);
    // Equality is exact: the random factor follows the particle, here through seed, and depends
    // neither on the time range nor on the 0 and 0.9 passed as second argument.
    EXPECT_EQ(a.y, c.y) << "the same particle in another frame";
    EXPECT_GE(a.y, 0);
    EXPECT_LT(a.y, 2 * 981.0);
    lowest = std::min(lowest, a.y);
    highest = std::max(highest, a.y);
  }
  // Randomness 100 scales 981 by a factor from 0 up to, but not including, 2. The limits leave
  // about 10% and 13% of that range at its ends, and the seeds are fixed, so the outcome repeats.
  EXPECT_LT(lowest, 200);
  EXPECT_GT(highest, 1700);
}

TEST(ForceSet, ATrackKeepsAtMostTheLast200001Frames) {
  fltest::SceneBuilder b = simtest::oneSystem();
  const int32_t f = b.add(NodeKind::Force, 3);
  std::vector<double> gravity(300010);
  // Values that change from frame to frame rule out the closed form; 300010 of them reach past the
  // last frame asked for, 300002.
  for (size_t i = 0; i < gravity.size(); ++i) gravity[i] = double(i % 7);
  fltest::setAnimated(b.node(NodeKind::Force, f), param(ForceParam::Gravity), 0, gravity);
  const double dt = 1.0 / 30;
  const fl::ForceSet set = forceSet(b, 50, 0, 300000 * dt);
  ASSERT_EQ(set.tracks.size(), 1u);
  EXPECT_EQ(set.tracks[0].frames.size(), 200001u);
  // Both ends count: 100002 to 300002 is 200001 frames. The head of the range is dropped and the
  // tail kept.
  EXPECT_EQ(set.tracks[0].firstFrame, 300002 - 200000);  // the range ends at floor(t1 / dt) + 2
  EXPECT_EQ(set.lastFrame, 300002);
  EXPECT_FALSE(set.closedForm);
}

TEST(ForceSet, WindTakesTheClosedFormOnlyWithATrulyConstantCurve) {
  struct Case {
    const char* name;
    float y0, y1;
    int32_t linear;
    bool tangent;
    bool closedForm;
  };
  const Case cases[] = {
      {"flat smooth curve", 0.5f, 0.5f, 0, false, true},
      {"flat y with a non-zero tangent bends", 0.5f, 0.5f, 0, true, false},
      {"a linear curve ignores tangents", 0.5f, 0.5f, 1, true, true},
      {"rising curve", 0.2f, 0.8f, 0, false, false},
  };
  for (const Case& c : cases) {
    fltest::SceneBuilder b = simtest::oneSystem();
    const int32_t f = b.add(NodeKind::Force, 3);
    setStill(b.node(NodeKind::Force, f), param(ForceParam::WindX), {1});
    fl::Curve& curve = b.node(NodeKind::Force, f).forceCurve;
    curve.y[0] = c.y0;
    curve.y[1] = c.y1;
    curve.linear = c.linear;
    curve.hasTangent[0] = c.tangent;
    // Set in all rows, but it bends the curve just where hasTangent is set and linear is 0. The
    // level does not matter for the closed form: a flat 0.5 is as constant as 1.
    curve.tangent[0] = 1;
    const fl::ForceSet set = forceSet(b);
    EXPECT_EQ(bool(set.closedForm), c.closedForm) << c.name;
  }
}

}  // namespace

namespace {

TEST(ForceSet, ABoundThatIsNotFiniteReadsAs0) {
  // Built over [0, 5 s] either way round: frames 0 - 1 .. 150 + 2; then extended to [0, 10 s],
  // which asks for frame 300 + 2 and grows the range by 256 from the same first frame.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double t0, t1, e0, e1;
  };
  // The second row shows both rules: NaN reads as 0, giving (5, 0), and the bounds are then put in
  // order as (0, 5).
  const Case cases[] = {{nan, 5, 10, nan}, {5, nan, nan, 10}, {-inf, 5, inf, 10}};
  for (const Case& c : cases) {
    fltest::SceneBuilder b = simtest::oneSystem();
    std::vector<double> gravity(400);
    for (size_t i = 0; i < gravity.size(); ++i) gravity[i] = double(i);
    fltest::setAnimated(b.node(NodeKind::Force, b.add(NodeKind::Force, 3)), param(ForceParam::Gravity), 0, gravity);
    fl::ForceSet set = forceSet(b, 50, c.t0, c.t1);
    EXPECT_EQ(set.firstFrame, -1) << c.t0 << " " << c.t1;
    EXPECT_EQ(set.lastFrame, 152) << c.t0 << " " << c.t1;
    set.extend(c.e0, c.e1);
    EXPECT_EQ(set.firstFrame, -1) << c.e0 << " " << c.e1;
    EXPECT_EQ(set.lastFrame, 152 + 256) << c.e0 << " " << c.e1;
  }
}

TEST(ForceSet, ExtendingGrowsByAtLeast256FramesOrToWhatIsAsked) {
  struct Case {
    const char* name;
    double t1;
    int64_t lastFrame;
  };
  // Built over [0, 1 s]: frames -1 .. 32. Asking up to frame h needs h + 2.
  const Case cases[] = {
      {"inside the range: nothing", 0.9, 32},
      {"a little beyond: 256 more", 5, 32 + 256},          // h + 2 = 152
      {"far beyond: up to what is asked", 100, 3000 + 2},  // 288 would be short
  };
  // At 30 frames per second, 0.9 s needs frame 27 + 2 = 29, which the range already holds. Beyond
  // the range, the new end is the larger of the frame needed and the old end plus 256: 288 against
  // 152 for 5 s, 3002 against 288 for 100 s.
  for (const Case& c : cases) {
    fltest::SceneBuilder b = simtest::oneSystem();
    const int32_t f = b.add(NodeKind::Force, 3);
    std::vector<double> gravity(4000);
    // Each value equals its frame number, so a sample at t has to read 30 t: 27, 150 and 3000 in
    // the three rows.
    for (size_t i = 0; i < gravity.size(); ++i) gravity[i] = double(i);
    fltest::setAnimated(b.node(NodeKind::Force, f), param(ForceParam::Gravity), 0, gravity);
    fl::ForceSet set = forceSet(b, 50, 0, 1);
    ASSERT_EQ(set.lastFrame, 32);
    set.extend(0, c.t1);
    EXPECT_EQ(set.lastFrame, c.lastFrame) << c.name;
    EXPECT_EQ(set.firstFrame, -1) << c.name;
    // The range starts at -1, so the count is lastFrame + 1 + 1. A track's frames have to grow in
    // step with the range, or a lookup near the new end would run past them.
    EXPECT_EQ(int64_t(set.tracks[0].frames.size()), c.lastFrame + 2) << c.name;
    fl::ForceValues v[1];
    set.sample(c.t1, v);
    EXPECT_NEAR(v[0].v[fl::ForceValues::Gravity], c.t1 * 30, 1e-6) << "sampled where it was extended to";
  }
}

}  // namespace
