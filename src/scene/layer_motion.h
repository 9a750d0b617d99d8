// The motion Motion Path and Transform nodes take from another layer, recorded during scene
// capture: the world positions a path layer passes through, and a Transform layer's transform
// at each motion sample relative to its pose at comp time 0.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "geometry/vec.h"
#include "hostapi/suite_set.h"
#include "scene/node_snapshot.h"

namespace fl {

using PathPoints = std::shared_ptr<std::vector<V3>>;
// Path layers sampled in one capture by layer id; a null entry is a layer that failed.
using PathPointCache = std::map<int32_t, PathPoints>;

inline constexpr int32_t kMaxPathPoints = 4000;
inline constexpr double kMaxPathSpan = 36000;  // seconds

// The anchor point's path in world space over the layer's keyed span (its position or anchor
// keys, or its in-to-out span when it has a parent, an expression or fewer than two key times;
// then the still ends are cut), one point per frame of `frameDuration`, at most 4000. Null when
// the layer is missing or a point cannot be read.
PathPoints sampleLayerPath(SuiteSet& suites, const InstanceId& id, int32_t layerId, double frameDuration);

// The Transform layer's transform at each motion sample (times on the instance's layer) after
// the inverse of its transform at comp time 0, into `node.layerSamples`: all or none.
void sampleTransformLayer(SuiteSet& suites, const InstanceId& id, NodeSnapshot& node, const double* sampleTimes,
                          int32_t count);

}  // namespace fl
