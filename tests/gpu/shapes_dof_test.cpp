// Sprite shapes, texture reads and depth of field of the kernel program, on the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/FLKernels.h"

namespace {

FLFrame irisFrame(int sides, float rotDeg, float round, float aspect) {
  FLFrame f;
  std::memset(&f, 0, sizeof f);
  f.dofOn = 1;
  f.dofSides = sides;
  f.dofRot = rotDeg * 3.14159265f / 180.0f;
  f.dofRound = round;
  f.dofAspect = aspect;
  f.dofExt = std::fmax(std::sqrt(aspect), 1.0f / std::sqrt(aspect));
  return f;
}

TEST(SpriteShapes, CoverageByKindAndPlace) {
  struct {
    int kind;
    float dx, dy, rad, aspect, feather, coverage;
  } cases[] = {
      // Below half a pixel: drawn at radius 0.5, dimmed by rad^2 / 0.25.
      {FL_IT_CIRCLE, 0.0f, 0.0f, 0.25f, 1.0f, 0.0f, 0.25f},
      {FL_IT_CIRCLE, 0.75f, 0.0f, 0.25f, 1.0f, 0.0f, 0.0625f},  // edge 0.5 - 0.75 + 0.5
      {FL_IT_CIRCLE, 10.0f, 0.0f, 10.0f, 1.0f, 0.0f, 0.5f},     // on the radius, no feather
      {FL_IT_CIRCLE, 0.0f, -11.0f, 10.0f, 1.0f, 0.0f, 0.0f},
      {FL_IT_CIRCLE, 0.0f, 0.0f, 10.0f, 1.0f, 1.0f, 1.0f},  // feather 1 fades from the centre
      {FL_IT_CIRCLE, 5.0f, 0.0f, 10.0f, 1.0f, 1.0f, 0.5f},
      {FL_IT_CIRCLE, 0.0f, 10.0f, 10.0f, 2.0f, 0.0f, 0.5f},   // the aspect leaves the outline round
      {FL_IT_FADED, 5.0f, 0.0f, 10.0f, 1.0f, 0.0f, 0.5625f},  // (1 - 1/4)^2
      {FL_IT_SHADOW, 10.0f, 0.0f, 10.0f, 1.0f, 0.05f, 0.5f},  // blur ring under 0.75 px: hard edge
      {FL_IT_SHADOW, 9.5f, 0.0f, 10.0f, 1.0f, 0.1f, 0.5f},    // smoothstep from 10 to 9 at its middle
      {FL_IT_RECT, 10.0f, 0.0f, 10.0f, 0.5f, 0.0f, 0.5f},     // right edge of a 20 x 10 card
      {FL_IT_RECT, 0.0f, 5.0f, 10.0f, 0.5f, 0.0f, 0.5f},
      {FL_IT_RECT, 10.0f, 5.0f, 10.0f, 0.5f, 0.0f, 0.25f},
  };
  for (const auto& c : cases) {
    float u = -9, v = -9;
    EXPECT_FLOAT_EQ(fl_shape(c.kind, c.dx, c.dy, c.rad, 0.0f, c.aspect, c.feather, &u, &v), c.coverage)
        << c.kind << " " << c.dx << "," << c.dy << " r " << c.rad;
  }
  float u, v;
  fl_shape(FL_IT_CIRCLE, 0.0f, 10.0f, 10.0f, 0.0f, 2.0f, 0.0f, &u, &v);
  EXPECT_FLOAT_EQ(v, 0.5f);
  fl_shape(FL_IT_CIRCLE, 0.75f, 0.0f, 0.25f, 0.0f, 1.0f, 0.0f, &u, &v);
  EXPECT_FLOAT_EQ(u, 1.5f);
  // A quarter turn carries the offset (0, 10) onto the local x axis.
  fl_shape(FL_IT_CIRCLE, 0.0f, 10.0f, 10.0f, 1.5707964f, 1.0f, 0.0f, &u, &v);
  EXPECT_NEAR(u, 1.0f, 1e-6f);
  EXPECT_NEAR(v, 0.0f, 1e-6f);
}

TEST(SpriteShapes, CardThroughItsMatrix) {
  FLItem it;
  std::memset(&it, 0, sizeof it);
  it.rad = 10.0f;
  // An axis-aligned card 20 px wide, 10 px high: s = dx / 10, t = dy / 5.
  const float h[9] = {0.1f, 0, 0, 0, 0.2f, 0, 0, 0, 1};
  std::memcpy(it.h, h, sizeof h);
  float u = 0, v = 0;
  EXPECT_FLOAT_EQ(fl_card(&it, 0.0f, 0.0f, &u, &v), 1.0f);
  EXPECT_FLOAT_EQ(fl_card(&it, 10.0f, 0.0f, &u, &v), 0.5f);
  EXPECT_FLOAT_EQ(u, 1.0f);
  EXPECT_FLOAT_EQ(fl_card(&it, 2.0f, 5.0f, &u, &v), 0.5f);
  EXPECT_FLOAT_EQ(v, 1.0f);
  // Its plane behind the eye: nothing, and u, v untouched.
  it.h[8] = -1.0f;
  u = v = 7;
  EXPECT_EQ(fl_card(&it, 0.0f, 0.0f, &u, &v), 0.0f);
  EXPECT_EQ(u, 7.0f);
}

TEST(SpriteTextures, BilinearReadsAndLevels) {
  // One 2 x 1 texture: red opaque, then blue half transparent (BGRA floats).
  FLFrame f;
  std::memset(&f, 0, sizeof f);
  f.texOn = 1;
  f.nTex = 1;
  f.texW = 2;
  f.texH = 1;
  f.texPitch = 8;
  f.texWs[0] = 2;
  f.texHs[0] = 1;
  const float T[8] = {0, 0, 1, 1, 1, 0, 0, 0.5f};
  float c[4];
  fl_tex(&f, T, 0, 0.25f, 0.5f, c);  // centre of the red texel
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[3], 1.0f);
  fl_tex(&f, T, 0, 0.5f, 0.5f, c);  // half way: alpha 0.75, colour weighted by alpha
  EXPECT_FLOAT_EQ(c[3], 0.75f);
  EXPECT_FLOAT_EQ(c[0], 0.5f / 0.75f);
  EXPECT_FLOAT_EQ(c[2], 0.25f / 0.75f);
  fl_tex(&f, T, 0, 0.0f, 0.5f, c);  // at the border: fades, keeps its colour
  EXPECT_FLOAT_EQ(c[3], 0.5f);
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  // A level read never fades at its border.
  float acc[4] = {0, 0, 0, 0};
  fl_tex_level(&f, T, 0, 0, 0.0f, 0.5f, acc, 2.0f);
  EXPECT_FLOAT_EQ(acc[3], 2.0f);
  EXPECT_FLOAT_EQ(acc[0], 2.0f);
  // Missing textures read transparent black.
  for (int k : {-1, 1, 9}) {
    fl_tex(&f, T, k, 0.25f, 0.5f, c);
    EXPECT_EQ(c[3], 0.0f) << k;
  }
  f.texOn = 0;
  fl_tex(&f, T, 0, 0.25f, 0.5f, c);
  EXPECT_EQ(c[3], 0.0f);
}

