// The composite pass on hand-built frames: blends, outputs, fog, motion-blur gain, masks and
// occluders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gpu/FLKernels.h"

namespace {

TEST(Composite, BlendTable) {
  struct {
    int mode;
    float backdrop[4];  // premultiplied
    float source[3];    // straight
    float coverage;
    float result[4];
  } cases[] = {
      {FL_BL_NORMAL, {0.25f, 0, 0, 0.5f}, {1, 0.5f, 0}, 0.5f, {0.625f, 0.25f, 0, 0.75f}},
      {FL_BL_ADD, {0.25f, 0, 0, 0.5f}, {1, 0.5f, 0}, 0.5f, {0.75f, 0.25f, 0, 0.75f}},
      {FL_BL_ADD, {1, 1, 1, 1}, {1, 1, 1}, 1.0f, {2, 2, 2, 1}},  // above 1 is kept
      {FL_BL_TINT, {0.5f, 0.5f, 0.5f, 1}, {0, 0.5f, 1}, 0.5f, {0.25f, 0.375f, 0.5f, 1}},
      {FL_BL_TINT, {0, 0, 0, 0}, {0, 0, 0}, 1.0f, {0, 0, 0, 0}},  // over transparency: stays so
      {FL_BL_SCREEN, {0.25f, 0.25f, 0.25f, 0.5f}, {0.5f, 0.5f, 0.5f}, 1.0f, {0.625f, 0.625f, 0.625f, 1}},
      {FL_BL_OVERLAY, {0.125f, 0.375f, 0, 0.5f}, {0.5f, 0.5f, 0.5f}, 0.5f, {0.25f, 0.5f, 0.125f, 0.75f}},
      {FL_BL_DODGE, {0.5f, 0, 0.5f, 1}, {0.5f, 0.5f, 1}, 1.0f, {1, 0, 1, 1}},
      {FL_BL_SCREEN, {0, 0, 0, 0}, {0.5f, 0.25f, 1}, 0.5f, {0.25f, 0.125f, 0.5f, 0.5f}},
      {FL_BL_NORMAL, {0.1f, 0.2f, 0.3f, 0.4f}, {1, 1, 1}, 0.0f, {0.1f, 0.2f, 0.3f, 0.4f}},
  };
  for (const auto& c : cases) {
    float C[4];
    std::memcpy(C, c.backdrop, sizeof C);
    fl_blend(c.mode, c.source[0], c.source[1], c.source[2], c.coverage, C);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(C[i], c.result[i]) << "mode " << c.mode << " channel " << i;
  }
}

// Each mode's formula to the bit, every operation rounded in the order it is written: on this
// backdrop, source and coverage a regrouping of any of them (s a + C - C a for the normal
// colour, C alpha + (a - C alpha a) for the additive alpha, a sum of the three terms taken from
// the right, ...) gives another float. Worked out with each step rounded to single precision.
TEST(Composite, BlendOperationsInTheirOrder) {
  const float backdrop[4] = {0.0122f, 0.5307f, 0.5937f, 0.6705f}, source[3] = {0.0661f, 0.34f, 0.1001f};
  const float coverage = 0.4216f;
  struct {
    int mode;
    float result[4];
  } cases[] = {
      {FL_BL_NORMAL, {0x1.1e1972p-5f, 0x1.cd1bb0p-2f, 0x1.8ada46p-2f, 0x1.9e6bf0p-1f}},
      {FL_BL_ADD, {0x1.483c30p-5f, 0x1.591c4cp-1f, 0x1.4594f8p-1f, 0x1.9e6bf0p-1f}},
      {FL_BL_TINT, {0x1.e4bc1ep-8f, 0x1.8838e6p-2f, 0x1.794b58p-2f, 0x1.574bc6p-1f}},
      {FL_BL_SCREEN, {0x1.457330p-5f, 0x1.322950p-1f, 0x1.38c0e8p-1f, 0x1.9e6bf0p-1f}},
      {FL_BL_OVERLAY, {0x1.1532f0p-6f, 0x1.1e3e96p-1f, 0x1.29d5c4p-1f, 0x1.9e6bf0p-1f}},
      {FL_BL_DODGE, {0x1.644b58p-6f, 0x1.461408p-1f, 0x1.455974p-1f, 0x1.9e6bf0p-1f}},
  };
  for (const auto& c : cases) {
    float C[4];
    std::memcpy(C, backdrop, sizeof C);
    fl_blend(c.mode, source[0], source[1], source[2], coverage, C);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(C[i], c.result[i]) << "mode " << c.mode << " channel " << i;
  }
}

// A 16 x 16 output with one tile; items are drawn in the order given.
struct Scene {
  FLFrame f;
  std::vector<uint32_t> arena;
  std::vector<float> image = std::vector<float>(16 * 16 * 4, -1.0f);

