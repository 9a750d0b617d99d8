// The light layers of the effect's comp at one time.
#pragma once
#include <vector>

#include "hostapi/suite_set.h"
#include "scene/light.h"

namespace fl {

// At most this many lights are read per call.
inline constexpr std::size_t kMaxLights = 256;

// Replaces `out` with the comp's active light layers at a layer time of the instance's layer,
// top layer first. Empty when the instance has no comp or the host cannot count its layers.
void readLights(const SuiteSet& suites, const InstanceId& instance, double time, std::vector<Light>* out);

}  // namespace fl
