// The outlines Path Emitters read from the main effect's own layer (a mask, all masks, or the
// text): which ones the used Emitters need, read once or at every schedule frame, shared among
// the Emitters that ask for the same one.
#pragma once
#include "hostapi/suite_set.h"
#include "scene/frame_schedule.h"
#include "scene/snapshot.h"

namespace fl {

inline constexpr int32_t kMaxMasksWalked = 1024;

// Replaces the snapshot's outlineSources and emitterOutline. `time` is the frame time on the
// instance's layer, `frameDuration` the seconds of a schedule frame.
void buildOutlineSources(const SuiteSet& suites, const InstanceId& id, Snapshot& snapshot, double time,
                         double frameDuration, const FrameSchedule& schedule);

// Two outlines are the same when their paths, closed flags and x, y of every point are equal.
bool sameOutline(const PathSet& a, const PathSet& b);

}  // namespace fl
