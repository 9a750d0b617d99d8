/*
 * Turns effect match names into node kinds, separates the eight node kinds from other codes, and
 * finds where a kind's wiring rows begin. The three lookups are independent and keep no state.
 */
#include "tables/node_kind.h"

namespace fl {

NodeKind nodeKindOf(std::string_view matchName) {
  struct Entry {
    std::string_view name;
    NodeKind kind;
  };
  static constexpr Entry kEntries[] = {
      {"VXFL Emitter", NodeKind::Emitter},       {"VXFL Particle", NodeKind::Particle},
      {"VXFL Force", NodeKind::Force},           {"VXFL Auxiliary", NodeKind::Auxiliary},
      {"VXFL Turbulence", NodeKind::Turbulence}, {"VXFL Motion Path", NodeKind::MotionPath},
      {"VXFL Transform", NodeKind::Transform},   {"VXFL Replica", NodeKind::Replica},
      {"VXFL Flarion", NodeKind::Main},
  };
  for (const Entry& e : kEntries)
    if (e.name == matchName) return e.kind;
  return NodeKind::None;
}

// A bit test would not do: Main is 3, the same bits as Emitter and Particle together. Mixed masks
// such as 5 match no case and give false.
bool isNodeKind(int32_t kind) {
  switch (NodeKind(kind)) {
    case NodeKind::Emitter:
    case NodeKind::Particle:
    case NodeKind::Force:
    case NodeKind::Auxiliary:
    case NodeKind::Turbulence:
    case NodeKind::MotionPath:
    case NodeKind::Transform:
    case NodeKind::Replica: return true;
    case NodeKind::None:
    case NodeKind::Main: break;
  }
  return false;
}

// Each literal must equal NodeId in that kind's table enum, such as 46 for the Emitter.
int32_t nodeIdParamIndex(NodeKind kind) {
  switch (kind) {
    case NodeKind::Emitter: return 46;
    case NodeKind::Particle: return 69;
    case NodeKind::Auxiliary: return 29;
    case NodeKind::Turbulence: return 25;
    case NodeKind::MotionPath: return 5;
    case NodeKind::Transform: return 15;
    case NodeKind::Replica: return 93;
    default: return 11;
  }
}

}  // namespace fl
