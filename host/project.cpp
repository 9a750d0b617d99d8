/*
 * Looks up items, comps, layers and effects in a project, keeps selection order and effect uids,
 * and evaluates keyframed streams. Items and layers are found by id through the index kept beside
 * each list, effects by a walk over every comp. An effect's uid must have been assigned before
 * findEffect can find it; the place it returns is turned back into the effect by effectAt.
 */
#include "host/project.h"

#include <cmath>
#include <string_view>

namespace host {

Item* findItem(Project& p, int32_t id) {
  const int64_t at = p.itemIndex.find(p.items, id);
  return at < 0 ? nullptr : &p.items[std::size_t(at)];
}

// The cast only shares the lookup above; the result goes back to const.
const Item* findItem(const Project& p, int32_t id) { return findItem(const_cast<Project&>(p), id); }

Comp* findComp(Project& p, int32_t id) {
  Item* i = findItem(p, id);
  return (i && i->type == ItemType::Comp) ? &i->comp : nullptr;
}

const Comp* findComp(const Project& p, int32_t id) { return findComp(const_cast<Project&>(p), id); }

Layer* findLayer(Comp& c, int32_t layerId) {
  const int64_t at = c.layerIndex.find(c.layers, layerId);
  return at < 0 ? nullptr : &c.layers[std::size_t(at)];
}

const Layer* findLayer(const Comp& c, int32_t layerId) { return findLayer(const_cast<Comp&>(c), layerId); }

// Negative when the comp has no such layer.
int32_t layerIndexOf(const Comp& c, int32_t layerId) { return int32_t(c.layerIndex.find(c.layers, layerId)); }

bool findEffect(const Project& p, int64_t uid, EffectPlace& place) {
  // 0 marks an effect not yet numbered, so searching for it would match whichever unnumbered
  // effect comes first.
  if (uid == 0) return false;
  for (const Item& item : p.items) {
    if (item.type != ItemType::Comp) continue;
    for (const Layer& layer : item.comp.layers)
      for (std::size_t e = 0; e < layer.effects.size(); ++e)
        if (layer.effects[e].uid == uid) {
          place = EffectPlace{item.id, layer.id, int32_t(e)};
          return true;
        }
  }
  return false;
}

// A place holds ids for comp and layer but a position for the effect, so after effects are
// reordered it names whatever now stands there.
const LayerEffect* effectAt(const Project& p, const EffectPlace& place) {
  const Comp* c = findComp(p, place.compId);
  const Layer* l = c ? findLayer(*c, place.layerId) : nullptr;
  if (!l || place.effectIndex < 0 || std::size_t(place.effectIndex) >= l->effects.size()) return nullptr;
  return &l->effects[std::size_t(place.effectIndex)];
}

namespace {
template <class T>
void select(Project& p, T& x, bool on) {
  // Tested before selected is overwritten: with the clock at 7, a newly selected object gets 8,
  // and selecting it again leaves 8.
  if (on && !x.selected) x.selectedAt = ++p.selectionClock;
  if (!on) x.selectedAt = 0;
  x.selected = on;
}
}  // namespace

void setSelected(Project& p, Layer& l, bool on) { select(p, l, on); }
void setSelected(Project& p, LayerEffect& e, bool on) { select(p, e, on); }

// Effects that already have a uid keep it, so this can be run again after new ones are added.
void assignEffectUids(Project& p) {
  for (Item& item : p.items)
    for (Layer& layer : item.comp.layers)
      for (LayerEffect& e : layer.effects)
        if (e.uid == 0) e.uid = p.nextEffectUid++;
}

int valueCount(StreamType t) {
  switch (t) {
    case StreamType::NoData:
    case StreamType::Arbitrary: return 0;
    case StreamType::OneD:
    case StreamType::LayerId:
    case StreamType::MaskId: return 1;
    case StreamType::TwoD:
    case StreamType::TwoDSpatial: return 2;
    case StreamType::ThreeD:
    case StreamType::ThreeDSpatial: return 3;
    case StreamType::Color: return 4;
  }
  return 0;
}

// Ids are not quantities: halfway between layers 3 and 7 is not layer 5.
bool interpolates(StreamType t) { return t != StreamType::LayerId && t != StreamType::MaskId; }

StreamValue valueAt(const Stream& s, double t) {
  if (s.keys.empty()) return s.value;
  if (!(t > s.keys.front().time)) return s.keys.front().value;  // also a NaN time
  if (t >= s.keys.back().time) return s.keys.back().value;
  // Finds the last key at or before t, stopping one short of the end so that b exists. Keys must
  // be in time order. As b.time is then later than t, the division below is never by zero, even
  // with two keys at one time.
  std::size_t i = 0;
  while (i + 2 < s.keys.size() && s.keys[i + 1].time <= t) ++i;
  const Keyframe& a = s.keys[i];
  const Keyframe& b = s.keys[i + 1];
  // A held key keeps its value until the next key's time is reached.
  if (a.out == Interp::Hold || !interpolates(s.type)) return a.value;
  const double u = (t - a.time) / (b.time - a.time);
  StreamValue v{};
  for (std::size_t k = 0; k < v.size(); ++k) {
    v[k] = a.value[k] + (b.value[k] - a.value[k]) * u;
    // Keys so far apart that their difference is past the double range: weighed one by one, the
    // value stays between them.
    if (!std::isfinite(v[k])) v[k] = a.value[k] * (1 - u) + b.value[k] * u;
  }
  return v;
}

std::string effectName(const LayerEffect& e) {
  if (!e.name.empty()) return e.name;
  constexpr std::string_view kPrefix = "VXFL ";
  // "VXFL Blur" is shown as "Blur"; a match name without the prefix is shown whole.
  return e.matchName.starts_with(kPrefix) ? e.matchName.substr(kPrefix.size()) : e.matchName;
}

}  // namespace host
