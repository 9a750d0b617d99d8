// The Emitter's births through the real snapshot: how many, with which identities, birth times
// and places, frame by frame, against values worked out by hand from the rules of emission.
#include "emission/emitter_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <set>

#include "emission/birth_position.h"
#include "support/scene_builder.h"
#include "tables/emitter_table.h"
#include "tables/param_rows.h"
#include "tables/particle_table.h"

namespace {

using fl::EmitterParam;
using fl::NodeKind;
using fl::paramIndex;
using fl::ParticleParam;
using fltest::setAnimated;
using fltest::setStill;

constexpr double kFrameDt = 1.0 / 30.0;

// One Emitter feeding one Particle node; popups take their 1-based stored values.
struct Scene {
  fltest::SceneBuilder b;
  fl::TimeBase timeBase;
  fl::LayerImage layer;
  fl::EmitterState state;

  Scene() {
    b.add(NodeKind::Emitter, 1);
    b.add(NodeKind::Particle, 2, 1);
    layer.width = 1920, layer.height = 1080;
  }
  fl::NodeSnapshot& emitter() { return b.node(NodeKind::Emitter, 0); }
  fl::NodeSnapshot& particle() { return b.node(NodeKind::Particle, 0); }
  void set(EmitterParam p, std::initializer_list<double> v) { setStill(emitter(), paramIndex(p), v); }
  void set(ParticleParam p, std::initializer_list<double> v) { setStill(particle(), paramIndex(p), v); }
  fl::EmitterState& init() {
    fl::Snapshot& s = b.snapshot->systems.empty() ? b.finish() : *b.snapshot;
    state.init(&s, &layer, timeBase, 0, 0);
    return state;
  }
  std::vector<fl::Spawn> frame(int64_t f) {
    std::vector<fl::Spawn> out;
    state.emitFrame(f, out);
    return out;
  }
  std::vector<uint32_t> ids(int64_t first, int64_t last) {
    std::vector<fl::Spawn> out;
    state.emitRange(first, last, out);
    std::vector<uint32_t> v;
    for (const fl::Spawn& s : out) v.push_back(s.id);
    return v;
  }
};

TEST(EmitterState, SeedsOfTheEmitterAndParticleNodes) {
  EXPECT_EQ(fl::emitterSeed(50, 0), 0xe6d62049u);
  EXPECT_EQ(fl::emitterSeed(1000, 0), 0xf478facdu);
  EXPECT_EQ(fl::emitterSeed(NAN, 0), fl::emitterSeed(0, 0));
  Scene s;  // the defaults: "Random Seed" 50, "Shift Seed" 0
  EXPECT_EQ(s.init().seed, 0xe6d62049u);
}

TEST(EmitterState, ThirtyAFrameAtThirtyFramesPerSecond) {
  Scene s;
  s.set(EmitterParam::ParticlesPerSecond, {30});
  s.init();
  EXPECT_TRUE(s.frame(-1).empty());
  for (int64_t f = 0; f < 6; ++f) {
    const std::vector<fl::Spawn> out = s.frame(f);
    ASSERT_EQ(out.size(), 1u) << f;
    EXPECT_EQ(out[0].id, uint32_t(f));
    EXPECT_DOUBLE_EQ(out[0].birthTime, (double(f) + 0.5) / 30.0);
    EXPECT_FLOAT_EQ(out[0].life, 2.0f);  // the Particle node's default life, no randomness
  }
}

TEST(EmitterState, StartFrames) {
  struct Case {
    double timeOffset;
    bool loop;
    int64_t start;
  } cases[] = {{0, false, 0}, {10, false, -10}, {2.5, false, -3}, {-1.5, false, 1}, {NAN, false, 0}, {10, true, 7}};
  for (const Case& c : cases) {
    Scene s;
    s.set(EmitterParam::ParticlesPerSecond, {30});
    s.set(EmitterParam::TimeOffset, {c.timeOffset});
    s.timeBase = {kFrameDt, c.loop, 7, 5};
    EXPECT_EQ(s.init().startFrame, c.start) << c.timeOffset;
    if (!c.loop) {
      EXPECT_TRUE(s.frame(c.start - 1).empty()) << c.timeOffset;
    }
    const std::vector<fl::Spawn> first = s.frame(c.start);
    ASSERT_EQ(first.size(), 1u) << c.timeOffset;
    EXPECT_EQ(first[0].id, 0u);
  }
}

TEST(EmitterState, LoopingWrapsParameterTimesAndKeepsBirthTimesGrowing) {
  Scene s;
  s.set(EmitterParam::ParticlesPerSecond, {30});
  // Origin X is the frame number: frames 0 to 40.
  std::vector<double> xy;
  for (int f = 0; f <= 40; ++f) xy.insert(xy.end(), {double(f), 540});
  setAnimated(s.emitter(), paramIndex(EmitterParam::Origin), 0, xy);
  s.timeBase = {kFrameDt, true, 10, 5};
  s.init();
  // Frame 17 is frame 12 of the loop: id 2, at x = 12.5 (halfway to frame 13), born at 17.5 / 30.
  const std::vector<fl::Spawn> out = s.frame(17);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, 2u);
  EXPECT_DOUBLE_EQ(out[0].birthTime, 17.5 / 30.0);
  EXPECT_NEAR(out[0].position.x, 12.5f, 1e-4);
  EXPECT_NEAR(out[0].emitterVelocity.x, 30.0f * 0.5f, 1e-3);  // 1 unit a frame, "Inertia" 50
  // Frame 3 lies before the loop start: frame 13 of the loop.
  EXPECT_EQ(s.ids(3, 3), std::vector<uint32_t>{3});
}