  explicit Scene(const std::vector<FLItem>& items, const std::vector<float>& motion = {}) {
    std::memset(&f, 0, sizeof f);
    f.outW = f.outH = 16;
    f.outPitch = 64;
    f.tilesX = f.tilesY = 1;
    f.dsx = f.dsy = 1.0f;
    f.compW = f.compH = 16.0f;
    f.camCount = 1;
    const float cam[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 8, 8, -100, 100};
    std::memcpy(f.cam, cam, sizeof cam);
    f.dofAspect = f.dofExt = 1.0f;
    arena.resize(items.size() * sizeof(FLItem) / 4);
    std::memcpy(arena.data(), items.data(), items.size() * sizeof(FLItem));
    f.oMb = int(arena.size());
    for (float m : motion) arena.push_back(std::bit_cast<uint32_t>(m));
    f.oTileStart = int(arena.size());
    arena.push_back(0);
    arena.push_back(uint32_t(items.size()));
    f.oTileItems = int(arena.size());
    for (size_t i = 0; i < items.size(); ++i) arena.push_back(uint32_t(i));
    arena.push_back(0);
  }
  // Straight BGRA of pixel (x, y) after compositing it.
  const float* pixel(int x, int y, const float* ZB = nullptr) {
    fl_composite_px(x, y, &f, arena.data(), nullptr, nullptr, ZB, nullptr, image.data());
    return &image[size_t(y) * 64 + 4 * x];
  }
};

// A circle of radius 50 round the tile: every pixel fully covered.
FLItem bigCircle(float r, float g, float b, float a, float depth) {
  FLItem it;
  std::memset(&it, 0, sizeof it);
  it.x = it.y = 8.0f;
  it.depth = depth;
  it.rad = 50.0f;
  it.cr = r;
  it.cg = g;
  it.cb = b;
  it.ca = a;
  it.aspect = 1.0f;
  it.kind = FL_IT_CIRCLE;
  it.mb = -1;
  it.mbn = 1;
  it.aliveLo = 1;
  it.inst = -1;
  it.lx0 = it.ly0 = -1e30f;
  it.lx1 = it.ly1 = 1e30f;
  return it;
}

TEST(Composite, OutputsAndPixelRules) {
  FLItem shadow = bigCircle(0.25f, 0.5f, 0.75f, 1.0f, 150.0f);
  shadow.kind = FL_IT_SHADOW;
  FLItem far = bigCircle(1, 0, 0, 1.0f, 100.0f), nearer = bigCircle(0, 1, 0, 0.4f, 50.0f);
  Scene s({shadow, far, nearer});

  const float* p = s.pixel(3, 4);  // Render: green at 0.4 over red over the shadow
  EXPECT_FLOAT_EQ(p[2], 0.6f);
  EXPECT_FLOAT_EQ(p[1], 0.4f);
  EXPECT_FLOAT_EQ(p[0], 0.0f);
  EXPECT_FLOAT_EQ(p[3], 1.0f);

  s.f.outMode = FL_OUT_SHADOWS;  // only the shadow item
  p = s.pixel(3, 4);
  EXPECT_FLOAT_EQ(p[0], 0.75f);
  EXPECT_FLOAT_EQ(p[1], 0.5f);
  EXPECT_FLOAT_EQ(p[2], 0.25f);

  // Z Depth: the front-most item covering at least half the pixel is the red one at 100;
  // black at 200, white at 0.
  s.f.outMode = FL_OUT_ZDEPTH;
  s.f.zdBlack = 200.0f;
  p = s.pixel(3, 4);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p[i], 0.5f);
  EXPECT_FLOAT_EQ(p[3], 1.0f);
  s.f.zdWhite = 200.0f;  // black equal to white: black
  EXPECT_EQ(s.pixel(3, 4)[0], 0.0f);

  s.f.outMode = FL_OUT_AO;  // sprites do not show in the occlusion output
  EXPECT_EQ(s.pixel(3, 4)[3], 0.0f);
}

