/*
 * Checks how settings and a frame duration become a time base, and how that base, the shutter
 * settings and an optional remap function become the motion blur samples of one frame. Data runs
 * one way, from MainSettings through makeTimeBase into makeMotionSamples, and the results are
 * compared with hand-worked values. Tests that are not about looping start from noLoop, so that
 * remapped times can differ from plain ones only through the remap function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effect/time_base.h"

namespace {

// Doubles as the duration that makeTimeBase is expected to put in place of a tiny, negative or NaN
// one.
constexpr double kFps30 = 1.0 / 30.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

fl::MainSettings noLoop() {
  fl::MainSettings s;
  s.loopOn = false;
  return s;
}

TEST(TimeBase, FrameDurationAndLoop) {
  struct {
    const char* name;
    bool loopOn;
    double loopStart, loopDuration, frameDuration;
    double expectDuration;
    bool loop;
    int64_t start, length;
  } cases[] = {
      {"tiny duration", false, 0, 0, 1e-6, kFps30, false, 0, 1},
      {"NaN duration", false, 0, 0, kNaN, kFps30, false, 0, 1},
      {"negative duration", false, 0, 0, -0.04, kFps30, false, 0, 1},
      {"loop off", false, 1, 2, 0.04, 0.04, false, 0, 1},
      {"one second at 30", true, 0, 1, kFps30, kFps30, true, 0, 30},
      {"start 0.5 s at 25", true, 0.5, 2, 0.04, 0.04, true, 13, 50},   // 12.5 rounds away from zero
      {"a thousandth of a second", true, 0, 0.001, kFps30, kFps30, true, 0, 1},
      {"zero duration does not loop", true, 3, 0, kFps30, kFps30, false, 0, 1},
      {"NaN loop duration", true, 3, kNaN, kFps30, kFps30, false, 0, 1},
      {"NaN loop start", true, kNaN, 1, kFps30, kFps30, true, 0, 30},
      {"huge loop stays finite", true, -1e300, 1e300, kFps30, kFps30, true, -1000000000000000, 1000000000000000},
  };
  for (const auto& c : cases) {
    fl::MainSettings s;
    s.loopOn = c.loopOn;
    s.loopStart = c.loopStart;
    s.loopDuration = c.loopDuration;
    const fl::TimeBase b = fl::makeTimeBase(s, c.frameDuration);
    EXPECT_DOUBLE_EQ(b.frameDuration, c.expectDuration) << c.name;
    EXPECT_EQ(b.loop, c.loop) << c.name;
    // Start and length are whole frames: 2 s at 0.04 s gives 50, and a loop of 0.001 s, only 0.03
    // frames at 30 fps, still gets length 1. Without a loop they are 0 and 1 whatever the settings
    // hold. Huge quotients stop at 1e15 on either side.
    EXPECT_EQ(b.loopStart, c.start) << c.name;
    EXPECT_EQ(b.loopLength, c.length) << c.name;
  }
}

TEST(MotionSamples, CountsShutterAndPhase) {
  struct {
    const char* name;
    bool blur;
    double angle, phase, samples;
    int32_t quality;
    std::vector<double> offsets;  // in frame durations from t
  } cases[] = {
      {"blur off", false, 180, 90, 10, 3, {0}},
      {"angle 0", true, 0, 90, 10, 3, {0}},
      {"below two samples", true, 180, 90, 1.9, 3, {0}},
      {"NaN samples", true, 180, 90, kNaN, 3, {0}},
      {"two samples, draft cap", true, 180, 90, 2, 0, {0.25, 0.75}},
      {"draft caps ten at three", true, 360, 0, 10, 0, {0, 0.5, 1}},
      {"angle 1000 acts as 720", true, 1000, 0, 2, 3, {0, 2}},
      {"negative phase", true, 180, -180, 3, 3, {-0.5, -0.25, 0}},
      {"2.5 rounds to 3", true, 180, 0, 2.5, 3, {0, 0.25, 0.5}},
  };
  const double t = 1.0;
  for (const auto& c : cases) {
    fl::MainSettings s = noLoop();
    s.motionBlurOn = c.blur;
    s.shutterAngle = c.angle;
    s.shutterPhase = c.phase;
    s.samplesPerFrame = c.samples;
    s.quality = c.quality;
    // Sample i sits (phase + angle * i / (count - 1)) / 360 frames from t. Angle 180, phase 90 and
    // two samples give 90 / 360 = 0.25 and 270 / 360 = 0.75.
    const fl::MotionSamples m = fl::makeMotionSamples(t, fl::makeTimeBase(s, kFps30), s, nullptr);
    ASSERT_EQ(m.count, int32_t(c.offsets.size())) << c.name;
    // Integer division: of two samples, the first is the middle.
    EXPECT_EQ(m.middle, (m.count - 1) / 2) << c.name;
    for (int32_t i = 0; i < m.count; ++i) {
      EXPECT_NEAR(m.times[i], t + c.offsets[i] * kFps30, 1e-12) << c.name << " sample " << i;
      EXPECT_NEAR(m.remappedTimes[i], m.times[i], 1e-12) << c.name;
      EXPECT_DOUBLE_EQ(m.weights[i], 1.0 / m.count) << c.name;
    }
    for (int32_t i = m.count; i < fl::kMaxMotionSamples; ++i) EXPECT_EQ(m.times[i], 0.0);
  }
}

TEST(MotionSamples, CapsByQuality) {
  const int32_t caps[] = {3, 6, 12, 32, 64};
  for (int32_t q = 0; q < 5; ++q) {
    EXPECT_EQ(fl::qualitySampleCap(q), caps[q]);
    fl::MainSettings s = noLoop();
    s.quality = q;
    // 100 is above the largest cap, 64, so the count shows the cap itself. Blur and shutter angle
    // keep their defaults, which must allow more than one sample.
    s.samplesPerFrame = 100;
    EXPECT_EQ(fl::makeMotionSamples(0, fl::makeTimeBase(s, kFps30), s, nullptr).count, caps[q]);
  }
}

TEST(MotionSamples, LoopOffsetMovesEverySampleByWholeLoops) {
  fl::MainSettings s;
  s.loopOn = true;
  s.loopStart = 0;
  s.loopDuration = 1;
  s.motionBlurOn = false;
  fl::MotionSamples m = fl::makeMotionSamples(2.5, fl::makeTimeBase(s, kFps30), s, nullptr);
  EXPECT_NEAR(m.remappedTimes[0], 0.5, 1e-12);

  // Three samples from 2.975 s with the middle one deciding: the last sample passes 3 s but
  // moves by the same two loops.
  s.motionBlurOn = true;
  s.samplesPerFrame = 3;
  s.shutterAngle = 360;
  s.shutterPhase = 0;
  // The samples lie at 2.975, 2.9917 and 3.0083 s. Wrapping each alone would send the last to
  // 0.0083 s, almost a whole loop away from its neighbours; the shared offset puts it at 1.0083 s.
  m = fl::makeMotionSamples(2.975, fl::makeTimeBase(s, kFps30), s, nullptr);
  ASSERT_EQ(m.count, 3);
  EXPECT_NEAR(m.remappedTimes[1], 2.975 + kFps30 / 2 - 2.0, 1e-9);
  EXPECT_NEAR(m.remappedTimes[2], 2.975 + kFps30 - 2.0, 1e-9);  // past 3 s, still two loops

  // A loop that starts at 10 s: a time before it is carried forward.
  s.loopStart = 10;
  s.motionBlurOn = false;
  m = fl::makeMotionSamples(9.25, fl::makeTimeBase(s, kFps30), s, nullptr);
  EXPECT_NEAR(m.remappedTimes[0], 10.25, 1e-9);
}

TEST(MotionSamples, RemappingCallsAndGuards) {
  fl::MainSettings s = noLoop();
  s.timeRemapOn = true;
  s.samplesPerFrame = 3;
  s.shutterAngle = 360;
  std::vector<double> asked;
  // Records the order of the calls, and doubles the time so that a remapped value cannot pass for
  // a plain one.
  auto twice = [&](double x) {
    asked.push_back(x);
    return 2 * x;
  };
  fl::MotionSamples m = fl::makeMotionSamples(1.0, fl::makeTimeBase(s, kFps30), s, twice);
  ASSERT_EQ(asked.size(), 4u);  // the middle first, then each sample in order
  EXPECT_DOUBLE_EQ(asked[0], m.times[1]);
  EXPECT_DOUBLE_EQ(asked[1], m.times[0]);
  EXPECT_DOUBLE_EQ(asked[3], m.times[2]);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(m.remappedTimes[i], 2 * m.times[i]);

  // Remapping off: the function is not called.
  s.timeRemapOn = false;
  asked.clear();
  fl::makeMotionSamples(1.0, fl::makeTimeBase(s, kFps30), s, twice);
  EXPECT_TRUE(asked.empty());

  // A remap that answers NaN: that sample becomes 0, and a NaN middle does not poison the loop offset.
  s.timeRemapOn = true;
  s.loopOn = true;
  s.loopDuration = 1;
  s.motionBlurOn = false;
  // With blur off the single sample is also the middle, so both of its calls answer NaN.
  m = fl::makeMotionSamples(5.5, fl::makeTimeBase(s, kFps30), s, [](double) { return kNaN; });
  EXPECT_EQ(m.remappedTimes[0], 0.0);
  int calls = 0;
  // The first call is for the middle and the second for the sample, so the NaN reaches only the
  // loop offset. A finite middle of 5.5 would have been moved into the 1 s loop.
  m = fl::makeMotionSamples(5.5, fl::makeTimeBase(s, kFps30), s, [&](double x) { return ++calls == 1 ? kNaN : x; });
  EXPECT_DOUBLE_EQ(m.remappedTimes[0], 5.5);  // offset 0, not NaN
}

}  // namespace
