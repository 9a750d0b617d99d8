// The step-wise simulation through the real snapshot and hand-made births: its settings and
// hashes, motion under gravity and drag against the closed forms, collisions worked by hand,
// the bounded state, many newborns ordered between polls, the collision grid far out, saved
// states that cannot be used, and a state's hash that covers its own frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "scene/aborted.h"
#include "sim/simulation.h"
#include "sim/state_cache.h"
#include "sim/state_files.h"
#include "sim_fixture.h"
#include "support/support.h"

namespace {

using fl::NodeKind;
using fltest::setStill;
using simtest::param;

// Drives the simulation one layer at a time: settings and hashes first, then motion, collisions,
// the particle budget, newborn ordering and finally reuse of earlier states. Births come from
// small hand-made emissions, and Scene joins them with a one-system snapshot, so expected values
// can be worked out on paper. Some tests call integrate, collide or step directly on a state they
// fill themselves; others go through stateAt, which picks a starting state from the cache, a saved
// file or the beginning and steps forward. The origin, originFrame and framesStepped fields then
// tell which way was taken.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Births given as a list; a frame emits those whose birth time falls in it.
fl::Emission listEmission(std::vector<fl::Spawn> spawns, double dt = 1.0 / 30.0) {
  fl::Emission e;
  e.emitterRow = [spawns, dt](const fl::SystemWiring&, fl::EmitterBirths& out) {
    out.seed = 5;
    out.life = 0;
    for (const fl::Spawn& s : spawns) out.life = std::max(out.life, double(s.life));
    fl::setCurveConstant(out.speedCurve, 1);
    fl::buildCurveIntegral(out.speedIntegral, out.speedCurve);
    out.emitFrame = [spawns, dt](int64_t frame, std::vector<fl::Spawn>& to) {
      for (const fl::Spawn& s : spawns)
        if (int64_t(std::floor(s.birthTime / dt)) == frame) to.push_back(s);
    };
  };
  return e;
}

fl::Spawn spawnAt(uint32_t id, double birth, float life, fl::V3 velocityB = {0, 0, 0}) {
  fl::Spawn s;
  s.id = id;
  s.birthTime = birth;
  s.life = life;
  s.emitterVelocity = velocityB;
  s.size = 10;
  s.opacity = 100;
  return s;
}

// Births made frame by frame by `emit`, life 10 s.
fl::Emission lifeTenEmission(std::function<void(int64_t, std::vector<fl::Spawn>&)> emit) {
  fl::Emission e;
  e.emitterRow = [emit](const fl::SystemWiring&, fl::EmitterBirths& out) {
    out.life = 10;
    fl::setCurveConstant(out.speedCurve, 1);
    fl::buildCurveIntegral(out.speedIntegral, out.speedCurve);
    out.emitFrame = emit;
  };
  return e;
}

fl::PhysicsSettings gravityOnly(double g, int32_t substeps = 1) {
  fl::PhysicsSettings p;
  p.gravity = g;
  p.substeps = substeps;
  return p;
}

// Builds simulations over one snapshot. Forces have to be added before the first sim() or finish()
// call, since the builder is finished only while the snapshot has no systems yet.
struct Scene {
  fltest::SceneBuilder b = simtest::oneSystem();
  fl::TimeBase timeBase;
  fl::Snapshot& finish() { return b.snapshot->systems.empty() ? b.finish() : *b.snapshot; }
  // Gravity and Air Density are both set, so a test that wants only one passes 0 for the other.
  // The returned row lets a caller animate the node afterwards.
  int32_t addForce(double gravity, double airDensity) {
    const int32_t f = b.add(NodeKind::Force, 10);
    setStill(b.node(NodeKind::Force, f), param(fl::ForceParam::Gravity), {gravity});
    setStill(b.node(NodeKind::Force, f), param(fl::ForceParam::AirDensity), {airDensity});
    return f;
  }
  std::unique_ptr<fl::Simulation> sim(const fl::Emission& e, const fl::PhysicsSettings& p, std::string key = "t") {
    fl::Snapshot& s = finish();
    return std::make_unique<fl::Simulation>(s, s.systems, timeBase, e, p, 0, std::move(key));
  }
};

TEST(Simulation, PhysicsSettingsFromTheMainSettings) {
  struct Case {
    double gravity, worldScale, margin;
    int32_t quality;
    double wantGravity, wantMargin;
    int32_t substeps, iterations;
  };
  // Quality 0 to 3 gives 1, 2, 4, 8 substeps and 1 to 4 iterations; 9 acts as 3 and -4 as 0.
  // Infinite gravity or a negative world scale gives no gravity, while a NaN world scale or margin
  // gives the same result as 50. A margin threshold of 2000 is 40 times 50 but yields only 20
  // times the margin.
  const Case cases[] = {
      {100, 50, 50, 0, 981, 0.125, 1, 1}, {100, -1, 50, 1, 0, 0.125, 2, 2},  {100, kNaN, kNaN, 2, 981, 0.125, 4, 3},
      {100, 50, 2000, 3, 981, 2.5, 8, 4}, {kInf, 50, 50, 9, 0, 0.125, 8, 4}, {-kInf, 50, 50, -4, 0, 0.125, 1, 1},
  };
  for (const Case& c : cases) {
    fl::MainSettings s;
    s.gravity = c.gravity;
    s.worldScale = c.worldScale;
    s.marginThreshold = c.margin;
    s.simQuality = c.quality;
    const fl::PhysicsSettings p = fl::physicsSettings(s);
    EXPECT_NEAR(p.gravity, c.wantGravity, 1e-9) << c.gravity << " at " << c.worldScale;
    EXPECT_DOUBLE_EQ(p.margin, c.wantMargin);
    EXPECT_EQ(p.substeps, c.substeps);
    EXPECT_EQ(p.iterations, c.iterations);
    EXPECT_FLOAT_EQ(p.restitution, 0.3f);
    EXPECT_FLOAT_EQ(p.friction, 0.15f);
    EXPECT_FLOAT_EQ(p.minCollisionAge, 0.1f);
  }
  // Gigabytes are counted as 2^30 bytes and the fraction is dropped: 0.2 gives 214748364.8, so
  // 214748364. NaN gives the same as 0.2, negative sizes give 0, and 5000 is held to 1024 GB,
  // which is 2^40 bytes.
  const std::pair<double, uint64_t> limits[] = {{0.2, 214748364}, {kNaN, 214748364}, {-3, 0}, {5000, 1099511627776ull}};
  for (const auto& [gb, bytes] : limits) {
    fl::MainSettings s;
    s.cacheLimitGb = gb;
    EXPECT_EQ(fl::stateCacheLimit(s), bytes) << gb;
  }
  fl::MainSettings s;
  EXPECT_FALSE(fl::simulationNeeded(s)) << "gravity 0, collisions off";
  // NaN gravity counts as no gravity, so it does not switch the simulation on by itself.
  s.gravity = kNaN;
  EXPECT_FALSE(fl::simulationNeeded(s));
  s.gravity = 1;
  EXPECT_TRUE(fl::simulationNeeded(s));
  s.simulation = 1;
  EXPECT_FALSE(fl::simulationNeeded(s)) << "Simulation Off";
  s.simulation = 0;
  s.gravity = 0;
  s.collisions = true;
  EXPECT_TRUE(fl::simulationNeeded(s));
}

// The hashes decide which stored states may be reused, so they are pinned to literal values and
// must change with the inputs varied below. The cell keys are pinned for the collision grid in the
// same way.
TEST(Simulation, ConfigurationHashAndCellKeys) {
  fl::PhysicsSettings p;
  p.gravity = 981;
  p.margin = 0.125;
  p.substeps = 4;
  p.iterations = 3;
  p.collisions = 1;
  Scene scene;
  // Set before the simulation is made, so that the literal hashes are compared under a known graph
  // hash.
  scene.finish().graphHashValue = 1;
  const fl::Emission e = listEmission({});
  const auto base = scene.sim(e, p);
  EXPECT_EQ(base->startFrame, 0);
  EXPECT_EQ(base->configHash, 0x2ADBC39895CD9C4Dull);
  EXPECT_EQ(base->generation, 0xAA37B67B463E3A74ull);

  // The two zeros compare equal but differ in their sign bit, so hashing the raw bytes would
  // needlessly separate two identical simulations.
  fl::PhysicsSettings positiveZero = p, negativeZero = p;
  positiveZero.gravity = 0.0;
  negativeZero.gravity = -0.0;
  EXPECT_EQ(scene.sim(e, negativeZero)->configHash, scene.sim(e, positiveZero)->configHash);

  // Seven copies of the base settings, with one field changed in each, so a failure means that
  // this field does not reach the hash.
  std::vector<fl::PhysicsSettings> changed(7, p);
  changed[0].gravity = 980;
  changed[1].margin = 0.25;
  changed[2].substeps = 8;
  changed[3].iterations = 4;
  changed[4].restitution = 0.5f;
  changed[5].minCollisionAge = 0.2f;
  changed[6].collisions = 0;
  for (const fl::PhysicsSettings& c : changed) EXPECT_NE(scene.sim(e, c)->configHash, base->configHash);
  fl::Snapshot& s = scene.finish();
  EXPECT_NE(fl::Simulation(s, s.systems, scene.timeBase, e, p, 1, "t").configHash, base->configHash) << "layer hash";
  fl::TimeBase loop = scene.timeBase;
  loop.loop = true;
  EXPECT_NE(fl::Simulation(s, s.systems, loop, e, p, 0, "t").configHash, base->configHash);
  fl::TimeBase slower = scene.timeBase;
  slower.frameDuration = 1.0 / 25.0;
  EXPECT_NE(fl::Simulation(s, s.systems, slower, e, p, 0, "t").configHash, base->configHash);
  std::vector<fl::SystemWiring> otherRow = s.systems;
  otherRow[0].particle = 3;
  EXPECT_NE(fl::Simulation(s, otherRow, scene.timeBase, e, p, 0, "t").configHash, base->configHash);

  EXPECT_EQ(fl::cellKey(0, 0, 0), 0u);
  EXPECT_EQ(fl::cellKey(1, 0, 0), 0x002A7645BDDA6EF1ull);
  EXPECT_EQ(fl::cellKey(fl::cellCoordinate(-0.5), 0, 0), 0x08A966B27B0238C5ull);
  // At 2^64 neighbouring doubles are 2^12 apart, so this is the next one up, and its low 64 bits
  // are 4096. The negative case wraps to the complement, and 1e300 is a multiple of 2^64, which
  // leaves 0. A plain cast of such values to an integer would be undefined.
  EXPECT_EQ(fl::cellCoordinate(0x1p64 + 0x1p12), uint64_t(4096)) << "the low 64 bits of a far cell";
  EXPECT_EQ(fl::cellCoordinate(-0x1p64 - 0x1p12), uint64_t(0) - 4096);
  EXPECT_EQ(fl::cellCoordinate(1e300), 0u);
}

TEST(Simulation, LoopingStartsBeforeTheLoopByTheLongestLife) {
  Scene scene;
  scene.timeBase.loop = true;
  scene.timeBase.loopStart = 10;
  scene.timeBase.loopLength = 30;
  // A life of 2 s is 60 frames, which puts the start at 10 - 60 = -50, and the simulation begins
  // two frames before that.
  EXPECT_EQ(scene.sim(listEmission({spawnAt(0, 0, 2.0f)}), {})->startFrame, -52);
  // A target at or before the start is an empty state at that frame, without stepping.
  const auto sim = scene.sim(listEmission({spawnAt(0, 0, 2.0f)}), gravityOnly(981));
  // Frame -60 lies before the start at -52; the state keeps the requested frame number rather than
  // being moved to the start.
  const auto empty = sim->stateAt(-60, false, "");
  EXPECT_EQ(empty->frame, -60);
  EXPECT_TRUE(empty->particles.empty());
  EXPECT_EQ(sim->framesStepped, 0);
}

// Position and velocity must follow the closed form whatever the substep count. The birth falls
// between frames, so frame 1 covers only 1/30 - 0.0123 = 0.02103 s of fall, about 0.217 units;
// counting the whole first frame would fail.
TEST(Simulation, FreeFallAtEverySimQuality) {
  const double birth = 0.0123;
  for (int32_t substeps : {1, 2, 4, 8}) {
    Scene scene;
    const auto sim = scene.sim(listEmission({spawnAt(1, birth, 100)}), gravityOnly(981, substeps));
    for (int64_t frame : {1, 7, 30}) {
      const auto state = sim->stateAt(frame, false, "");
      ASSERT_EQ(state->particles.size(), 1u);
      const double t = double(frame) / 30.0 - birth;
      EXPECT_NEAR(state->particles[0].position[1], 490.5 * t * t, 490.5 * t * t * 1e-4) << substeps << " " << frame;
      EXPECT_NEAR(state->particles[0].velocity[1], 981 * t, 981 * t * 1e-4);
      EXPECT_EQ(state->particles[0].position[0], 0);
    }
  }
}

TEST(Simulation, DragFromAForceNode) {
  // Air Density 40 is a drag of 2 a second: 100 (1 - e^-2) / 2 travelled, 100 e^-2 left.
  Scene scene;
  scene.addForce(0, 40);
  const auto sim = scene.sim(listEmission({spawnAt(1, 0, 100, {100, 0, 0})}), gravityOnly(0, 4));
  // Frame 30 is one second after the birth at 0, which is why the exponent of the decay is exactly
  // the drag of 2.
  const auto state = sim->stateAt(30, false, "");
  ASSERT_EQ(state->particles.size(), 1u);
  EXPECT_NEAR(state->particles[0].position[0], 43.23324, 43.23324 * 1e-5);
  EXPECT_NEAR(state->particles[0].velocity[0], 13.53353, 13.53353 * 1e-5);
}

TEST(Simulation, SmallDragDoesNotCancel) {
  // One 1/30 s step from rest under 981 moves 981 h^2 / 2 however small the drag; at a drag of 2
  // the motion is the closed form's. The same for a step and for a newborn placed after it.
  const float h = 1.0f / 30.0f;
  // About 0.545 units. The largest of the small drags, Air Density 2e-4, is a drag of 1e-5 and
  // shortens this by a fraction of roughly 1e-7, which stays below the 1e-6 tolerance, so one
  // value serves all four cases.
  const double fall = 981.0 * double(h) * h / 2;
  struct Case {
    double airDensity, want;
  };
  // From rest the speed approaches vStar = 490.5, and the distance is vStar * h less vStar * (1 -
  // e) / k2, about 0.533. With a tiny drag, 1 - e loses its digits and is then divided by
  // something tiny, the cancellation this test guards against.
  const double k2 = 2, e = std::exp(-k2 * h), vStar = 981 / k2;
  const Case cases[] = {
      {2e-11, fall}, {2e-10, fall}, {2e-7, fall}, {2e-4, fall}, {40, -vStar * (1 - e) / k2 + vStar * h}};
  for (const Case& c : cases) {
    Scene scene;
    scene.addForce(0, c.airDensity);
    const auto sim = scene.sim(listEmission({spawnAt(1, 0, 100)}), gravityOnly(981));
    fl::SimState state;
    fl::SimParticle& p = state.particles.emplace_back();
    p.spawn = spawnAt(1, 0, 100);
    p.age = 1;
    sim->integrate(state, h, 1.0);
    ASSERT_EQ(state.particles.size(), 1u);
    EXPECT_NEAR(state.particles[0].position[1], c.want, c.want * 1e-6) << c.airDensity;
    // A newborn placed one step after its birth moves the same.
    fl::SimParticle newborn;
    newborn.spawn = spawnAt(2, 0, 100);
    // Newborns are moved by a separate call, so the small-drag cases have to hold there as well.
    sim->advanceNewborn(newborn, h);
    EXPECT_NEAR(newborn.position[1], c.want, c.want * 1e-6) << c.airDensity << ", newborn";
  }
}

// Two particles before and after one collide() call. Only the second one's age varies; the first
// is always 1 s old.
struct Pair {
  fl::V3 p0, v0, p1, v1;
  float age1;
  fl::V3 wantP0, wantV0, wantP1, wantV1;
};

TEST(Simulation, CollisionsWorkedByHand) {
  // Size 10 is radius 5, or 5.625 with the 0.125 margin, so centres end 11.25 apart and each moves
  // 0.625 from a gap of 10. A closing speed of 20 at restitution 0.3 leaves 6, or 3 each way.
  // Sideways, friction passes on 0.15 times the 13 change in normal speed, 1.95, so 4 and 0 become
  // 2.05 and 1.95. Coincident centres have no direction between them and part along Y. An age of
  // 0.05 is below the minimum collision age, so nothing changes.
  const Pair cases[] = {
      {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {-10, 0, 0}, 1, {-0.625f, 0, 0}, {-3, 0, 0}, {10.625f, 0, 0}, {3, 0, 0}},
      {{0, 0, 0},
       {10, 4, 0},
       {10, 0, 0},
       {-10, 0, 0},
       1,
       {-0.625f, 0, 0},
       {-3, 2.05f, 0},
       {10.625f, 0, 0},
       {3, 1.95f, 0}},
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, {0, 5.625f, 0}, {0, 0, 0}, {0, -5.625f, 0}, {0, 0, 0}},
      {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {-10, 0, 0}, 0.05f, {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {-10, 0, 0}},
  };
  for (const Pair& c : cases) {
    Scene scene;
    fl::PhysicsSettings p;
    p.collisions = 1;
    const auto sim = scene.sim(listEmission({spawnAt(1, 0, 10)}), p);
    // Both size curves are held at 1, so the birth size of 10 is also the size used in the
    // collision.
    fl::setCurveConstant(sim->emitters[0].curves.sizeOverLife, 1);
    fl::setCurveConstant(sim->emitters[0].curves.pathSize, 1);
    fl::SimState state;
    const auto add = [&](fl::V3 pos, fl::V3 vel, float age) {
      fl::SimParticle& q = state.particles.emplace_back();
      // The id is taken after the particle is appended, so ids run from 1.
      q.spawn = spawnAt(uint32_t(state.particles.size()), 0, 10);
      std::memcpy(q.position, &pos, 12);
      std::memcpy(q.velocity, &vel, 12);
      q.age = age;
    };
    add(c.p0, c.v0, 1);
    add(c.p1, c.v1, c.age1);
    sim->collide(state);
    const auto expect3 = [](const float got[3], fl::V3 want) {
      EXPECT_NEAR(got[0], want.x, 1e-5);
      EXPECT_NEAR(got[1], want.y, 1e-5);
      EXPECT_NEAR(got[2], want.z, 1e-5);
    };
    expect3(state.particles[0].position, c.wantP0);
    expect3(state.particles[0].velocity, c.wantV0);
    expect3(state.particles[1].position, c.wantP1);
    expect3(state.particles[1].velocity, c.wantV1);
  }
}

// Checks the collision grid at its extremes: coordinates near the limit of float, and one particle
// so large that all the others share its cell and the work per pair has to remain interruptible.
TEST(Simulation, CollisionGridFarOutAndOneHugeParticle) {
  Scene scene;
  fl::PhysicsSettings p;
  p.collisions = 1;
  p.iterations = 3;
  const auto sim = scene.sim(listEmission({spawnAt(1, 0, 10)}), p);
  fl::setCurveConstant(sim->emitters[0].curves.sizeOverLife, 1);
  fl::setCurveConstant(sim->emitters[0].curves.pathSize, 1);
  fl::SimState state;
  const auto add = [&](float x, float y, double size) {
    fl::SimParticle& q = state.particles.emplace_back();
    q.spawn = spawnAt(uint32_t(state.particles.size()), 0, 10);
    q.spawn.size = size;
    q.position[0] = x;
    q.position[1] = y;
    q.age = 1;
  };
  // 3e38 is just under the float maximum, and squaring even 1e30 overflows a float, so a careless
  // distance test here would yield infinity or NaN.
  for (float far : {1e30f, -1e30f, 3e38f, -3e38f}) add(far, far, 10);
  // A 10 by 10 lattice spaced 9 apart with size 10 overlaps its neighbours, so real collisions run
  // beside the far particles.
  for (int i = 0; i < 100; ++i) add(float(i % 10) * 9, float(i / 10) * 9, 10);
  sim->collide(state);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(state.particles[i].position[0], std::vector<float>({1e30f, -1e30f, 3e38f, -3e38f})[i])
        << "far ones meet nobody";
  for (const fl::SimParticle& q : state.particles)
    EXPECT_TRUE(std::isfinite(q.position[0]) && std::isfinite(q.position[1]));

  // One particle of radius 10^6 puts 20,000 in one cell: the passes stop at the next poll.
  state.particles.clear();
  for (int i = 0; i < 20000; ++i) add(float(i % 200), float(i / 200), i == 0 ? 2e6 : 1);
  int polls = 0;
  // True at the fourth poll only. A collide() that ignored that answer would keep polling and
  // leave the counter above 4.
  sim->abort = [&] { return ++polls == 4; };
  EXPECT_THROW(sim->collide(state), fl::Aborted);
  EXPECT_EQ(polls, 4);

  // The pairs themselves are polled, not only the work around them. The huge one last: every
  // other particle meets it when its own turn comes and is thrown about 1.1e6 away, so the
  // particles thrown so far are the particles whose pairs have been worked. A stop at the first
  // poll after any was thrown comes within one poll interval of them.
  state.particles.clear();
  for (int i = 0; i < 19999; ++i) add(float(i % 200), float(i / 200), 1);
  add(100, 50, 2e6);
  size_t thrown = 0;
  // Recounts at each poll from the state being worked on, so after the throw the count is the one
  // seen by the poll that stopped it. Starting positions add up to at most 298, far below the 1e5
  // threshold, so only a particle pushed by the huge one is counted.
  sim->abort = [&] {
    thrown = 0;
    for (const fl::SimParticle& q : state.particles)
      thrown += std::fabs(q.position[0]) + std::fabs(q.position[1]) > 1e5f;
    return thrown > 0;
  };
  EXPECT_THROW(sim->collide(state), fl::Aborted);
  EXPECT_GT(thrown, 0u);
  EXPECT_LE(thrown, fl::kCollisionPollInterval);
}

TEST(Simulation, StateHoldsNoMoreThanTheBudgetKeepingTheOldest) {
  // 100,000 births a frame, life 10 s, budget 250,000.
  Scene scene;
  // Ids follow emission order across frames, so with the oldest kept each particle's id equals its
  // index.
  const fl::Emission e = lifeTenEmission([](int64_t frame, std::vector<fl::Spawn>& to) {
    for (int32_t k = 0; k < 100000; ++k)
      to.push_back(spawnAt(uint32_t(frame * 100000 + k), (double(frame) + k / 100000.0) / 30.0, 10));
  });
  const auto sim = scene.sim(e, gravityOnly(981));
  sim->budget = 250000;
  fl::SimState state;
  for (int64_t f = 0; f < 4; ++f) {
    sim->step(state);
    // Sizes run 100,000, 200,000, 250,000, 250,000: the third frame fits only half its births and
    // the fourth none. Nothing dies within four frames of a 10 s life, so only the budget limits
    // the count.
    EXPECT_EQ(state.particles.size(), std::min<size_t>(size_t(f + 1) * 100000, 250000));
  }
  for (size_t i = 0; i < state.particles.size(); ++i) ASSERT_EQ(state.particles[i].spawn.id, i) << "the oldest stay";
}

TEST(Simulation, ManyNewbornsAreOrderedAndPlacedBetweenPolls) {
  // 40,000 births in frame 0, emitted latest first; half share a birth time with the next.
  constexpr int32_t kBirths = 40000;
  Scene scene;
  const fl::Emission e = lifeTenEmission([](int64_t frame, std::vector<fl::Spawn>& to) {
    if (frame != 0) return;
    // Ids 0 and 1 share the latest time and 39998 and 39999 the earliest, 1/40000 of a frame after
    // its start. All fall within frame 0.
    for (int32_t k = 0; k < kBirths; ++k)
      to.push_back(spawnAt(uint32_t(k), double(kBirths - 1 - k / 2 * 2) / kBirths / 30.0, 10));
  });
  // One substep from an empty state: the motion of the state itself asks nothing.
  const auto sim = scene.sim(e, gravityOnly(981, 1));
  int polls = 0;
  // Counts the polls without ever stopping the step.
  sim->abort = [&] { return ++polls, false; };
  const auto state = sim->stepFrom(fl::SimState{});
  ASSERT_EQ(state->particles.size(), size_t(kBirths));
  // Earliest first; equal times keep emission order: 39998, 39999, 39996, 39997, ...
  for (int32_t i = 0; i < kBirths; ++i)
    ASSERT_EQ(state->particles[size_t(i)].spawn.id, uint32_t(kBirths - 2 - i / 2 * 2 + i % 2)) << i;
  // Gathered, sorted and placed: two polls each at least.
  EXPECT_GE(polls, 6);

  polls = 0;
  sim->abort = [&] { return ++polls == 1; };
  EXPECT_THROW(sim->stepFrom(fl::SimState{}), fl::Aborted);
}

// Saves a good state for frame 3 and a spoiled one for frame 5, then asks for frame 6. The newer
// file is filed under the correct hash, so only a check of its contents can reject it, and
// stepping must begin from frame 3.
TEST(Simulation, SavedStatesThatCannotStandAreSkipped) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());  // the files passed over are logged there
  const std::string folder = dir.file("saved");
  struct Case {
    const char* what;
    void (*spoil)(fl::SimState&);
  };
  // The tint amount is finite but absurdly large, so testing for finite numbers alone would let it
  // through. The last case holds three particles against the budget of 2 set below.
  const Case cases[] = {
      {"emitter 99", [](fl::SimState& s) { s.particles[0].emitter = 99; }},
      {"NaN age", [](fl::SimState& s) { s.particles[0].age = std::nanf(""); }},
      {"infinite position", [](fl::SimState& s) { s.particles[0].position[2] = INFINITY; }},
      {"NaN colour", [](fl::SimState& s) { s.particles[0].spawn.color.y = std::nanf(""); }},
      {"tint amount 3e38", [](fl::SimState& s) { s.particles[0].spawn.tintAmount = 3e38f; }},
      {"above the budget", [](fl::SimState& s) { s.particles.resize(3, s.particles[0]); }},
  };
  for (const Case& c : cases) {
    // The cases share the same hashes, so files left by an earlier case could be picked up by the
    // next.
    std::filesystem::remove_all(folder);
    Scene scene;
    const auto sim = scene.sim(listEmission({spawnAt(1, 0, 100)}), gravityOnly(981), "saved");
    sim->budget = 2;
    const auto good = sim->stateAt(3, false, "");
    // A copy is spoiled, leaving the state returned by stateAt untouched.
    auto bad = std::make_shared<fl::SimState>(*sim->stateAt(5, false, ""));
    c.spoil(*bad);
    int32_t failed = -1;
    ASSERT_EQ(fl::saveStates(folder, {{sim->frameHash(3), good}, {sim->frameHash(5), bad}}, &failed), 2);
    // The cache is off here, so the folder is the only source of earlier states.
    const auto got = sim->stateAt(6, false, folder);
    EXPECT_EQ(sim->origin, fl::StepOrigin::SavedFile) << c.what;
    EXPECT_EQ(sim->originFrame, 3) << c.what << ": the next older is tried";
    // Frame 3 to frame 6: the spoiled file at 5 saves no step.
    EXPECT_EQ(sim->framesStepped, 3);
    EXPECT_EQ(got->particles.size(), 1u);
  }
}

