// Affine transforms: composition order, inversion and the cases inversion refuses.
#include "geometry/affine.h"

#include <gtest/gtest.h>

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

}  // namespace
