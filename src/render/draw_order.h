// Draw order and tile lists: items back to front, binned into the 16 x 16 pixel tiles they
// may touch, with a cap on all lists together that drops the farthest items first.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "render/sprite_items.h"

namespace fl {

struct DrawLists {
  std::vector<FLItem> items;         // drawing order, farthest first
  std::vector<uint32_t> tileStarts;  // tilesX x tilesY + 1
  std::vector<uint32_t> tileItems;   // item positions, tile after tile
  uint64_t entries = 0;
};

// Orders `items`, rewrites the item index of every instance to its drawing position, and
// bins the items into the frame's tiles. Sets `warning` to "tile lists capped" when items
// were left out to stay within `maxEntries`.
void orderAndBin(const std::vector<BuildItem>& items, std::vector<FLInst>& insts, const FLFrame& frame,
                 uint64_t maxEntries, DrawLists& out, std::string& warning);

}  // namespace fl
