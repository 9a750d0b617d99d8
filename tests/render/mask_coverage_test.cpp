// Layer mask coverage. Set-up: a 64 x 32 output at full resolution, the masks given in layer
// pixels. The expected columns were worked out from the scan fill, soft edge and box filter
// formulas (python, double precision).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/mask_coverage.h"
#include "render/render_build.h"
#include "tests/render/scene.h"

namespace {

constexpr int kW = 64, kH = 32;

fl::Mask rect(float x1, int32_t mode = 1) {
  fl::Mask m;
  m.points = {{-100, -100, 0}, {x1, -100, 0}, {x1, 200, 0}, {-100, 200, 0}};
  m.mode = mode;
  return m;
}

std::vector<float> cover(const std::vector<fl::Mask>& masks) {
  std::vector<float> c;
  EXPECT_TRUE(fl::rasterizeMasks(masks, kW, kH, 1, 1, 0, 0, c));
  EXPECT_EQ(c.size(), size_t(kW) * kH);
  return c;
}

// Every row reads the same for these shapes; checks row 16 and that the rows agree.
void expectColumns(const std::vector<float>& c, int from, const std::vector<float>& want, const char* what) {
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(c[16 * kW + from + int(i)], want[i], 1e-4f) << what << " column " << from + int(i);
    EXPECT_EQ(c[0 * kW + from + int(i)], c[16 * kW + from + int(i)]) << what;
  }
}

TEST(MaskCoverage, HardEdgeAndExpansion) {
  const std::vector<float> plain = cover({rect(32)});
  for (int x = 0; x < kW; ++x) EXPECT_EQ(plain[16 * kW + x], x < 32 ? 1.0f : 0.0f) << x;
  expectColumns(cover({rect(32.5f)}), 31, {1, 0.5f, 0}, "edge through a pixel centre");

  fl::Mask in = rect(32), out = rect(32);
  in.expansion = -3;
  out.expansion = 2;
  expectColumns(cover({in}), 27, {1, 1, 0, 0}, "expansion -3");
  expectColumns(cover({out}), 32, {1, 1, 0, 0}, "expansion +2");
}

// A slanted edge from (0, 0) to (64, 32): each pixel reads 0.5 plus its signed distance from
// the edge, (x + 0.5 - 2 (y + 0.5)) / sqrt(5) outside.
TEST(MaskCoverage, SlantedEdge) {
  fl::Mask tri;
  tri.points = {{0, 0, 0}, {64, 32, 0}, {0, 32, 0}};
  const std::vector<float> c = cover({tri});
  EXPECT_NEAR(c[10 * kW + 20], 0.723607f, 1e-5f);
  EXPECT_NEAR(c[10 * kW + 21], 0.276393f, 1e-5f);
  EXPECT_EQ(c[10 * kW + 23], 0.0f);
  EXPECT_EQ(c[10 * kW + 18], 1.0f);
  EXPECT_NEAR(c[30 * kW + 60], 0.723607f, 1e-5f);
}

TEST(MaskCoverage, Feathers) {
  struct {
    const char* what;
    float feather;
    bool linear;
    int from;
    std::vector<float> want;
  } rows[] = {
      {"4 px linear, radius 1.5", 4, true, 29, {1, 0.875f, 0.625f, 0.375f, 0.125f, 0}},
      {"8 px linear, radius 3.5, border 6",
       8,
       true,
       28,
       {0.9375f, 0.8125f, 0.6875f, 0.5625f, 0.4375f, 0.3125f, 0.1875f, 0.0625f}},
      {"8 px smooth, radius 1.5616, border 9", 8, false, 30, {0.748129f, 0.587465f, 0.412535f, 0.251871f}},
  };
  for (const auto& r : rows) {
    fl::Mask m = rect(32);
    m.feather = {r.feather, 0};
    m.linearFeather = r.linear;
    expectColumns(cover({m}), r.from, r.want, r.what);
  }
}

TEST(MaskCoverage, InversionOpacityAndDegenerateMasks) {
  fl::Mask inv = rect(32);
  inv.inverted = true;
  inv.opacity = 0.5f;
  expectColumns(cover({inv}), 30, {0, 0, 0.5f, 0.5f}, "inverted add at 0.5");
  expectColumns(cover({rect(32, 2)}), 30, {0, 0, 1, 1}, "a lone subtract");

  fl::Mask line;
  line.points = {{0, 0, 0}, {60, 30, 0}};
  for (float v : cover({line})) EXPECT_EQ(v, 0.0f);
  line.inverted = true;
  for (float v : cover({line})) EXPECT_EQ(v, 1.0f);

  fl::Mask none = rect(32, 0);
  std::vector<float> c{1, 2, 3};
  EXPECT_FALSE(fl::rasterizeMasks({none}, kW, kH, 1, 1, 0, 0, c));
  EXPECT_TRUE(c.empty());
  fltest::TestScene s(kW, kH);
  s.input.masks = {none};
  EXPECT_EQ(s.build().frame.maskOn, 0);
}

