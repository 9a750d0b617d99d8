// Shared by the AEGP suites over the project: call bookkeeping and handle look-ups.
#pragma once
#include "aegp_scene.h"
#include "host/host.h"

#include <string>

namespace host::aegp {

inline Host& H() { return Host::current(); }

// Logs the call and answers an injected failure: 0 when the call may go on.
inline A_Err enter(const char* call) {
  Host& h = H();
  h.calls.add(call);
  return h.faults.callFails(call);
}

struct LayerView {
  const Item* compItem = nullptr;
  const Layer* layer = nullptr;
  int32_t index = -1;
};

// Null members when the handle names nothing in the open project.
LayerView layerOf(AEGP_LayerH h);
const Item* compItemOf(AEGP_CompH h);
const Item* itemOf(AEGP_ItemH h);

// A change the suites are about to make to the project: an undo step of its own, or part of the
// open undo group.
inline void willChange(const char* what) { H().undo.willChange(what, H().project); }

// The text as terminated UTF-16 in a new memory handle (null when memory runs out).
AEGP_MemHandle utf16Handle(const std::string& utf8, const char* what);

// The effect an effect reference names, and where it sits.
const LayerEffect* effectOf(AEGP_EffectRefH h, int64_t& uid, EffectPlace& place);

// The effect at a place, to change it; null when the place holds none.
LayerEffect* effectToChange(const EffectPlace& place);
// A layer to change; null when it is gone.
Layer* layerToChange(int32_t compId, int32_t layerId);

// A mask's opacity, feather or expansion stream (AEGP_MaskStream); null for anything else.
const Stream* maskStream(const Layer& l, uint32_t maskId, int32_t which);
// A mask's outline (AEGP_MaskStream_OUTLINE); null when the layer has no such mask.
const MaskOutline* maskOutline(const Layer& l, uint32_t maskId);

// The effect's layer and the effect itself for a stream node; false when gone.
bool resolveNode(const StreamNode& n, LayerView& layer, const LayerEffect*& effect, EffectPlace& place);

// Per-family installers.
void installEffectSuites(Host& host);   // PF Interface, Effect
void installStreamSuites(Host& host);   // Stream, Dynamic Stream
void installLayerSuites(Host& host);    // Layer, Comp, Item, Footage, Proj, Collection
void installOutlineSuites(Host& host);  // Layer Mask, Light, Text Layer, and the path suites
void installPathSuites(Host& host);     // PF Path Query, PF Path Data

}  // namespace host::aegp