TEST(EmitterState, OnceBursts) {
  struct Case {
    double rate;
    bool loop;
    int64_t frame;
    size_t count;
  } cases[] = {{2.5, false, 0, 3}, {2.5, false, 1, 0}, {0, false, 0, 0},   {2.4, false, 0, 2},
               {2.5, true, 10, 3}, {2.5, true, 15, 3}, {2.5, true, 26, 0}, {2.5, true, 20, 3}};
  for (const Case& c : cases) {
    Scene s;
    s.set(EmitterParam::Emitting, {2});
    s.set(EmitterParam::ParticlesPerSecond, {c.rate});
    s.timeBase = {kFrameDt, c.loop, 10, 5};
    s.init();
    const std::vector<fl::Spawn> out = s.frame(c.frame);
    ASSERT_EQ(out.size(), c.count) << c.rate << " at " << c.frame;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].id, i);
      EXPECT_EQ(out[i].birthTime, double(c.frame) * kFrameDt);
    }
  }
}

TEST(EmitterState, AFrameHandlesTheFirstFourMillionBirths) {
  // 5,000,000 births a frame; "Birth Chance" 0.001 % keeps about 40 of the 4,000,000 handled.
  Scene s;
  s.set(EmitterParam::ParticlesPerSecond, {5000000.0 * 30});
  s.set(ParticleParam::BirthChance, {0.001});
  s.init();
  const std::vector<fl::Spawn> first = s.frame(0), second = s.frame(1);
  ASSERT_GT(first.size(), 10u);
  uint32_t top = 0;
  for (const fl::Spawn& b : first) top = std::max(top, b.id);
  EXPECT_LT(top, 4000000u);
  EXPECT_GT(top, 3000000u);
  for (const fl::Spawn& b : second) EXPECT_TRUE(b.id >= 5000000u && b.id < 9000000u) << b.id;
}

