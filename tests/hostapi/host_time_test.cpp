#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hostapi/host_time.h"

namespace {

struct TimeCase {
  double seconds;
  int32_t scale;
  int32_t value;
  uint32_t outScale;
};

TEST(HostTime, ToHostTimeTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const TimeCase cases[] = {
      {1.5, 2400000, 3600000, 2400000},
      {1000.0, 2400000, 240000000, 240000},  // 2.4e9 is too big once: scale / 10
      {0.5, 0, 15000, 30000},                // scale 0 works with 30000
      {5e9, 1, 2000000000, 1},               // scale 1 stays, the value clamps
      {-5e9, 1, -2000000000, 1},
      {inf, 2400000, 0, 2400000},
      {std::nan(""), 2400000, 0, 2400000},
      {1e-6 * 1.25, 2400000, 3, 2400000},
      {-0.0000625, 2400000, -150, 2400000},
      {2.5 / 2400000, 2400000, 3, 2400000},  // halves away from zero
      {-2.5 / 2400000, 2400000, -3, 2400000},
      {1000.0, 2400001, 1200000000, 1200000},  // an odd scale is halved
      {1.0, -5, 30000, 30000},                 // a negative scale falls back like 0
  };
  for (const auto& c : cases) {
    const A_Time t = fl::toHostTime(c.seconds, c.scale);
    EXPECT_EQ(t.value, c.value) << c.seconds << " at " << c.scale;
    EXPECT_EQ(t.scale, c.outScale) << c.seconds << " at " << c.scale;
  }
}

TEST(HostTime, ToSeconds) {
  EXPECT_DOUBLE_EQ(fl::toSeconds(3600000, 2400000), 1.5);
  EXPECT_DOUBLE_EQ(fl::toSeconds(-1, 4), -0.25);
  EXPECT_EQ(fl::toSeconds(123, 0), 0.0);
}

}  // namespace
