#include "geometry/float_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// |got - exact| in units of the float's last place at `exact` (the spacing of the floats of its
// binade; the subnormal spacing below the smallest normal).
double ulpError(float got, double exact) {
  const double a = std::fabs(exact);
  double ulp = std::ldexp(1.0, -149);
  if (a >= std::ldexp(1.0, -126)) {
    int e = 0;
    std::frexp(a, &e);  // a in [2^(e-1), 2^e)
    ulp = std::ldexp(1.0, e - 24);
  }
  return std::fabs(double(got) - exact) / ulp;
}

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr uint32_t kUnitSteps = 1u << 24;  // every value a unit random takes: m x 2^-24

// Every angle the emitters give, 2 pi r in single precision with r a unit random, and a dense
// sweep beyond them; double precision is the reference.
TEST(FloatMath, SineAndCosineWithinOneUlp) {
  double worst = 0;
  for (uint32_t m = 0; m < kUnitSteps; ++m) {
    const float x = kTwoPi * (float(m) * (1.0f / 16777216.0f));
    float s = 0, c = 0;
    fl::sinCosF(x, s, c);
    worst = std::fmax(worst, std::fmax(ulpError(s, std::sin(double(x))), ulpError(c, std::cos(double(x)))));
  }
  for (float x = -1048576.0f; x <= 1048576.0f; x = std::nextafter(x + std::fabs(x) * 7.3e-5f + 1.1e-4f, 2e6f)) {
    float s = 0, c = 0;
    fl::sinCosF(x, s, c);
    worst = std::fmax(worst, std::fmax(ulpError(s, std::sin(double(x))), ulpError(c, std::cos(double(x)))));
  }
  EXPECT_LE(worst, 1.0);
  EXPECT_GE(worst, 0.5);  // the sweep did compare: rounding alone gives up to half an ulp
}

// Two angles at once give the bits of two single calls, in range and out of it.
TEST(FloatMath, PairedSineAndCosineAreTheSingleCalls) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto expectSame = [](float x0, float x1) {
    const float x[2] = {x0, x1};
    float s[2], c[2], s0, c0, s1, c1;
    fl::sinCosF2(x, s, c);
    fl::sinCosF(x0, s0, c0);
    fl::sinCosF(x1, s1, c1);
    ASSERT_EQ(std::bit_cast<uint32_t>(s[0]), std::bit_cast<uint32_t>(s0)) << x0;
    ASSERT_EQ(std::bit_cast<uint32_t>(c[0]), std::bit_cast<uint32_t>(c0)) << x0;
    ASSERT_EQ(std::bit_cast<uint32_t>(s[1]), std::bit_cast<uint32_t>(s1)) << x1;
    ASSERT_EQ(std::bit_cast<uint32_t>(c[1]), std::bit_cast<uint32_t>(c1)) << x1;
  };
  for (uint32_t m = 0; m < kUnitSteps; m += 7) {
    const float x = kTwoPi * (float(m) * (1.0f / 16777216.0f));
    expectSame(x, -1.5f * x + 0.25f);
  }
  expectSame(-0.0f, 3e6f);
  expectSame(nan, 1.0f);
}

TEST(FloatMath, SineAndCosineExactPointsAndOutsideTheRange) {
  struct Case {
    float x, sine, cosine;
  } cases[] = {{0.0f, 0.0f, 1.0f}, {-0.0f, -0.0f, 1.0f}};
  for (const auto& c : cases) {
    float s = 5, co = 5;
    fl::sinCosF(c.x, s, co);
    EXPECT_EQ(s, c.sine);
    EXPECT_EQ(std::signbit(s), std::signbit(c.sine));
    EXPECT_EQ(co, c.cosine);
  }
  // sin(-x) = -sin(x) and cos(-x) = cos(x) through the reduction.
  for (float x : {0.5f, 2.0f, 3.14159f, 5.5f, 100.25f}) {
    float s1, c1, s2, c2;
    fl::sinCosF(x, s1, c1);
    fl::sinCosF(-x, s2, c2);
    EXPECT_EQ(s1, -s2);
    EXPECT_EQ(c1, c2);
  }
  for (float x : {2e6f, -3e7f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    float s = 0, c = 0;
    fl::sinCosF(x, s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c)) << x;
  }
}

// Every unit random (the sphere's radius draw) and a strided sweep of all finite floats.
TEST(FloatMath, CubeRootWithinOneUlp) {
  double worst = 0;
  for (uint32_t m = 0; m < kUnitSteps; ++m) {
    const float x = float(m) * (1.0f / 16777216.0f);
    worst = std::fmax(worst, ulpError(fl::cbrtF(x), std::cbrt(double(x))));
  }
  for (uint32_t bits = 1; bits < 0x7f800000u; bits += 4099) {
    const float x = std::bit_cast<float>(bits);
    worst = std::fmax(worst, ulpError(fl::cbrtF(x), std::cbrt(double(x))));
    worst = std::fmax(worst, ulpError(fl::cbrtF(-x), -std::cbrt(double(x))));
  }
  EXPECT_LE(worst, 1.0);
  EXPECT_GE(worst, 0.45);
}

TEST(FloatMath, CubeRootExactValues) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, root;
  } cases[] = {{0.0f, 0.0f},
               {1.0f, 1.0f},
               {8.0f, 2.0f},
               {-27.0f, -3.0f},
               {0.125f, 0.5f},
               {std::ldexp(1.0f, -147), std::ldexp(1.0f, -49)},  // a subnormal
               {std::ldexp(1.0f, 126), std::ldexp(1.0f, 42)},
               {inf, inf},
               {-inf, -inf}};
  for (const auto& c : cases) EXPECT_EQ(fl::cbrtF(c.x), c.root) << c.x;
  EXPECT_TRUE(std::signbit(fl::cbrtF(-0.0f)));
  EXPECT_TRUE(std::isnan(fl::cbrtF(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
