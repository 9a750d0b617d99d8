// "AEGP Stream Suite" and "AEGP Dynamic Stream Suite": an effect's parameter streams, a camera's
// or a light's own streams and a mask's streams, their values at a time, and the tree of groups
// above them.
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "host/aegp_view.h"
#include "host/camera.h"
#include "host/effect_values.h"
#include "host/expressions.h"
#include "aegp_layer_data.h"
#include "host/layer_xform.h"

namespace host::aegp {
namespace {

constexpr const char* kEffectParade = "ADBE Effect Parade";

const char* layerRootName(ObjectType t) {
  switch (t) {
    case ObjectType::Light: return "ADBE Light Layer";
    case ObjectType::Camera: return "ADBE Camera Layer";
    case ObjectType::Text: return "ADBE Text Layer";
    case ObjectType::AV: break;
  }
  return "ADBE AV Layer";
}

// Ids are whole numbers of 32 bits; anything else in a hand-made model reads as none.
uint32_t idOf(double v) { return (std::isfinite(v) && v >= 0 && v <= 4294967295.0) ? uint32_t(v) : 0; }

// The data of a parameter or layer stream node that resolveNode accepted; null for a group or a
// mask outline. A camera stream or a transform stream left out of the project is made in `held`.
const Stream* dataOf(const StreamNode& n, const LayerView& layer, const LayerEffect* effect, Stream& held) {
  if (n.kind == StreamNode::Kind::Param) return &effect->params[std::size_t(n.paramIndex - 1)];
  if (n.kind == StreamNode::Kind::LayerStream) {
    if (layer.layer->objectType == ObjectType::Camera)
      return cameraStream(layer.compItem->comp, *layer.layer, n.layerStream, held) ? &held : nullptr;
    auto it = layer.layer->transform.find(n.layerStream);
    if (it != layer.layer->transform.end()) return &it->second;
    held = transformStream(*layer.layer, n.layerStream);
    return &held;
  }
  if (n.kind == StreamNode::Kind::MaskStream) return maskStream(*layer.layer, n.maskId, n.layerStream);
  return nullptr;
}

// Seconds on the stream's own layer clock.
double layerSeconds(const Layer& layer, AEGP_LTimeMode mode, const A_Time& time) {
  double t = double(time.value) / double(time.scale);
  if (mode == AEGP_LTimeMode_CompTime) t -= layer.timeOffset;
  return t;
}

// A value in a stream value record; false for a stream without values.
bool fillValue(StreamType type, const StreamValue& v, AEGP_StreamVal2& out) {
  if (valueCount(type) == 0) return false;
  switch (type) {
    case StreamType::OneD: out.one_d = v[0]; break;
    case StreamType::TwoD:
    case StreamType::TwoDSpatial: out.two_d = AEGP_TwoDVal{v[0], v[1]}; break;
    case StreamType::ThreeD:
    case StreamType::ThreeDSpatial: out.three_d = AEGP_ThreeDVal{v[0], v[1], v[2]}; break;
    case StreamType::Color: out.color = AEGP_ColorVal{v[3], v[0], v[1], v[2]}; break;
    case StreamType::LayerId: out.layer_id = idOf(v[0]); break;
    case StreamType::MaskId: out.mask_id = idOf(v[0]); break;
    case StreamType::NoData:
    case StreamType::Arbitrary: break;
  }
  return true;
}

// The flattened bytes of arbitrary data at a layer time: the key at or before it (the first
// key before them all), or the stream's own when it has no keys.
const std::vector<uint8_t>& arbitraryAt(const Stream& s, double t) {
  if (s.keys.empty()) return s.data;
  std::size_t k = 0;
  while (k + 1 < s.keys.size() && s.keys[k + 1].time <= t) ++k;
  return s.keys[k].data;
}

bool hasExpression(const Stream& s) { return s.expressionEnabled && !s.expression.empty(); }

// The value of the node's stream at a time: expressions applied unless `pre`, an expression's value on
// an effect parameter held to the range its effect added it with (once an effect of the kind has added
// its parameters), a separated position from its followers, arbitrary data in a new handle the value owns.
bool nodeValue(const StreamNode& n, const LayerView& layer, const LayerEffect* effect, AEGP_LTimeMode mode,
               const A_Time& time, bool pre, AEGP_StreamVal2& out) {
  Stream held;
  const Stream* data = dataOf(n, layer, effect, held);
  if (!data) return false;
  const double t = layerSeconds(*layer.layer, mode, time);
  const Comp& comp = layer.compItem->comp;
  if (data->type == StreamType::Arbitrary) {
    const std::vector<uint8_t>& bytes = arbitraryAt(*data, t);
    PF_Handle h = H().memory.newHandle(bytes.size());
    if (!h) return false;
    if (!bytes.empty()) {
      void* p = H().memory.lock(h);
      if (p) std::memcpy(p, bytes.data(), bytes.size());
      H().memory.unlock(h);
    }
    H().refs.newArbitrary(h);
    out.arbH = h;
    return true;
  }
  if (n.kind == StreamNode::Kind::LayerStream && layer.layer->objectType != ObjectType::Camera)
    return fillValue(data->type, transformValueAt(comp, *layer.layer, n.layerStream, t, pre), out);
  if (data == &held) return fillValue(data->type, valueAt(held, t), out);  // cameras have no expressions
  StreamValue v = streamValue(comp, *layer.layer, *data, t, pre);
  if (Param p; !pre && hasExpression(*data) && n.kind == StreamNode::Kind::Param &&
               H().knownParam(effect->matchName, n.paramIndex, p))
    v = heldToParam(p.def, data->type, v);
  return fillValue(data->type, v, out);
}

// Whether a stream can change: two or more keys, or an expression switched on.
bool varies(const Stream& s) { return s.keys.size() >= 2 || hasExpression(s); }

// What a stream handle names, resolved for one query: its node and layer, and its data (which
// may be `held` here) or, for a mask outline, the outline. Lives on the caller's stack.
struct StreamTarget {
  StreamNode n;
  LayerView layer;
  const Stream* data = nullptr;
  const MaskOutline* outline = nullptr;
  Stream held;
};

// False when the stream is gone.
bool streamOf(AEGP_StreamRefH h, StreamTarget& t) {
  const LayerEffect* effect = nullptr;
  EffectPlace place;
  if (!H().refs.stream(h, t.n) || !resolveNode(t.n, t.layer, effect, place)) return false;
  if (t.n.kind == StreamNode::Kind::MaskStream && t.n.layerStream == AEGP_MaskStream_OUTLINE) {
    t.outline = maskOutline(*t.layer.layer, t.n.maskId);
    return t.outline != nullptr;
  }
  t.data = dataOf(t.n, t.layer, effect, t.held);
  return t.data != nullptr;
}

// A transform stream that leads separated followers.
bool separatedLeader(const StreamNode& n, const LayerView& layer) {
  return n.kind == StreamNode::Kind::LayerStream && layer.layer->objectType != ObjectType::Camera &&
         n.layerStream == AEGP_LayerStream_POSITION && positionSeparated(*layer.layer);
}

A_Err getNewEffectStreamByIndex(AEGP_PluginID, AEGP_EffectRefH effectH, PF_ParamIndex index,
                                AEGP_StreamRefH* streamPH) {
  if (streamPH) *streamPH = nullptr;
  if (A_Err e = enter("AEGP_GetNewEffectStreamByIndex")) return e;
  if (!streamPH) return A_Err_PARAMETER;
  int64_t uid = 0;
  EffectPlace place;
  const LayerEffect* effect = effectOf(effectH, uid, place);
  if (!effect || index < 1 || std::size_t(index) > effect->params.size()) return A_Err_PARAMETER;
  StreamNode n;
  n.kind = StreamNode::Kind::Param;
  n.compId = place.compId;
  n.layerId = place.layerId;
  n.effectUid = uid;
  n.paramIndex = index;
  *streamPH = H().refs.newStream(n);
  return A_Err_NONE;
}

A_Err disposeStream(AEGP_StreamRefH streamH) {
  if (A_Err e = enter("AEGP_DisposeStream")) return e;
  return H().refs.disposeStream(streamH) ? A_Err_NONE : A_Err_PARAMETER;
}

A_Err getStreamType(AEGP_StreamRefH streamH, AEGP_StreamType* typeP) {
  if (typeP) *typeP = AEGP_StreamType_NO_DATA;
  if (A_Err e = enter("AEGP_GetStreamType")) return e;
  StreamNode n;
  LayerView layer;
  const LayerEffect* effect = nullptr;
  EffectPlace place;
  if (!typeP || !H().refs.stream(streamH, n) || !resolveNode(n, layer, effect, place)) return A_Err_PARAMETER;
  Stream held;
  if (const Stream* s = dataOf(n, layer, effect, held)) *typeP = AEGP_StreamType(s->type);
  return A_Err_NONE;
}

A_Err getNewStreamValue(AEGP_PluginID, AEGP_StreamRefH streamH, AEGP_LTimeMode mode, const A_Time* timeP,
                        A_Boolean preExpression, AEGP_StreamValue2* valueP) {
  if (valueP) std::memset(valueP, 0, sizeof *valueP);
  if (A_Err e = enter("AEGP_GetNewStreamValue")) return e;
  if (!valueP || !timeP || timeP->scale == 0) return A_Err_PARAMETER;
  if (mode != AEGP_LTimeMode_LayerTime && mode != AEGP_LTimeMode_CompTime) return A_Err_PARAMETER;
  StreamNode n;
  LayerView layer;
  const LayerEffect* effect = nullptr;
  EffectPlace place;
  if (!H().refs.stream(streamH, n) || !resolveNode(n, layer, effect, place)) return A_Err_PARAMETER;
  if (!nodeValue(n, layer, effect, mode, *timeP, preExpression != 0, valueP->val)) return A_Err_PARAMETER;
  valueP->streamH = streamH;
  H().refs.newValue(streamH);
  return A_Err_NONE;
}

A_Err disposeStreamValue(AEGP_StreamValue2* valueP) {
  if (A_Err e = enter("AEGP_DisposeStreamValue")) return e;
  if (!valueP || !H().refs.disposeValue(valueP->streamH)) return A_Err_PARAMETER;
  if (H().refs.takeArbitrary(valueP->val.arbH)) H().memory.dispose(valueP->val.arbH);
  std::memset(valueP, 0, sizeof *valueP);
  return A_Err_NONE;
}

A_Err getNewParentStreamRef(AEGP_PluginID, AEGP_StreamRefH streamH, AEGP_StreamRefH* parentPH) {
  if (parentPH) *parentPH = nullptr;
  if (A_Err e = enter("AEGP_GetNewParentStreamRef")) return e;
  StreamNode n;
  LayerView layer;
  const LayerEffect* effect = nullptr;
  EffectPlace place;
  if (!parentPH || !H().refs.stream(streamH, n) || !resolveNode(n, layer, effect, place)) return A_Err_PARAMETER;
  StreamNode parent = n;
  switch (n.kind) {
    case StreamNode::Kind::Param:
      parent.kind = StreamNode::Kind::Effect;
      parent.paramIndex = 0;
      break;
    case StreamNode::Kind::Effect:
      parent.kind = StreamNode::Kind::EffectParade;
      parent.effectUid = 0;
      break;
    case StreamNode::Kind::EffectParade: parent.kind = StreamNode::Kind::Layer; break;
    case StreamNode::Kind::LayerStream:
      parent.kind = StreamNode::Kind::Layer;
      parent.layerStream = 0;
      break;
    case StreamNode::Kind::Layer: return A_Err_PARAMETER;  // the root has no parent
    case StreamNode::Kind::MaskStream: return A_Err_PARAMETER;  // not asked of mask streams so far
  }
  *parentPH = H().refs.newStream(parent);
  return A_Err_NONE;
}

A_Err getMatchName(AEGP_StreamRefH streamH, A_char* nameZ) {
  if (A_Err e = enter("AEGP_GetMatchName")) return e;
  if (!nameZ) return A_Err_PARAMETER;
  nameZ[0] = 0;
  StreamNode n;
  LayerView layer;
  const LayerEffect* effect = nullptr;
  EffectPlace place;
  if (!H().refs.stream(streamH, n) || !resolveNode(n, layer, effect, place)) return A_Err_PARAMETER;
  std::string name;
  switch (n.kind) {
    case StreamNode::Kind::Layer: name = layerRootName(layer.layer->objectType); break;
    case StreamNode::Kind::EffectParade: name = kEffectParade; break;
    case StreamNode::Kind::Effect: name = effect->matchName; break;
    case StreamNode::Kind::Param: {
      // The effect's match name, "-" and the four-digit disk id its parameter was added with;
      // the index stands in while no effect of that name has added its parameters.
      int32_t id = n.paramIndex;
      H().diskIdOf(effect->matchName, n.paramIndex, id);
      name = paramMatchName(effect->matchName, id);
      break;
    }
    case StreamNode::Kind::LayerStream:
    case StreamNode::Kind::MaskStream: return A_Err_PARAMETER;  // no names for layer or mask streams so far
  }
  const std::size_t len = std::min(name.size(), std::size_t(AEGP_MAX_STREAM_MATCH_NAME_SIZE - 1));
  std::memcpy(nameZ, name.data(), len);
  nameZ[len] = 0;
  return A_Err_NONE;
}

A_Err getStreamIndexInParent(AEGP_StreamRefH streamH, A_long* indexP) {
  if (indexP) *indexP = 0;
  if (A_Err e = enter("AEGP_GetStreamIndexInParent")) return e;
  StreamNode n;
  LayerView layer;
  const LayerEffect* effect = nullptr;
  EffectPlace place;
  if (!indexP || !H().refs.stream(streamH, n) || !resolveNode(n, layer, effect, place)) return A_Err_PARAMETER;
  switch (n.kind) {
    case StreamNode::Kind::Layer:
    case StreamNode::Kind::LayerStream:
    case StreamNode::Kind::MaskStream: return A_Err_PARAMETER;  // not asked of layer or mask streams so far
    case StreamNode::Kind::EffectParade: *indexP = 0; break;  // the only group of a layer so far
    case StreamNode::Kind::Effect: *indexP = place.effectIndex; break;
    case StreamNode::Kind::Param: *indexP = n.paramIndex - 1; break;  // index 0 has no stream
  }
  return A_Err_NONE;
}

A_Err getNewLayerStream(AEGP_PluginID, AEGP_LayerH layerH, AEGP_LayerStream which, AEGP_StreamRefH* streamPH) {
  if (streamPH) *streamPH = nullptr;
  if (A_Err e = enter("AEGP_GetNewLayerStream")) return e;
  const LayerView v = layerOf(layerH);
  if (!streamPH || !v.layer) return A_Err_PARAMETER;
  // Cameras have their own streams; every other layer its transform (the position's separate
  // dimensions only through AEGP_GetSeparationFollower).
  const bool known = v.layer->objectType == ObjectType::Camera
                         ? cameraStreamInfo(which) != nullptr
                         : transformStreamInfo(which) != nullptr && which < kPositionFollower;
  if (!known) return A_Err_PARAMETER;
  StreamNode n;
  n.kind = StreamNode::Kind::LayerStream;
  n.compId = v.compItem->id;
  n.layerId = v.layer->id;
  n.layerStream = which;
  *streamPH = H().refs.newStream(n);
  return A_Err_NONE;
}

A_Err getNewMaskStream(AEGP_PluginID, AEGP_MaskRefH maskH, int32_t which, AEGP_StreamRefH* streamPH) {
  if (streamPH) *streamPH = nullptr;
  if (A_Err e = enter("AEGP_GetNewMaskStream")) return e;
  MaskRef ref;
  if (!streamPH || !H().paths.mask(maskH, ref)) return A_Err_PARAMETER;
  const LayerView v = layerOf(layerHandle(ref.compId, ref.layerId));
  if (!v.layer) return A_Err_PARAMETER;
  if (!maskStream(*v.layer, ref.maskId, which) && !(which == AEGP_MaskStream_OUTLINE && maskOutline(*v.layer, ref.maskId)))
    return A_Err_PARAMETER;
  StreamNode n;
  n.kind = StreamNode::Kind::MaskStream;
  n.compId = ref.compId;
  n.layerId = ref.layerId;
  n.layerStream = which;
  n.maskId = ref.maskId;
  *streamPH = H().refs.newStream(n);
  return A_Err_NONE;
}

// A light's or a camera's own stream, or any other layer's transform stream, at a time.
A_Err getLayerStreamValue(AEGP_LayerH layerH, AEGP_LayerStream which, AEGP_LTimeMode mode, const A_Time* timeP,
                          A_Boolean pre, AEGP_StreamVal2* valueP, AEGP_StreamType* typeP) {
  if (valueP) std::memset(valueP, 0, sizeof *valueP);
  if (typeP) *typeP = AEGP_StreamType_NO_DATA;
  if (A_Err e = enter("AEGP_GetLayerStreamValue")) return e;
  if (!valueP || !typeP || !timeP || timeP->scale == 0) return A_Err_PARAMETER;
  if (mode != AEGP_LTimeMode_LayerTime && mode != AEGP_LTimeMode_CompTime) return A_Err_PARAMETER;
  const LayerView v = layerOf(layerH);
  if (!v.layer) return A_Err_PARAMETER;
  Stream s;
  const double t = layerSeconds(*v.layer, mode, *timeP);
  const Stream* own = lightStream(*v.layer, which, s);
  if (!own && cameraStream(v.compItem->comp, *v.layer, which, s)) own = &s;
  if (own) {
    s.type = own->type;
    if (!fillValue(s.type, streamValue(v.compItem->comp, *v.layer, *own, t, pre != 0), *valueP)) return A_Err_PARAMETER;
  } else if (const LayerStreamInfo* info = transformStreamInfo(which);
             info && which < kPositionFollower && v.layer->objectType != ObjectType::Camera) {
    s.type = info->type;
    fillValue(s.type, transformValueAt(v.compItem->comp, *v.layer, which, t, pre != 0), *valueP);
  } else {
    return A_Err_PARAMETER;
  }
  *typeP = AEGP_StreamType(s.type);
  return A_Err_NONE;
}

A_Err isStreamTimevarying(AEGP_StreamRefH streamH, A_Boolean* variesP) {
  if (variesP) *variesP = 0;
  if (A_Err e = enter("AEGP_IsStreamTimevarying")) return e;
  StreamTarget t;
  if (!variesP || !streamOf(streamH, t)) return A_Err_PARAMETER;
  bool v = t.outline ? t.outline->keys.size() >= 2 : varies(*t.data);
  if (separatedLeader(t.n, t.layer))
    for (int32_t d = 0; d < 3; ++d) {
      auto it = t.layer.layer->transform.find(kPositionFollower + d);
      v = v || (it != t.layer.layer->transform.end() && varies(it->second));
    }
  *variesP = v ? 1 : 0;
  return A_Err_NONE;
}

A_Err getExpressionState(AEGP_PluginID, AEGP_StreamRefH streamH, A_Boolean* enabledP) {
  if (enabledP) *enabledP = 0;
  if (A_Err e = enter("AEGP_GetExpressionState")) return e;
  StreamTarget t;
  if (!enabledP || !streamOf(streamH, t)) return A_Err_PARAMETER;
  *enabledP = (t.data && hasExpression(*t.data)) ? 1 : 0;
  return A_Err_NONE;
}

A_Err isSeparationLeader(AEGP_StreamRefH streamH, A_Boolean* leaderP) {
  if (leaderP) *leaderP = 0;
  if (A_Err e = enter("AEGP_IsSeparationLeader")) return e;
  StreamTarget t;
  if (!leaderP || !streamOf(streamH, t)) return A_Err_PARAMETER;
  *leaderP = (t.n.kind == StreamNode::Kind::LayerStream && t.layer.layer->objectType != ObjectType::Camera &&
              t.n.layerStream == AEGP_LayerStream_POSITION)
                 ? 1
                 : 0;
  return A_Err_NONE;
}

A_Err areDimensionsSeparated(AEGP_StreamRefH streamH, A_Boolean* separatedP) {
  if (separatedP) *separatedP = 0;
  if (A_Err e = enter("AEGP_AreDimensionsSeparated")) return e;
  StreamTarget t;
  if (!separatedP || !streamOf(streamH, t)) return A_Err_PARAMETER;
  *separatedP = separatedLeader(t.n, t.layer) ? 1 : 0;
  return A_Err_NONE;
}

A_Err getSeparationFollower(AEGP_StreamRefH streamH, A_short dim, AEGP_StreamRefH* followerPH) {
  if (followerPH) *followerPH = nullptr;
  if (A_Err e = enter("AEGP_GetSeparationFollower")) return e;
  StreamTarget t;
  if (!followerPH || !streamOf(streamH, t)) return A_Err_PARAMETER;
  if (t.n.kind != StreamNode::Kind::LayerStream || t.layer.layer->objectType == ObjectType::Camera ||
      t.n.layerStream != AEGP_LayerStream_POSITION || dim < 0 || dim > 2)
    return A_Err_PARAMETER;
  StreamNode f = t.n;
  f.layerStream = kPositionFollower + dim;
  *followerPH = H().refs.newStream(f);
  return A_Err_NONE;
}

A_Err getStreamNumKFs(AEGP_StreamRefH streamH, A_long* countP) {
  if (countP) *countP = 0;
  if (A_Err e = enter("AEGP_GetStreamNumKFs")) return e;
  StreamTarget t;
  if (!countP || !streamOf(streamH, t)) return A_Err_PARAMETER;
  *countP = A_long(t.outline ? t.outline->keys.size() : t.data->keys.size());
  return A_Err_NONE;
}

A_Err getKeyframeTime(AEGP_StreamRefH streamH, AEGP_KeyframeIndex index, AEGP_LTimeMode mode, A_Time* timeP) {
  if (timeP) *timeP = A_Time{0, 1};
  if (A_Err e = enter("AEGP_GetKeyframeTime")) return e;
  StreamTarget t;
  if (!timeP || !streamOf(streamH, t)) return A_Err_PARAMETER;
  if (mode != AEGP_LTimeMode_LayerTime && mode != AEGP_LTimeMode_CompTime) return A_Err_PARAMETER;
  const std::size_t count = t.outline ? t.outline->keys.size() : t.data->keys.size();
  if (index < 0 || std::size_t(index) >= count) return A_Err_PARAMETER;
  double seconds = t.outline ? t.outline->keys[std::size_t(index)].time : t.data->keys[std::size_t(index)].time;
  if (mode == AEGP_LTimeMode_CompTime) seconds += t.layer.layer->timeOffset;
  const double v = std::round(seconds * 2400000.0);
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return A_Err_PARAMETER;
  *timeP = A_Time{int32_t(v), 2400000u};
  return A_Err_NONE;
}

// The effect parameter a stream names; false for any other stream or one whose effect is gone.
bool paramOf(AEGP_StreamRefH streamH, StreamNode& n) {
  LayerView layer;
  const LayerEffect* effect = nullptr;
  EffectPlace place;
  return H().refs.stream(streamH, n) && resolveNode(n, layer, effect, place) && n.kind == StreamNode::Kind::Param;
}

A_Err getDynamicStreamFlags(AEGP_StreamRefH streamH, AEGP_DynStreamFlags* flagsP) {
  if (flagsP) *flagsP = 0;
  if (A_Err e = enter("AEGP_GetDynamicStreamFlags")) return e;
  StreamNode n;
  if (!flagsP || !paramOf(streamH, n)) return A_Err_PARAMETER;
  *flagsP = H().streamFlags.get(n.effectUid, n.paramIndex);
  return A_Err_NONE;
}

A_Err setDynamicStreamFlag(AEGP_StreamRefH streamH, AEGP_DynStreamFlags flag, A_Boolean undoable, A_Boolean on) {
  if (A_Err e = enter("AEGP_SetDynamicStreamFlag")) return e;
  StreamNode n;
  if (!paramOf(streamH, n)) return A_Err_PARAMETER;
  // One flag at a time, as the host takes it.
  if (flag != AEGP_DynStreamFlag_ACTIVE_EYEBALL && flag != AEGP_DynStreamFlag_HIDDEN &&
      flag != AEGP_DynStreamFlag_DISABLED)
    return A_Err_PARAMETER;
  H().streamFlags.set(n.effectUid, n.paramIndex, flag, undoable != 0, on != 0);
  return A_Err_NONE;
}

// The numbers of a stream value record for a stream of `type`; false for one without numbers.
bool readValue(StreamType type, const AEGP_StreamVal2& in, StreamValue& v) {
  switch (type) {
    case StreamType::OneD: v = {in.one_d, 0, 0, 0}; return true;
    case StreamType::TwoD:
    case StreamType::TwoDSpatial: v = {in.two_d.x, in.two_d.y, 0, 0}; return true;
    case StreamType::ThreeD:
    case StreamType::ThreeDSpatial: v = {in.three_d.x, in.three_d.y, in.three_d.z, 0}; return true;
    case StreamType::Color: v = {in.color.red, in.color.green, in.color.blue, in.color.alpha}; return true;
    case StreamType::LayerId: v = {double(in.layer_id), 0, 0, 0}; return true;
    case StreamType::MaskId: v = {double(in.mask_id), 0, 0, 0}; return true;
    case StreamType::NoData:
    case StreamType::Arbitrary: return false;
  }
  return false;
}

// An effect parameter's value, for streams without keyframes whose numbers are finite; a layer
// id must name a layer of the comp (or be 0). One undo step.
A_Err setStreamValue(AEGP_PluginID, AEGP_StreamRefH streamH, AEGP_StreamValue2* valueP) {
  if (A_Err e = enter("AEGP_SetStreamValue")) return e;
  StreamNode n;
  LayerView layer;
  const LayerEffect* effect = nullptr;
  EffectPlace place;
  if (!valueP || !paramOf(streamH, n) || !resolveNode(n, layer, effect, place)) return A_Err_PARAMETER;
  const Stream& s = effect->params[std::size_t(n.paramIndex - 1)];
  StreamValue v{};
  if (!s.keys.empty() || !readValue(s.type, valueP->val, v)) return A_Err_PARAMETER;
  for (double x : v)
    if (!std::isfinite(x)) return A_Err_PARAMETER;
  if (s.type == StreamType::LayerId && v[0] != 0 && !findLayer(layer.compItem->comp, int32_t(valueP->val.layer_id)))
    return A_Err_PARAMETER;
  willChange("Set Stream Value");
  effectToChange(place)->params[std::size_t(n.paramIndex - 1)].value = v;
  return A_Err_NONE;
}

// An effect's own stream is named by the name the effect shows; other streams have no
// names in this host yet.
A_Err getStreamName(AEGP_PluginID, AEGP_StreamRefH streamH, A_Boolean, AEGP_MemHandle* namePH) {
  if (namePH) *namePH = nullptr;
  if (A_Err e = enter("AEGP_GetStreamName")) return e;
  StreamNode n;
  LayerView layer;
  const LayerEffect* effect = nullptr;
  EffectPlace place;
  if (!namePH || !H().refs.stream(streamH, n) || !resolveNode(n, layer, effect, place) ||
      n.kind != StreamNode::Kind::Effect)
    return A_Err_PARAMETER;
  *namePH = utf16Handle(effectName(*effect), "stream name");
  return *namePH ? A_Err_NONE : A_Err_ALLOC;
}

const AEGP_StreamSuite9 streamSuite{getNewEffectStreamByIndex, disposeStream,      getStreamType,
                                    getNewStreamValue,         disposeStreamValue, getNewLayerStream,
                                    getNewMaskStream,          getLayerStreamValue, isStreamTimevarying,
                                    getExpressionState,        setStreamValue,     getStreamName};
const AEGP_DynamicStreamSuite5 dynamicStreamSuite{getNewParentStreamRef,  getMatchName,
                                                  getStreamIndexInParent, isSeparationLeader,
                                                  areDimensionsSeparated, getSeparationFollower,
                                                  getDynamicStreamFlags,  setDynamicStreamFlag};
const AEGP_KeyframeSuite3 keyframeSuite{getStreamNumKFs, getKeyframeTime};

}  // namespace

void installStreamSuites(Host& host) {
  host.suites.add(kAEGPStreamSuite, kAEGPStreamSuiteVersion9, &streamSuite);
  host.suites.add(kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5, &dynamicStreamSuite);
  host.suites.add(kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion3, &keyframeSuite);
}

}  // namespace host::aegp
