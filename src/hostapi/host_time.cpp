#include "hostapi/host_time.h"

#include <cmath>

namespace fl {

A_Time toHostTime(double seconds, int32_t scale) {
  if (!std::isfinite(seconds)) seconds = 0.0;
  // A negative scale would wrap in the host's unsigned field: it falls back like 0.
  int64_t s = scale > 0 ? scale : 30000;
  while (s > 1 && std::fabs(seconds * double(s)) > 2e9) s = (s % 10 == 0) ? s / 10 : s / 2;
  double v = seconds * double(s);
  if (v > 2e9) v = 2e9;
  if (v < -2e9) v = -2e9;
  return A_Time{int32_t(std::round(v)), uint32_t(s)};
}

double toSeconds(int32_t value, uint32_t scale) {
  return scale == 0 ? 0.0 : double(value) / double(scale);
}

}  // namespace fl
