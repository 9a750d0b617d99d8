/*
 * Collects the node effects that one main-effect instance owns on its layer: it takes a host
 * reference to each effect, classifies it by match name and then cuts out the instance's range.
 * The references first live in a scratch list whose destructor disposes them; the chosen ones move
 * to the caller's list, which releaseNodeEffects disposes later. The instance key and the
 * layer-to-comp time conversion are independent helpers.
 */
#include "scene/node_effects.h"

#include <cstdio>

#include "hostapi/host_time.h"
#include "tables/node_kind.h"

namespace fl {
namespace {

constexpr int32_t kMainKind = int32_t(NodeKind::Main);

// Disposes the references of `entries` that were not moved out, also when the search leaves
// by an exception.
struct Scratch {
  const AEGP_EffectSuite4* suite;
  std::vector<NodeEffect> entries;
  ~Scratch() {
    for (const NodeEffect& e : entries)
      if (e.effect) suite->AEGP_DisposeEffect(e.effect);
  }
};

}  // namespace

bool findNodeEffects(SuiteSet& suites, const InstanceId& id, NodeEffectList& list) {
  list.suites = &suites;
  // Clearing does not dispose, so a list that is passed in again must have been released before.
  list.effects.clear();
  if (!id.layer) return false;
  const AEGP_EffectSuite4& fx = *suites.effect.get();
  Scratch scratch{&fx, {}};
  const int32_t n = id.effectCount > 0 ? id.effectCount : 0;
  scratch.entries.resize(std::size_t(n));
  for (int32_t j = 0; j < n; ++j) {
    NodeEffect& e = scratch.entries[std::size_t(j)];
    e.index = j;
    AEGP_EffectRefH ref = nullptr;
    if (fx.AEGP_GetLayerEffectByIndex(suites.pluginId, id.layer, j, &ref) != A_Err_NONE || !ref) continue;
    e.effect = ref;
    AEGP_InstalledEffectKey key = AEGP_InstalledEffectKey_NONE;
    if (fx.AEGP_GetInstalledKeyFromLayerEffect(ref, &key) == A_Err_NONE) {
      A_char name[AEGP_MAX_EFFECT_MATCH_NAME_SIZE + 1] = {};
      if (fx.AEGP_GetEffectMatchName(key, name) == A_Err_NONE) e.kind = int32_t(nodeKindOf(name));
    }
    // When the flags cannot be read, the effect counts as active, the default of NodeEffect.
    AEGP_EffectFlags flags = AEGP_EffectFlags_NONE;
    if (fx.AEGP_GetEffectFlags(ref, &flags) == A_Err_NONE) e.active = (flags & AEGP_EffectFlags_ACTIVE) != 0;
  }

  int32_t first = -1;  // the first main effect
  for (int32_t j = 0; j < n && first < 0; ++j)
    if (scratch.entries[std::size_t(j)].kind == kMainKind) first = j;
  const int32_t own = id.ownIndex >= 0 ? id.ownIndex : first;
  int32_t next = n;  // the next main effect after this one
  for (int32_t j = own + 1; j < n; ++j)
    if (scratch.entries[std::size_t(j)].kind == kMainKind) {
      next = j;
      break;
    }
  // For a stack of node, main, node, main, node, the first main (own 1, next 3) gets places 0 and
  // 2, and the second (own 3, next 5) gets place 4. With neither an own index nor a main effect,
  // own and first are both -1 and next is n, so each node effect qualifies.
  for (int32_t j = 0; j < n; ++j) {
    NodeEffect& e = scratch.entries[std::size_t(j)];
    if (isNodeKind(e.kind) && j != own && j < next && (own == first || j > own)) {
      list.effects.push_back(e);
      e.effect = nullptr;  // moved into the list
    }
  }
  return true;
}

// Disposal goes through the stored suites pointer, so the suite set must outlive the list.
void releaseNodeEffects(NodeEffectList& list) {
  if (list.suites && list.suites->effect)
    for (const NodeEffect& e : list.effects)
      if (e.effect) list.suites->effect->AEGP_DisposeEffect(e.effect);
  list.effects.clear();
  list.effects.shrink_to_fit();
}

std::string instanceKey(const InstanceId& id) {
  char key[96];
  std::snprintf(key, sizeof key, "c%ld_l%ld_e%d", long(id.compItemId), long(id.layerId), int(id.ownIndex));
  return key;
}

double layerToCompTime(SuiteSet& suites, const InstanceId& id, double layerSeconds) {
  const A_Time h = toHostTime(layerSeconds, kTimeScale);
  if (!id.layer || !suites.layer) return toSeconds(h.value, h.scale);
  A_Time comp{};
  if (suites.layer->AEGP_ConvertLayerToCompTime(id.layer, &h, &comp) != A_Err_NONE)
    return toSeconds(h.value, h.scale);
  return toSeconds(comp.value, comp.scale);
}

}  // namespace fl
