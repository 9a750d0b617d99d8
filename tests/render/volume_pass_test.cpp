// The volume pass on a hand-made frame: 63 x 63 pixels, the front camera, a grid of 8^3 cells
// of 10 from (-8.5, -8.5, 0) with density 0.01 and colour (1, 0.5, 0.25). The ray through the
// centre pixel runs 80 along z; the half cells at both faces fade linearly, so the optical
// depth is 0.01 x 77.5 and alpha 1 - e^-0.775 = 0.539296 (the march's sum is exact on the
// linear fades, whatever the jitter).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/cpu_renderer.h"
#include "tests/render/scene.h"

namespace {

constexpr int kSize = 63;

fl::RenderBuild testFrame(float density, float step) {
  fl::RenderBuild b = fltest::volumeFrame(kSize, kSize);
  FLFrame& f = b.frame;
  f.volNx = f.volNy = f.volNz = 8;
  f.volMin[0] = f.volMin[1] = -8.5f;
  f.volCell[0] = f.volCell[1] = f.volCell[2] = 10;
  f.volStep = step;
  f.volAmbient[0] = f.volAmbient[1] = f.volAmbient[2] = 1;
  const float cell[5] = {density, density, 0.5f * density, 0.25f * density, 1};
  for (int i = 0; i < 512; ++i) {
    const size_t at = b.arena.size();
    b.arena.resize(at + 5);
    std::memcpy(b.arena.data() + at, cell, sizeof cell);
  }
  b.arena.push_back(0);
  return b;
}

std::vector<float> render(const fl::RenderBuild& b) {
  std::vector<float> out(size_t(b.frame.outPitch) * size_t(b.frame.outH), -1.0f);
  fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(), [](int32_t n, const std::function<void(int32_t)>& body) {
    for (int32_t i = 0; i < n; ++i) body(i);
  });
  return out;
}

const float* px(const std::vector<float>& o, int x, int y) { return &o[size_t(y) * 4 * kSize + 4 * size_t(x)]; }

TEST(VolumePass, CentreRayThroughTheGrid) {
  const std::vector<float> o = render(testFrame(0.01f, 0.5f));
  const float* p = px(o, 31, 31);
  EXPECT_NEAR(p[0], 0.25f, 1e-5f);  // straight blue, green, red
  EXPECT_NEAR(p[1], 0.5f, 1e-5f);
  EXPECT_NEAR(p[2], 1.0f, 1e-5f);
  EXPECT_NEAR(p[3], 0.539296f, 1e-3f);
}

TEST(VolumePass, MissedRaysAreTransparentBlack) {
  fl::RenderBuild b = testFrame(0.01f, 0.5f);
  b.frame.volMin[0] = 31.6f;  // the centre ray runs parallel to the x faces, outside
  const std::vector<float> o = render(b);
  for (int x : {0, 31}) {
    const float* p = px(o, x, 31);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_EQ(p[3], 0.0f) << x;
  }
  EXPECT_GT(px(o, 40, 31)[3], 0.5f);
  b.frame.volOn = 0;
  for (float v : render(b)) EXPECT_EQ(v, 0.0f);
}

TEST(VolumePass, StepHasAFloor) {
  EXPECT_EQ(render(testFrame(0.01f, 0.01f)), render(testFrame(0.01f, 0.05f)));
  EXPECT_NE(render(testFrame(0.01f, 0.06f)), render(testFrame(0.01f, 0.05f)));
}

TEST(VolumePass, ThinDensityAddsNothing) {
  for (float v : render(testFrame(0.9e-6f, 0.5f))) EXPECT_EQ(v, 0.0f);
}

TEST(VolumePass, MaskHalvesAlphaOnly) {
  fl::RenderBuild b = testFrame(0.01f, 0.5f);
  const std::vector<float> plain = render(b);
  b.frame.maskOn = 1;
  b.frame.oMask = int32_t(b.arena.size());
  const float half = 0.5f;
  uint32_t word;
  std::memcpy(&word, &half, 4);
  b.arena.insert(b.arena.end(), size_t(kSize) * kSize, word);
  const std::vector<float> masked = render(b);
  for (size_t i = 0; i < plain.size(); i += 4) {
    EXPECT_EQ(masked[i], plain[i]);
    EXPECT_EQ(masked[i + 2], plain[i + 2]);
    EXPECT_EQ(masked[i + 3], 0.5f * plain[i + 3]);
  }
}

}  // namespace
