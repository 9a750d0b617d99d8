#include "platform/clock.h"

#include <dlfcn.h>

#include <chrono>

#include "clock_standin.h"

namespace fl {

int64_t steadyClockNs() {
  // Looked up once: the loading process either offers the clock for its whole life or not.
  static const FL_SteadyClockEntry entry =
      reinterpret_cast<FL_SteadyClockEntry>(dlsym(RTLD_DEFAULT, FL_STEADY_CLOCK_ENTRY));
  if (entry) return entry();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace fl