// Here the file itself is damaged after saving, not the state. The particle count in the header
// and the size of the file must agree before the reader trusts either one; otherwise it falls back
// to frame 3.
TEST(Simulation, SavedStateFilesAreReadNoFurtherThanTheirHeaderAllows) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());  // the files passed over are logged there
  const std::string folder = dir.file("saved");
  struct Case {
    const char* what;
    void (*spoil)(const std::string& path);
  };
  const Case cases[] = {
      // Sparse: reading it whole would take 8 GiB before its size is found wrong.
      {"8 GiB behind a count of 1", [](const std::string& p) { std::filesystem::resize_file(p, uint64_t(8) << 30); }},
      {"a count of 2 over one record",
       [](const std::string& p) {
         // Opened for both reading and writing so that the existing bytes stay; opening for
         // writing alone would empty the file. The four bytes at offset 12 hold the particle
         // count.
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(12);
         const uint32_t two = 2;
         f.write(reinterpret_cast<const char*>(&two), 4);
       }},
      {"a count of 2^32 - 1",
       [](const std::string& p) {
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(12);
         // Multiplied by the size of a record, this count no longer fits in 32 bits, so a size
         // check done in that width could wrap round.
         const uint32_t most = UINT32_MAX;
         f.write(reinterpret_cast<const char*>(&most), 4);
       }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder);
    Scene scene;
    const auto sim = scene.sim(listEmission({spawnAt(1, 0, 100)}), gravityOnly(981), "saved-header");
    const auto good = sim->stateAt(3, false, "");
    const auto bad = sim->stateAt(5, false, "");
    // The header cases depend on this: a count of 2 is only wrong because the file holds one
    // record.
    ASSERT_EQ(bad->particles.size(), 1u);
    int32_t failed = -1;
    ASSERT_EQ(fl::saveStates(folder, {{sim->frameHash(3), good}, {sim->frameHash(5), bad}}, &failed), 2);
    c.spoil(folder + "/" + fl::stateFileName(sim->frameHash(5), 5));
    sim->stateAt(6, false, folder);
    EXPECT_EQ(sim->origin, fl::StepOrigin::SavedFile) << c.what;
    EXPECT_EQ(sim->originFrame, 3) << c.what << ": the next older is tried";
  }
}

