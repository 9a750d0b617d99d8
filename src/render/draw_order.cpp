/*
 * Sorts the items by depth and builds one flat list of item positions with a start offset per
 * tile. A first pass counts entries and picks the items that fit under the cap, a running sum
 * turns counts into offsets, and a second pass writes the positions. Both passes share the same
 * stored ranges, so what is written matches what was counted.
 */
#include "render/draw_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace fl {
namespace {

struct TileRange {
  int32_t x0, y0, x1, y1;
};

// The tiles an item's pixel box touches; false when none.
bool tileRange(const BuildItem& b, const FLFrame& f, TileRange& r) {
  // With the box value as first argument, std::max and std::min pass a NaN on to the test below.
  const float lx = std::max(b.minX, 0.0f), ly = std::max(b.minY, 0.0f);
  const float hx = std::min(b.maxX, float(f.outW - 1)), hy = std::min(b.maxY, float(f.outH - 1));
  if (!(hx >= lx && hy >= ly)) return false;  // also a NaN box
  // Tiles are 16 pixels wide: x from 10 to 40 gives 0.625 and 2.5, so tiles 0 to 2, both included.
  r.x0 = int32_t(lx * 0.0625f);
  r.y0 = int32_t(ly * 0.0625f);
  r.x1 = std::min(int32_t(hx * 0.0625f), f.tilesX - 1);
  r.y1 = std::min(int32_t(hy * 0.0625f), f.tilesY - 1);
  return true;
}

}  // namespace

void orderAndBin(const std::vector<BuildItem>& items, std::vector<FLInst>& insts, const FLFrame& frame,
                 uint64_t maxEntries, DrawLists& out, std::string& warning) {
  const size_t n = items.size();
  // Back to front; equal depths keep the order in which they were made.
  std::vector<std::pair<float, uint32_t>> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = {items[i].item.depth, uint32_t(i)};
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<uint32_t> rank(n);
  out.items.resize(n);
  for (size_t i = 0; i < n; ++i) {
    out.items[i] = items[order[i].second].item;
    rank[order[i].second] = uint32_t(i);
  }
  // Depths 1, 5, 3 give the order 1, 2, 0 and the ranks 2, 0, 1, so an instance of item 0 now
  // points at position 2.
  for (FLInst& in : insts) in.item = int32_t(rank[size_t(in.item)]);

  // Counting, nearest first, so the cap leaves out the farthest items.
  const size_t tiles = size_t(frame.tilesX) * size_t(frame.tilesY);
  std::vector<uint32_t> count(tiles, 0);
  std::vector<TileRange> ranges(n);
  std::vector<uint8_t> keep(n, 0);
  uint64_t total = 0;
  for (size_t i = n; i-- > 0;) {
    TileRange& r = ranges[i];
    if (!tileRange(items[order[i].second], frame, r)) continue;
    const uint64_t k = uint64_t(r.x1 - r.x0 + 1) * uint64_t(r.y1 - r.y0 + 1);
    // An item enters all its tiles or none. One left out stays in out.items, and a smaller one
    // behind it may still fit.
    if (total + k > maxEntries) {
      warning = "tile lists capped";
      continue;
    }
    keep[i] = 1;
    total += k;
    for (int32_t ty = r.y0; ty <= r.y1; ++ty)
      for (int32_t tx = r.x0; tx <= r.x1; ++tx) ++count[size_t(ty) * size_t(frame.tilesX) + size_t(tx)];
  }

  out.tileStarts.assign(tiles + 1, 0);
  // Counts 2, 0, 3 give starts 0, 2, 2, 5; an empty tile has two equal starts.
  for (size_t t = 0; t < tiles; ++t) out.tileStarts[t + 1] = out.tileStarts[t] + count[t];
  std::vector<uint32_t>& cursor = count;
  std::memcpy(cursor.data(), out.tileStarts.data(), tiles * sizeof(uint32_t));
  out.tileItems.assign(size_t(total), 0);
  // Going up through the positions keeps each tile's list back to front.
  for (size_t i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    const TileRange& r = ranges[i];
    for (int32_t ty = r.y0; ty <= r.y1; ++ty)
      for (int32_t tx = r.x0; tx <= r.x1; ++tx)
        out.tileItems[cursor[size_t(ty) * size_t(frame.tilesX) + size_t(tx)]++] = uint32_t(i);
  }
  out.entries = total;
}

}  // namespace fl
