#include "host/virtual_clock.h"

#include <atomic>

#include "clock_standin.h"

namespace host {
namespace {
// Starts well above 0, so a time of 0 never looks recent.
std::atomic<int64_t> gNow{int64_t(1000) * 1000000000};
}  // namespace

int64_t virtualClockNs() { return gNow.load(); }
void advanceVirtualClock(int64_t ns) {
  if (ns > 0) gNow.fetch_add(ns);
}

}  // namespace host

extern "C" __attribute__((visibility("default"))) int64_t FlarionSteadyClockNs() { return host::virtualClockNs(); }