TEST(EmitterState, ARateFallingTo0AndRisingContinuesTheIds) {
  Scene s;
  // 30 a second in frames 0 to 2, none in 3 to 5, 30 again from 6.
  setAnimated(s.emitter(), paramIndex(EmitterParam::ParticlesPerSecond), 0, {30, 30, 30, 0, 0, 0, 30, 30});
  s.init();
  EXPECT_FALSE(s.state.rateIsConstant);
  EXPECT_EQ(s.ids(0, 7), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(s.frame(4).empty());
  const std::vector<fl::Spawn> six = s.frame(6);
  ASSERT_EQ(six.size(), 1u);
  EXPECT_EQ(six[0].id, 3u);
  EXPECT_DOUBLE_EQ(six[0].birthTime, 6.5 / 30.0);
  EXPECT_DOUBLE_EQ(s.state.birthsUpTo(7), 4.0);
}

TEST(EmitterState, BirthChanceKeepsTheSameHalfOnEveryReplay) {
  Scene s;
  s.set(EmitterParam::ParticlesPerSecond, {3000});  // 100 a frame
  s.set(ParticleParam::BirthChance, {50});
  s.init();
  const std::vector<uint32_t> a = s.ids(0, 9), b = s.ids(0, 9);
  EXPECT_GT(a.size(), 400u);
  EXPECT_LT(a.size(), 600u);
  EXPECT_EQ(a, b);
  std::vector<uint32_t> odd;  // frame by frame gives the same as the range
  for (int64_t f = 9; f >= 0; --f) {
    const std::vector<uint32_t> one = s.ids(f, f);
    odd.insert(odd.begin(), one.begin(), one.end());
  }
  EXPECT_EQ(odd, a);
}

TEST(EmitterState, NothingIsBorn) {
  struct Case {
    const char* name;
    ParticleParam p;
    double value;
  } cases[] = {{"life 0", ParticleParam::Life, 0}, {"chance 0", ParticleParam::BirthChance, 0}};
  for (const Case& c : cases) {
    Scene s;
    s.set(c.p, {c.value});
    s.init();
    EXPECT_TRUE(s.ids(0, 30).empty()) << c.name;
  }
  Scene zero;
  zero.set(EmitterParam::ParticlesPerSecond, {0});
  zero.init();
  EXPECT_TRUE(zero.ids(0, 30).empty());
}

TEST(EmitterState, LifeRandomGivesLivesUpToTheLife) {
  Scene s;
  s.set(ParticleParam::LifeRandom, {100});
  s.init();
  std::vector<fl::Spawn> out;
  s.state.emitRange(0, 30, out);
  ASSERT_GT(out.size(), 50u);
  for (const fl::Spawn& b : out) EXPECT_TRUE(b.life > 0 && b.life <= 2.0f) << b.life;
}

// Origin X runs 0, 1, 4, 9 ... (k squared) over the tenths of frame 0 and 100 at frame 1, linear
// between tenths. Two births in frame 0 at fractions 0.25 and 0.75, then three at 1/6, 1/2 and
// 5/6: off the middle of their tenths, where 10X takes the slope of the tenth the birth falls in
// (j = 1, 5, 8) and Exact the slope over the tenth centred on the birth (1.17 to 2.17, 4.5 to
// 5.5, 7.83 to 8.83).
TEST(EmitterState, OriginTimeSamples) {
  struct Case {
    double mode, rate;
    std::vector<float> x, v;
  } cases[] = {
      // Normal: E0 + (E1 - E0) f, (E1 - E0) / dt.
      {1, 60, {25, 75}, {3000, 3000}},
      {1, 90, {100.0f / 6, 50, 500.0f / 6}, {3000, 3000, 3000}},
      // 10X: between the tenths j and j + 1 around f (j = 2 and 7), the tenth's slope.
      {2, 60, {6.5f, 56.5f}, {1500, 4500}},
      {2, 90, {3, 25, 64 + 17.0f / 3}, {3 * 300, 11 * 300, 17 * 300}},
      // Exact: at the birth, the slope over dt / 10 around it.
      {3, 60, {6.5f, 56.5f}, {1500, 4500}},
      {3, 90, {3, 25, 64 + 17.0f / 3}, {10.0f / 3 * 300, 10 * 300, 50.0f / 3 * 300}},
  };
  for (const Case& c : cases) {
    Scene s;
    s.set(EmitterParam::OriginTimeSample, {c.mode});
    s.set(EmitterParam::ParticlesPerSecond, {c.rate});
    s.set(EmitterParam::Inertia, {100});
    std::vector<double> xy;
    for (int k = 0; k <= 10; ++k) xy.insert(xy.end(), {double(k * k), 540});
    setAnimated(s.emitter(), paramIndex(EmitterParam::Origin), 0, xy, kFrameDt / 10);
    s.init();
    const std::vector<fl::Spawn> out = s.frame(0);
    ASSERT_EQ(out.size(), c.x.size());
    for (size_t i = 0; i < out.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rate " << c.rate << " birth " << i);
      EXPECT_NEAR(out[i].position.x, c.x[i], 1e-3);
      EXPECT_NEAR(out[i].position.y, 540, 1e-3);
      EXPECT_NEAR(out[i].emitterVelocity.x, c.v[i], 0.05);
      EXPECT_EQ(out[i].emitterVelocity.y, 0.0f);
      EXPECT_EQ(out[i].emitterOrigin.x, out[i].position.x);  // a Point emitter
    }
  }
}

TEST(EmitterState, OriginSampledHalfwayThroughAFrame) {
  Scene s;
  s.set(EmitterParam::ParticlesPerSecond, {30});
  s.set(EmitterParam::Inertia, {100});
  setAnimated(s.emitter(), paramIndex(EmitterParam::Origin), 0, {0, 540, 30, 540});
  s.init();
  const std::vector<fl::Spawn> out = s.frame(0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].position.x, 15);
  EXPECT_NEAR(out[0].emitterVelocity.x, 900, 1e-3);
}

