// Draw order and tile lists.
#include <gtest/gtest.h>

#include <cstring>

#include "render/draw_order.h"

namespace {

fl::BuildItem boxItem(float depth, float x0, float y0, float x1, float y1, float tag) {
  fl::BuildItem b;
  std::memset(&b, 0, sizeof b);
  b.item.depth = depth;
  b.item.cr = tag;
  b.minX = x0;
  b.minY = y0;
  b.maxX = x1;
  b.maxY = y1;
  return b;
}

FLFrame frameOf(int w, int h) {
  FLFrame f;
  std::memset(&f, 0, sizeof f);
  f.outW = w;
  f.outH = h;
  f.tilesX = (w + 15) / 16;
  f.tilesY = (h + 15) / 16;
  return f;
}

std::vector<uint32_t> list(const fl::DrawLists& d, size_t tile) {
  return {d.tileItems.begin() + d.tileStarts[tile], d.tileItems.begin() + d.tileStarts[tile + 1]};
}

TEST(DrawOrder, BackToFrontStableAndBinned) {
  const FLFrame f = frameOf(40, 20);  // 3 x 2 tiles
  std::vector<fl::BuildItem> items = {
      boxItem(10, 0, 0, 15.99f, 15.99f, 1),    // tile 0 only
      boxItem(30, 16, 0, 16, 0, 2),            // an edge at x = 16: column 1
      boxItem(10, -50, 0, -1, 5, 3),           // wholly left of the output
      boxItem(10, 30, 5, 5, 10, 4),            // inverted
      boxItem(20, -100, -100, 1e6f, 1e6f, 5),  // everything
      boxItem(10, 33, 17, 33, 17, 6),          // tile 5
  };
  std::vector<FLInst> insts(2);
  insts[0].item = 0;
  insts[1].item = 1;
  fl::DrawLists d;
  std::string warning;
  fl::orderAndBin(items, insts, f, 1000, d, warning);
  EXPECT_TRUE(warning.empty());
  // Farthest first; the four at depth 10 keep the order they were made in.
  const float order[] = {2, 5, 1, 3, 4, 6};
  ASSERT_EQ(d.items.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d.items[i].cr, order[i]) << i;
  EXPECT_EQ(insts[0].item, 2);
  EXPECT_EQ(insts[1].item, 0);
  EXPECT_EQ(list(d, 0), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(list(d, 1), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(list(d, 2), (std::vector<uint32_t>{1}));
  EXPECT_EQ(list(d, 5), (std::vector<uint32_t>{1, 5}));
  EXPECT_EQ(d.entries, 9u);
  EXPECT_EQ(d.tileStarts.back(), 9u);

  fl::DrawLists none;
  std::vector<FLInst> noInsts;
  fl::orderAndBin({}, noInsts, f, 1000, none, warning);
  EXPECT_EQ(none.tileStarts, std::vector<uint32_t>(7, 0));
  EXPECT_TRUE(none.tileItems.empty());

  const FLFrame hd = frameOf(1920, 1080);
  fl::DrawLists whole;
  fl::orderAndBin({boxItem(1, -5, -5, 5000, 5000, 0)}, noInsts, hd, 100663296u, whole, warning);
  EXPECT_EQ(whole.entries, 8160u);
}

// The cap drops the farther of two items that do not both fit, and keeps a still farther
// one that does: 6 + 5 > 10, 6 + 4 <= 10 (as 60 M, 50 M, 40 M against 96 x 2^20).
TEST(DrawOrder, CapDropsTheFarthestThatDoNotFit) {
  const FLFrame f = frameOf(160, 16);  // 10 tiles in a row
  std::vector<fl::BuildItem> items = {
      boxItem(30, 0, 0, 63, 8, 3),  // farthest: 4 tiles
      boxItem(20, 0, 0, 79, 8, 2),  // 5 tiles
      boxItem(10, 0, 0, 95, 8, 1),  // nearest: 6 tiles
  };
  std::vector<FLInst> insts;
  fl::DrawLists d;
  std::string warning;
  fl::orderAndBin(items, insts, f, 10, d, warning);
  EXPECT_EQ(warning, "tile lists capped");
  EXPECT_EQ(d.entries, 10u);
  EXPECT_EQ(list(d, 0), (std::vector<uint32_t>{0, 2}));  // farthest and nearest; the 5-tile one left out
  EXPECT_EQ(list(d, 5), (std::vector<uint32_t>{2}));
  EXPECT_EQ(d.items.size(), 3u);  // a dropped item keeps its record
}

}  // namespace
