// "AEGP Stream Suite" and "AEGP Dynamic Stream Suite": an effect's parameter streams, a camera's
// or a light's own streams and a mask's streams, their values at a time, and the tree of groups
// above them.
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "host/aegp_view.h"
#include "host/camera.h"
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

// The data of a parameter or layer stream node that resolveNode accepted; null for a group.
// A camera stream left out of the project is made in `held`.
const Stream* dataOf(const StreamNode& n, const LayerView& layer, const LayerEffect* effect, Stream& held) {
  if (n.kind == StreamNode::Kind::Param) return &effect->params[std::size_t(n.paramIndex - 1)];
  if (n.kind == StreamNode::Kind::LayerStream && cameraStream(layer.compItem->comp, *layer.layer, n.layerStream, held))
    return &held;
  if (n.kind == StreamNode::Kind::MaskStream) return maskStream(*layer.layer, n.maskId, n.layerStream);
  return nullptr;
}

// A stream's value at a time in a stream value record; false for a stream without values.
bool fillValue(const Stream& s, const Layer& layer, AEGP_LTimeMode mode, const A_Time& time, AEGP_StreamVal2& out) {
  if (valueCount(s.type) == 0) return false;
  double t = double(time.value) / double(time.scale);
  if (mode == AEGP_LTimeMode_CompTime) t -= layer.timeOffset;
  const StreamValue v = valueAt(s, t);
  switch (s.type) {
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
                        A_Boolean, AEGP_StreamValue2* valueP) {
  if (valueP) std::memset(valueP, 0, sizeof *valueP);
  if (A_Err e = enter("AEGP_GetNewStreamValue")) return e;
  if (!valueP || !timeP || timeP->scale == 0) return A_Err_PARAMETER;
  if (mode != AEGP_LTimeMode_LayerTime && mode != AEGP_LTimeMode_CompTime) return A_Err_PARAMETER;
  StreamNode n;
  LayerView layer;
  const LayerEffect* effect = nullptr;
  EffectPlace place;
  if (!H().refs.stream(streamH, n) || !resolveNode(n, layer, effect, place)) return A_Err_PARAMETER;
  Stream held;
  const Stream* data = dataOf(n, layer, effect, held);
  if (!data || !fillValue(*data, *layer.layer, mode, *timeP, valueP->val)) return A_Err_PARAMETER;
  valueP->streamH = streamH;
  H().refs.newValue(streamH);
  return A_Err_NONE;
}

A_Err disposeStreamValue(AEGP_StreamValue2* valueP) {
  if (A_Err e = enter("AEGP_DisposeStreamValue")) return e;
  if (!valueP || !H().refs.disposeValue(valueP->streamH)) return A_Err_PARAMETER;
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
      // The effect's match name, "-" and four digits; the parameter index stands in for
      // the disk id until parameter definitions live in the project.
      char digits[16];
      std::snprintf(digits, sizeof digits, "-%04d", int(n.paramIndex));
      name = effect->matchName + digits;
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
  if (!streamPH || !v.layer || v.layer->objectType != ObjectType::Camera || !cameraStreamInfo(which))
    return A_Err_PARAMETER;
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
  if (!v.layer || !maskStream(*v.layer, ref.maskId, which)) return A_Err_PARAMETER;
  StreamNode n;
  n.kind = StreamNode::Kind::MaskStream;
  n.compId = ref.compId;
  n.layerId = ref.layerId;
  n.layerStream = which;
  n.maskId = ref.maskId;
  *streamPH = H().refs.newStream(n);
  return A_Err_NONE;
}

// A light's or a camera's own stream at a time.
A_Err getLayerStreamValue(AEGP_LayerH layerH, AEGP_LayerStream which, AEGP_LTimeMode mode, const A_Time* timeP,
                          A_Boolean, AEGP_StreamVal2* valueP, AEGP_StreamType* typeP) {
  if (valueP) std::memset(valueP, 0, sizeof *valueP);
  if (typeP) *typeP = AEGP_StreamType_NO_DATA;
  if (A_Err e = enter("AEGP_GetLayerStreamValue")) return e;
  if (!valueP || !typeP || !timeP || timeP->scale == 0) return A_Err_PARAMETER;
  if (mode != AEGP_LTimeMode_LayerTime && mode != AEGP_LTimeMode_CompTime) return A_Err_PARAMETER;
  const LayerView v = layerOf(layerH);
  if (!v.layer) return A_Err_PARAMETER;
  Stream s;
  if (!lightStream(*v.layer, which, s) && !cameraStream(v.compItem->comp, *v.layer, which, s)) return A_Err_PARAMETER;
  if (!fillValue(s, *v.layer, mode, *timeP, *valueP)) return A_Err_PARAMETER;
  *typeP = AEGP_StreamType(s.type);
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

const AEGP_StreamSuite9 streamSuite{getNewEffectStreamByIndex, disposeStream,      getStreamType,
                                    getNewStreamValue,         disposeStreamValue, getNewLayerStream,
                                    getNewMaskStream,          getLayerStreamValue};
const AEGP_DynamicStreamSuite5 dynamicStreamSuite{getNewParentStreamRef, getMatchName, getStreamIndexInParent,
                                                  getDynamicStreamFlags, setDynamicStreamFlag};

}  // namespace

void installStreamSuites(Host& host) {
  host.suites.add(kAEGPStreamSuite, kAEGPStreamSuiteVersion9, &streamSuite);
  host.suites.add(kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5, &dynamicStreamSuite);
}

}  // namespace host::aegp