// Box and Sphere births at Normal sampling, three to a frame (f = 1/6, 1/2, 5/6): each is placed
// by the origin, Z angle and X scale at its own fraction, O + Rz (S p), and a Directional one with
// no span leaves along Rz (0, -1, 0). A moving emitter must not share one set of values over its
// births; a still one gives the same formula with constant values. The local point p is the
// shape's own (its placement is tested with the birth positions).
TEST(EmitterState, NormalSamplingPlacesEachBirthByItsFraction) {
  struct Case {
    double type, emitting, direction;  // stored 1-based popups
    bool moving;
  } cases[] = {{2, 1, 2, true},  {3, 1, 2, true},  {3, 1, 1, true},  {3, 3, 2, true}, {2, 4, 2, true},
               {2, 1, 2, false}, {3, 1, 1, false}, {3, 3, 2, false}, {1, 1, 2, true}};
  const double kPi = 3.14159265358979323846;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " emitting " << c.emitting << " direction "
                                    << c.direction << (c.moving ? " moving" : " still"));
    Scene s;
    s.set(EmitterParam::Type, {c.type});
    s.set(EmitterParam::Emitting, {c.emitting});
    s.set(EmitterParam::Direction, {c.direction});
    s.set(EmitterParam::DirectionSpan, {0});
    s.set(EmitterParam::ParticlesPerSecond, {90});
    s.set(EmitterParam::Speed, {10});
    s.set(EmitterParam::SpeedRandom, {0});
    s.set(EmitterParam::OriginZ, {40});
    // Frames 0, 1, 2: origin (960, 540) + (30, 60) per frame, Z angle 0, 90, 180, X scale 100, 300, 500.
    const auto track = [&](EmitterParam p, std::vector<double> moving, std::vector<double> still) {
      setAnimated(s.emitter(), paramIndex(p), 0, c.moving ? moving : still);
    };
    track(EmitterParam::Origin, {960, 540, 990, 600, 1020, 660}, {960, 540, 960, 540, 960, 540});
    track(EmitterParam::AngleZ, {0, 90, 180}, {30, 30, 30});
    track(EmitterParam::ControllerScaleX, {100, 300, 500}, {150, 150, 150});
    s.init();
    fl::EmitterParams e;
    fl::ParticleParams p;
    s.b.snapshot->emitterAt(0, 0, &e);
    s.b.snapshot->particleAt(0, 0, &p);
    const uint32_t seed = fl::emitterSeed(e.randomSeed, p.shiftSeed);
    for (int64_t frame : {0, 1}) {
      const std::vector<fl::Spawn> out = s.frame(frame);
      ASSERT_EQ(out.size(), 3u);
      for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t k = uint32_t(3 * frame) + i;
        const double f = (2.0 * i + 1) / 6.0, at = double(frame) + f;  // frames since 0
        const double ox = c.moving ? 960 + 30 * at : 960, oy = c.moving ? 540 + 60 * at : 540;
        const double az = (c.moving ? 90 * at : 30) * kPi / 180, sx = c.moving ? 1 + 2 * at : 1.5;
        fl::ShapeSample local;
        ASSERT_TRUE(fl::emitterShapePosition(uint32_t(c.type) - 1, uint32_t(c.emitting) - 1, k, 90, seed, k, e,
                                             local, false));
        const double px = sx * local.position[0], py = local.position[1];
        const fl::Spawn& b = out[i];
        ASSERT_EQ(b.id, k);
        EXPECT_NEAR(b.position.x, std::cos(az) * px - std::sin(az) * py + ox, 2e-3) << k;
        EXPECT_NEAR(b.position.y, std::sin(az) * px + std::cos(az) * py + oy, 2e-3) << k;
        EXPECT_NEAR(b.position.z, local.position[2] + 40.0, 2e-3) << k;
        EXPECT_NEAR(b.emitterOrigin.x, ox, 2e-3) << k;
        EXPECT_NEAR(b.emitterOrigin.y, oy, 2e-3) << k;
        EXPECT_EQ(b.u, c.type == 1 ? 0.0f : local.u) << k;
        std::array<float, 3> d{float(std::sin(az)), float(-std::cos(az)), 0};  // Rz (0, -1, 0)
        if (c.direction == 1) {
          const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, none[3] = {0, 0, 0};
          d = fl::initialDirection(0, identity, e, none, seed, k);  // Uniform: the rotation plays no part
        }
        EXPECT_NEAR(b.velocity.x, 100 * d[0], 2e-4) << k;
        EXPECT_NEAR(b.velocity.y, 100 * d[1], 2e-4) << k;
        EXPECT_NEAR(b.velocity.z, 100 * d[2], 2e-4) << k;
      }
    }
  }
}

