// The node effects that belong to one main-effect instance: those below it on its layer up to
// the next main effect; the first main effect of a layer also owns those above it. The list
// holds the host's effect references for the length of one host call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/suite_set.h"

namespace fl {

struct NodeEffect {
  int32_t kind = 0;   // NodeKind code of one of the eight node kinds
  int32_t index = 0;  // place in the layer's effect stack, 0-based
  bool active = true;  // the effect's switch
  AEGP_EffectRefH effect = nullptr;  // owned by the list
};

struct NodeEffectList {
  SuiteSet* suites = nullptr;  // of the call that filled the list; its Effect Suite disposes
  std::vector<NodeEffect> effects;  // in layer order
};

// Fills `list` with the instance's node effects; every other reference taken on the way is
// disposed at once. False only when the instance has no layer (the list then stays empty).
// The suite set must hold the Effect Suite.
bool findNodeEffects(SuiteSet& suites, const InstanceId& id, NodeEffectList& list);

// Disposes every reference of the list and empties it; a list is released exactly once.
void releaseNodeEffects(NodeEffectList& list);

// Releases a list when it goes out of scope, also by an exception.
class NodeEffectsHolder {
 public:
  NodeEffectList list;
  NodeEffectsHolder() = default;
  NodeEffectsHolder(const NodeEffectsHolder&) = delete;
  NodeEffectsHolder& operator=(const NodeEffectsHolder&) = delete;
  ~NodeEffectsHolder() { releaseNodeEffects(list); }
};

// "c<comp item>_l<layer>_e<own index>": stays the same from frame to frame, so it names the
// instance's simulation states and saved files.
// What callers without an instance identity use in place of its key.
inline constexpr char kUnknownInstanceKey[] = "unknown";

std::string instanceKey(const InstanceId& id);

// A time of the instance's layer as comp time, on the host's time grid; the input on that grid
// when there is no layer or the host refuses.
double layerToCompTime(SuiteSet& suites, const InstanceId& id, double layerSeconds);

}  // namespace fl
