// The emission graph and Auxiliary emission through the real snapshot, against values worked out
// by hand from the rules of emission: budgets, World Scale, seeds and keys, nesting, the
// parameter cache, birth events by rate and bursts, where new particles start and what they
// take from their source.
#include "emission/emission_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aux_scene.h"
#include "emission/emission_jobs.h"
#include "scene/aborted.h"
#include "tables/emitter_table.h"
#include "tables/force_table.h"
#include "tables/motion_path_table.h"

namespace {

using auxtest::AuxScene;
using auxtest::source;
using fl::AuxiliaryParam;
using fl::NodeKind;

constexpr double kDt = 1.0 / 30.0;
constexpr double kPhase = 0.4406238794326782;  // the phase of source id 0 of the default Emitter

std::vector<double> birthTimes(const std::vector<fl::Spawn>& v) {
  std::vector<double> t;
  for (const fl::Spawn& s : v) t.push_back(s.birthTime);
  return t;
}

TEST(EmissionGraph, BudgetAndWorldScale) {
  AuxScene s;
  EXPECT_EQ(s.graph(0)->budget, 4000000);
  EXPECT_EQ(s.graph(17)->budget, 17);
  const struct {
    double worldScale, factor;
  } cases[] = {{std::numeric_limits<double>::quiet_NaN(), 100}, {-1, 0}, {1e9, 200000}, {50, 100}, {3, 6}};
  for (const auto& c : cases) {
    s.scene().settings.worldScale = c.worldScale;
    EXPECT_EQ(s.graph()->worldFactor, c.factor) << c.worldScale;
  }
}

TEST(EmissionGraph, SeedsKeysAndIdentities) {
  EXPECT_EQ(fl::auxiliarySeed(1000, 0), 0xa90f7dcdu);  // the node's defaults
  EXPECT_EQ(fl::auxiliarySeed(NAN, 0), fl::auxiliarySeed(0, 0));
  EXPECT_EQ(fl::auxiliarySourceKey(0xe6d62049u, 0), 0x69f04491u);
  EXPECT_EQ(fl::auxiliaryParticleId(0x69f04491u, 0), 0x19f40df8u);
  AuxScene s;
  s.set(AuxiliaryParam::ParticlesPerSecond, {4});
  const auto g = s.graph();
  EXPECT_EQ(g->seed(AuxScene::kAuxRow), 0xa90f7dcdu);
  EXPECT_EQ(g->seed(AuxScene::kSourceRow), 0xe6d62049u);  // the Emitter's
  EXPECT_EQ(g->lifeSpan(-1), 0);
  EXPECT_EQ(g->lifeSpan(2), 0);

  // A constant rate of 4 over a life of 2 s: ages (k + ph) / 4, k = 0 to 7.
  const std::vector<fl::Spawn> out = s.fromSources(*g, {source(0, 0, 2)}, 0, 100);
  ASSERT_EQ(out.size(), 8u);
  for (size_t k = 0; k < out.size(); ++k) EXPECT_NEAR(out[k].birthTime, (double(k) + kPhase) / 4, 1e-12) << k;
  EXPECT_EQ(out[0].id, 0x19f40df8u);
}

TEST(EmissionGraph, RateStartAndEndOfLife) {
  // A rate of 10 between 20 % and 70 % of a 2 s life: ages 0.4 + (k + ph) / 10 below 1.4.
  AuxScene s;
  s.set(AuxiliaryParam::ParticlesPerSecond, {10});
  s.set(AuxiliaryParam::EmitLifeStart, {20});
  s.set(AuxiliaryParam::EmitLifeEnd, {70});
  const std::vector<fl::Spawn> out = s.fromSources({source(0, 0.5, 2)});
  ASSERT_EQ(out.size(), 10u);
  for (size_t k = 0; k < out.size(); ++k)
    EXPECT_NEAR(out[k].birthTime, 0.5 + 0.4 + (double(k) + kPhase) / 10, 1e-12) << k;
  // A source born 1e20 s ago that lives 1e30 s: its event numbers are beyond what a double counts
  // one by one, and the search still ends.
  EXPECT_LE(s.fromSources({source(0, -1e20, 1e30f)}).size(), 1000001u);
  // Start equal to end emits nothing; so does an emit chance of 0.
  AuxScene same;
  same.set(AuxiliaryParam::EmitLifeStart, {40});
  same.set(AuxiliaryParam::EmitLifeEnd, {40});
  EXPECT_TRUE(same.fromSources({source(0, 0, 2)}).empty());
  AuxScene never;
  never.set(AuxiliaryParam::EmitChance, {0});
  EXPECT_TRUE(never.fromSources({source(0, 0, 2), source(1, 0, 3)}).empty());
}

TEST(EmissionGraph, BurstsOnceAndAtDeath) {
  const std::vector<fl::Spawn> sources = {source(0, 0, 2), source(1, 0.1, 2), source(2, 0.2, 2)};
  const struct {
    double emitting;
    double t1;
    std::vector<double> births;
  } cases[] = {
      {auxtest::kOnce, 100, {1.0, 1.0, 1.0, 1.1, 1.1, 1.1, 1.2, 1.2, 1.2}},  // round(2.6) = 3 at half the life
      {auxtest::kAtDeath, 100, {2.0, 2.0, 2.0, 2.1, 2.1, 2.1, 2.2, 2.2, 2.2}},
      {auxtest::kAtDeath, 2.05, {2.0, 2.0, 2.0}},  // the later deaths fall outside the window
      {auxtest::kOnce, 0.99, {}},
  };
  for (const auto& c : cases) {
    AuxScene s;
    s.set(AuxiliaryParam::Emitting, {c.emitting});
    s.set(AuxiliaryParam::ParticlesPerSecond, {2.6});
    s.set(AuxiliaryParam::EmitLifeStart, {50});
    const std::vector<double> got = birthTimes(s.fromSources(sources, 0, c.t1));
    ASSERT_EQ(got.size(), c.births.size()) << c.emitting << " " << c.t1;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.births[i], 1e-12);
  }
}