TEST(EmitterState, SpeedAndScale) {
  struct Case {
    const char* name;
    double speed, scaleX;
    float speedOut;  // |velocity| with "Speed Random" 0
    bool flatOnX;    // every position x is the origin's
  } cases[] = {{"speed 50", 50, 100, 500, false},
               {"speed 0", 0, 100, 0, false},
               {"negative speed", -5, 100, 0, false},
               {"box scale 0 on x", 50, 0, 500, true}};
  for (const Case& c : cases) {
    Scene s;
    s.set(EmitterParam::Type, {2});  // Box
    s.set(EmitterParam::Speed, {c.speed});
    s.set(EmitterParam::SpeedRandom, {0});
    s.set(EmitterParam::ControllerScaleX, {c.scaleX});
    s.init();
    std::vector<fl::Spawn> out;
    s.state.emitRange(0, 5, out);
    ASSERT_FALSE(out.empty());
    for (const fl::Spawn& b : out) {
      const float len =
          std::sqrt(b.velocity.x * b.velocity.x + b.velocity.y * b.velocity.y + b.velocity.z * b.velocity.z);
      EXPECT_NEAR(len, c.speedOut, 1e-3) << c.name;
      if (c.flatOnX) {
        EXPECT_EQ(b.position.x, 960.0f) << c.name;
      }
      EXPECT_EQ(b.follow, 0);
      EXPECT_EQ(b.pathIndex, -1);
    }
  }
}

TEST(EmitterState, OutwardsLeavesAlongTheShapeNormal) {
  // A round Sphere, "Outwards" with a span of 0: each particle leaves straight away from the
  // centre, through its birth point, the emitter turned and stretched as it may be.
  for (double angle : {0.0, 30.0}) {
    Scene s;
    s.set(EmitterParam::Type, {3});
    s.set(EmitterParam::Direction, {4});
    s.set(EmitterParam::DirectionSpan, {0});
    s.set(EmitterParam::AngleZ, {angle});
    s.init();
    std::vector<fl::Spawn> out;
    s.state.emitRange(0, 3, out);
    ASSERT_GT(out.size(), 10u);
    for (const fl::Spawn& b : out) {
      const double d[3] = {b.position.x - 960.0, b.position.y - 540.0, b.position.z - 50.0};
      const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const double vl = std::sqrt(double(b.velocity.x) * b.velocity.x + double(b.velocity.y) * b.velocity.y +
                                  double(b.velocity.z) * b.velocity.z);
      ASSERT_GT(dl, 1e-3);
      EXPECT_NEAR(b.velocity.x / vl, d[0] / dl, 1e-4) << angle;
      EXPECT_NEAR(b.velocity.y / vl, d[1] / dl, 1e-4) << angle;
      EXPECT_NEAR(b.velocity.z / vl, d[2] / dl, 1e-4) << angle;
    }
  }
}

