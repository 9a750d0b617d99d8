// What the AEGP suites hand out over the project. Effect and stream references and stream
// values are counted live ("effect", "stream", "value") until disposed; their handles are
// serial numbers, never reused and never dereferenced, so a stale or foreign handle is
// refused rather than followed. Layer, comp, item and footage handles belong to the
// project and are not disposed: they encode ids and are looked up on every use.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "aegp_scene.h"
#include "host/testing.h"

namespace host {

// A node of a layer's stream tree: layer root > "ADBE Effect Parade" > effect > parameter,
// and the layer's own streams (a camera's) right below the root; a mask's streams.
struct StreamNode {
  enum class Kind { Layer, EffectParade, Effect, Param, LayerStream, MaskStream };
  Kind kind = Kind::Layer;
  int32_t compId = 0;
  int32_t layerId = 0;
  int64_t effectUid = 0;   // Effect and Param
  int32_t paramIndex = 0;  // Param: 1 and up
  int32_t layerStream = 0; // LayerStream: its AEGP_LayerStream number; MaskStream: its AEGP_MaskStream
  uint32_t maskId = 0;     // MaskStream
};

class AegpRefs {
 public:
  explicit AegpRefs(LiveCounts& counts) : counts_(counts) {}

  AEGP_EffectRefH newEffect(int64_t uid);
  bool effect(AEGP_EffectRefH h, int64_t& uid) const;
  bool disposeEffect(AEGP_EffectRefH h);

  AEGP_StreamRefH newStream(const StreamNode& node);
  bool stream(AEGP_StreamRefH h, StreamNode& node) const;
  bool disposeStream(AEGP_StreamRefH h);

  // A comp's selection as the collection suite hands it out, counted live ("collection").
  AEGP_Collection2H newCollection(std::vector<AEGP_CollectionItemV2> items);
  bool collection(AEGP_Collection2H h, std::vector<AEGP_CollectionItemV2>& items) const;
  bool disposeCollection(AEGP_Collection2H h);

  // A value taken from a stream, remembered by the stream it names.
  void newValue(AEGP_StreamRefH from);
  bool disposeValue(AEGP_StreamRefH from);
  // The handles of arbitrary-data values, owned by their value until it is disposed.
  void newArbitrary(PF_Handle h);
  bool takeArbitrary(PF_Handle h);  // false for a handle that is no such value's

 private:
  LiveCounts& counts_;
  mutable std::mutex mutex_;
  uint64_t next_ = 1;  // one series for both kinds: an effect handle is never a stream
  std::map<uint64_t, int64_t> effects_;
  std::map<uint64_t, StreamNode> streams_;
  std::map<uint64_t, std::vector<AEGP_CollectionItemV2>> collections_;
  std::map<uint64_t, int64_t> values_;  // per stream handle, values not yet disposed
  std::set<const void*> arbitrary_;
};

// Effect instances bound to effects of the project: effect_ref to the effect's uid.
class EffectBindings {
 public:
  void bind(const void* effectRef, int64_t uid);
  void unbind(const void* effectRef);
  int64_t uidOf(const void* effectRef) const;  // 0 when not bound

 private:
  mutable std::mutex mutex_;
  std::map<const void*, int64_t> bound_;
};

// Project handles: ids packed into the handle's bits, checked against the project on use.
AEGP_LayerH layerHandle(int32_t compId, int32_t layerId);
bool layerIds(AEGP_LayerH h, int32_t& compId, int32_t& layerId);
AEGP_CompH compHandle(int32_t compId);
bool compId(AEGP_CompH h, int32_t& id);
AEGP_ItemH itemHandle(int32_t itemId);
bool itemId(AEGP_ItemH h, int32_t& id);
AEGP_FootageH footageHandle(int32_t itemId);
// The one open project.
AEGP_ProjectH projectHandle();
bool isProjectHandle(AEGP_ProjectH h);
bool footageItemId(AEGP_FootageH h, int32_t& id);

}  // namespace host
