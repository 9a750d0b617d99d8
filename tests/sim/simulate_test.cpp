// The direct computation of a frame through the real snapshot and hand-made spawns: budgets,
// stops, empty systems, when worker threads start and how many, polling of the abort test,
// the same bytes at any thread count and in any order of frames, and workers that cannot start
// or whose work throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>

#include <sys/mman.h>
#include <unistd.h>

#include "scene/aborted.h"
#include "sim/simulate.h"
#include "sim/workers.h"
#include "sim_fixture.h"

namespace {

using fl::NodeKind;
using fltest::setStill;
using simtest::param;

fl::ThreadOptions threads(unsigned n) {
  fl::ThreadOptions o;
  o.hardwareThreads = [n] { return n; };
  return o;
}

// n hardware threads, counting the threads started.
fl::ThreadOptions countedThreads(unsigned n, std::atomic<int>& started) {
  fl::ThreadOptions o = threads(n);
  o.start = [&started](std::function<void()> body) {
    ++started;
    return std::thread(std::move(body));
  };
  return o;
}

struct Frame {
  fltest::SceneBuilder b = simtest::oneSystem();
  simtest::HandEmitter emitter;
  fl::LayerContext layer{1920, 1080};
  fl::TimeBase timeBase;

  void addGravity(double g = 100) {
    setStill(b.node(NodeKind::Force, b.add(NodeKind::Force, 10)), param(fl::ForceParam::Gravity), {g});
  }
  fl::FrameParticles run(const std::vector<double>& times, uint64_t budget = 4000000, const fl::AbortTest& abort = {},
                         bool exact = true, fl::RoadMemory* memory = nullptr) {
    fl::Snapshot& s = b.snapshot->systems.empty() ? b.finish() : *b.snapshot;
    fl::FrameParticles out;
    fl::simulateSystems(s, s.systems, timeBase, simtest::samplesAt(times, exact), layer, out, budget, abort, nullptr,
                        emitter.emission(), memory);
    simtest::expectValidFrame(out);
    return out;
  }
};

// The hand emitter's births with each frame emitted by `frame`, which is given the emitter's
// own emission of a frame.
using EmitFrame = decltype(fl::EmitterBirths::emitFrame);
fl::Emission emittingWith(const simtest::HandEmitter& emitter,
                          std::function<void(const EmitFrame& own, int64_t frame, std::vector<fl::Spawn>&)> frame) {
  fl::Emission e = emitter.emission();
  e.emitterRow = [row = e.emitterRow, frame](const fl::SystemWiring& wiring, fl::EmitterBirths& out) {
    row(wiring, out);
    out.emitFrame = [own = out.emitFrame, frame](int64_t f, std::vector<fl::Spawn>& spawns) { frame(own, f, spawns); };
  };
  return e;
}

std::vector<uint32_t> seedsOf(const fl::ParticleSystem& s) {
  std::vector<uint32_t> ids;
  for (const fl::RenderParticle& p : s.particles) ids.push_back(p.seed);
  return ids;
}

TEST(Simulate, BudgetsOnBothRoads) {
  for (bool collected : {false, true}) {
    Frame f;
    f.b.add(NodeKind::Emitter, 3);
    f.b.add(NodeKind::Particle, 4, 3);
    if (collected) f.addGravity();
    const fl::FrameParticles all = f.run({1.0, 1.02});
    ASSERT_EQ(all.systems.size(), 2u);
    ASSERT_GT(all.systems[0].particles.size(), 50u);

    const fl::FrameParticles none = f.run({1.0, 1.02}, 0);
    ASSERT_EQ(none.systems.size(), 2u) << "one system per row, even without particles";
    EXPECT_TRUE(none.systems[0].particles.empty() && none.systems[1].particles.empty());
    EXPECT_TRUE(none.positions.empty());

    const fl::FrameParticles some = f.run({1.0, 1.02}, 50);
    ASSERT_EQ(some.systems[0].particles.size(), 50u);
    EXPECT_TRUE(some.systems[1].particles.empty()) << "the budget is spent on the first row";
    const std::vector<uint32_t> first = seedsOf(all.systems[0]);
    EXPECT_EQ(seedsOf(some.systems[0]), std::vector<uint32_t>(first.begin(), first.begin() + 50))
        << "the first particles in emission order";
    EXPECT_EQ(some.systems[0].seed, 77u);
    EXPECT_EQ(some.systems[1].rowIndex, 1);
  }
}

TEST(Simulate, OneSampleStoresNoPositionsAndKeepsOnlyTheLiving) {
  Frame f;
  const fl::FrameParticles out = f.run({1.0});
  EXPECT_EQ(out.sampleCount, 1);
  EXPECT_TRUE(out.positions.empty());
  // Alive at 1 s with a life of 1 s: born in (0, 1], four a frame: 3 + 29 * 4 + 1.
  EXPECT_EQ(out.systems[0].particles.size(), 120u);
}

TEST(Simulate, ALargestLifeOf0GivesAnEmptySystem) {
  Frame f;
  f.emitter.life = 0;
  const fl::FrameParticles out = f.run({1.0});
  ASSERT_EQ(out.systems.size(), 1u);
  EXPECT_TRUE(out.systems[0].particles.empty());
}

TEST(Simulate, AStopInARowKeepsTheSystemsBeforeAndNothingOfThatRow) {
  // The stop comes at the first poll of the second row, or at its third (after 16 frames of it
  // were emitted: on the plain road their particles and positions were already written).
  for (bool collected : {false, true})
    for (int pollsBeforeStop : {0, 2}) {
      Frame f;
      f.b.add(NodeKind::Emitter, 3);
      f.b.add(NodeKind::Particle, 4, 3);
      if (collected) f.addGravity();
      fl::Snapshot& s = f.b.finish();
      bool secondRow = false;
      int polls = 0;
      fl::Emission emission = f.emitter.emission();
      const auto emitterRow = emission.emitterRow;
      emission.emitterRow = [&](const fl::SystemWiring& row, fl::EmitterBirths& out) {
        secondRow = row.emitter == 1;
        emitterRow(row, out);
      };
      fl::FrameParticles out;
      EXPECT_THROW(fl::simulateSystems(
                       s, s.systems, f.timeBase, simtest::samplesAt({1.0, 1.02}), f.layer, out, 4000000,
                       [&] { return secondRow && polls++ == pollsBeforeStop; }, nullptr, emission),
                   fl::Aborted);
      ASSERT_EQ(out.systems.size(), 1u);
      EXPECT_FALSE(out.systems[0].particles.empty());
      EXPECT_EQ(out.positions.size(), out.systems[0].particles.size() * 2)
          << "nothing of the stopped row, collected " << collected << ", stop at poll " << pollsBeforeStop;
    }
}

TEST(Simulate, TheAbortTestIsPolledEvery8FramesAndBeforeEveryClaim) {
  // Window: frames -1 .. 30 (life 1 s at 1 s): polls at frames -1, 7, 15, 23. The collected
  // road then claims its 120 spawns in two chunks of 64, and asks once more before the claim
  // that finds nothing left.
  for (bool collected : {false, true}) {
    fl::ScopedThreadOptions one(threads(1));
    Frame f;
    if (collected) f.addGravity();
    int polls = 0;
    f.run({1.0}, 4000000, [&] {
      ++polls;
      return false;
    });
    EXPECT_EQ(polls, collected ? 4 + 3 : 4);
  }
}

TEST(Simulate, WhenWorkersStartAndHowMany) {
  struct Case {
    size_t spawns;
    bool nodeWork;
    bool workers;
  };
  const Case cases[] = {{255, true, false},   {256, true, true},   {256, false, false},
                        {4095, false, false}, {4096, false, true}, {0, true, false}};
  for (const Case& c : cases) EXPECT_EQ(fl::updateUsesWorkers(c.spawns, c.nodeWork), c.workers) << c.spawns;
  const std::pair<unsigned, int32_t> counts[] = {{0, 0}, {1, 0}, {2, 1}, {8, 7}, {16, 15}, {32, 15}};
  for (auto [hardware, workers] : counts) EXPECT_EQ(fl::particleWorkerCount(hardware), workers) << hardware;

  // Threads actually started for one system, at 8 hardware threads: 600 alive at 1 s (20 a
  // frame) on the plain road and on the collected road, then 90 (3 a frame) on the collected
  // road, no batch of which reaches 256.
  const std::tuple<int, bool, int> rows[] = {{20, false, 0}, {20, true, 7}, {3, true, 0}};
  for (auto [perFrame, gravity, threadsStarted] : rows) {
    std::atomic<int> started{0};
    fl::ScopedThreadOptions scoped(countedThreads(8, started));
    Frame f;
    f.emitter.perFrame = perFrame;
    if (gravity) f.addGravity();
    EXPECT_EQ(f.run({1.0}).systems[0].particles.size(), size_t(perFrame) * 30);
    EXPECT_EQ(started.load(), threadsStarted) << perFrame << " a frame, gravity " << gravity;
  }
  // Thousands a frame under a budget of 100: no batch reaches 256, however large the lists the
  // frames are emitted into (at 16 threads over 4 MiB).
  for (auto [hardware, perFrame] : {std::pair{8u, 8000}, std::pair{16u, 16000}}) {
    std::atomic<int> started{0};
    fl::ScopedThreadOptions scoped(countedThreads(hardware, started));
    Frame f;
    f.emitter.perFrame = perFrame;
    f.addGravity();
    fl::RoadMemory memory;
    EXPECT_EQ(f.run({1.0}, 100, {}, true, &memory).systems[0].particles.size(), 100u);
    EXPECT_EQ(started.load(), 0) << hardware << " threads";
    // Nor is a second list the size of a frame kept for spawns the budget has no room for: one
    // list holds a frame (grown to it by doubling), the other at most the budget's room.
    EXPECT_LT(memory.spawns.capacity() + memory.spareSpawns.capacity(), 2 * size_t(perFrame)) << hardware << " threads";
  }
}

// A frame emitting far more than a batch (a burst of 200,000, the other frames nothing) is
// updated in batches of that one list: no second list of its size is kept beside it. Grown a
// spawn at a time by doubling, the one list holds fewer than twice the burst; a second list of
// the burst beside it would bring the two to more than that.
TEST(Simulate, ABurstKeepsNoSecondSpawnListBesideItsOwn) {
  fl::ScopedThreadOptions scoped(threads(8));
  Frame f;
  f.addGravity();
  f.emitter.perFrame = 200000;
  const fl::Emission burst =
      emittingWith(f.emitter, [](const EmitFrame& own, int64_t frame, std::vector<fl::Spawn>& spawns) {
        if (frame == 20) own(frame, spawns);
      });
  fl::Snapshot& s = f.b.finish();
  fl::RoadMemory memory;
  fl::FrameParticles out;
  fl::simulateSystems(s, s.systems, f.timeBase, simtest::samplesAt({1.0}, true), f.layer, out, 4000000, {}, nullptr,
                      burst, &memory);
  ASSERT_EQ(out.systems[0].particles.size(), 200000u);
  EXPECT_EQ(memory.spareSpawns.capacity(), 0u);
  EXPECT_LT(memory.spawns.capacity() + memory.spareSpawns.capacity(), 2u * 200000u);
}

// Heavy frames later in a row, two of them among light ones: the first may land in the list
// emitted beside an update, and neither it nor a later one may leave the other list that large
// too. In these cases the list holding them grows by doubling to fewer than twice one heavy
// frame, so two lists of one each hold more than that; one of them and a light batch less. (At
// 8 threads a batch is 8,192.)
TEST(Simulate, HeavyFramesLaterInARowKeepNoSecondListOfTheirSize) {
  struct Case {
    int32_t light, heavy;
    int64_t first, second;  // the heavy frames
  };
  const Case cases[] = {{100, 100000, 12, 13}, {3000, 100000, 8, 12}, {1000, 100000, 8, 20}, {100, 12000, 12, 20}};
  for (const Case& c : cases) {
    fl::ScopedThreadOptions scoped(threads(8));
    Frame f;
    f.addGravity();
    f.emitter.perFrame = c.light;
    simtest::HandEmitter heavy = f.emitter;
    heavy.perFrame = c.heavy;
    const fl::Emission mixed =
        emittingWith(f.emitter, [heavy, c](const EmitFrame& light, int64_t frame, std::vector<fl::Spawn>& spawns) {
          if (frame != c.first && frame != c.second) return light(frame, spawns);
          for (int32_t k = 0; k < heavy.perFrame; ++k) spawns.push_back(heavy.spawnAt(frame, k));
        });
    fl::Snapshot& s = f.b.finish();
    fl::RoadMemory memory;
    fl::FrameParticles out;
    fl::simulateSystems(s, s.systems, f.timeBase, simtest::samplesAt({1.0}, true), f.layer, out, 4000000, {}, nullptr,
                        mixed, &memory);
    ASSERT_EQ(out.systems[0].particles.size(), 28u * size_t(c.light) + 2u * size_t(c.heavy)) << c.light;
    EXPECT_LT(memory.spawns.capacity() + memory.spareSpawns.capacity(), 2u * size_t(c.heavy))
        << c.light << " a frame, " << c.heavy << " at frames " << c.first << " and " << c.second;
  }
}

// A frame with every kind of node work, over three exact motion samples.
Frame busyFrame() {
  Frame f;
  f.emitter.perFrame = 60;
  f.emitter.life = 2;
  f.addGravity(20);
  const int32_t force = f.b.add(NodeKind::Force, 11);
  setStill(f.b.node(NodeKind::Force, force), param(fl::ForceParam::Spin), {30});
  setStill(f.b.node(NodeKind::Force, force), param(fl::ForceParam::AirDensity), {5});
  setStill(f.b.node(NodeKind::Force, force), param(fl::ForceParam::WindY), {3});
  const int32_t t = f.b.add(NodeKind::Turbulence, 12);
  setStill(f.b.node(NodeKind::Turbulence, t), param(fl::TurbulenceParam::ScaleOffset), {40});
  const int32_t m = f.b.add(NodeKind::MotionPath, 13);
  f.b.node(NodeKind::MotionPath, m).pathShape.points =
      std::make_shared<std::vector<fl::V3>>(std::vector<fl::V3>{{0, 0, 0}, {300, 50, 0}, {600, 0, 100}});
  return f;
}

TEST(Simulate, TheSameBytesAtAnyThreadCountAndInAnyOrderOfFrames) {
  Frame f = busyFrame();
  const std::vector<double> times{2.0, 2.01, 2.02};
  std::vector<uint8_t> reference;
  for (unsigned n : {1u, 2u, 8u}) {
    fl::ScopedThreadOptions scoped(threads(n));
    const fl::FrameParticles out = f.run(times);
    ASSERT_GT(out.systems[0].particles.size(), 3000u);
    if (reference.empty())
      reference = simtest::bytesOf(out);
    else
      EXPECT_EQ(simtest::bytesOf(out), reference) << n << " threads";
  }
  fl::ScopedThreadOptions scoped(threads(4));
  const std::vector<uint8_t> before = simtest::bytesOf(f.run({1.0, 1.01, 1.02}));
  const std::vector<uint8_t> after = simtest::bytesOf(f.run({3.0}));
  EXPECT_EQ(simtest::bytesOf(f.run(times)), reference) << "after other frames";
  EXPECT_EQ(simtest::bytesOf(f.run({3.0})), after);
  EXPECT_EQ(simtest::bytesOf(f.run({1.0, 1.01, 1.02})), before);
}

// Working memory kept between frames, with the output lists given back after each: every frame
// the same bytes as from fresh memory, after larger and smaller frames, a stop half-way, a
// budget that ends inside a batch and a release, at any thread count and batches far smaller
// than a frame.
TEST(Simulate, TheSameBytesWithTheWorkingArraysKeptBetweenFrames) {
  Frame f = busyFrame();
  Frame plain;
  plain.emitter.perFrame = 60;
  const std::vector<std::vector<double>> frames{{2.0, 2.01, 2.02}, {3.0}, {0.5, 0.51, 0.52}, {1.0}, {2.0, 2.01, 2.02}};
  std::vector<std::vector<uint8_t>> fresh;
  for (const auto& t : frames) fresh.push_back(simtest::bytesOf(f.run(t)));
  const std::vector<uint8_t> plainFresh = simtest::bytesOf(plain.run({1.0, 1.01}));
  const std::vector<uint8_t> budgetFresh = simtest::bytesOf(f.run(frames[0], 1000));
  for (unsigned n : {1u, 2u, 8u}) {
    fl::ScopedThreadOptions scoped(threads(n));
    fl::RoadMemory memory;
    memory.batchPerThread = 97;
    const auto kept = [&](Frame& frame, const std::vector<double>& t, uint64_t budget = 4000000) {
      fl::FrameParticles out = frame.run(t, budget, {}, true, &memory);
      std::vector<uint8_t> bytes = simtest::bytesOf(out);
      memory.keep(out);
      return bytes;
    };
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(kept(f, frames[i]), fresh[i]) << n << " threads, " << i;
    EXPECT_FALSE(memory.lists.empty());
    EXPECT_GT(memory.lists[0].capacity(), 3000u);
    int polls = 0;
    EXPECT_THROW(f.run(frames[2], 4000000, [&] { return ++polls == 6; }, true, &memory), fl::Aborted);
    EXPECT_EQ(kept(f, frames[0]), fresh[0]) << n << " after a stop";
    EXPECT_EQ(kept(f, frames[0], 1000), budgetFresh) << n << " budget";
    EXPECT_EQ(kept(plain, {1.0, 1.01}), plainFresh) << n;
    memory.release();
    EXPECT_EQ(memory.slots.size(), 0u);
    EXPECT_TRUE(memory.lists.empty());
    EXPECT_EQ(kept(f, frames[3]), fresh[3]) << n << " after a release";
  }
}

// Gravity in closed form: the same push for every particle unless "Gravity Random" varies it
// per particle; then each takes its own, as the force set gives it for the particle's seed.
TEST(Simulate, ClosedFormGravityIsEachParticlesOwnWhenRandom) {
  for (double random : {0.0, 100.0}) {
    Frame f;
    const int32_t force = f.b.add(NodeKind::Force, 10);
    setStill(f.b.node(NodeKind::Force, force), param(fl::ForceParam::Gravity), {100});
    setStill(f.b.node(NodeKind::Force, force), param(fl::ForceParam::GravityRandom), {random});
    Frame still;  // the same births without a force
    const fl::FrameParticles pushed = f.run({1.0}), free = still.run({1.0});
    ASSERT_EQ(pushed.systems[0].particles.size(), free.systems[0].particles.size());
    ASSERT_GT(pushed.systems[0].particles.size(), 20u);
    const fl::Snapshot& s = *f.b.snapshot;
    fl::ForceSet set;
    set.build(s, {0}, 0, 2, fl::TimeBase{}, 100);
    ASSERT_TRUE(set.closedForm);
    fl::ForceValues v[1];
    set.sample(0, v);
    std::set<double> pushes;
    for (size_t i = 0; i < free.systems[0].particles.size(); ++i) {
      const fl::RenderParticle& p = pushed.systems[0].particles[i];
      const double t = std::min(1.0 - p.birthTime, double(p.life));
      fl::D3 a;
      double d;
      set.acceleration(v, 0, pushed.systems[0].seed, p.seed, a, d);
      // v = v0 + a t in floats: the difference comes back to a within float rounding
      const double dv = double(p.velocity[1]) - double(free.systems[0].particles[i].velocity[1]);
      EXPECT_NEAR(dv, a.y * t, 1e-3 * std::max(1.0, std::fabs(a.y * t))) << random << " " << i;
      pushes.insert(a.y);
    }
    EXPECT_EQ(pushes.size() > 1, random > 0);
  }
}

// The push worked out once is bit for bit each particle's own: a Gravity Random of 1e-30 sends
// every particle through its own push, where (1 + m·r) still rounds to exactly 1.
TEST(Simulate, ClosedFormGravityWorkedOutOnceIsTheSameBytesAsPerParticle) {
  const auto frame = [](double random) {
    Frame f;
    f.emitter.perFrame = 40;
    const int32_t force = f.b.add(NodeKind::Force, 10);
    setStill(f.b.node(NodeKind::Force, force), param(fl::ForceParam::Gravity), {37.3});
    setStill(f.b.node(NodeKind::Force, force), param(fl::ForceParam::GravityRandom), {random});
    setStill(f.b.node(NodeKind::Force, force), param(fl::ForceParam::WindX), {0.7});
    fl::ForceSet set;
    set.build(f.b.snapshot->systems.empty() ? f.b.finish() : *f.b.snapshot, {0}, 0, 2, fl::TimeBase{}, 100);
    EXPECT_TRUE(set.closedForm);
    EXPECT_EQ(set.randomGravity, random > 0);
    std::vector<std::vector<uint8_t>> out;
    for (unsigned n : {1u, 8u}) {
      fl::ScopedThreadOptions scoped(threads(n));
      out.push_back(simtest::bytesOf(f.run({1.0, 1.01, 1.02})));
    }
    return out;
  };
  const auto shared = frame(0), own = frame(1e-30);
  ASSERT_GT(shared[0].size(), 100000u);
  EXPECT_EQ(shared[0], own[0]);
  EXPECT_EQ(shared[1], own[1]);
  EXPECT_EQ(shared[0], shared[1]);
}

// A spawn born after the frame's samples makes no particle, even in a slot whose last frame
// kept one.
TEST(Simulate, AKeptSlotOfAParticleNotBornIsNotKept) {
  fl::Curve speed;
  float integral[fl::kCurveIntegralSize];
  fl::buildCurveIntegral(integral, speed);
  const fl::MotionSamples samples = simtest::samplesAt({1.0}, true);
  fl::RoadMemory memory;
  for (double birthTime : {0.5, 1.5}) {
    fl::Spawn s;
    s.life = 1;
    s.birthTime = birthTime;
    fl::ParticleSystem system;
    fl::FrameParticles frame;
    uint64_t counter = 0;
    fl::updateParticlesParallel({s}, integral, speed, nullptr, nullptr, nullptr, nullptr, samples, system, frame,
                                counter, {}, &memory);
    EXPECT_EQ(system.particles.size(), birthTime < 1 ? 1u : 0u) << birthTime;
  }
}

// Written in place over an earlier frame's list: the particles not born are closed up over, in
// order, the same as appended to an empty list; the room left is the caller's to cut off.
TEST(Simulate, ParticlesWrittenOverAKeptListAreClosedUpInOrder) {
  fl::Curve speed;
  float integral[fl::kCurveIntegralSize];
  fl::buildCurveIntegral(integral, speed);
  const fl::MotionSamples samples = simtest::samplesAt({1.0, 1.01}, true);
  std::vector<fl::Spawn> spawns(7);
  for (size_t i = 0; i < spawns.size(); ++i) {
    spawns[i].id = uint32_t(100 + i);
    spawns[i].life = 1;
    spawns[i].birthTime = i == 1 || i == 4 || i == 5 ? 1.5 : 0.5 + 0.01 * double(i);  // three not born
    spawns[i].velocity = {float(i), 2, 3};
  }
  fl::ParticleSystem appended;
  fl::FrameParticles appendedFrame;
  uint64_t counter = 0;
  fl::updateParticlesParallel(spawns, integral, speed, nullptr, nullptr, nullptr, nullptr, samples, appended,
                              appendedFrame, counter, {});
  ASSERT_EQ(seedsOf(appended), (std::vector<uint32_t>{100, 102, 103, 106}));

  fl::RoadMemory memory;
  fl::ParticleSystem system;
  fl::FrameParticles frame;
  fl::RenderParticle earlier;
  earlier.seed = 7;
  for (size_t room : {12u, 9u}) {  // room for the call, and room short of it
    system.particles.assign(room, earlier);
    frame.positions.clear();
    size_t length = 2;  // two of the system's own before
    counter = 0;
    fl::updateParticlesParallel(spawns, integral, speed, nullptr, nullptr, nullptr, nullptr, samples, system, frame,
                                counter, {}, &memory, &length);
    EXPECT_EQ(length, 6u) << room;
    EXPECT_EQ(counter, 4u) << room;
    ASSERT_GE(system.particles.size(), length) << room;
    system.particles.resize(length);
    fl::ParticleSystem mine;
    mine.particles.assign(system.particles.begin() + 2, system.particles.end());
    EXPECT_EQ(seedsOf(mine), seedsOf(appended)) << room;
    EXPECT_EQ(system.particles[0].seed, 7u) << room;
    fl::FrameParticles a, b;
    a.systems = {appended};
    b.systems = {mine};
    a.positions = appendedFrame.positions;
    b.positions = frame.positions;
    EXPECT_EQ(simtest::bytesOf(b), simtest::bytesOf(a)) << room;
  }
}

TEST(Workers, AThreadThatCannotStartLeavesItsWorkToTheOthers) {
  Frame f = busyFrame();
  const std::vector<double> times{2.0, 2.01, 2.02};
  std::vector<uint8_t> reference;
  {
    fl::ScopedThreadOptions scoped(threads(1));
    reference = simtest::bytesOf(f.run(times));
  }
  for (int startsBeforeFailure : {0, 2}) {
    std::atomic<int> starts{0};
    fl::ThreadOptions o = threads(8);
    o.start = [&](std::function<void()> body) {
      if (starts++ >= startsBeforeFailure)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    };
    fl::ScopedThreadOptions scoped(o);
    EXPECT_EQ(simtest::bytesOf(f.run(times)), reference) << startsBeforeFailure;
  }
}

// An instance's first frame, large enough that its spawn list and output list span several
// 2 MiB pieces faulted in on the workers: the same bytes at any thread count, fresh or kept.
TEST(Simulate, TheSameBytesWhenFreshWorkingMemoryIsFaultedInOnTheWorkers) {
  Frame f;
  f.emitter.perFrame = 1000;  // 20,000 particles: over 4 MiB of spawns at 8 threads
  f.emitter.firstFrame = 40;  // the first frames emit nothing
  f.addGravity();
  std::vector<uint8_t> reference;
  {
    fl::ScopedThreadOptions scoped(threads(1));
    const fl::FrameParticles out = f.run({2.0});
    ASSERT_GT(out.systems[0].particles.size(), 19000u);
    reference = simtest::bytesOf(out);
  }
  for (unsigned n : {2u, 8u}) {
    fl::ScopedThreadOptions scoped(threads(n));
    EXPECT_EQ(simtest::bytesOf(f.run({2.0})), reference) << n << " threads";
    fl::RoadMemory memory;
    for (int frame = 0; frame < 2; ++frame) {
      fl::FrameParticles out = f.run({2.0}, 4000000, {}, true, &memory);
      EXPECT_EQ(simtest::bytesOf(out), reference) << n << " threads, kept, frame " << frame;
      memory.keep(out);
    }
  }
}

// Memory backed ahead of a fill keeps what it holds and every page of the range is backed, on
// the crew's threads; a range of one piece or none starts none.
TEST(Workers, PrefaultBacksEveryPageAndKeepsTheContents) {
  constexpr size_t kBytes = (size_t(5) << 20) + 123;
  const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
  const size_t mapped = (kBytes / pageSize + 2) * pageSize;  // a page to spare after the range
  void* const block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  auto* const bytes = static_cast<unsigned char*>(block);
  // Written here and there (pages in between left untouched), the rest read as zero.
  for (size_t i = 0; i < kBytes; i += 3 * pageSize + 17) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  if (madvise(bytes + mapped - pageSize, pageSize, MADV_POPULATE_WRITE) != 0) {
    munmap(block, mapped);
    GTEST_SKIP() << "this kernel cannot back pages ahead of a write";
  }
  std::atomic<int> started{0};
  fl::ScopedThreadOptions scoped(countedThreads(8, started));
  {
    fl::WorkerCrew crew(7);
    fl::prefaultInParallel(nullptr, kBytes, &crew);
    fl::prefaultInParallel(bytes, 0, &crew);
    fl::prefaultInParallel(bytes + 7, 4096, &crew);
    // 64 KiB across a huge-page boundary: two pieces, but too little to wake a crew for.
    constexpr size_t kHuge = size_t(2) << 20;
    const uintptr_t boundary = ((reinterpret_cast<uintptr_t>(bytes) + 32768) / kHuge + 1) * kHuge;
    fl::prefaultInParallel(bytes + (boundary - reinterpret_cast<uintptr_t>(bytes)) - 32768, 65536, &crew);
    EXPECT_EQ(started.load(), 0);
    fl::prefaultInParallel(bytes + 5, kBytes - 5, &crew);  // from an address off a page boundary
    EXPECT_EQ(started.load(), 7);
  }
  std::vector<unsigned char> resident((kBytes + pageSize - 1) / pageSize);
  ASSERT_EQ(mincore(block, kBytes, resident.data()), 0);
  size_t missing = 0;
  for (unsigned char r : resident) missing += (r & 1) ? 0 : 1;
  EXPECT_EQ(missing, 0u);
  size_t wrong = 0;
  for (size_t i = 0; i < kBytes; ++i) {
    const unsigned char want = i % (3 * pageSize + 17) == 0 ? static_cast<unsigned char>(i * 7 + 1) : 0;
    wrong += bytes[i] != want;
  }
  EXPECT_EQ(wrong, 0u);
  munmap(block, mapped);
}

// One crew for many bodies: its threads start once, every body's work is done by the time run
// returns, a throwing body's first exception reaches the caller and leaves the crew working,
// and threads that cannot start leave their work to the others.
TEST(Workers, ACrewStartsItsThreadsOnceAndServesBodyAfterBody) {
  for (int startsBeforeFailure : {7, 0, 3}) {
    std::atomic<int> started{0};
    fl::ThreadOptions o = threads(8);
    o.start = [&](std::function<void()> body) {
      if (started >= startsBeforeFailure)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++started;
      return std::thread(std::move(body));
    };
    fl::ScopedThreadOptions scoped(o);
    fl::WorkerCrew crew(7);
    for (int round = 0; round < 20; ++round) {
      std::atomic<bool> stop{false};
      std::atomic<int> claim{0};
      std::vector<int> done(5000, 0);
      const auto body = [&] {
        for (int i; !stop.load() && (i = claim++) < int(done.size());) done[size_t(i)] += round + 1;
      };
      if (round % 7 == 3) {
        std::atomic<int> calls{0};
        EXPECT_THROW(crew.run(stop,
                              [&] {
                                if (calls++ == 0) throw std::runtime_error("body failed");
                                body();
                              }),
                     std::runtime_error);
        EXPECT_TRUE(stop.load());
        continue;
      }
      crew.run(stop, body);
      EXPECT_EQ(std::count(done.begin(), done.end(), round + 1), 5000) << startsBeforeFailure << ", round " << round;
    }
    EXPECT_EQ(started.load(), startsBeforeFailure);
  }
}

// Short bodies back to back, the threads now spinning for the next, now asleep (pauses between
// bodies), now woken ahead of one: every item is done exactly once, no thread is inside a body
// once run returns, and the body and all it works on can go right after (a thread that finds a
// body closed as it comes to it backs out without touching it). Two crews at once, from two
// threads.
TEST(Workers, ACrewTakesUpShortBodiesBackToBackEachItemOnce) {
  fl::ScopedThreadOptions scoped(threads(8));
  std::atomic<int> errors{0};
  struct Work {
    explicit Work(size_t n) : done(n) {}
    std::vector<std::atomic<int>> done;
    std::atomic<size_t> claim{0};
    std::atomic<int> inside{0};
    std::atomic<bool> stop{false};
    std::function<void()> body, callerBody;
  };
  const auto caller = [&](unsigned seed) {
    std::mt19937 rng(seed);
    fl::WorkerCrew crew(7);
    for (int b = 0; b < 3000; ++b) {
      auto work = std::make_unique<Work>(rng() % 300);  // freed right after run
      Work& w = *work;
      const bool throws = rng() % 13 == 0;
      w.body = [&w] {
        ++w.inside;
        for (size_t i; !w.stop.load() && (i = w.claim++) < w.done.size();) ++w.done[i];
        --w.inside;
      };
      w.callerBody = [&w, throws] {
        if (throws) throw std::runtime_error("caller's part failed");
        w.body();
      };
      try {
        crew.run(w.stop, w.body, w.callerBody);
        if (throws || std::any_of(w.done.begin(), w.done.end(), [](const std::atomic<int>& c) { return c != 1; }))
          ++errors;
      } catch (const std::runtime_error&) {
        if (!throws) ++errors;
      }
      if (w.inside.load() != 0) ++errors;
      work.reset();
      if (rng() % 7 == 0) crew.wake();
      if (rng() % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
    }
  };
  std::thread other(caller, 2u);
  caller(1u);
  other.join();
  EXPECT_EQ(errors.load(), 0);
}

// The caller's own body beside the crew's: run once on the calling thread while the crew works;
// when it throws, the crew's threads stop and have all left before the exception reaches the
// caller. A crew woken before its first body has its threads started by then.
TEST(Workers, TheCallerRunsItsOwnBodyBesideTheCrew) {
  std::atomic<int> started{0};
  fl::ScopedThreadOptions scoped(countedThreads(8, started));
  fl::WorkerCrew crew(7);
  crew.wake();
  EXPECT_EQ(started.load(), 7);
  for (bool throws : {false, true, false}) {
    std::atomic<bool> stop{false};
    std::atomic<int> claim{0}, inside{0}, callerRuns{0};
    std::vector<int> done(20000, 0);
    const std::thread::id caller = std::this_thread::get_id();
    const std::function<void()> body = [&] {
      ++inside;
      for (int i; !stop.load() && (i = claim++) < int(done.size());) ++done[size_t(i)];
      --inside;
    };
    const std::function<void()> callerBody = [&] {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      ++callerRuns;
      if (throws) {
        while (claim.load() < 100) std::this_thread::yield();  // the crew at work
        throw std::runtime_error("caller's part failed");
      }
      body();
    };
    crew.wake();  // woken ahead of a body: spins for it
    if (throws) {
      EXPECT_THROW(crew.run(stop, body, callerBody), std::runtime_error);
      EXPECT_TRUE(stop.load());
    } else {
      crew.run(stop, body, callerBody);
      EXPECT_EQ(std::count(done.begin(), done.end(), 1), 20000);
    }
    EXPECT_EQ(inside.load(), 0) << "no thread inside the body once run returns";
    EXPECT_EQ(callerRuns.load(), 1);
  }
  EXPECT_EQ(started.load(), 7);
}

// On the collected road with workers the next batch is emitted while the last is updated: an
// emission that fails there reaches the caller, and the kept working memory gives the same
// bytes again afterwards.
TEST(Simulate, AnEmissionThatFailsBesideTheUpdateReachesTheCaller) {
  Frame f = busyFrame();
  const std::vector<double> times{2.0, 2.01, 2.02};
  const std::vector<uint8_t> reference = simtest::bytesOf(f.run(times));
  fl::ScopedThreadOptions scoped(threads(8));
  fl::RoadMemory memory;
  memory.batchPerThread = 97;  // batches of up to 388 spawns, several frames before the failure
  fl::Snapshot& s = *f.b.snapshot;
  const fl::Emission failing =
      emittingWith(f.emitter, [](const EmitFrame& own, int64_t frame, std::vector<fl::Spawn>& spawns) {
        if (frame == 45) throw std::runtime_error("emission failed");
        own(frame, spawns);
      });
  fl::FrameParticles out;
  EXPECT_THROW(fl::simulateSystems(s, s.systems, f.timeBase, simtest::samplesAt(times, true), f.layer, out, 4000000, {},
                                   nullptr, failing, &memory),
               std::runtime_error);
  EXPECT_TRUE(out.systems.empty());
  EXPECT_TRUE(out.positions.empty());
  EXPECT_EQ(simtest::bytesOf(f.run(times, 4000000, {}, true, &memory)), reference);
}

TEST(Workers, AThrowingWorkerStopsTheOthersAndItsExceptionReachesTheCaller) {
  fl::ScopedThreadOptions scoped(threads(8));
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0}, finished{0};
  EXPECT_THROW(fl::runWorkers(7, stop,
                              [&] {
                                if (calls++ == 3) throw std::runtime_error("worker failed");
                                while (!stop.load()) std::this_thread::yield();
                                ++finished;
                              }),
               std::runtime_error);
  EXPECT_TRUE(stop.load());
  EXPECT_EQ(calls.load(), 8);
  EXPECT_EQ(finished.load(), 7) << "every other body ran to its end before the rethrow";

  // Through the update: an abort test that fails with out of memory on a worker.
  Frame f = busyFrame();
  std::atomic<int> polls{0};
  EXPECT_THROW(f.run({2.0}, 4000000,
                     [&]() -> bool {
                       if (++polls == 12) throw std::bad_alloc();
                       return false;
                     }),
               std::bad_alloc);
}

TEST(Simulate, RowsFedByAnAuxiliaryNode) {
  Frame f;
  fl::Snapshot& s = f.b.finish();
  const std::vector<fl::SystemWiring> wiring{{-1, 0, 0, 0}, {-1, 0, 1, 0}};
  fl::Emission emission;
  emission.auxiliaryRow = [&](int64_t row, const fl::SystemWiring&, fl::AuxiliaryBirths& out) {
    out.seed = 900 + uint32_t(row);
    out.span = row == 0 ? 1.0 : 0.0;  // the second row is a bad row
    fl::buildCurveIntegral(out.speedIntegral, out.speedCurve);
    out.emit = [&](double t0, double t1, std::vector<fl::Spawn>& spawns) {
      for (int64_t frame = int64_t(std::floor(t0 * 30)); frame <= int64_t(std::floor(t1 * 30)); ++frame)
        spawns.push_back(f.emitter.spawnAt(frame, 0));
    };
  };
  fl::FrameParticles out;
  fl::simulateSystems(s, wiring, f.timeBase, simtest::samplesAt({1.0}), f.layer, out, 4000000, {}, nullptr, emission);
  simtest::expectValidFrame(out);
  ASSERT_EQ(out.systems.size(), 2u);
  EXPECT_EQ(out.systems[0].seed, 900u);
  EXPECT_EQ(out.systems[0].emitterIndex, -1);
  EXPECT_EQ(out.systems[0].particles.size(), 30u);  // born at frames 1 .. 30: ages in [0, 1)
  EXPECT_TRUE(out.systems[1].particles.empty());

  const std::vector<int64_t> onlySecond{1};
  fl::FrameParticles some;
  fl::simulateSystems(s, wiring, f.timeBase, simtest::samplesAt({1.0}), f.layer, some, 4000000, {}, &onlySecond,
                      emission);
  ASSERT_EQ(some.systems.size(), 1u);
  EXPECT_EQ(some.systems[0].rowIndex, 1);
}

}  // namespace
