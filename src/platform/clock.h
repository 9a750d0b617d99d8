// A clock that never goes back, in nanoseconds. The process that loads the plug-ins may drive
// it instead of the system (the headless host's virtual clock, so waits can be tested without
// waiting): it exports FL_STEADY_CLOCK_ENTRY (sdk/clock_standin.h).
#pragma once
#include <cstdint>

namespace fl {

int64_t steadyClockNs();

}  // namespace fl