TEST(Composite, FogGainMaskAndOccluders) {
  FLItem fogged = bigCircle(1, 0, 0, 1.0f, 100.0f);
  fogged.fog = 0.25f;
  Scene s({fogged});
  s.f.fogColor[2] = 1.0f;
  const float* p = s.pixel(0, 0);
  EXPECT_FLOAT_EQ(p[2], 0.75f);
  EXPECT_FLOAT_EQ(p[0], 0.25f);

  // Two motion samples at one place, coverage 0.25: gain 1 (the "Gain" setting 25) makes it 0.5.
  FLItem moving = bigCircle(1, 1, 1, 0.25f, 100.0f);
  moving.mb = 0;
  moving.mbn = 2;
  moving.aliveLo = 3;
  Scene m({moving}, {8, 8, 8, 8});
  EXPECT_FLOAT_EQ(m.pixel(5, 5)[3], 0.25f);
  m.f.mbGain = 1.0f;
  EXPECT_FLOAT_EQ(m.pixel(5, 5)[3], 0.5f);
  // A dead sample counts in the average.
  moving.aliveLo = 1;
  moving.ca = 1.0f;
  Scene d({moving}, {8, 8, 8, 8});
  EXPECT_FLOAT_EQ(d.pixel(5, 5)[3], 0.5f);

  // Mask coverage: 0 makes the pixel transparent black, 0.5 halves alpha, not colour.
  Scene k({bigCircle(1, 0, 0, 1.0f, 100.0f)});
  k.f.maskOn = 1;
  k.f.oMask = int(k.arena.size());
  k.arena.resize(k.arena.size() + 256, std::bit_cast<uint32_t>(1.0f));
  k.arena[k.f.oMask + 0] = std::bit_cast<uint32_t>(0.0f);
  k.arena[k.f.oMask + 1] = std::bit_cast<uint32_t>(0.5f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(k.pixel(0, 0)[i], 0.0f);
  EXPECT_FLOAT_EQ(k.pixel(1, 0)[3], 0.5f);
  EXPECT_FLOAT_EQ(k.pixel(1, 0)[2], 1.0f);

  // A z-buffer layer of white at full alpha stands at depth 100 (black 0, white 100): an item
  // behind it vanishes, one in front is untouched.
  const float zb[4] = {1, 1, 1, 1};
  Scene z({bigCircle(1, 0, 0, 1.0f, 150.0f), bigCircle(0, 0, 1, 0.5f, 50.0f)});
  z.f.zbOn = 1;
  z.f.zbW = z.f.zbH = 1;
  z.f.zbPitch = 4;
  z.f.zbWhite = 100.0f;
  z.f.zbScaleX = z.f.zbScaleY = 1.0f / 16.0f;
  p = z.pixel(7, 7, zb);
  EXPECT_FLOAT_EQ(p[3], 0.5f);
  EXPECT_FLOAT_EQ(p[0], 1.0f);
  EXPECT_FLOAT_EQ(p[2], 0.0f);
}

// The round bound lies at or above the last squared distance a round sprite reaches (found here
// by stepping floats with the reach test itself), and not far above it: for radii small, round,
// between, and up to the largest a round bound takes, where r + 0.5 rounds (half of those down).
TEST(Composite, RoundBoundCoversTheLastSquaredDistanceReached) {
  const auto reaches = [](float rad, float d2) { return (std::fmax(rad, 0.5f) - std::sqrt(d2)) + 0.5f > 0.0f; };
  const float inf = std::numeric_limits<float>::infinity();
  const auto limit = [&](float rad) {
    const float R = std::fmax(rad, 0.5f) + 0.5f;
    float t = R * R * (1.0f + 0x1p-17f);
    while (!reaches(rad, t)) t = std::nextafter(t, 0.0f);
    return t;
  };
  // Radius 2: reached while the rounded root is below 2.5, i.e. the exact root below the midpoint
  // 2.5 - 2^-23 (a tie rounds to the even 2.5): d2 < 6.25 - 1.25 * 2^-21, and the floats there
  // are 2^-21 apart, so the last is 6.25 - 2^-20. The bound: 6.25 (1 + 2^-20) is 12.5 of those
  // steps above 6.25, and the tie goes to the even 12.
  EXPECT_EQ(limit(2.0f), 6.25f - 0x1p-20f);
  EXPECT_EQ(fl_round_bound(2.0f), 6.25f + 12.0f * 0x1p-21f);
  std::vector<float> radii = {0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 6.0f, 6.3f, 11.71f, 100.7f, 1000.0f, 4095.5f};
  for (float r = 2047.0f; r < 4095.0f; r = r + 0.37f) radii.push_back(r);
  for (float r = 4095.5f; r < 4096.0f; r = std::nextafter(r, inf)) radii.push_back(r);  // r + 0.5 rounds, half down
  // It rounds likewise in every [2^k - 0.5, 2^k), where r's last bit is set: 1,024 such radii
  // spread over each below (the grid's points have that bit clear, the next float up has it set).
  for (int k = 1; k < 12; ++k) {
    const float top = std::ldexp(1.0f, k), step = 0.5f / 1024.0f;
    for (float r = top - 0.5f; r < top; r = r + step) radii.push_back(std::nextafter(r, inf));
  }
  for (float rad : radii) {
    const float t = limit(rad), bound = fl_round_bound(rad);
    EXPECT_GE(bound, t) << rad;
    EXPECT_LE(bound, t * (1.0f + 0x1p-18f)) << rad;
  }
}

}  // namespace
