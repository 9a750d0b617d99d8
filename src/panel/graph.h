// The records the panel's view and its host exchange: one layer's node graph as read, and the
// names of layers and node effects. Plain values; strings are UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fl::panel {

// One layer of one composition; set only when both ids are non-zero.
struct LayerRef {
  int32_t compId = 0;
  int32_t layerId = 0;
  bool isSet() const { return compId != 0 && layerId != 0; }
};

// A node effect by the kind it had when read and its 1-based place in the layer's stack. It
// names the effect only while that place still holds that kind.
struct NodeRef {
  int32_t kind = 0;
  int32_t index = 0;
};

// One node effect as read. A negative Panel X or Y means "not placed yet".
struct GraphNode : NodeRef {
  std::string name;
  bool on = true;
  int32_t nodeId = 0;
  int32_t inputId = 0;
  double panelX = 0;
  double panelY = 0;
};

struct GraphSnapshot {
  bool valid = false;
  int32_t compId = 0;
  int32_t layerId = 0;
  std::string compName;
  std::string layerName;
  int32_t mainIndex = 0;          // 1-based index of the first main effect, 0 when none
  std::vector<GraphNode> nodes;   // stack order, top first
  int32_t firstSelected = 0;      // smallest entry of `selected`, 0 when none
  std::vector<int32_t> selected;  // 1-based indices of this layer's selected effects, ascending

  GraphSnapshot() = default;
  GraphSnapshot(const GraphSnapshot&) = default;
  GraphSnapshot& operator=(const GraphSnapshot&) = default;
  // A moved-from snapshot is a default one, never a half-emptied copy of the graph.
  GraphSnapshot(GraphSnapshot&& other) noexcept;
  GraphSnapshot& operator=(GraphSnapshot&& other) noexcept;

  // Whether `upstream` feeds `downstream` through the chain of Particle and Auxiliary sources
  // (pointers into `nodes`, either may be null). Gives up after 255 steps, so a loop stored in
  // the project cannot hang it.
  bool feedsInto(const GraphNode* downstream, const GraphNode* upstream) const;
};

// Which effects of a stack form the graph: the first main effect and the node effects above
// the second main effect (all of them when there is one), that first main effect excluded.
struct GraphMembers {
  int32_t mainIndex = 0;         // 1-based, 0 when the stack has no main effect
  std::vector<int32_t> members;  // 0-based stack positions of the graph's node effects
};
GraphMembers graphMembers(const std::vector<int32_t>& kinds);

}  // namespace fl::panel
