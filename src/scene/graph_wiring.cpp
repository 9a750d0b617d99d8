/*
 * Resolves which node feeds which from the ID values and stack positions. orderNodes flattens
 * Emitters, Particles and Auxiliaries into one sorted key list, and resolveParticleSources walks
 * it upwards from each Particle to build the system rows. Modifiers take a separate path:
 * wireNodes matches them directly against the Particle vector. finishGraph runs last, because the
 * graph hash is taken from the repaired tracks and rebuilt lists.
 */
#include "scene/graph_wiring.h"

#include <algorithm>

#include "scene/scene_hash.h"
#include "tables/node_kind.h"

namespace fl {
namespace {

constexpr int32_t kMaxAuxiliaryChain = 8;

bool isKind(const NodeKey& k, NodeKind kind) { return k.kind == int32_t(kind); }
bool isSourceKind(const NodeKey& k) { return isKind(k, NodeKind::Emitter) || isKind(k, NodeKind::Auxiliary); }

// The node that feeds `below` through its Input ID, among the keys of the accepted kinds:
// Input ID 0 takes the nearest switched-on node above it; a positive Input ID the topmost
// node carrying that Node ID, on or off; a negative one nothing.
template <class Accept>
const NodeKey* feederOf(const std::vector<NodeKey>& keys, const NodeKey& below, Accept accept) {
  const NodeKey* found = nullptr;
  const int32_t want = below.inputId;
  if (want < 0) return nullptr;
  for (const NodeKey& k : keys) {
    if (!accept(k)) continue;
    if (want == 0) {
      // With Emitters at places 1 and 3 and a Particle at 5, Input ID 0 picks the one at 3. If
      // both carry Node ID 7, Input ID 7 picks the one at 1. The result points into keys, which
      // must not be resized while it is in use.
      if (k.active && k.effectIndex < below.effectIndex && (!found || k.effectIndex > found->effectIndex)) found = &k;
    } else if (k.nodeId == want && (!found || k.effectIndex < found->effectIndex)) {
      found = &k;
    }
  }
  return found;
}

const NodeKey* sourceOf(const std::vector<NodeKey>& keys, const NodeKey& particle) {
  const NodeKey* s = feederOf(keys, particle, isSourceKind);
  // A source named by ID that is switched off yields none; the search does not go on to another
  // node with the same ID.
  return s && s->active ? s : nullptr;
}

const NodeKey* particleFeeding(const std::vector<NodeKey>& keys, const NodeKey& auxiliary) {
  const NodeKey* p = feederOf(keys, auxiliary, [](const NodeKey& k) { return isKind(k, NodeKind::Particle); });
  return p && p->active ? p : nullptr;
}

}  // namespace

std::vector<NodeKey> orderNodes(const Snapshot& s) {
  std::vector<NodeKey> keys;
  keys.reserve(s.emitters.size() + s.particles.size() + s.auxiliaries.size());
  auto add = [&](const std::vector<NodeSnapshot>& nodes, NodeKind kind) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const NodeSnapshot& n = nodes[i];
      // The index is the place in the kind's own vector, so it stays valid after the sort below.
      keys.push_back({int32_t(kind), int32_t(i), n.effectIndex, n.nodeId, n.inputId, n.active});
    }
  };
  add(s.emitters, NodeKind::Emitter);
  add(s.particles, NodeKind::Particle);
  add(s.auxiliaries, NodeKind::Auxiliary);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const NodeKey& a, const NodeKey& b) { return a.effectIndex < b.effectIndex; });
  return keys;
}

std::vector<SystemWiring> resolveParticleSources(const std::vector<NodeKey>& keys) {
  std::vector<SystemWiring> rows;
  for (const NodeKey& p : keys) {
    if (!isKind(p, NodeKind::Particle) || !p.active) continue;
    const NodeKey* source = sourceOf(keys, p);
    if (!source) continue;
    if (isKind(*source, NodeKind::Emitter)) {
      // Row order is Emitter, Particle, Auxiliary, and the Particle feeding that Auxiliary; -1
      // marks a part the system lacks.
      rows.push_back({source->index, p.index, -1, -1});
      continue;
    }
    // Up the chain of Auxiliary nodes until an Emitter feeds it.
    const NodeKey* aux = source;
    int32_t sourceParticle = -1;
    for (int32_t step = 0;;) {
      const NodeKey* fed = particleFeeding(keys, *aux);
      if (!fed) break;
      // Only the Particle directly above the first Auxiliary is recorded, however long the chain
      // is.
      if (step == 0) sourceParticle = fed->index;
      const NodeKey* next = sourceOf(keys, *fed);
      if (!next) break;
      if (isKind(*next, NodeKind::Emitter)) {
        // The row is written only on reaching an Emitter, so every other way out of the loop
        // leaves the Particle without a system.
        rows.push_back({-1, p.index, source->index, sourceParticle});
        break;
      }
      // The first test catches a circle through the starting Auxiliary; one that forms further up
      // is ended by the step limit. The eighth Auxiliary is examined at step 7, and a ninth makes
      // the count 8 and stops the walk.
      if (next == source || ++step == kMaxAuxiliaryChain) break;  // a circle, or too long a chain
      aux = next;
    }
  }
  return rows;
}

void wireNodes(const Snapshot& s, const std::vector<NodeSnapshot>& nodes, std::vector<int32_t>* active,
               std::vector<int32_t>* targets) {
  active->clear();
  targets->clear();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].active) continue;
    int32_t target = -1;
    if (nodes[i].inputId > 0) {
      // Switched-off Particles match as well. Such a modifier keeps that target instead of falling
      // back to -1, so it does not spread to every system.
      const auto it = std::find_if(s.particles.begin(), s.particles.end(),
                                   [&](const NodeSnapshot& p) { return p.nodeId == nodes[i].inputId; });
      if (it != s.particles.end()) target = int32_t(it - s.particles.begin());
    }
    active->push_back(int32_t(i));
    targets->push_back(target);
  }
}

void wireAllModifiers(Snapshot& s) {
  wireNodes(s, s.forces, &s.forceActive, &s.forceTargets);
  wireNodes(s, s.turbulences, &s.turbulenceActive, &s.turbulenceTargets);
  wireNodes(s, s.pathNodes, &s.pathActive, &s.pathTargets);
  wireNodes(s, s.transforms, &s.transformActive, &s.transformTargets);
  wireNodes(s, s.replicas, &s.replicaActive, &s.replicaTargets);
}

void finishGraph(Snapshot& s) {
  for (auto* nodes : {&s.emitters, &s.particles, &s.forces, &s.auxiliaries, &s.turbulences, &s.pathNodes,
                      &s.transforms, &s.replicas})
    for (NodeSnapshot& n : *nodes)
      for (Track& t : n.tracks) t.fillGaps();
  wireAllModifiers(s);
  s.graphHashValue = computeGraphHash(s);
  std::lock_guard lock(s.hashMutex);
  s.hashChain.clear();
}

}  // namespace fl
