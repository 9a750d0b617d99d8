// Simplex noise: the value and gradient at the origin worked from the corner formula, the
// analytic gradient against central differences, octave weights, and lattice coordinates of
// far positions (run under the sanitizers' float-cast-overflow check).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "sim/noise.h"

namespace {

// The gradient a corner at lattice (0, 0, 0, 0) draws for a seed, from the hash as stated:
// index bits 4..3 place the zero component, bits 2..0 the signs of the other three in order.
void originGradient(uint32_t seed, double g[4]) {
  uint32_t h = seed * 668265263u;
  h ^= h >> 15;
  h *= 739982445u;
  const uint32_t index = ((h ^ (h >> 12)) * 695872825u) >> 27;
  const uint32_t zero = index / 8, pattern = index % 8;
  int bit = 2;
  for (uint32_t c = 0; c < 4; ++c) {
    if (c == zero) {
      g[c] = 0;
      continue;
    }
    g[c] = (pattern >> bit--) & 1 ? -1.0 : 1.0;
  }
}

TEST(SimplexNoise, AtTheOriginOnlyTheFirstCornerCountsAndItsGradientIs375TimesTheHashedOne) {
  // At the origin the first corner has t = 0.5 and d = 0: value 0, gradient 60 * 0.5^4 * g; the
  // other corners lie at |d|^2 >= 0.8.
  for (uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
    double grad[4];
    EXPECT_EQ(fl::simplexNoise4(0, 0, 0, 0, seed, grad), 0.0);
    double g[4];
    originGradient(seed, g);
    for (int a = 0; a < 4; ++a) EXPECT_DOUBLE_EQ(grad[a], 3.75 * g[a]) << "seed " << seed << " axis " << a;
  }
}

TEST(SimplexNoise, AnalyticGradientAgreesWithCentralDifferences) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double(state >> 11) * 0x1p-53 * 200.0 - 100.0;
  };
  constexpr double h = 1e-6;
  for (int i = 0; i < 200; ++i) {
    const double p[4] = {next(), next(), next(), next()};
    double grad[4];
    const double v = fl::simplexNoise4(p[0], p[1], p[2], p[3], 7, grad);
    EXPECT_LE(std::fabs(v), 1.2);
    for (int a = 0; a < 4; ++a) {
      double q[4] = {p[0], p[1], p[2], p[3]}, r[4] = {p[0], p[1], p[2], p[3]};
      q[a] += h;
      r[a] -= h;
      const double numeric = (fl::simplexNoise4(q[0], q[1], q[2], q[3], 7, nullptr) -
                              fl::simplexNoise4(r[0], r[1], r[2], r[3], 7, nullptr)) /
                             (2 * h);
      EXPECT_NEAR(grad[a], numeric, 1e-5) << "point " << i << " axis " << a;
    }
  }
}

TEST(SimplexNoise, OctavesFromNoiseLevels) {
  struct Case {
    double levels;
    int32_t count;
    double weights[8];
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {2.5, 3, {1, 1, 0.5}},  // weighted 1, 0.5 * 1, 0.25 * 0.5 after the falloff
      {3, 3, {1, 1, 1}},     {0, 1, {1}},         {8.7, 8, {1, 1, 1, 1, 1, 1, 1, 1}},
      {nan, 3, {1, 1, 1}},   {1.0000001, 1, {1}},  // a fraction of at most 1e-6 adds no octave
  };
  for (const Case& c : cases) {
    const fl::Octaves o = fl::octavesOf(c.levels);
    ASSERT_EQ(o.count, c.count) << c.levels;
    for (int32_t i = 0; i < c.count; ++i) EXPECT_DOUBLE_EQ(o.weight[i], c.weights[i]) << c.levels;
  }
}

