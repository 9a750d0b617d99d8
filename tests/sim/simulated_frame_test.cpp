// The simulated frame build through the real snapshot and hand-made births: alive bits and
// attributes of particles born between samples, stops that leave the stepped states cached and
// a resumed build equal to an uninterrupted one, and the same frame alone, in order, without
// the cache and across a frame boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "scene/aborted.h"
#include "sim/simulated_frame.h"
#include "sim/state_cache.h"
#include "sim_fixture.h"

namespace {

// Builds motion-blur frames from simulated particles and checks them, often byte for byte, against
// the same frame built another way. The Frame fixture owns the scene, physics, births and cache
// key; its build() makes a new simulation per call, so the process-wide state cache is what
// carries work from one call to the next. After a build it records where stepping began, which
// lets a test prove that cached states were really used. Tests that use the cache forget their key
// before they start, because leftover states would change that origin.
constexpr double kDt = 1.0 / 30.0;

fl::Spawn movingSpawn(uint32_t id, double birth) {
  fl::Spawn s;
  s.id = id;
  s.birthTime = birth;
  s.life = 10;
  s.emitterVelocity = {10, 0, 0};
  s.size = 10;
  s.opacity = 100;
  return s;
}

// Everything one simulation needs, kept together so that repeated builds differ only in sample
// times, cache use, abort test and budget.
struct Frame {
  fltest::SceneBuilder b = simtest::oneSystem();
  fl::TimeBase timeBase;
  fl::Emission emission;
  fl::PhysicsSettings physics;
  std::string key = "frame-test";

  Frame() {
    physics.gravity = 981;
    physics.collisions = 1;
    physics.substeps = 4;
    physics.iterations = 3;
    simtest::HandEmitter hand;
    hand.perFrame = 6;
    emission = hand.emission();
  }
  // Returns the frame and notes the step origin. When the abort test stops the build, the
  // exception leaves before the origin fields are written, so they still describe the last
  // completed build.
  fl::FrameParticles build(const std::vector<double>& times, bool useCache, const fl::AbortTest& abort = {},
                           uint64_t budget = 4000000) {
    // The scene is finished on the first call only; later calls reuse the snapshot.
    fl::Snapshot& s = b.snapshot->systems.empty() ? b.finish() : *b.snapshot;
    fl::Simulation sim(s, s.systems, timeBase, emission, physics, 0, key);
    sim.abort = abort;
    fl::FrameParticles out;
    fl::buildSimulatedFrame(sim, simtest::samplesAt(times), useCache, "", out, budget);
    simtest::expectValidFrame(out);
    lastOrigin = sim.origin;
    lastOriginFrame = sim.originFrame;
    return out;
  }
  fl::StepOrigin lastOrigin = fl::StepOrigin::Start;
  int64_t lastOriginFrame = 0;
};

TEST(SimulatedFrame, ParticlesBornBetweenSamples) {
  // Samples at 1.0, 1.01 and 1.02 s; one particle born at 1.005, one at 1.015, both at the
  // origin moving 10 u/s along X, no gravity.
  Frame f;
  // Drops the fixture's gravity and collisions, leaving straight-line motion that can be worked
  // out by hand.
  f.physics = {};
  std::vector<fl::Spawn> spawns = {movingSpawn(1, 0.5), movingSpawn(2, 1.005), movingSpawn(3, 1.015)};
  f.emission.emitterRow = [spawns](const fl::SystemWiring&, fl::EmitterBirths& out) {
    out.life = 10;
    fl::setCurveConstant(out.speedCurve, 1);
    fl::buildCurveIntegral(out.speedIntegral, out.speedCurve);
    // Births are handed out by frame: 1.005 s and 1.015 s both fall in frame 30 (30.15 and 30.45
    // rounded down), while 0.5 s falls in frame 15.
    out.emitFrame = [spawns](int64_t frame, std::vector<fl::Spawn>& to) {
      for (const fl::Spawn& s : spawns)
        if (int64_t(std::floor(s.birthTime / kDt)) == frame) to.push_back(s);
    };
  };
  const fl::FrameParticles out = f.build({1.0, 1.01, 1.02}, false);
  ASSERT_EQ(out.systems.size(), 1u);
  const std::vector<fl::RenderParticle>& ps = out.systems[0].particles;
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0].seed, 1u);
  // Bit i stands for sample i, so a particle born after sample 0 has 0b110.
  EXPECT_EQ(ps[0].aliveMask, 0b111u);
  EXPECT_NEAR(ps[0].position[0], 10 * (1.01 - 0.5), 1e-4);

  EXPECT_EQ(ps[1].seed, 2u);
  EXPECT_EQ(ps[1].aliveMask, 0b110u);
  EXPECT_NEAR(ps[1].position[0], 0.05, 1e-5) << "attributes from sample 1, the reference";
  EXPECT_NEAR(ps[1].age, 0.005 / 10, 1e-6);
  const fl::V3* a = out.positions.data() + ps[1].firstSample;
  EXPECT_NEAR(a[2].x, 0.15, 1e-5);
  EXPECT_EQ(a[0].x, a[1].x) << "sample 0 copies the nearest set sample";

  EXPECT_EQ(ps[2].seed, 3u);
  EXPECT_EQ(ps[2].aliveMask, 0b100u);
  EXPECT_NEAR(ps[2].position[0], 0.05, 1e-5) << "attributes from sample 2";
  EXPECT_GT(ps[2].size, 0);
  const fl::V3* b = out.positions.data() + ps[2].firstSample;
  EXPECT_EQ(b[0].x, b[2].x);
  EXPECT_EQ(b[1].x, b[2].x);
}

