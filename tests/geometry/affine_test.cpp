// Affine transforms: composition order, inversion and the cases inversion refuses, and the
// rotation of a matrix, a proper rotation for every input.
#include "geometry/affine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

fl::Affine make(std::initializer_list<float> m, std::initializer_list<float> t) {
  fl::Affine a;
  std::copy(m.begin(), m.end(), a.m);
  std::copy(t.begin(), t.end(), a.t);
  return a;
}

void expectAffine(const fl::Affine& got, const fl::Affine& want, float tolerance = 0) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], want.m[i], tolerance) << "m" << i;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.t[i], want.t[i], tolerance) << "t" << i;
}

// a scales by 2 and moves by (1, 2, 3); b turns 90 degrees about z and moves by (10, 0, 0).
// b first, then a: m = 2 x Rz, t = 2 x (10, 0, 0) + (1, 2, 3).
TEST(ComposeAffine, AppliesTheSecondFirst) {
  const fl::Affine a = make({2, 0, 0, 0, 2, 0, 0, 0, 2}, {1, 2, 3});
  const fl::Affine b = make({0, -1, 0, 1, 0, 0, 0, 0, 1}, {10, 0, 0});
  fl::Affine out;
  fl::composeAffine(out, a, b);
  expectAffine(out, make({0, -2, 0, 2, 0, 0, 0, 0, 2}, {21, 2, 3}));
  // The other order: Rz x 2 is the same matrix; t = Rz x (1, 2, 3) + (10, 0, 0) = (8, 1, 3).
  fl::composeAffine(out, b, a);
  expectAffine(out, make({0, -2, 0, 2, 0, 0, 0, 0, 2}, {8, 1, 3}));
  fl::Affine alias = a;
  fl::composeAffine(alias, alias, b);
  expectAffine(alias, make({0, -2, 0, 2, 0, 0, 0, 0, 2}, {21, 2, 3}));
}

TEST(InvertAffine, GivesTheInverseOfAnInvertibleMatrix) {
  // A shear plus a turn, inverted and composed back: the identity.
  const fl::Affine m = make({0, -2, 1, 3, 0, 0, 0, 0.5f, 4}, {5, -7, 11});
  fl::Affine inv;
  ASSERT_TRUE(fl::invertAffine(m, inv));
  fl::Affine back;
  fl::composeAffine(back, m, inv);
  expectAffine(back, fl::Affine{}, 1e-5f);
  fl::composeAffine(back, inv, m);
  expectAffine(back, fl::Affine{}, 1e-5f);
  // By hand: diag(2, 4, 0.5) moved by (2, 4, 1) inverts to diag(0.5, 0.25, 2) moved by (-1, -1, -2).
  ASSERT_TRUE(fl::invertAffine(make({2, 0, 0, 0, 4, 0, 0, 0, 0.5f}, {2, 4, 1}), inv));
  expectAffine(inv, make({0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 2}, {-1, -1, -2}));
}

TEST(InvertAffine, RefusesNearSingularAndNonFiniteAndLeavesTheOutput) {
  const float inf = std::numeric_limits<float>::infinity();
  const fl::Affine untouched = make({9, 9, 9, 9, 9, 9, 9, 9, 9}, {9, 9, 9});
  struct Case {
    const char* what;
    fl::Affine m;
  } refused[] = {
      {"determinant 1e-15", make({1e-5f, 0, 0, 0, 1e-5f, 0, 0, 0, 1e-5f}, {0, 0, 0})},
      {"singular", make({1, 2, 3, 2, 4, 6, 0, 0, 1}, {0, 0, 0})},
      {"scale 0", make({0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1})},
      {"infinite entry", make({inf, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0})},
      {"NaN entry", make({std::nanf(""), 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0})},
      // det 1, but the inverse moves by -1e30 x 1e30: beyond the float range.
      {"inverse overflows", make({1e30f, 0, 0, 0, 1e-30f, 0, 0, 0, 1}, {0, 1e30f, 0})},
  };
  for (const Case& c : refused) {
    fl::Affine out = untouched;
    EXPECT_FALSE(fl::invertAffine(c.m, out)) << c.what;
    expectAffine(out, untouched);
  }
  // Determinant 1e-11 passes: diag(1e-11, 1, 1) moved by (1, 2, 3).
  fl::Affine out;
  ASSERT_TRUE(fl::invertAffine(make({1e-11f, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3}), out));
  EXPECT_NEAR(out.m[0] / 1e11f, 1.0f, 1e-6f);
  EXPECT_NEAR(out.t[0] / -1e11f, 1.0f, 1e-6f);
  EXPECT_EQ(out.t[1], -2.0f);
  EXPECT_EQ(out.t[2], -3.0f);
}