// A round sprite blurred by the iris keeps its light: its coverage summed over the plane is
// pi re^2 while the gain is below 1.
TEST(DepthOfField, BlurredRoundSpriteKeepsItsLight) {
  struct {
    int sides;
    float rot, round, aspect;
    int kind;
    float rad, feather, dof;
  } cases[] = {
      {0, 0, 0, 1, FL_IT_CIRCLE, 3.0f, 0.0f, 12.0f},     {6, 0, 0, 1, FL_IT_CIRCLE, 3.0f, 0.0f, 12.0f},
      {5, 20, 0.3f, 2, FL_IT_CIRCLE, 2.0f, 0.5f, -9.0f}, {3, 0, 0, 1, FL_IT_FADED, 4.0f, 0.2f, 15.0f},
      {7, 45, 0, 0.5f, FL_IT_SHADOW, 1.0f, 1.0f, 10.0f},
  };
  for (const auto& c : cases) {
    const FLFrame f = irisFrame(c.sides, c.rot, c.round, c.aspect);
    float re, sw;
    fl_dof_disc(c.kind, c.rad, c.feather, &re, &sw);
    const float gain = fl_dof_gain(&f, re, sw, std::fabs(c.dof));
    ASSERT_LT(gain, 1.0f);
    const float step = 0.25f, reach = std::fabs(c.dof) * f.dofExt + re + sw + 3.0f;
    double sum = 0;
    for (float y = -reach; y <= reach; y += step)
      for (float x = -reach; x <= reach; x += step) sum += fl_dof_round(&f, x, y, re, sw, c.dof, gain);
    sum *= double(step) * step;
    EXPECT_NEAR(sum / (3.14159265 * re * re), 1.0, 0.02) << c.sides << " " << c.kind;
  }
  // A blur far below the sprite's size leaves the height near 1, never above; no blur at all
  // is exactly 1.
  const FLFrame f = irisFrame(0, 0, 0, 1);
  for (float re : {5.0f, 20.0f}) {
    EXPECT_LE(fl_dof_gain(&f, re, 0.0f, 0.2f), 1.0f) << re;
    EXPECT_GT(fl_dof_gain(&f, re, 0.0f, 0.2f), 0.9f) << re;
    EXPECT_EQ(fl_dof_gain(&f, re, 0.0f, 0.0f), 1.0f) << re;
  }
}

