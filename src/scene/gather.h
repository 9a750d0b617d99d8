// Snapshot assembly: turns the node effects of one main-effect instance into the node part of a
// frame's snapshot. The records are read, the particle systems worked out, the parameters of
// the nodes those systems depend on sampled over the frames the particles need, the layers that
// Motion Path and Transform nodes follow recorded, lights and outlines read, and the graph wired
// and hashed. Afterwards nothing of it talks to the host.
#pragma once
#include "hostapi/suite_set.h"
#include "scene/frame_schedule.h"
#include "scene/node_reader.h"
#include "scene/snapshot.h"
#include "scene/time_base.h"

namespace fl {

struct GatherRequest {
  double time = 0;                  // the frame time on the instance's layer, seconds
  double layerDuration = 10;        // the layer's duration, at least one frame
  double linkLayersExpression = 1;  // frames between samples of expression-driven parameters
  bool simulationOn = false;
  TimeBase timeBase;
  MotionSamples samples;
};

inline constexpr int64_t kMaxTrackSpan = 4000000;  // frames a track covers at most
inline constexpr double kMaxLifeLimit = 100000;    // seconds

// Fills the node part of `snapshot` (its systems included) and `schedule`. False, with an empty
// graph, when the instance has no layer. Allocation failures pass to the caller; every host
// reference and stream taken is released on the way out.
bool gatherNodes(SuiteSet& suites, const InstanceId& id, const GatherRequest& request, Snapshot& snapshot,
                 FrameSchedule& schedule, GatherStats& stats);

}  // namespace fl