TEST(EmissionGraph, TimeOffsetBornEarlier) {
  AuxScene s;
  s.set(AuxiliaryParam::Emitting, {auxtest::kOnce});
  s.set(AuxiliaryParam::ParticlesPerSecond, {1});
  s.set(AuxiliaryParam::EmitLifeStart, {50});
  s.set(AuxiliaryParam::TimeOffset, {10});
  const std::vector<fl::Spawn> out = s.fromSources({source(0, 1.0, 2)});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].birthTime, 2.0 - 10 * kDt, 1e-12);
}

TEST(EmissionGraph, NewParticlesStartAtTheirSource) {
  // Once at half of a 2 s life: the source has moved 1 s at (5, 0, 0) from (10, 20, 30).
  const struct {
    double inertia;
    double gravity;  // a Force node on the sources, 100 = 981 px/s^2 at World Scale 50
    bool path;       // a Motion Path node (0,0,0) - (100,0,0) - (200,0,0) from the emitter, followed at once
    fl::V3 position, emitterVelocity;
  } cases[] = {
      {0, 0, false, {15, 20, 30}, {0, 0, 0}},
      {-100, 0, false, {15, 20, 30}, {-5, 0, 0}},
      {100, 100, false, {15, 20 + 981.0f / 2, 30}, {5, 981, 0}},  // a t^2 / 2 and a t at t = 1
      {100, 0, true, {115, 20, 30}, {105, 0, 0}},                 // half the path, 200 px over the 2 s life
  };
  for (const auto& c : cases) {
    AuxScene s;
    if (c.gravity != 0)
      fltest::setStill(s.b.node(NodeKind::Force, s.b.add(NodeKind::Force, 5)), fl::paramIndex(fl::ForceParam::Gravity),
                       {c.gravity});
    if (c.path) {
      fl::NodeSnapshot& node = s.b.node(NodeKind::MotionPath, s.b.add(NodeKind::MotionPath, 7));
      fltest::setStill(node, fl::paramIndex(fl::MotionPathParam::ParticlesStart), {2});  // "At the Emitter"
      node.pathShape.points =
          std::make_shared<std::vector<fl::V3>>(std::vector<fl::V3>{{0, 0, 0}, {100, 0, 0}, {200, 0, 0}});
      fl::setCurveConstant(node.pathShape.followOverLife, 1);
    }
    s.set(AuxiliaryParam::Emitting, {auxtest::kOnce});
    s.set(AuxiliaryParam::ParticlesPerSecond, {1});
    s.set(AuxiliaryParam::EmitLifeStart, {50});
    s.set(AuxiliaryParam::Inertia, {c.inertia});
    const std::vector<fl::Spawn> out = s.fromSources({source(0, 0, 2, {10, 20, 30}, {5, 0, 0})});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].position.x, c.position.x, 1e-3) << c.inertia << " " << c.gravity << " " << c.path;
    EXPECT_NEAR(out[0].position.y, c.position.y, 1e-2);
    EXPECT_NEAR(out[0].position.z, c.position.z, 1e-3);
    EXPECT_NEAR(out[0].emitterVelocity.x, c.emitterVelocity.x, 1e-3);
    EXPECT_NEAR(out[0].emitterVelocity.y, c.emitterVelocity.y, 1e-2);
    EXPECT_EQ(out[0].emitterOrigin.x, out[0].position.x);  // no light size: the emission point itself
    EXPECT_NEAR(out[0].birthTime, 1.0, 1e-12);
  }
}

