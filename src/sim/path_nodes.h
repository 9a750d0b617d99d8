// Motion Path nodes: particles travel along a smooth path through the node's points as far as
// the node's Follow Over Life curve carries them at their age.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/vec.h"
#include "scene/param_source.h"
#include "values/curve.h"

namespace fl {

inline constexpr int32_t kPathTableSteps = 1024;

struct PathNodeTrack {
  int32_t atEmitter = 0;  // 1 "At the Emitter", 0 "On the Path"
  std::shared_ptr<const std::vector<V3>> path;
  Curve curve;
  uint8_t curveIsConstant = 1;
  float constantValue = 1;  // the curve at 0
  float startWeight = 1;    // the same, weighting the jump onto the path
  std::vector<V3> table;    // empty for a constant curve; else the follow integral, 1025 entries
};

struct PathNodeSet {
  std::vector<PathNodeTrack> tracks;

  // Replaces the tracks; "Particles Start" is read at `time`. A node without points or with a
  // point that is not finite is left out.
  void build(const ParamSource& src, const std::vector<int32_t>& nodes, double time);
};

std::vector<int32_t> pathNodesFor(const ParamSource& src, int32_t particleIndex);

// The point at u in [0, 1] of the uniform Catmull-Rom path through the points; `derivative`
// (may be null) gets dP/du.
V3 pathPointAt(const std::vector<V3>& points, double u, V3* derivative);

// The offset of all nodes at a normalised age; `velocity` (may be null) gets its rate in units
// per second.
V3 pathNodeOffset(const PathNodeSet& set, double normalisedAge, double life, V3 anchor, V3* velocity);

}  // namespace fl
