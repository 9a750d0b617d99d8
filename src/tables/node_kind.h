// Node kinds by match name, and where each node effect keeps its wiring parameters.
#pragma once
#include <cstdint>
#include <string_view>

namespace fl {

// The node kinds are single bits, so a set of kinds is a mask; the main effect is 3.
enum class NodeKind : int32_t {
  None = 0,
  Emitter = 1,
  Particle = 2,
  Main = 3,
  Force = 4,
  Auxiliary = 8,
  Turbulence = 16,
  MotionPath = 32,
  Transform = 64,
  Replica = 128
};

// The four hidden wiring parameters, as offsets from the node's "Node ID" parameter.
enum class WiringParam : int32_t { NodeId = 0, InputId = 1, PanelX = 2, PanelY = 3 };

// One of the eight node kinds, by code (the main effect and None are not).
bool isNodeKind(int32_t kind);

// Exact, case-sensitive; anything unknown is None.
NodeKind nodeKindOf(std::string_view matchName);

// The effect parameter index of "Node ID" (0 is the input layer); "Input ID", "Panel X"
// and "Panel Y" follow it. Force, the main effect and unknown codes share 11.
int32_t nodeIdParamIndex(NodeKind kind);

}  // namespace fl
