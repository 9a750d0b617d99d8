#include "geometry/basis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct BasisCase {
  float d[3];
  int32_t axis;
  float cols[3][3];  // expected columns
};

// Worked by hand from n = d / |d|, a = normalise(h x n), b = n x a with h = (0, -1, 0), or
// (1, 0, 0) when |n.y| >= 0.95; the columns rotate so that column `axis` is n.
const BasisCase kCases[] = {
    {{0, 2, 0}, 0, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
    {{0, 0, 0}, 2, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},  // no direction: along z
    {{1, 2, 3}, 0, {{0.267261f, 0.534522f, 0.801784f}, {-0.948683f, 0, 0.316228f}, {0.169031f, -0.845154f, 0.507093f}}},
    {{3, 0, 4}, 1, {{0, -1, 0}, {0.6f, 0, 0.8f}, {-0.8f, 0, 0.6f}}},
    {{0, 1, 0}, 2, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
    {{NAN, 1, 0}, 2, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},  // not finite: along z
    {{1e-20f, 0, 0}, 2, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
};

double det(const std::array<float, 9>& m) {
  return double(m[0]) * (double(m[4]) * m[8] - double(m[5]) * m[7]) -
         double(m[1]) * (double(m[3]) * m[8] - double(m[5]) * m[6]) +
         double(m[2]) * (double(m[3]) * m[7] - double(m[4]) * m[6]);
}

TEST(BasisFromDirection, ColumnsWorkedByHandAndRightHanded) {
  for (const BasisCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "d (" << c.d[0] << ", " << c.d[1] << ", " << c.d[2] << ") axis " << c.axis);
    const std::array<float, 9> m = fl::basisFromDirection(c.d, c.axis);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[size_t(3 * i + j)], c.cols[j][i], 1e-5) << "column " << j;
    EXPECT_NEAR(det(m), 1.0, 1e-5);
  }
}

TEST(BasisFromDirection, EveryAxisPutsTheDirectionInItsColumn) {
  const float d[3] = {-2, 0.5f, 7};
  const double len = std::sqrt(4.0 + 0.25 + 49.0);
  for (int32_t axis = 0; axis < 3; ++axis) {
    const std::array<float, 9> m = fl::basisFromDirection(d, axis);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[size_t(3 * i + axis)], d[i] / len, 1e-6);
    EXPECT_NEAR(det(m), 1.0, 1e-5);
  }
}

// Rz Ry Rx: x turns first. Quarter turns worked by hand: Rx(90) takes y to z; Ry(90) Rx(90) takes
// x to -z, y to x and z to -y; Rz(90) Ry(90) takes x to -z, y to -x, z to y.
TEST(EulerRotation, QuarterTurnsComposeZyx) {
  const double q = 1.5707963267948966;
  const struct {
    double x, y, z;
    double m[9];
  } cases[] = {
      {q, 0, 0, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
      {q, q, 0, {0, 1, 0, 0, 0, -1, -1, 0, 0}},
      {0, q, q, {0, -1, 0, 0, 0, 1, -1, 0, 0}},
  };
  for (const auto& c : cases) {
    const std::array<double, 9> m = fl::eulerRotation(c.x, c.y, c.z);
    for (size_t i = 0; i < 9; ++i)
      EXPECT_NEAR(m[i], c.m[i], 1e-12) << c.x << " " << c.y << " " << c.z << " [" << i << "]";
  }
}

}  // namespace
