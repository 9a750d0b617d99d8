// The time base (frame duration and loop) and the motion samples of one output frame,
// shared by every stage of a frame; and the exception a stage throws when the host asks
// to stop.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>

#include "scene/main_settings.h"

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

struct Aborted : std::exception {
  const char* what() const noexcept override { return "aborted"; }
};

TimeBase makeTimeBase(const MainSettings& settings, double frameDuration);

// The motion-blur sample cap of a quality level: 3, 6, 12, 32, 64.
int32_t qualitySampleCap(int32_t quality);

// Maps a raw time to the remapped one; used only while time remapping is on.
using TimeRemap = std::function<double(double)>;

// The samples of the frame at time t. `remap` is called for the middle sample first, then
// once per sample in order.
MotionSamples makeMotionSamples(double t, const TimeBase& base, const MainSettings& settings,
                                const TimeRemap& remap);

}  // namespace fl
