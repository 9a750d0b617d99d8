// The frames at which scene capture samples the animated node parameters of one output frame:
// a window around the frame wide enough for every particle alive in it (and for Auxiliary
// emission's look ahead), thinned to a bounded number of sample pairs.
#pragma once
#include <cstdint>
#include <vector>

#include "scene/snapshot.h"
#include "scene/time_base.h"

namespace fl {

struct FrameSchedule {
  double frameDuration = 1.0 / 30.0;  // seconds; frame f stands for time f x frameDuration
  std::vector<int64_t> frames;        // sorted, distinct
  int64_t emitFirst = 0;              // first frame at which Emitter rates are needed at every frame
  int64_t emitLast = -1;              // the frame after the last of them
  bool fineOrigin = false;            // some source needs its origin at sub-frame steps
};

inline constexpr int64_t kScheduleMaxFrames = 20000;  // what scene capture passes as maxFrames

// Fills `out` for the frame of `samples`. The scene's node records are read for their values
// at time 0 and for whether their origin tracks are animated.
void frameSchedule(FrameSchedule* out, const Snapshot& scene, const std::vector<SystemWiring>& systems,
                   const TimeBase& timeBase, const MotionSamples& samples, bool simulationOn, int64_t maxFrames);

// Appends the frame, first wrapped into the loop when the time base loops.
void pushScheduleFrame(std::vector<int64_t>& frames, const TimeBase& timeBase, int64_t frame);

}  // namespace fl
