/*
 * Reads which effect instance is calling and looks up layers and footage through host suites. The
 * constructor asks for the suites once; readInstanceId and footagePathOfLayer give up unless all
 * seven came, while layerIdAt needs only the stream suite. The caller carries results from one
 * call to the next, such as the comp handle and a layer id. What the host hands over as new,
 * namely effect references, streams, stream values and the path's memory handle, is given back
 * before the method that got it returns.
 */
#include "hostapi/suite_set.h"

#include <algorithm>
#include <cstring>

#include "hostapi/host_time.h"
#include "hostapi/registration.h"
#include "platform/text.h"

namespace fl {
namespace {

constexpr const char* kEffectParade = "ADBE Effect Parade";
// Bounds the climb in readInstanceId, so a parent chain that never meets the effect group still
// ends after six steps.
constexpr int kMaxParentsAsked = 6;
constexpr uint64_t kMaxPathUnits = 32768;

// The UTF-16 text of a memory handle up to its first 0, bounded by the handle's own size
// as well as by kMaxPathUnits, so a short or unterminated block is never read past.
std::string utf8OfHandle(const AEGP_MemorySuite1& memory, AEGP_MemHandle h) {
  AEGP_MemSize size = 0;
  if (memory.AEGP_GetMemHandleSize(h, &size) != A_Err_NONE) return {};
  void* p = nullptr;
  if (memory.AEGP_LockMemHandle(h, &p) != A_Err_NONE) return {};
  std::u16string units;
  if (p) {
    // The size is in bytes, so 7 bytes give 3 whole units and the odd byte is ignored.
    const uint64_t limit = std::min<uint64_t>(size / sizeof(char16_t), kMaxPathUnits);
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (uint64_t i = 0; i < limit; ++i) {
      char16_t u;
      // Copied bytewise because the block arrives as untyped memory, with no alignment assumed.
      std::memcpy(&u, bytes + i * sizeof u, sizeof u);
      if (u == 0) break;
      units.push_back(u);
    }
  }
  memory.AEGP_UnlockMemHandle(h);
  return toUtf8(units);
}

}  // namespace

SuiteSet::SuiteSet(PF_InData* in_)
    : in(in_),
      pluginId(in_ ? fl::pluginId(in_) : 0),
      pfInterface(in_, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1),
      effect(in_, kAEGPEffectSuite, kAEGPEffectSuiteVersion4),
      stream(in_, kAEGPStreamSuite, kAEGPStreamSuiteVersion9),
      dynamicStream(in_, kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5),
      layer(in_, kAEGPLayerSuite, kAEGPLayerSuiteVersion14),
      comp(in_, kAEGPCompSuite, kAEGPCompSuiteVersion15),
      item(in_, kAEGPItemSuite, kAEGPItemSuiteVersion13) {}

bool SuiteSet::complete() const { return pfInterface && effect && stream && dynamicStream && layer && comp && item; }

bool SuiteSet::readInstanceId(InstanceId& id, bool wantOwnIndex) {
  // Reset first, so a reused id can't keep values of an earlier call when a later step fails.
  id = InstanceId{};
  if (!in || !complete()) return false;
  AEGP_LayerH layerH = nullptr;
  if (pfInterface->AEGP_GetEffectLayer(in->effect_ref, &layerH) != A_Err_NONE || !layerH) return false;
  id.layer = layerH;

  AEGP_CompH compH = nullptr;
  if (layer->AEGP_GetLayerParentComp(layerH, &compH) == A_Err_NONE) id.comp = compH;
  A_long count = 0;
  if (effect->AEGP_GetLayerNumEffects(layerH, &count) == A_Err_NONE) id.effectCount = count;

  if (wantOwnIndex) {
    // The effect's own place: from its first parameter stream up to the layer's effect
    // group, whose child it is.
    AEGP_EffectRefH effectH = nullptr;
    if (pfInterface->AEGP_GetNewEffectForEffect(pluginId, in->effect_ref, &effectH) == A_Err_NONE && effectH) {
      AEGP_StreamRefH current = nullptr;
      if (stream->AEGP_GetNewEffectStreamByIndex(pluginId, effectH, 1, &current) == A_Err_NONE && current) {
        for (int asked = 0; asked < kMaxParentsAsked; ++asked) {
          AEGP_StreamRefH parent = nullptr;
          // `current` is still owned when this breaks; the dispose after the loop frees it.
          if (dynamicStream->AEGP_GetNewParentStreamRef(pluginId, current, &parent) != A_Err_NONE || !parent) break;
          A_char name[AEGP_MAX_STREAM_MATCH_NAME_SIZE + 1] = {};
          const bool isParade = dynamicStream->AEGP_GetMatchName(parent, name) == A_Err_NONE &&
                                std::strcmp(name, kEffectParade) == 0;
          // `current` is now the child directly under the group, so its index there is the
          // effect's place: the third effect gets 2.
          if (isParade) {
            A_long index = -1;
            if (dynamicStream->AEGP_GetStreamIndexInParent(current, &index) == A_Err_NONE && index >= 0)
              id.ownIndex = index;
            stream->AEGP_DisposeStream(parent);
            break;
          }
          // Climbing frees the child before its parent takes over, so just one stream is held
          // between turns.
          stream->AEGP_DisposeStream(current);
          current = parent;
        }
        stream->AEGP_DisposeStream(current);
      }
      effect->AEGP_DisposeEffect(effectH);
    }
  }

  AEGP_LayerIDVal layerId = 0;
  if (layer->AEGP_GetLayerID(layerH, &layerId) == A_Err_NONE) id.layerId = int32_t(layerId);
  A_long index = 0;
  if (layer->AEGP_GetLayerIndex(layerH, &index) == A_Err_NONE) id.layerIndex = index;
  AEGP_ObjectType type = 0;
  if (layer->AEGP_GetLayerObjectType(layerH, &type) == A_Err_NONE) id.objectType = type;

  // The item id hangs on the comp, which may have failed above; compItemId then stays 0.
  if (id.comp) {
    AEGP_ItemH itemH = nullptr;
    A_long itemId = 0;
    if (comp->AEGP_GetItemFromComp(id.comp, &itemH) == A_Err_NONE && itemH &&
        item->AEGP_GetItemID(itemH, &itemId) == A_Err_NONE)
      id.compItemId = itemId;
  }
  return true;
}

std::string SuiteSet::footagePathOfLayer(AEGP_CompH compH, int32_t layerId) {
  if (!compH || layerId == 0 || !complete()) return {};
  AEGP_LayerH layerH = nullptr;
  if (layer->AEGP_GetLayerFromLayerID(compH, AEGP_LayerIDVal(layerId), &layerH) != A_Err_NONE || !layerH) return {};
  AEGP_ItemH itemH = nullptr;
  if (layer->AEGP_GetLayerSourceItem(layerH, &itemH) != A_Err_NONE || !itemH) return {};
  AEGP_ItemType type = AEGP_ItemType_NONE;
  // A layer whose source is a comp has no file, so only footage items go on.
  if (item->AEGP_GetItemType(itemH, &type) != A_Err_NONE || type != AEGP_ItemType_FOOTAGE) return {};

  ScopedSuite<AEGP_FootageSuite11> footage(in, kAEGPFootageSuite, kAEGPFootageSuiteVersion11);
  ScopedSuite<AEGP_MemorySuite1> memory(in, kAEGPMemorySuite, kAEGPMemorySuiteVersion1);
  if (!footage || !memory) return {};
  AEGP_FootageH footageH = nullptr;
  if (footage->AEGP_GetMainFootageFromItem(itemH, &footageH) != A_Err_NONE || !footageH) return {};
  AEGP_MemHandle pathH = nullptr;
  const A_Err err = footage->AEGP_GetFootagePath(footageH, 0, 0, &pathH);
  // The handle is tested before the error, because returning on the error first would leak a
  // handle that came with it.
  if (!pathH) return {};
  std::string path;
  // The text is copied out while the handle still lives; the free below ends it.
  if (err == A_Err_NONE) path = utf8OfHandle(*memory.get(), pathH);
  memory->AEGP_FreeMemHandle(pathH);  // also a handle that came with an error
  return path;
}

uint32_t SuiteSet::layerIdAt(AEGP_EffectRefH effectH, int32_t paramIndex, double seconds) {
  if (!stream || !effectH) return 0;
  AEGP_StreamRefH s = nullptr;
  if (stream->AEGP_GetNewEffectStreamByIndex(pluginId, effectH, paramIndex, &s) != A_Err_NONE || !s) return 0;
  uint32_t result = 0;
  AEGP_StreamType type = AEGP_StreamType_NO_DATA;
  // layer_id is one member of a union, so it is read only when the stream's type says it holds a
  // layer id.
  if (stream->AEGP_GetStreamType(s, &type) == A_Err_NONE && type == AEGP_StreamType_LAYER_ID) {
    const A_Time t = toHostTime(seconds, kTimeScale);
    AEGP_StreamValue2 value{};
    if (stream->AEGP_GetNewStreamValue(pluginId, s, AEGP_LTimeMode_LayerTime, &t, false, &value) == A_Err_NONE) {
      result = value.val.layer_id;
      // Only a value that was fetched is disposed.
      stream->AEGP_DisposeStreamValue(&value);
    }
  }
  stream->AEGP_DisposeStream(s);  // on every path, also for a parameter of another type
  return result;
}

}  // namespace fl
