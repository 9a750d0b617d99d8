/*
 * Turns opaque AEGP handles and stream nodes into pointers into the open project. A handle is
 * first unpacked into ids, which are then searched for in the project on each call, so a handle to
 * something deleted gives null or false. Look-ups for reading return const pointers, while
 * layerToChange and effectToChange take ids or a place and return writable ones. Since the
 * pointers lead into the project's own data, look them up again after layers, effects or masks are
 * added or removed.
 */
#include "host/aegp_view.h"

#include "aegp_layer_data.h"
#include "host/camera.h"
#include "host/layer_xform.h"
#include "host/utf16.h"

#include <cstring>

namespace host {
namespace aegp {

// The view is filled completely or not at all: compItem stays null even when the comp exists but
// the layer is gone, so testing one member is enough.
LayerView layerOf(AEGP_LayerH h) {
  LayerView v;
  int32_t c = 0, l = 0;
  if (!layerIds(h, c, l)) return v;
  const Item* item = findItem(H().project, c);
  if (!item || item->type != ItemType::Comp) return v;
  const int32_t index = layerIndexOf(item->comp, l);
  if (index < 0) return v;
  return LayerView{item, &item->comp.layers[std::size_t(index)], index};
}

const Item* compItemOf(AEGP_CompH h) {
  int32_t id = 0;
  if (!compId(h, id)) return nullptr;
  const Item* item = findItem(H().project, id);
  return (item && item->type == ItemType::Comp) ? item : nullptr;
}

const Item* itemOf(AEGP_ItemH h) {
  int32_t id = 0;
  return itemId(h, id) ? findItem(H().project, id) : nullptr;
}

// Goes from reference to uid, from uid to present place, and from place to effect. The uid may
// already be written when a later step fails, so use the outputs only with a non-null result.
const LayerEffect* effectOf(AEGP_EffectRefH h, int64_t& uid, EffectPlace& place) {
  if (!H().refs.effect(h, uid)) return nullptr;
  if (!findEffect(H().project, uid, place)) return nullptr;
  return effectAt(H().project, place);
}

AEGP_MemHandle utf16Handle(const std::string& utf8, const char* what) {
  const std::u16string text = utf16Of(utf8);
  // Counts bytes, not characters: "ab" needs (2 + 1) * 2 = 6, and an empty text still needs 2 for
  // its terminator.
  const uint64_t bytes = (text.size() + 1) * sizeof(char16_t);
  AEGP_MemHandle h = H().memory.newMem(what, bytes, true);
  void* p = H().memory.lock(h);
  if (!p) {
    H().memory.free(h);
    return nullptr;
  }
  std::memcpy(p, text.c_str(), bytes);  // with the terminating 0
  // The handle is returned unlocked, so the reader has to lock it again.
  H().memory.unlock(h);
  return h;
}

Layer* layerToChange(int32_t compId, int32_t layerId) {
  Comp* c = findComp(H().project, compId);
  return c ? findLayer(*c, layerId) : nullptr;
}

LayerEffect* effectToChange(const EffectPlace& place) {
  Layer* l = layerToChange(place.compId, place.layerId);
  // The place may be older than the effect list, so its index is checked again. The negative test
  // comes before the cast, which would turn -1 into a huge number.
  if (!l || place.effectIndex < 0 || std::size_t(place.effectIndex) >= l->effects.size()) return nullptr;
  return &l->effects[std::size_t(place.effectIndex)];
}

const Stream* maskStream(const Layer& l, uint32_t maskId, int32_t which) {
  for (const Mask& m : l.masks) {
    if (m.id != maskId) continue;
    switch (which) {
      case AEGP_MaskStream_OPACITY: return &m.opacity;
      case AEGP_MaskStream_FEATHER: return &m.feather;
      case AEGP_MaskStream_EXPANSION: return &m.expansion;
    }
    // The id matched but the stream is none of the three. The outline ends here as well, because
    // it is a MaskOutline and not a Stream.
    return nullptr;
  }
  return nullptr;
}

const MaskOutline* maskOutline(const Layer& l, uint32_t maskId) {
  for (const Mask& m : l.masks)
    if (m.id == maskId) return &m.outline;
  return nullptr;
}

// On success effect is set only for Effect and Param nodes and is null for layer and mask nodes;
// place is likewise filled only for the first two.
bool resolveNode(const StreamNode& n, LayerView& layer, const LayerEffect*& effect, EffectPlace& place) {
  effect = nullptr;
  layer = layerOf(layerHandle(n.compId, n.layerId));
  if (!layer.layer) return false;
  if (n.kind == StreamNode::Kind::LayerStream)  // the layer may have turned into another kind
    return layer.layer->objectType == ObjectType::Camera ? cameraStreamInfo(n.layerStream) != nullptr
                                                         : transformStreamInfo(n.layerStream) != nullptr;
  // For a mask node, layerStream holds the mask stream number.
  if (n.kind == StreamNode::Kind::MaskStream)
    return maskStream(*layer.layer, n.maskId, n.layerStream) != nullptr ||
           (n.layerStream == AEGP_MaskStream_OUTLINE && maskOutline(*layer.layer, n.maskId) != nullptr);
  if (n.kind == StreamNode::Kind::Effect || n.kind == StreamNode::Kind::Param) {
    // The effect may have moved, but not to another layer.
    if (!findEffect(H().project, n.effectUid, place) || place.compId != n.compId || place.layerId != n.layerId)
      return false;
    effect = effectAt(H().project, place);
    if (!effect) return false;
    // Parameter indices count from 1: with three parameters, 1 to 3 pass while 0 and 4 fail.
    if (n.kind == StreamNode::Kind::Param && (n.paramIndex < 1 || std::size_t(n.paramIndex) > effect->params.size()))
      return false;
  }
  return true;
}

}  // namespace aegp

void installSceneSuites(Host& host) {
  aegp::installEffectSuites(host);
  aegp::installStreamSuites(host);
  aegp::installLayerSuites(host);
}

}  // namespace host