// "Light Size" 100: each new particle starts in a ball of diameter 100 around the emission point,
// which stays the record's emitter origin. The offset of event 0 of source 0 worked out from the
// ball's rule and its three random values: (35.564365, 3.336181, 16.234347).
TEST(EmissionGraph, LightSizeBall) {
  AuxScene s;
  s.set(AuxiliaryParam::LightSize, {100});
  s.set(AuxiliaryParam::Emitting, {auxtest::kOnce});
  s.set(AuxiliaryParam::ParticlesPerSecond, {300});
  s.set(AuxiliaryParam::EmitLifeStart, {50});
  const std::vector<fl::Spawn> out = s.fromSources({source(0, 0, 2, {10, 20, 30})});
  ASSERT_EQ(out.size(), 300u);
  EXPECT_NEAR(out[0].position.x, 10 + 35.564365, 1e-3);
  EXPECT_NEAR(out[0].position.y, 20 + 3.336181, 1e-3);
  EXPECT_NEAR(out[0].position.z, 30 + 16.234347, 1e-3);
  double farthest = 0;
  for (const fl::Spawn& b : out) {
    EXPECT_EQ(b.emitterOrigin.x, 10);
    EXPECT_EQ(b.emitterOrigin.y, 20);
    EXPECT_EQ(b.emitterOrigin.z, 30);
    const double dx = b.position.x - 10, dy = b.position.y - 20, dz = b.position.z - 30;
    farthest = std::max(farthest, std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  EXPECT_LE(farthest, 50 + 1e-3);
  EXPECT_GT(farthest, 40);  // the ball is filled, not a point
}

// "Origin XY" keyed every tenth of a frame at x = 960 + k^2 (k tenths); one event of a resting
// source at source time T = 1.25 frames (Once at half of a 2.5-frame life). "Normal" goes
// between the whole frames 1 and 2 (1060 and 1360) by 0.25; "10X" and "Exact" read the key
// track at 12.5 tenths, between 144 and 169. Looping over frames 0 and 1 with the source born
// at frame 2: T = 3.25 frames, "Normal" between frame 3 (wrapped to 1) and frame 4 (wrapped to 0),
// the exact read at T wrapped to 1.25 frames.
TEST(EmissionGraph, MovingAuxiliaryOriginByTimeSample) {
  const struct {
    double mode;  // the popup's stored item: Normal, 10X, Exact
    bool loop;
    float x;  // the new particle's x, the origin less the layer's half width
  } cases[] = {
      {1, false, 1060 + 300 * 0.25f - 960}, {2, false, 960 + 156.5f - 960}, {3, false, 960 + 156.5f - 960},
      {1, true, 1060 - 100 * 0.25f - 960},  {3, true, 960 + 156.5f - 960},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.loop ? " looping" : ""));
    AuxScene s;
    s.timeBase = {kDt, c.loop, 0, 2};
    std::vector<double> xy;
    for (int k = 0; k <= 60; ++k) xy.insert(xy.end(), {960.0 + k * k, 540});
    fltest::setAnimated(s.aux(), fl::paramIndex(AuxiliaryParam::OriginXY), 0, xy, kDt / 10);
    s.set(AuxiliaryParam::OriginTimeSample, {c.mode});
    s.set(AuxiliaryParam::Emitting, {auxtest::kOnce});
    s.set(AuxiliaryParam::ParticlesPerSecond, {1});
    s.set(AuxiliaryParam::EmitLifeStart, {50});
    const std::vector<fl::Spawn> out = s.fromSources({source(0, c.loop ? 2 * kDt : 0, float(2.5 * kDt))});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].position.x, c.x, 1e-3);
    EXPECT_NEAR(out[0].position.y, 0, 1e-3);
    EXPECT_EQ(out[0].position.z, 0);
  }
}