TEST(SimulatedFrame, AStopLeavesTheSteppedStatesCachedAndTheNextCallResumes) {
  Frame f;
  f.key = "stop-resume";
  fl::SimStateCache::instance().forget(f.key);
  const double t = 40 * kDt;
  int polls = 0;
  // The counter equals 200 once only, so the stop comes at one fixed poll, partway through the 40
  // frames.
  EXPECT_THROW(f.build({t}, true, [&] { return ++polls == 200; }), fl::Aborted);
  const fl::FrameParticles resumed = f.build({t}, true);
  EXPECT_EQ(f.lastOrigin, fl::StepOrigin::Cache);
  EXPECT_GT(f.lastOriginFrame, 1) << "the states stepped before the stop";
  EXPECT_LT(f.lastOriginFrame, 40);
  // Without this the comparison build could not be told apart from one helped by the resumed
  // states; it must report Start.
  fl::SimStateCache::instance().forget(f.key);
  const fl::FrameParticles uninterrupted = f.build({t}, false);
  EXPECT_EQ(f.lastOrigin, fl::StepOrigin::Start);
  ASSERT_GT(uninterrupted.systems[0].particles.size(), 100u);
  EXPECT_EQ(simtest::bytesOf(resumed), simtest::bytesOf(uninterrupted));
}

TEST(SimulatedFrame, TheSameFrameAloneInOrderWithoutTheCacheAndAcrossAFrameBoundary) {
  Frame f;
  f.key = "same-frame";
  fl::SimStateCache::instance().forget(f.key);
  // Two samples lie before frame 59, one on it and two after, so the build needs states from both
  // sides of the boundary.
  const std::vector<double> across = {58.8 * kDt, 58.9 * kDt, 59 * kDt, 59.1 * kDt, 59.2 * kDt};
  const fl::FrameParticles alone = f.build({59 * kDt}, false);
  const fl::FrameParticles acrossAlone = f.build(across, false);
  // Fills the cache in playback order up to frame 58, which leaves exactly one step for frame 59.
  for (int frame = 0; frame < 59; ++frame) f.build({frame * kDt}, true);
  const fl::FrameParticles inOrder = f.build({59 * kDt}, true);
  EXPECT_EQ(f.lastOrigin, fl::StepOrigin::Cache);
  EXPECT_EQ(f.lastOriginFrame, 58);
  EXPECT_EQ(simtest::bytesOf(alone), simtest::bytesOf(inOrder));
  const fl::FrameParticles acrossCached = f.build(across, true);
  EXPECT_EQ(simtest::bytesOf(acrossAlone), simtest::bytesOf(acrossCached));
  for (const fl::RenderParticle& p : acrossCached.systems[0].particles) {
    // A particle missing from some samples has copied positions there, so only those alive in all
    // five must show movement.
    if (p.aliveMask != 0b11111) continue;
    const fl::V3* pos = acrossCached.positions.data() + p.firstSample;
    EXPECT_NE(pos[0].y, pos[4].y) << "every sample's own position";
  }
  fl::SimStateCache::instance().forget(f.key);
}

// Both threads share one cache key but have their own simulation and output. Whichever states one
// finds from the other, the bytes must match the builds made alone.
TEST(SimulatedFrame, TwoThreadsOnOneCacheGiveWhatEachGivesAlone) {
  Frame f;
  f.key = "two-threads";
  fl::SimStateCache::instance().forget(f.key);
  const fl::FrameParticles alone40 = f.build({40 * kDt}, false), alone41 = f.build({41 * kDt}, false);
  fl::FrameParticles got40, got41;
  const auto run = [&](double t, fl::FrameParticles& out) {
    // Read without finishing the scene: the two builds above already did that on the main thread,
    // so the threads only read the snapshot.
    const fl::Snapshot& s = *f.b.snapshot;
    fl::Simulation sim(s, s.systems, f.timeBase, f.emission, f.physics, 0, f.key);
    fl::buildSimulatedFrame(sim, simtest::samplesAt({t}), true, "", out, 4000000);
  };
  std::thread a([&] { run(40 * kDt, got40); });
  std::thread b([&] { run(41 * kDt, got41); });
  a.join();
  b.join();
  EXPECT_EQ(simtest::bytesOf(got40), simtest::bytesOf(alone40));
  EXPECT_EQ(simtest::bytesOf(got41), simtest::bytesOf(alone41));
  fl::SimStateCache::instance().forget(f.key);
}

// Compares a build limited to 30 particles with an unlimited one, index by index: the limit must
// cut the list short without reordering it or dropping the later sample of a particle already
// admitted.
TEST(SimulatedFrame, BudgetGoesToTheFirstParticlesMet) {
  Frame f;
  const std::vector<double> times = {20 * kDt, 20.5 * kDt};
  const fl::FrameParticles all = f.build(times, false);
  const fl::FrameParticles some = f.build(times, false, {}, 30);
  ASSERT_EQ(some.systems[0].particles.size(), 30u);
  for (size_t i = 0; i < 30; ++i) {
    const fl::RenderParticle& a = all.systems[0].particles[i];
    const fl::RenderParticle& s = some.systems[0].particles[i];
    EXPECT_EQ(a.seed, s.seed);
    EXPECT_EQ(a.aliveMask, s.aliveMask) << "known particles keep their later samples";
    EXPECT_EQ(all.positions[size_t(a.firstSample) + 1].y, some.positions[size_t(s.firstSample) + 1].y);
  }
}

}  // namespace