// Modes over a first mask that leaves c everywhere: an add of a full-frame shape at opacity c.
TEST(MaskCoverage, Modes) {
  struct {
    int32_t mode;
    float c, m, want;
  } rows[] = {{1, 0.5f, 0.5f, 0.75f}, {2, 1, 0.25f, 0.75f},    {3, 0.5f, 0.5f, 0.25f}, {4, 0.3f, 0.6f, 0.6f},
              {5, 0.3f, 0.6f, 0.3f},  {6, 0.75f, 0.25f, 0.5f}, {7, 0.75f, 0.5f, 1.0f}};
  for (const auto& r : rows) {
    fl::Mask first = rect(1000), second = rect(1000, r.mode);
    first.opacity = r.c;
    second.opacity = r.m;
    const std::vector<float> c = cover({first, second});
    EXPECT_NEAR(c[5 * kW + 7], r.want, 1e-6f) << r.mode;
  }
  fl::Mask diff = rect(32, 6);
  for (float v : cover({rect(32), diff})) EXPECT_EQ(v, 0.0f);
}

TEST(MaskCoverage, ScaleAndOffsetPlaceTheOutline) {
  std::vector<float> c;
  // Layer x 74 at offset 10 and half resolution: output x 32.
  ASSERT_TRUE(fl::rasterizeMasks({rect(74)}, kW, kH, 0.5f, 0.5f, 10, 0, c));
  EXPECT_EQ(c[16 * kW + 31], 1.0f);
  EXPECT_EQ(c[16 * kW + 32], 0.0f);
}

TEST(MaskCoverage, BadInputMakesNoCoverage) {
  struct {
    int w;
    float dsx, offX;
  } rows[] = {{0, 1, 0}, {kW, 0, 0}, {kW, -1, 0}, {kW, NAN, 0}, {kW, 1, INFINITY}, {kW, 1, NAN}};
  for (const auto& r : rows) {
    std::vector<float> c{1};
    EXPECT_FALSE(fl::rasterizeMasks({rect(32)}, r.w, kH, r.dsx, 1, r.offX, 0, c)) << r.w << " " << r.dsx;
    EXPECT_TRUE(c.empty());
  }
  std::vector<float> c{1};
  EXPECT_FALSE(fl::rasterizeMasks({}, kW, kH, 1, 1, 0, 0, c));
  EXPECT_TRUE(c.empty());
}

// A feather or expansion of 1e9 is clamped to 4 (outW + outH) + 1000 and its border to
// outW + outH; points that are not finite are left out.
TEST(MaskCoverage, HugeValuesAreBounded) {
  fl::Mask wide = rect(32);
  wide.feather = {1e9f, 1e9f};
  const std::vector<float> f = cover({wide});
  for (float v : f) EXPECT_TRUE(v >= 0 && v <= 1);
  fl::Mask grown = rect(32);
  grown.expansion = 1e9f;
  for (float v : cover({grown})) EXPECT_EQ(v, 1.0f);
  fl::Mask shrunk = rect(32);
  shrunk.expansion = -1e9f;
  shrunk.points.push_back({NAN, 5, 0});
  for (float v : cover({shrunk})) EXPECT_EQ(v, 0.0f);
}

TEST(MaskCoverage, TheBuildStoresTheCoverage) {
  fltest::TestScene s(kW, kH);
  s.input.masks = {rect(32)};
  fl::RenderBuild b = s.build();
  ASSERT_EQ(b.frame.maskOn, 1);
  const float* m = reinterpret_cast<const float*>(b.arena.data() + b.frame.oMask);
  EXPECT_EQ(m[3 * kW + 31], 1.0f);
  EXPECT_EQ(m[3 * kW + 32], 0.0f);
  EXPECT_EQ(b.arena.size(), size_t(b.frame.oMask) + size_t(kW) * kH + 1);
  s.input.settings.clipToLayerMasks = false;
  EXPECT_EQ(s.build().frame.maskOn, 0);
}

}  // namespace
