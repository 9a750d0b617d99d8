// The key that names one effect instance from frame to frame (its simulation states, its
// saved files): comp item, layer and own effect index, "c12_l3_e0".
#pragma once
#include <string>

#include "hostapi/suite_set.h"

namespace fl {

// What callers without an instance identity use instead.
inline constexpr char kUnknownInstanceKey[] = "unknown";

std::string instanceKey(const InstanceId& instance);

}  // namespace fl
