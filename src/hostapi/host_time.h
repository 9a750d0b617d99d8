// Seconds and the host's rational times.
#pragma once
#include <cstdint>
#include "pf_effect.h"

namespace fl {

// The time scale every host call of the effects uses.
inline constexpr int32_t kTimeScale = 2400000;

// Seconds as value / scale; the scale shrinks until the value fits the host's range.
A_Time toHostTime(double seconds, int32_t scale);

// value / scale; 0 for a scale of 0.
double toSeconds(int32_t value, uint32_t scale);

}  // namespace fl