// Sources that move with their Emitter or along its path are placed where that puts them at the
// event, 1 s into a 2 s life (Once at half the life).
TEST(EmissionGraph, FollowingSourcesAtTheirEvents) {
  // Follow 2, Move With Emitter 0.5: the Emitter's Origin runs x = 100 + 30 f (frame f), so at 1 s
  // the local point (5, -3) lies at (1005, 47, 0), and the source is halfway there from (0, 0, 0).
  // Follow 1, no Move With Emitter: the point starts at the outline's corner (10, 20) and runs 50
  // px a second along the 400-px square, so at 1 s it is at (60, 20); the layer's centre and the
  // follow origin (960, 540) cancel.
  const struct {
    uint8_t follow;
    fl::V3 position;
  } cases[] = {{2, {502.5f, 23.5f, 0}}, {1, {60, 20, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "follow " << int(c.follow));
    AuxScene s;
    fl::NodeSnapshot& emitter = s.b.node(NodeKind::Emitter, 0);
    std::vector<double> origin;
    for (int f = 0; f <= 60; ++f) origin.insert(origin.end(), {100.0 + 30 * f, 50});
    fltest::setAnimated(emitter, fl::paramIndex(fl::EmitterParam::Origin), 0, origin);
    s.b.emitterOutline(0, s.b.outline(fltest::squareOutline(10, 20, 100)));
    if (c.follow == 2) fl::setCurveConstant(emitter.emitterCurves.moveWithEmitter, 0.5f);
    s.set(AuxiliaryParam::Emitting, {auxtest::kOnce});
    s.set(AuxiliaryParam::ParticlesPerSecond, {1});
    s.set(AuxiliaryParam::EmitLifeStart, {50});

    fl::Spawn p = source(0, 0, 2, c.follow == 2 ? fl::V3{0, 0, 0} : fl::V3{7, 7, 7});
    p.follow = c.follow;
    p.localPoint = {5, -3, 0};
    p.followScale = {1, 1, 1};
    if (c.follow == 1) {
      p.pathIndex = 0;
      p.pathSpeed = 50;
      p.followOrigin = {960, 540, 0};
    }
    const std::vector<fl::Spawn> out = s.fromSources({p});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].position.x, c.position.x, 1e-3);
    EXPECT_NEAR(out[0].position.y, c.position.y, 1e-3);
    EXPECT_NEAR(out[0].position.z, c.position.z, 1e-3);
  }
}