// Two scenes share a cache key and agree up to frame 9. The second may reuse the first's states
// that far but must step frame 10 itself, or it would show the first scene's gravity.
TEST(Simulation, AStateHashCoversItsOwnFrame) {
  // Two scenes differing only in a Force's Gravity at frame 10.
  const auto scene = [](double atTen) {
    auto s = std::make_unique<Scene>();
    const int32_t f = s->addForce(0, 0);
    // 21 values with only index 10 differing, so the two scenes' hashes have no reason to part
    // before that frame.
    std::vector<double> gravity(21, 0.0);
    gravity[10] = atTen;
    fltest::setAnimated(s->b.node(NodeKind::Force, f), param(fl::ForceParam::Gravity), 0, gravity);
    return s;
  };
  const fl::Emission e = listEmission({spawnAt(1, 0, 100), spawnAt(2, 0.1, 100)});
  fl::SimStateCache::instance().forget("own-frame");
  auto first = scene(0);
  first->sim(e, gravityOnly(1), "own-frame")->stateAt(10, true, "");
  auto second = scene(500);
  const auto warm = second->sim(e, gravityOnly(1), "own-frame");
  const auto stepped = warm->stateAt(10, true, "");
  EXPECT_EQ(warm->originFrame, 9) << "the first scene's frame 10 is not the second's";
  // Clears the mixed states before the cold run, which also has the cache off and steps from the
  // start.
  fl::SimStateCache::instance().forget("own-frame");
  const auto cold = second->sim(e, gravityOnly(1), "own-frame")->stateAt(10, false, "");
  // The sizes must match first, because memcmp reads the cold state's length from both buffers.
  // Equal bytes show that resuming from the first scene's frame 9 gave the same result as stepping
  // the second scene throughout.
  ASSERT_EQ(stepped->particles.size(), cold->particles.size());
  EXPECT_EQ(
      std::memcmp(stepped->particles.data(), cold->particles.data(), cold->particles.size() * sizeof(fl::SimParticle)),
      0);
  fl::SimStateCache::instance().forget("own-frame");
}

}  // namespace