TEST(DepthOfField, FullRoundingGivesTheCircleForAnySides) {
  for (int sides : {0, 3, 5, 8}) {
    const FLFrame f = irisFrame(sides, 17.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(fl_iris_area(&f, 2.0f), 3.14159265f * 4.0f) << sides;
    EXPECT_FLOAT_EQ(fl_iris_inr(&f, 2.0f), 2.0f) << sides;
    for (float a = 0.0f; a < 6.3f; a += 0.37f) {
      const float x = 3.0f * std::cos(a), y = 3.0f * std::sin(a);
      EXPECT_NEAR(fl_iris_sd(&f, x, y, 2.0f, 0), 1.0f, 1e-5f) << sides << " " << a;
    }
    for (int r = 0; r < 16; ++r) {
      float lu, lv;
      fl_iris_point(&f, r, 16, 0.3f, &lu, &lv);
      EXPECT_NEAR(std::sqrt(lu * lu + lv * lv), std::sqrt((r + 0.5f) / 16.0f), 1e-5f) << sides << " " << r;
    }
  }
}

TEST(DepthOfField, FlippedIrisPointsTheOtherWay) {
  const FLFrame f = irisFrame(3, 0, 0, 1);
  // A triangle with a corner at the top: the top reaches the circumradius, the bottom only
  // the inradius; flipped, the other way round.
  EXPECT_NEAR(fl_iris_sd(&f, 0.0f, -9.99f, 10.0f, 0), 0.0f, 0.02f);
  EXPECT_GT(fl_iris_sd(&f, 0.0f, 9.99f, 10.0f, 0), 4.0f);
  EXPECT_NEAR(fl_iris_sd(&f, 0.0f, 9.99f, 10.0f, 1), 0.0f, 0.02f);
  EXPECT_GT(fl_iris_sd(&f, 0.0f, -9.99f, 10.0f, 1), 4.0f);
}

// Lens points fill the iris that the sprites are blurred with, also when it is stretched and
// turned.
TEST(DepthOfField, LensPointsLieInsideTheStretchedTurnedIris) {
  for (int sides : {0, 5, 6}) {
    const FLFrame f = irisFrame(sides, 30.0f, 0.0f, 2.0f);
    const int n = 64;
    for (int r = 0; r < n; ++r) {
      float lu, lv;
      fl_iris_point(&f, r, n, 0.7f, &lu, &lv);
      EXPECT_LE(fl_iris_sd(&f, lu, lv, 1.0f, 0), 1e-5f) << sides << " " << r;
    }
  }
  // With aspect 1 the points are the turned polygon's points of the plain formula.
  const FLFrame f = irisFrame(6, 30.0f, 0.25f, 1.0f);
  for (int r = 0; r < 32; ++r) {
    const float a = r * 2.39996323f + 0.7f, seg = 6.28318531f / 6.0f, k = (a - f.dofRot) / seg;
    const float fa = (k - std::floor(k)) * seg - 0.5f * seg, edge = std::cos(0.5f * seg) / std::cos(fa);
    const float radius = std::sqrt((r + 0.5f) / 32.0f) * (edge + (1.0f - edge) * 0.25f);
    float lu, lv;
    fl_iris_point(&f, r, 32, 0.7f, &lu, &lv);
    EXPECT_NEAR(lu, std::sin(a) * radius, 2e-5f) << r;
    EXPECT_NEAR(lv, -std::cos(a) * radius, 2e-5f) << r;
  }
}

TEST(DepthOfField, LensRayKeepsTheFocusPlaneSharp) {
  FLFrame f = irisFrame(0, 0, 0, 1);
  f.dsx = f.dsy = 1.0f;
  f.compW = 200.0f;
  f.compH = 100.0f;
  f.dofFocus = 500.0f;
  f.dofLens = 20.0f;
  const float cam[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -500.0f, 400.0f};
  std::memcpy(f.cam, cam, sizeof cam);
  fv3 po, pd, o, d;
  fl_ray(&f, 0, 150.0f, 30.0f, &po, &pd);
  fl_lens_ray(&f, 0, 150.0f, 30.0f, 0.5f, -0.25f, &o, &d);
  EXPECT_FLOAT_EQ(o.x, 10.0f);
  EXPECT_FLOAT_EQ(o.y, -5.0f);
  // Both rays meet at camera depth 500.
  const float tp = 500.0f / pd.z, tl = 500.0f / d.z;
  EXPECT_NEAR(po.x + pd.x * tp, o.x + d.x * tl, 1e-3f);
  EXPECT_NEAR(po.y + pd.y * tp, o.y + d.y * tl, 1e-3f);
}

}  // namespace