// A matrix from its three columns.
fl::Affine ofColumns(std::array<float, 3> c0, std::array<float, 3> c1, std::array<float, 3> c2) {
  fl::Affine a;
  for (int r = 0; r < 3; ++r) {
    a.m[r * 3 + 0] = c0[size_t(r)];
    a.m[r * 3 + 1] = c1[size_t(r)];
    a.m[r * 3 + 2] = c2[size_t(r)];
  }
  return a;
}

void expectRotation(const float m[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double d = double(m[i]) * m[j] + double(m[3 + i]) * m[3 + j] + double(m[6 + i]) * m[6 + j];
      EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-5) << "columns " << i << ", " << j;
    }
  const double det = double(m[0]) * (double(m[4]) * m[8] - double(m[5]) * m[7]) -
                     double(m[1]) * (double(m[3]) * m[8] - double(m[5]) * m[6]) +
                     double(m[2]) * (double(m[3]) * m[7] - double(m[4]) * m[6]);
  EXPECT_NEAR(det, 1.0, 1e-5);
}

TEST(NormalizeAffine, RotationOfScaledAndTurnedMatrices) {
  // Rz 90 with Scale X 300: columns (0, 3, 0), (-1, 0, 0), (0, 0, 1) give the plain turn.
  float r[9];
  fl::normalizeAffine(ofColumns({0, 3, 0}, {-1, 0, 0}, {0, 0, 1}), r);
  const float turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], turn[i], 1e-6) << i;
  // A mirror (Scale X -100) gives a rotation, not a mirror: c2 = c0 x c1.
  fl::normalizeAffine(ofColumns({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}), r);
  const float flipped[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], flipped[i], 1e-6) << i;
}

TEST(NormalizeAffine, FallbackAxesAreOrthogonalToThoseMade) {
  const struct {
    const char* name;
    fl::Affine in;
    float out[9];  // by rows
  } cases[] = {
      // c0 = (1, 1, 0) / sqrt 2; (0, 1, 0) less its part along c0, normalised: (-1, 1, 0) / sqrt 2.
      {"parallel first two", ofColumns({1, 1, 0}, {1, 1, 0}, {0, 0, 0}),
       {0.7071068f, -0.7071068f, 0, 0.7071068f, 0.7071068f, 0, 0, 0, 1}},
      // c0 = z; c2: (0, 0, 1) has no part of its own, (0, 1, 0) does; c1 = c2 x c0 = x.
      {"zero middle column", ofColumns({0, 0, 1}, {0, 0, 0}, {0, 0, 1}), {0, 1, 0, 0, 0, 1, 1, 0, 0}},
      // c1 = z; c2: (1, 0, 0) after (0, 0, 1); c0 = c1 x c2 = y.
      {"zero first column", ofColumns({0, 0, 0}, {0, 0, 1}, {0, 0, 1}), {0, 0, 1, 1, 0, 0, 0, 1, 0}},
      {"columns along X", ofColumns({2, 0, 0}, {3, 0, 0}, {0, 0, 0}), {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"zero matrix", ofColumns({0, 0, 0}, {0, 0, 0}, {0, 0, 0}), {1, 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    float r[9];
    fl::normalizeAffine(c.in, r);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], c.out[i], 1e-6) << c.name << " element " << i;
    expectRotation(r);
  }
}

TEST(NormalizeAffine, DegenerateInputsGiveRotationsOnly) {
  constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const fl::Affine cases[] = {
      ofColumns({0, 1, 0}, {0, 2, 0}, {0, -1, 0}),       ofColumns({0, 0, 0}, {0, 0, 0}, {5, 5, 5}),
      ofColumns({1e-10f, 0, 0}, {0, 1e-10f, 0}, {0, 0, 1}), ofColumns({3, 7, 1}, {6, 14, 2}, {-3, -7, -1}),
      ofColumns({inf, 0, 0}, {0, 1, 0}, {0, 0, 1}),      ofColumns({nan, 0, 0}, {0, nan, 0}, {0, 0, nan}),
      ofColumns({1e30f, 1e30f, 0}, {1e30f, 1e30f, 0}, {0, 0, 0}), ofColumns({1, 1e-7f, 0}, {1, 0, 0}, {0, 0, 0}),
      ofColumns({0, 0, 1}, {0, 0, -1}, {0, 0, 2}),       ofColumns({-1, 0, 0}, {0, -1, 0}, {0, 0, -1}),
  };
  for (const fl::Affine& c : cases) {
    float r[9];
    fl::normalizeAffine(c, r);
    expectRotation(r);
  }
}

}  // namespace
