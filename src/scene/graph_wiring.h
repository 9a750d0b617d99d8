// Turns the nodes' "Node ID" and "Input ID" values into the lists the frame reads: one row per
// particle system (which Emitter or chain of Auxiliary nodes feeds which Particle node) and,
// per modifier kind, the switched-on nodes and the Particle node each acts on.
#pragma once
#include <cstdint>
#include <vector>

#include "scene/snapshot.h"

namespace fl {

// One Emitter, Particle or Auxiliary node in stack order.
struct NodeKey {
  int32_t kind = 0;   // NodeKind code: 1 Emitter, 2 Particle, 8 Auxiliary
  int32_t index = 0;  // node index in the kind's vector
  int32_t effectIndex = 0;
  int32_t nodeId = 0;
  int32_t inputId = 0;
  bool active = true;
};

// Emitters, Particles and Auxiliaries sorted by their place on the layer, top first.
std::vector<NodeKey> orderNodes(const Snapshot& snapshot);

// One row per switched-on Particle node with a valid source, in stack order. A Particle fed
// through Auxiliary nodes forms a system only when its chain of at most 8 Auxiliary nodes
// ends at a switched-on Emitter.
std::vector<SystemWiring> resolveParticleSources(const std::vector<NodeKey>& ordered);

// The switched-on nodes of `nodes` and, at the same position, the first Particle node whose
// Node ID is the node's Input ID (-1, every system, for none or an Input ID below 1).
void wireNodes(const Snapshot& snapshot, const std::vector<NodeSnapshot>& nodes, std::vector<int32_t>* active,
               std::vector<int32_t>* targets);

// wireNodes for Force, Turbulence, Motion Path, Transform and Replica.
void wireAllModifiers(Snapshot& snapshot);

// Closes scene capture: repairs unsampled track frames, rebuilds the modifier lists, stores the
// graph hash and empties the frame-hash chain.
void finishGraph(Snapshot& snapshot);

}  // namespace fl