// A 100-pixel square outline at (10, 20) on a 200 x 100 layer, the Emitter's Origin at the
// layer centre and Origin Z 50: the births land on the outline in layer pixels.
struct PathScene : Scene {
  explicit PathScene(double mode, double emitType = 2, double rate = 4) {
    set(EmitterParam::Type, {4});
    set(EmitterParam::Emitting, {mode});
    set(EmitterParam::TextMaskEmitType, {emitType});
    set(EmitterParam::ParticlesPerSecond, {rate});
    set(EmitterParam::Origin, {100, 50});
    b.emitterOutline(0, b.outline(fltest::squareOutline(10, 20, 100)));
    layer.width = 200, layer.height = 100;
    timeBase.frameDuration = 1;
  }
};

TEST(EmitterState, PathSequenceAndRandomizerSlots) {
  PathScene seq(3);
  seq.init();
  for (int64_t f = 0; f < 3; ++f) {
    const std::vector<fl::Spawn> out = seq.frame(f);
    ASSERT_EQ(out.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i].u, (float(i) + 0.5f) / 4.0f) << f;
  }
  PathScene rnd(4, 2, 5);
  rnd.init();
  std::vector<std::vector<float>> cycles;
  for (int64_t f = 0; f < 4; ++f) {
    std::vector<float> u;
    for (const fl::Spawn& b : rnd.frame(f)) u.push_back(b.u);
    EXPECT_EQ(std::multiset<float>(u.begin(), u.end()), (std::multiset<float>{0.1f, 0.3f, 0.5f, 0.7f, 0.9f})) << f;
    cycles.push_back(u);
  }
  EXPECT_TRUE(cycles[0] != cycles[1] || cycles[1] != cycles[2]) << "each cycle has its own order";
}

TEST(EmitterState, PathBirthsLieOnTheOutlineOrInsideIt) {
  for (double emitType : {1.0, 2.0}) {  // Volume, Edge
    PathScene s(1, emitType, 400);
    s.init();
    const std::vector<fl::Spawn> out = s.frame(0);
    ASSERT_GT(out.size(), 300u);
    for (const fl::Spawn& b : out) {
      const float x = b.position.x, y = b.position.y;
      EXPECT_EQ(b.position.z, 0.0f);
      const bool inside = x >= 10 - 1e-3f && x <= 110 + 1e-3f && y >= 20 - 1e-3f && y <= 120 + 1e-3f;
      const float edge = std::min({std::fabs(x - 10), std::fabs(x - 110), std::fabs(y - 20), std::fabs(y - 120)});
      EXPECT_TRUE(inside) << x << ", " << y;
      if (emitType == 2) {
        EXPECT_LT(edge, 1e-3f) << x << ", " << y;
      }
      EXPECT_EQ(b.emitterOrigin.z, 0.0f);
      EXPECT_EQ(b.follow, 0);
      EXPECT_EQ(b.hasSourceColor, 0);  // no pixels
    }
  }
}

TEST(EmitterState, PathFollow) {
  struct Case {
    double emitType, speedAlongPath;
    bool moveWithEmitter;
    uint8_t follow;
  } cases[] = {{2, 0, false, 0}, {2, 10, false, 1}, {2, 0, true, 1}, {1, 0, true, 2}, {1, 10, false, 0}};
  for (const Case& c : cases) {
    PathScene s(1, c.emitType, 8);
    s.set(EmitterParam::SpeedAlongPath, {c.speedAlongPath});
    if (c.moveWithEmitter) fl::setCurveConstant(s.emitter().emitterCurves.moveWithEmitter, 0.5f);
    s.init();
    const std::vector<fl::Spawn> out = s.frame(0);
    ASSERT_EQ(out.size(), 8u);
    for (const fl::Spawn& b : out) {
      SCOPED_TRACE(testing::Message() << "emit type " << c.emitType << " speed " << c.speedAlongPath);
      EXPECT_EQ(b.follow, c.follow);
      if (c.follow == 0) {
        EXPECT_EQ(b.pathIndex, -1);
        EXPECT_EQ(b.pathSpeed, 0.0f);
        EXPECT_EQ(b.followScale.x, 0.0f);
        continue;
      }
      EXPECT_EQ(b.pathIndex, c.follow == 1 ? 0 : -1);
      EXPECT_FLOAT_EQ(b.pathSpeed, float(10 * c.speedAlongPath));  // "Speed Randomness" 0
      EXPECT_EQ(b.followOrigin.z, 0.0f);
      EXPECT_FLOAT_EQ(b.localPoint.x, b.position.x - 100);
      EXPECT_FLOAT_EQ(b.localPoint.y, b.position.y - 50);
      EXPECT_EQ(b.followScale.x, 1.0f);
      EXPECT_EQ(b.followRotation[0], 1.0f);
    }
  }
}

