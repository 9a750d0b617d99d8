// The steady clock the host offers the plug-ins (sdk/clock_standin.h): process-wide like a real
// one, it moves only when told, so throttles and delays are tested without waiting.
#pragma once
#include <cstdint>

namespace host {

int64_t virtualClockNs();
void advanceVirtualClock(int64_t ns);

}  // namespace host