TEST(SimplexNoise, OctaveSumsOfLevels2AndAHalfToTheLastBit) {
  // Three octaves weighted 1, 0.5 * 1 and 0.25 * 0.5; octave i at (i 17.137 + x 2^i, ...) with
  // seed s + i 1663821227. Scalar: sum q n / sqrt(sum q^2) * 2.061005770816158; gradient: the
  // weighted x, y, z derivatives divided by the same root.
  const double q[3] = {1, 0.5, 0.125};
  const double offset[4] = {17.137, 31.771, 7.293, 13.917};
  const fl::Octaves octaves = fl::octavesOf(2.5);
  uint64_t state = 0x0123456789ABCDEFull;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double(state >> 11) * 0x1p-53 * 200.0 - 100.0;
  };
  for (int n = 0; n < 100; ++n) {
    const double p[4] = {next(), next(), next(), next()};
    const uint32_t seed = uint32_t(n) * 2654435761u;
    double sum = 0, squares = 0, gradient[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      double at[4], d[4];
      for (int a = 0; a < 4; ++a) at[a] = i * offset[a] + p[a] * double(1 << i);
      sum += q[i] * fl::simplexNoise4(at[0], at[1], at[2], at[3], seed + uint32_t(i) * 1663821227u, d);
      for (int a = 0; a < 3; ++a) gradient[a] += q[i] * d[a];
      squares += q[i] * q[i];
    }
    EXPECT_EQ(fl::fbm4(p, p[3], seed, octaves), sum / std::sqrt(squares) * 2.061005770816158) << n;
    double out[3];
    fl::fbmGradient4(p, p[3], seed, octaves, out);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(out[a], gradient[a] / std::sqrt(squares)) << n << " axis " << a;
  }
}

TEST(SimplexNoise, ThreeSeedsAtOnceAreEachSeedAloneToTheBit) {
  // The shared lattice work must not change a bit of any seed's sum, its gradient, or a
  // non-finite result, at ordinary, far and non-finite points and fractional octave counts.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double(state >> 11) * 0x1p-53 * 400.0 - 200.0;
  };
  std::vector<std::array<double, 4>> points = {{0, 0, 0, 0}, {1e12, -3e15, 7e20, 1.3e9}, {inf, 1, 2, 3}, {1, nan, 2, 3}};
  for (int n = 0; n < 200; ++n) points.push_back({next(), next(), next(), next() * 0.01});
  for (const double levels : {1.0, 2.5, 3.0, 8.0}) {
    const fl::Octaves octaves = fl::octavesOf(levels);
    for (size_t n = 0; n < points.size(); ++n) {
      const std::array<double, 4>& p = points[n];
      const uint32_t seeds[3] = {uint32_t(n) * 2654435761u, 0xFFFFFFFFu - uint32_t(n), 977u * uint32_t(n) + 5u};
      double values[3], gradients[3][3];
      fl::fbm4x3(p.data(), p[3], seeds, octaves, values);
      fl::fbmGradient4x3(p.data(), p[3], seeds, octaves, gradients);
      for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(same(values[k], fl::fbm4(p.data(), p[3], seeds[k], octaves))) << n << " seed " << k;
        double alone[3];
        fl::fbmGradient4(p.data(), p[3], seeds[k], octaves, alone);
        for (int a = 0; a < 3; ++a)
          EXPECT_TRUE(same(gradients[k][a], alone[a])) << n << " seed " << k << " axis " << a;
      }
    }
  }
}

TEST(SimplexNoise, LatticeCoordinatesOfAnyDoubleAreTheLow32BitsOfTheFloor) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    int32_t floor;
  };
  const Case cases[] = {
      {3.7, 3},
      {-0.5, -1},
      {2147483648.0 + 5, int32_t(-2147483643)},  // 2^31 + 5
      {1099511627776.0 + 7.5, 7},                // 2^40 + 7.5
      {-1099511627776.0 - 0.5, -1},              // -2^40 - 1 floors to ...FFFF
      {1e300, 0},                                // a multiple of 2^32
      {inf, 0},
      {-inf, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fl::latticeFloor(c.v), c.floor) << c.v;

  // A far point has a defined, finite noise value (its lattice wraps).
  double grad[4];
  const double v = fl::simplexNoise4(1e12 * 128, -3e15, 7e20, 1.3e9 * 128, 3, grad);
  EXPECT_TRUE(std::isfinite(v));
  for (double g : grad) EXPECT_TRUE(std::isfinite(g));
}

}  // namespace
