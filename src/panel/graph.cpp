/*
 * Moves a layer's graph snapshot so that the source is left in its default state, and picks out of
 * a layer's list of effect kinds the ones that make up its graph.
 */
#include "panel/graph.h"

#include <utility>

#include "tables/node_kind.h"

namespace fl::panel {

GraphSnapshot::GraphSnapshot(GraphSnapshot&& other) noexcept { *this = std::move(other); }

GraphSnapshot& GraphSnapshot::operator=(GraphSnapshot&& other) noexcept {
  if (this == &other) return *this;
  valid = std::exchange(other.valid, false);
  compId = std::exchange(other.compId, 0);
  layerId = std::exchange(other.layerId, 0);
  compName = std::exchange(other.compName, {});
  layerName = std::exchange(other.layerName, {});
  mainIndex = std::exchange(other.mainIndex, 0);
  nodes = std::exchange(other.nodes, {});
  firstSelected = std::exchange(other.firstSelected, 0);
  selected = std::exchange(other.selected, {});
  return *this;
}

// For Emitter, Main, Particle, Main, Force the second Main ends the graph at position 3: mainIndex
// is 2 and members are 0 and 2. Without a Main, first stays -1, which makes mainIndex 0 and
// excludes nothing.
GraphMembers graphMembers(const std::vector<int32_t>& kinds) {
  GraphMembers g;
  const int32_t n = int32_t(kinds.size());
  int32_t first = -1, end = n;
  for (int32_t i = 0; i < n; ++i) {
    if (kinds[std::size_t(i)] != int32_t(NodeKind::Main)) continue;
    if (first < 0) {
      first = i;
    } else {
      end = i;
      break;
    }
  }
  g.mainIndex = first + 1;
  for (int32_t i = 0; i < end; ++i)
    if (i != first && isNodeKind(kinds[std::size_t(i)])) g.members.push_back(i);
  return g;
}

}  // namespace fl::panel
