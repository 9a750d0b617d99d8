// The frame schedule: the worked windows (frame counts and emission ranges computed by hand
// from the steps in the comments), loops, the thinning to a bounded number of frame pairs,
// and frame numbers far outside any comp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/frame_schedule.h"
#include "tables/node_tables.h"
#include "support/scene_builder.h"

namespace {

using fl::NodeKind;
using fltest::SceneBuilder;
using fltest::setAnimated;
using fltest::setStill;

constexpr int64_t k2p53 = int64_t(1) << 53;

fl::MotionSamples oneSample(double t) {
  fl::MotionSamples m;
  m.times[0] = m.remappedTimes[0] = t;
  return m;
}

std::vector<int64_t> range(int64_t first, int64_t last) {
  std::vector<int64_t> v;
  for (int64_t f = first; f <= last; ++f) v.push_back(f);
  return v;
}

// An Emitter feeding a Particle whose particles live `life` seconds.
SceneBuilder emitterRow(double life, double timeOffset = 0) {
  SceneBuilder b;
  setStill(b.node(NodeKind::Emitter, b.add(NodeKind::Emitter, 1)), paramIndex(fl::EmitterParam::TimeOffset), {timeOffset});
  b.node(NodeKind::Particle, b.add(NodeKind::Particle, 2, 1)).maxLife = life;
  b.finish();
  return b;
}

fl::FrameSchedule schedule(const SceneBuilder& b, const fl::TimeBase& tb, const fl::MotionSamples& m, bool sim,
                           int64_t maxFrames = fl::kScheduleMaxFrames) {
  fl::FrameSchedule out;
  out.frames = {99};  // replaced, not added to
  fl::frameSchedule(&out, *b.snapshot, b.snapshot->systems, tb, m, sim, maxFrames);
  return out;
}

// d = 1/30, the frame at 1.0 s (frame 30), particles of 2 s: last = floor(30) + 1 = 31,
// first = floor(-1 / d) - 1 = -31; pairs k, k + 1 give -31 .. 32; the Emitter starts at 0.
TEST(FrameSchedule, EmitterRowCoversTheLifeBehindTheFrame) {
  const fl::FrameSchedule s = schedule(emitterRow(2), {1.0 / 30.0, false, 0, 1}, oneSample(1.0), false);
  EXPECT_EQ(s.frameDuration, 1.0 / 30.0);
  EXPECT_EQ(s.frames, range(-31, 32));
  EXPECT_EQ(s.emitFirst, -31);
  EXPECT_EQ(s.emitLast, 33);
  EXPECT_FALSE(s.fineOrigin);
}

TEST(FrameSchedule, WithoutSystemsOnlyTheFrameAndZero) {
  SceneBuilder b;
  b.finish();
  const fl::MotionSamples m = oneSample(1.0);
  fl::FrameSchedule s = schedule(b, {1.0 / 30.0, false, 0, 1}, m, false);
  EXPECT_EQ(s.frames, (std::vector<int64_t>{0, 30, 31}));
  EXPECT_EQ(s.emitFirst, 0);
  EXPECT_EQ(s.emitLast, -1);
  s = schedule(b, {1.0 / 30.0, true, 40, 50}, m, false);
  EXPECT_EQ(s.frames, (std::vector<int64_t>{40, 50, 80, 81}));  // every frame inside the loop 40..89
  EXPECT_EQ(s.emitLast, -1);
}

// 100,000 frames (-99,998 .. 1) with at most 20,000 pairs: every 5th frame from -99,998 up to
// -3 and the frame after it, plus 1 and 2 (last and last + 1) and 0 (frame 0 and the Emitter
// start): 40,003 frames. The Emitter range is cut to 4 x 20,000 frames before emitLast = 3.
TEST(FrameSchedule, WideWindowsAreThinnedToPairs) {
  const fl::FrameSchedule s = schedule(emitterRow(49998.5), {0.5, false, 0, 1}, oneSample(0), false);
  ASSERT_EQ(s.frames.size(), 40003u);
  EXPECT_EQ(s.frames[0], -99998);
  EXPECT_EQ(s.frames[1], -99997);
  EXPECT_EQ(s.frames[2], -99993);
  EXPECT_EQ(s.frames[39999], -2);
  EXPECT_EQ(std::vector<int64_t>(s.frames.end() - 3, s.frames.end()), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(s.emitLast, 3);
  EXPECT_EQ(s.emitFirst, -79997);
}

// The first case in a loop of 50 frames from 0: the window -21 .. 32 covers the loop; the
// Emitter range is the loop and one frame beyond.
TEST(FrameSchedule, LoopsKeepEveryFrameInsideTheLoop) {
  fl::FrameSchedule s = schedule(emitterRow(2), {1.0 / 30.0, true, 0, 50}, oneSample(1.0), false);
  EXPECT_EQ(s.frames, range(0, 49));
  EXPECT_EQ(s.emitFirst, 0);
  EXPECT_EQ(s.emitLast, 51);
  // Simulating from the loop start, the frame at 4 s (frame 120) inside a loop 100 .. 149.
  s = schedule(emitterRow(2), {1.0 / 30.0, true, 100, 50}, oneSample(4.0), true);
  EXPECT_EQ(s.frames, range(100, 149));
  EXPECT_EQ(s.emitFirst, 100);
  EXPECT_EQ(s.emitLast, 151);
}

TEST(FrameSchedule, SimulationStartsAtTheEmittersFirstFrame) {
  const fl::TimeBase tb{1.0 / 30.0, false, 0, 1};
  // "Time Offset (frames)" 10: floor(1e-9 - 10) = -10; the window then runs to last + 1 = 32.
  fl::FrameSchedule s = schedule(emitterRow(2, 10), tb, oneSample(1.0), true);
  EXPECT_EQ(s.frames, range(-10, 32));
  EXPECT_EQ(s.emitFirst, -10);
  EXPECT_EQ(s.emitLast, 33);
  s = schedule(emitterRow(2, -0.5), tb, oneSample(1.0), true);  // floor(0.5 + 1e-9) = 0
  EXPECT_EQ(s.frames.front(), 0);
  s = schedule(emitterRow(2, NAN), tb, oneSample(1.0), true);
  EXPECT_EQ(s.frames.front(), 0);
  s = schedule(emitterRow(2, -100), tb, oneSample(1.0), true);  // starts after the frame: first = last
  EXPECT_EQ(s.frames, (std::vector<int64_t>{0, 30, 31, 32, 100}));
}

TEST(FrameSchedule, MotionSamplesWidenTheWindow) {
  fl::MotionSamples m;
  m.count = 3;
  m.middle = 1;
  const double t[3] = {0.875, 1.0, 1.5};
  std::copy(t, t + 3, m.remappedTimes);
  const fl::FrameSchedule s = schedule(emitterRow(1), {0.125, false, 0, 1}, m, false);
  // first = floor((0.875 - 1) / 0.125) - 1 = -2; last = floor(1.5 / 0.125) + 1 = 13; f0 = 8.
  EXPECT_EQ(s.frames, range(-2, 14));
}

TEST(FrameSchedule, FineOriginFromOriginTimeSample) {
  const fl::TimeBase tb{1.0 / 30.0, false, 0, 1};
  {
    SceneBuilder b = emitterRow(2);
    setStill(b.node(NodeKind::Emitter, 0), paramIndex(fl::EmitterParam::OriginTimeSample), {2});  // "10X"
    EXPECT_TRUE(schedule(b, tb, oneSample(1.0), false).fineOrigin);
  }
  {
    SceneBuilder b = emitterRow(2);
    setAnimated(b.node(NodeKind::Emitter, 0), paramIndex(fl::EmitterParam::OriginTimeSample), 0, {1, 1});  // still Normal
    EXPECT_TRUE(schedule(b, tb, oneSample(1.0), false).fineOrigin);
  }
  {
    SceneBuilder b;
    b.add(NodeKind::Emitter, 1);
    b.add(NodeKind::Particle, 2, 1);
    setStill(b.node(NodeKind::Auxiliary, b.add(NodeKind::Auxiliary, 3, 2)), paramIndex(fl::AuxiliaryParam::OriginTimeSample), {3});
    b.add(NodeKind::Particle, 4, 3);
    b.finish();
    EXPECT_TRUE(schedule(b, tb, oneSample(1.0), false).fineOrigin);
  }
}

// Values no comp reaches must not overflow a frame number: everything is clamped to 2^53.
TEST(FrameSchedule, HugeValuesStayInRange) {
  const fl::TimeBase tb{1.0 / 30.0, false, 0, 1};
  fl::FrameSchedule s = schedule(emitterRow(2, 1e300), tb, oneSample(1.0), true);
  EXPECT_EQ(s.frames.front(), -k2p53);
  EXPECT_LE(s.frames.size(), 40005u);
  EXPECT_EQ(s.emitLast, 33);
  EXPECT_EQ(s.emitFirst, 33 - 80000);

  s = schedule(emitterRow(2), tb, oneSample(1e300), false);
  EXPECT_EQ(s.frames.back(), k2p53 + 2);  // last = 2^53 + 1, then last + 1

  s = schedule(emitterRow(2), {1e-300, false, 0, 1}, oneSample(1.0), false);
  EXPECT_EQ(s.frames.front(), -k2p53 - 1);
  EXPECT_EQ(s.frames.back(), k2p53 + 2);
  EXPECT_LE(s.frames.size(), 40005u);

  SceneBuilder b;
  b.finish();
  s = schedule(b, tb, oneSample(NAN), false);
  EXPECT_EQ(s.frames, (std::vector<int64_t>{0, 1}));

  // A loop starting beyond 2^53 frames is the loop of 50 frames from 2^53: every frame inside
  // it, and the Emitter range the loop and one frame beyond.
  const int64_t max = std::numeric_limits<int64_t>::max();
  for (const fl::TimeBase& loop : {fl::TimeBase{1.0 / 30.0, true, max, 50}, fl::TimeBase{1.0 / 30.0, true, max - 60, 50}}) {
    s = schedule(emitterRow(2), loop, oneSample(1.0), false);
    EXPECT_EQ(s.frames, range(k2p53, k2p53 + 49));
    EXPECT_EQ(s.emitFirst, k2p53);
    EXPECT_EQ(s.emitLast, k2p53 + 51);
    s = schedule(emitterRow(2), loop, oneSample(1.0), true);
    for (int64_t f : s.frames) EXPECT_TRUE(f >= k2p53 && f < k2p53 + 50) << f;
    EXPECT_EQ(s.emitLast, k2p53 + 51);
  }
}

TEST(FrameSchedule, PushWrapsIntoTheLoop) {
  struct Case {
    int64_t frame, pushed;
  } cases[] = {{5, 5}, {9, 9}, {10, 5}, {4, 9}, {-1, 9}, {-6, 9}, {105, 5}, {std::numeric_limits<int64_t>::min(), 7},
               {std::numeric_limits<int64_t>::max(), 7}};
  const fl::TimeBase loop{1.0 / 30.0, true, 5, 5};
  for (const Case& c : cases) {
    std::vector<int64_t> frames;
    fl::pushScheduleFrame(frames, loop, c.frame);
    EXPECT_EQ(frames, std::vector<int64_t>{c.pushed}) << c.frame;
  }
  std::vector<int64_t> frames;
  fl::pushScheduleFrame(frames, {1.0 / 30.0, false, 5, 5}, -77);
  fl::pushScheduleFrame(frames, {1.0 / 30.0, true, 5, 0}, 12);  // a length below 1 counts as 1
  EXPECT_EQ(frames, (std::vector<int64_t>{-77, 5}));
}

}  // namespace
