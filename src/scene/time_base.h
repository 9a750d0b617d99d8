// The time base (frame duration and loop) and the motion samples of one output frame: plain
// records that the snapshot, its frame hashes and the frame schedule read. They are made by
// the main effect (effect/time_base.h).
#pragma once
#include <cstdint>

namespace fl {

struct TimeBase {
  double frameDuration = 1.0 / 30.0;  // seconds, finite and above 1e-6
  bool loop = false;
  int64_t loopStart = 0;   // frames
  int64_t loopLength = 1;  // frames, at least 1
};

inline constexpr int32_t kMaxMotionSamples = 64;

struct MotionSamples {
  int32_t count = 1;
  int32_t middle = 0;  // the reference sample, (count - 1) / 2
  double times[kMaxMotionSamples] = {};          // raw sample times, seconds
  double remappedTimes[kMaxMotionSamples] = {};  // after remapping and the loop offset
  double weights[kMaxMotionSamples] = {};
  bool subframeSample = false;
};

// Frame numbers worked out from times stay within +-2^53, so a frame + 1, the difference of two
// frames and a count of frames can never overflow.
inline constexpr double kFrameNumberLimit = 9007199254740992.0;  // 2^53

// A whole number of frames as an int64, clamped to +-2^53; NaN is frame 0.
int64_t clampedFrame(double wholeFrames);

// A frame moved into the loop of a looping time base (start + the non-negative remainder of
// frame - start by the length); any frame of a time base that does not loop stays as it is.
// A length below 1 counts as 1, and the arithmetic cannot overflow.
int64_t wrapIntoLoop(const TimeBase& timeBase, int64_t frame);

}  // namespace fl
