#include "geometry/vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace {

using fl::D3;
using fl::V3;

void expectNear(V3 got, V3 want) {
  EXPECT_FLOAT_EQ(got.x, want.x);
  EXPECT_FLOAT_EQ(got.y, want.y);
  EXPECT_FLOAT_EQ(got.z, want.z);
}

TEST(Vec, ArithmeticWorkedByHand) {
  expectNear(V3{1, 2, 3} + V3{4, 5, 6}, {5, 7, 9});
  expectNear(V3{1, 2, 3} - V3{4, 5, 6}, {-3, -3, -3});
  // A double scalar stays a float product, on either side.
  static_assert(std::is_same_v<decltype(V3{} * 0.5), V3>);
  expectNear(V3{2, 4, 6} * 0.5, {1, 2, 3});
  expectNear(0.5 * V3{2, 4, 6}, {1, 2, 3});
  EXPECT_FLOAT_EQ(fl::dot(V3{1, 2, 3}, V3{4, -5, 6}), 12.0f);  // 4 - 10 + 18
  EXPECT_DOUBLE_EQ(fl::length(D3{3, 4, 12}), 13.0);            // sqrt(9 + 16 + 144)
  // Right-handed: x cross y is z, and the order flips the sign.
  expectNear(fl::cross(V3{1, 0, 0}, V3{0, 1, 0}), {0, 0, 1});
  expectNear(fl::cross(V3{0, 1, 0}, V3{1, 0, 0}), {0, 0, -1});
  const D3 c = fl::cross(D3{2, 0, 0}, D3{0, 0, 3});
  EXPECT_DOUBLE_EQ(c.x, 0);
  EXPECT_DOUBLE_EQ(c.y, -6);
  EXPECT_DOUBLE_EQ(c.z, 0);
}

TEST(Vec, ToFloatIsDefinedBeyondTheFloatRange) {
  const V3 v = fl::toFloat(D3{1e300, -1e300, 0.25});
  EXPECT_EQ(v.x, INFINITY);
  EXPECT_EQ(v.y, -INFINITY);
  EXPECT_EQ(v.z, 0.25f);
  EXPECT_TRUE(std::isnan(fl::toFloat(std::nan(""))));
  const D3 back = fl::toDouble(V3{0.5f, -2.0f, 1e30f});
  EXPECT_EQ(back.x, 0.5);
  EXPECT_EQ(back.y, -2.0);
  EXPECT_EQ(back.z, double(1e30f));
}

// A finite value beyond the float range is held at the nearer end, the largest float (2^128 less
// 2^104); within it, an infinity and NaN as toFloat gives them.
TEST(Vec, HeldToFloatKeepsFiniteValuesFinite) {
  const float top = std::ldexp(1.0f - std::ldexp(1.0f, -24), 128);
  struct Case {
    double in;
    float out;
  } cases[] = {{1e308, top},  {-1e308, -top},  {3.5e38, top},        {-3.5e38, -top},       {double(top), top},
               {1e10, 1e10f}, {-0.25, -0.25f}, {INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
  for (const Case& c : cases) EXPECT_EQ(fl::heldToFloat(c.in), c.out) << c.in;
  EXPECT_TRUE(std::isnan(fl::heldToFloat(std::nan(""))));
  const V3 v = fl::heldToFloat(D3{1e300, -1e300, 0.25});
  EXPECT_EQ(v.x, top);
  EXPECT_EQ(v.y, -top);
  EXPECT_EQ(v.z, 0.25f);
}

}  // namespace
