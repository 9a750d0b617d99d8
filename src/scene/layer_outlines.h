// The outlines Path emitters emit from: the masks of the effect's layer (all of them or one),
// or, for a text layer without masks, the outlines of its text.
#pragma once
#include <cstdint>

#include "geometry/path_set.h"
#include "hostapi/suite_set.h"

namespace fl {

// Replaces `out` with the outlines at a layer time, points about `subdivision` pixels apart
// in full-resolution layer pixels; `pathId` 0 takes every mask, else the mask or path it
// names. True when at least one path was read.
bool readLayerOutlines(const SuiteSet& suites, const InstanceId& instance, double time, PathSet* out,
                       double subdivision, int32_t pathId);

}  // namespace fl
