// Emission outlines read from inside a real module: the masks of the masked layer (all, or one
// by path id or mask id) and the glyph outlines of the text layer "Ol" (DejaVu Sans, 100 px).
#include <cmath>
#include <limits>

#include "scene/layer_outlines.h"
#include "support/bound_fixture.h"

namespace {

class LayerOutlinesTest : public fltest::BoundFixture {
 protected:
  void SetUp() override { load("projects/outlines.json", 1, 40); }
  bool outlines(fl::PathSet& set, int32_t pathId, double subdivision = 0.75) {
    set.paths.push_back({});  // replaced, never appended to
    fixture::Request r;
    r.op = fixture::kOutlines;
    r.pathId = pathId;
    r.spacing = subdivision;
    r.paths = &set;
    return ask(r).ok;
  }
  std::vector<std::size_t> sizes(int32_t pathId) {
    fl::PathSet set;
    outlines(set, pathId);
    std::vector<std::size_t> out;
    for (const auto& p : set.paths) out.push_back(p.size());
    return out;
  }
};

// Twice the signed area (y down, so positive is clockwise on screen).
double signedArea(const std::vector<fl::V3>& p) {
  double a = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const fl::V3& u = p[i];
    const fl::V3& v = p[(i + 1) % p.size()];
    a += double(u.x) * v.y - double(v.x) * u.y;
  }
  return a;
}

// Non-zero winding of every closed path about a point.
int winding(const fl::PathSet& set, double px, double py) {
  int w = 0;
  for (const auto& p : set.paths)
    for (std::size_t i = 0; i < p.size(); ++i) {
      const fl::V3& a = p[i];
      const fl::V3& b = p[(i + 1) % p.size()];
      if ((a.y <= py) == (b.y <= py)) continue;
      const double x = a.x + (b.x - a.x) * (py - a.y) / (b.y - a.y);
      if (px < x) w += a.y < b.y ? 1 : -1;
    }
  return w;
}

TEST_F(LayerOutlinesTest, AllMasksOrOne) {
  fl::PathSet set;
  ASSERT_TRUE(outlines(set, 0, 2.5));
  EXPECT_EQ(set.cellSize, 2.5f);
  ASSERT_EQ(set.paths.size(), 4u);  // every path, whatever its mode
  EXPECT_EQ(set.closed, (std::vector<uint8_t>{1, 0, 1, 1}));
  EXPECT_EQ(set.cumLengths.size(), 4u);  // derived
  EXPECT_NEAR(set.totalLength, 1000 + 300 + (50 + 50 + 50 * std::sqrt(2.0)) + 628.4067, 0.1);

  // Spacing 0.75: the line's 300 px are 400 steps, 401 points; the triangle's sides of 50,
  // 70.71 and 50 px take 67, 95 and 67 steps: 68 + 96 + 68 samples less 2 shared and the repeat.
  EXPECT_EQ(sizes(0), (std::vector<std::size_t>{1336, 401, 229, 840}));
  EXPECT_EQ(sizes(40), std::vector<std::size_t>{840});  // a path id
  EXPECT_EQ(sizes(4), std::vector<std::size_t>{840});   // the mask id of the same path
  EXPECT_EQ(sizes(2), std::vector<std::size_t>{401});
  fl::PathSet none;
  EXPECT_FALSE(outlines(none, 99));
  EXPECT_TRUE(none.paths.empty());

  // A subdivision beyond the float range is an infinite cell (one step a segment), not an
  // undefined conversion.
  ASSERT_TRUE(outlines(set, 1, 1e300));
  EXPECT_EQ(set.cellSize, std::numeric_limits<float>::infinity());
  EXPECT_EQ(set.paths[0].size(), 4u);
}

TEST_F(LayerOutlinesTest, HalfResolutionOutlinesInFullResolutionPixels) {
  instance->effect().inData().downsample_x = {1, 2};
  instance->effect().inData().downsample_y = {1, 2};
  fl::PathSet set;
  ASSERT_TRUE(outlines(set, 1));
  ASSERT_EQ(set.paths.size(), 1u);
  ASSERT_EQ(set.paths[0].size(), 1336u);
  EXPECT_FLOAT_EQ(set.paths[0][334].x, 350);
  EXPECT_FLOAT_EQ(set.paths[0][334].y, 100);
}