TEST(EmitterState, PathSourceColourFromTheLayer) {
  // The left half of the layer is opaque orange, the right half empty.
  PathScene s(1, 1, 400);
  std::vector<float> pixels(200 * 100 * 4, 0.0f);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 60; ++x) {
      float* p = &pixels[std::size_t(y * 200 + x) * 4];
      p[0] = 0.0f, p[1] = 0.5f, p[2] = 1.0f, p[3] = 1.0f;  // blue, green, red, alpha
    }
  s.layer.image = {pixels.data(), 200, 100, 200 * 4, 1};
  s.init();
  int coloured = 0, empty = 0;
  for (const fl::Spawn& b : s.frame(0)) {
    if (b.position.x < 58 && b.position.y < 99) {
      ++coloured;
      EXPECT_EQ(b.hasSourceColor, 1);
      EXPECT_FLOAT_EQ(b.sourceColor.x, 1.0f);
      EXPECT_FLOAT_EQ(b.sourceColor.y, 0.5f);
      EXPECT_FLOAT_EQ(b.sourceColor.z, 0.0f);
    } else if (b.position.x > 62) {
      ++empty;
      EXPECT_EQ(b.hasSourceColor, 0);
    }
  }
  EXPECT_GT(coloured, 50);
  EXPECT_GT(empty, 50);
}

// The padding bytes of a record, which the saved states write as they are.
bool paddingIsZero(const fl::Spawn& s) {
  const std::pair<size_t, size_t> gaps[] = {{offsetof(fl::Spawn, id) + 4, offsetof(fl::Spawn, birthTime)},
                                            {offsetof(fl::Spawn, hasSourceColor) + 1, offsetof(fl::Spawn, size)},
                                            {offsetof(fl::Spawn, follow) + 1, offsetof(fl::Spawn, pathIndex)},
                                            {offsetof(fl::Spawn, emitterOrigin) + 12, sizeof(fl::Spawn)}};
  const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
  for (const auto& [from, to] : gaps)
    for (size_t i = from; i < to; ++i)
      if (bytes[i] != 0) return false;
  return true;
}

TEST(EmitterState, ReplaysGiveTheSameBytesWithZeroPadding) {
  struct Case {
    double type, emitting;
    bool moveWithEmitter;
  } cases[] = {{1, 1, false}, {2, 1, false}, {2, 3, false}, {3, 1, false}, {3, 4, false}, {4, 1, true}, {4, 3, false}};
  for (const Case& c : cases) {
    PathScene s(c.emitting, 2, 300);  // a Path emitter unless the type says otherwise
    s.set(EmitterParam::Type, {c.type});
    s.set(ParticleParam::LifeRandom, {50});
    s.set(EmitterParam::SpeedAlongPath, {5});
    s.set(EmitterParam::SpeedRandomness, {100});
    if (c.moveWithEmitter) fl::setCurveConstant(s.emitter().emitterCurves.moveWithEmitter, 0.5f);
    std::vector<float> pixels(200 * 100 * 4, 0.5f);
    s.layer.image = {pixels.data(), 200, 100, 200 * 4, 1};
    s.init();
    std::vector<fl::Spawn> a, b;
    b.resize(64);
    std::memset(static_cast<void*>(b.data()), 0xab, b.size() * sizeof(fl::Spawn));  // garbage under the records
    b.clear();
    s.state.emitRange(-5, 3, a);
    s.state.emitRange(-5, 3, b);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 500u);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(fl::Spawn)), 0) << c.type;
    for (const fl::Spawn& r : b) ASSERT_TRUE(paddingIsZero(r)) << c.type << " id " << r.id;
  }
}

TEST(EmitterState, CurveIsZero) {
  fl::Curve c;
  EXPECT_FALSE(fl::curveIsZero(c));
  fl::setCurveConstant(c, 0);
  EXPECT_TRUE(fl::curveIsZero(c));
  c.y[1] = 1e-3f;  // rises only at the end
  EXPECT_FALSE(fl::curveIsZero(c));
  c.y[1] = 5e-7f;
  EXPECT_TRUE(fl::curveIsZero(c));
}

}  // namespace