TEST(EmissionGraph, InheritedLife) {
  // Sources live 5 s, the new particles' own node 1 s.
  for (bool keyed : {false, true}) {
    AuxScene s;
    s.life(0, 5);
    s.life(1, 1);
    if (keyed) {  // 0 at time 0, 50 at the graph's time (frame 30)
      std::vector<double> ramp;
      for (int f = 0; f <= 30; ++f) ramp.push_back(50.0 * f / 30);
      fltest::setAnimated(s.aux(), fl::paramIndex(AuxiliaryParam::InheritLife), 0, ramp);
    }
    EXPECT_EQ(s.graph()->lifeSpan(AuxScene::kAuxRow), keyed ? 5.0 : 1.0);
  }
  // Half inherited: halfway between the node's 1 s and the source's 4 s.
  AuxScene s;
  s.life(1, 1);
  s.set(AuxiliaryParam::InheritLife, {50});
  s.set(AuxiliaryParam::Emitting, {auxtest::kOnce});
  s.set(AuxiliaryParam::ParticlesPerSecond, {1});
  const std::vector<fl::Spawn> out = s.fromSources({source(0, 0, 4)});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].life, 2.5f);
}

TEST(EmissionGraph, LoopingCacheAndWrappedFrames) {
  AuxScene s;
  s.timeBase.loop = true;
  s.timeBase.loopStart = 10;
  s.timeBase.loopLength = 20;
  std::vector<double> rate;
  for (int f = 0; f <= 40; ++f) rate.push_back(f);
  fltest::setAnimated(s.aux(), fl::paramIndex(AuxiliaryParam::ParticlesPerSecond), 0, rate);
  const auto g = s.graph();
  fl::EmissionSystem& a = g->system(AuxScene::kAuxRow);
  g->cacheFrames(a, 500, 600);  // whatever the window: the loop's frames
  EXPECT_EQ(a.cacheFirstFrame, 9);
  EXPECT_EQ(a.auxiliaryCache.size(), 23u);  // frames 9 to 31
  EXPECT_EQ(a.particleCache.size(), 23u);
  EXPECT_EQ(a.auxiliaryAtFrame(*g, 15).particlesPerSecond, 15);
  EXPECT_EQ(a.auxiliaryAtFrame(*g, 45).particlesPerSecond, 25);  // 10 + (35 mod 20)
  EXPECT_EQ(a.auxiliaryAtFrame(*g, 5).particlesPerSecond, 25);   // 10 + (-5 mod 20)
}

TEST(EmissionGraph, NestingLimitAndDepthAfterAThrow) {
  AuxScene s;
  const auto g = s.graph();
  std::vector<fl::Spawn> out;
  g->depth = 9;  // nine Auxiliary emissions in progress: a tenth emits nothing
  g->emit(AuxScene::kAuxRow, 0, 1, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(g->depth, 9);
  g->depth = 8;
  g->emit(AuxScene::kAuxRow, 0, 1, out);
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(g->depth, 8);

  const auto stopped = s.graph(0, [] { return true; });
  std::vector<fl::Spawn> none;
  EXPECT_THROW(stopped->emit(AuxScene::kAuxRow, 0, 1, none), fl::Aborted);
  EXPECT_EQ(stopped->depth, 0);
  stopped->emit(AuxScene::kAuxRow, 1, 0, none);  // t1 before t0: nothing, no poll
}

TEST(EmissionGraph, BudgetsStopAfterTheFrameOrSource) {
  AuxScene s;  // the Emitter's default rate: 100 a second, 3 or 4 a frame
  const auto g = s.graph(10);
  std::vector<fl::Spawn> out = {source(99, -1, 1)};  // kept
  g->emit(AuxScene::kSourceRow, 0, 10, out);
  EXPECT_GT(out.size(), 10u);
  EXPECT_LE(out.size(), 10u + 4u);
  EXPECT_EQ(out[0].id, 99u);

  AuxScene t;
  t.set(AuxiliaryParam::Emitting, {auxtest::kOnce});
  t.set(AuxiliaryParam::ParticlesPerSecond, {3});
  const auto h = t.graph(5);
  const std::vector<fl::Spawn> born =
      t.fromSources(*h, {source(0, 0, 2), source(1, 0, 2), source(2, 0, 2)}, 0, 100);  // 3, 6: stop
  EXPECT_EQ(born.size(), 6u);
}

}  // namespace