TEST_F(LayerOutlinesTest, RefusalsGiveNothingOrSkipTheMasks) {
  fl::PathSet set;
  h.faults.refuseSuite("PF Path Data Suite");
  EXPECT_FALSE(outlines(set, 0));
  h.faults.clear();
  h.faults.refuseSuite("PF Path Query Suite");
  EXPECT_FALSE(outlines(set, 0));
  h.faults.clear();
  h.faults.failCall("PF_CheckoutPath", A_Err_GENERIC, 1);  // the square is skipped
  EXPECT_EQ(sizes(0), (std::vector<std::size_t>{401, 229, 840}));
}

TEST_F(LayerOutlinesTest, AtMostSoManyPathsAndGlyphContours) {
  host::Layer& masked = layer(40);
  masked.masks.clear();
  for (uint32_t id = 1; id <= 1030; ++id) {
    host::Mask m;
    m.id = id;
    m.outline.closed = false;
    m.outline.vertices = {{0, double(id), 0, 0, 0, 0}, {10, double(id), 0, 0, 0, 0}};
    masked.masks.push_back(m);
  }
  EXPECT_EQ(sizes(0).size(), 1024u);

  // 4100 contours so small that none gives 2 points: only the outlines examined are counted.
  bindTo(1, 30);
  host::TextLayer& text = layer(30).text;
  text.text = std::string(4100, 'l');  // one contour each
  text.size.value[0] = 1e-6;
  h.calls.clear();
  h.calls.setCapacity(std::size_t(1) << 20);  // every call of the 4096 outlines is counted
  EXPECT_TRUE(sizes(0).empty());
  EXPECT_EQ(h.calls.count("AEGP_GetIndexedTextOutline"), 4096);
  EXPECT_EQ(h.calls.count("PF_PathIsOpen"), 4096);
}

TEST_F(LayerOutlinesTest, TextWithoutMasks) {
  bindTo(1, 30);
  fl::PathSet set;
  ASSERT_TRUE(outlines(set, 0, 1));
  ASSERT_EQ(set.paths.size(), 3u);  // "O" has two contours, "l" one
  EXPECT_EQ(set.closed, (std::vector<uint8_t>{1, 1, 1}));
  // The contours of "O" run opposite ways, and one holds the other.
  EXPECT_LT(signedArea(set.paths[0]) * signedArea(set.paths[1]), 0);
  const bool firstOuter = std::fabs(signedArea(set.paths[0])) > std::fabs(signedArea(set.paths[1]));
  const auto& outer = set.paths[firstOuter ? 0 : 1];
  const auto& inner = set.paths[firstOuter ? 1 : 0];
  auto box = [](const std::vector<fl::V3>& p, int axis, bool high) {
    float v = high ? -1e9f : 1e9f;
    for (const fl::V3& q : p) v = high ? std::max(v, axis ? q.y : q.x) : std::min(v, axis ? q.y : q.x);
    return v;
  };
  for (int axis : {0, 1}) {
    EXPECT_LT(box(outer, axis, false), box(inner, axis, false));
    EXPECT_GT(box(outer, axis, true), box(inner, axis, true));
  }
  // 100 px DejaVu Sans from the baseline (100, 300): the "O" stands on the baseline, the "l" right of it.
  for (const auto& p : set.paths)
    for (const fl::V3& v : p) {
      EXPECT_GT(v.x, 100);
      EXPECT_LT(v.y, 302);
      EXPECT_GT(v.y, 300 - 100);
    }
  float oRight = 0, lLeft = 1e9f;
  for (const fl::V3& v : set.paths[0]) oRight = std::max(oRight, v.x);
  for (const fl::V3& v : set.paths[2]) lLeft = std::min(lLeft, v.x);
  EXPECT_LT(oRight, lLeft);
  // The derived orientation turns every normal away from the ink.
  for (int32_t i = 0; i < 3; ++i)
    for (double u : {0.1, 0.4, 0.8}) {
      fl::V3 pos{}, tangent{}, normal{};
      ASSERT_TRUE(set.pointOnPath(i, u, pos, tangent, normal));
      EXPECT_EQ(winding(set, pos.x + 0.5 * normal.x, pos.y + 0.5 * normal.y), 0) << i << " at " << u;
      EXPECT_NE(winding(set, pos.x - 0.5 * normal.x, pos.y - 0.5 * normal.y), 0) << i << " at " << u;
    }

  // A path id names no mask of the text layer: nothing, and no text in its place.
  fl::PathSet none;
  EXPECT_FALSE(outlines(none, 5));
  EXPECT_TRUE(none.paths.empty());
  h.faults.refuseSuite("AEGP Text Layer Suite");
  EXPECT_FALSE(outlines(none, 0));
}

}  // namespace
