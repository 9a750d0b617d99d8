// "AEGP Layer Mask Suite", "AEGP Light Suite" and "AEGP Text Layer Suite": a layer's masks,
// a light's kind, and a text layer's glyph outlines.
#include "aegp_layer_data.h"
#include "host/aegp_view.h"
#include "host/text_outlines.h"

namespace host::aegp {
namespace {

// The mask a reference names, on its layer as the project has it now; null when gone.
const Mask* maskOf(AEGP_MaskRefH h) {
  // A reference holds the ids of comp, layer and mask, and each call resolves them afresh. A
  // removed layer or mask therefore gives null, and the returned pointer is meant for use within
  // the current call, not for keeping.
  MaskRef ref;
  if (!H().paths.mask(h, ref)) return nullptr;
  const LayerView v = layerOf(layerHandle(ref.compId, ref.layerId));
  if (!v.layer) return nullptr;
  // The match is by id and not by position, so a reference still finds its mask after the layer's
  // masks have changed order.
  for (const Mask& m : v.layer->masks)
    if (m.id == ref.maskId) return &m;
  return nullptr;
}

A_Err getLayerNumMasks(AEGP_LayerH layerH, A_long* numP) {
  if (numP) *numP = 0;
  if (A_Err e = enter("AEGP_GetLayerNumMasks")) return e;
  const LayerView v = layerOf(layerH);
  if (!numP || !v.layer) return A_Err_PARAMETER;
  *numP = A_long(v.layer->masks.size());
  return A_Err_NONE;
}

A_Err getLayerMaskByIndex(AEGP_LayerH layerH, A_long index, AEGP_MaskRefH* maskPH) {
  if (maskPH) *maskPH = nullptr;
  if (A_Err e = enter("AEGP_GetLayerMaskByIndex")) return e;
  const LayerView v = layerOf(layerH);
  // Index 0 is the first mask in the layer's list. The index is used just once, to read the mask's
  // id for the new reference.
  if (!maskPH || !v.layer || index < 0 || std::size_t(index) >= v.layer->masks.size()) return A_Err_PARAMETER;
  *maskPH = H().paths.newMask(MaskRef{v.compItem->id, v.layer->id, v.layer->masks[std::size_t(index)].id});
  return A_Err_NONE;
}

A_Err disposeMask(AEGP_MaskRefH maskH) {
  if (A_Err e = enter("AEGP_DisposeMask")) return e;
  return H().paths.disposeMask(maskH) ? A_Err_NONE : A_Err_PARAMETER;
}

// An error leaves 0, which also means not inverted, so the return code has to be read first.
A_Err getMaskInvert(AEGP_MaskRefH maskH, A_Boolean* invertP) {
  if (invertP) *invertP = 0;
  if (A_Err e = enter("AEGP_GetMaskInvert")) return e;
  const Mask* m = maskOf(maskH);
  if (!invertP || !m) return A_Err_PARAMETER;
  *invertP = m->inverted ? 1 : 0;
  return A_Err_NONE;
}

A_Err getMaskMode(AEGP_MaskRefH maskH, PF_MaskMode* modeP) {
  if (modeP) *modeP = PF_MaskMode_NONE;
  if (A_Err e = enter("AEGP_GetMaskMode")) return e;
  const Mask* m = maskOf(maskH);
  if (!modeP || !m) return A_Err_PARAMETER;
  *modeP = m->mode;
  return A_Err_NONE;
}

A_Err getMaskID(AEGP_MaskRefH maskH, AEGP_MaskIDVal* idP) {
  if (idP) *idP = 0;
  if (A_Err e = enter("AEGP_GetMaskID")) return e;
  const Mask* m = maskOf(maskH);
  if (!idP || !m) return A_Err_PARAMETER;
  *idP = m->id;
  return A_Err_NONE;
}

// The preset on an error is SMOOTH, a real falloff and not a marker for failure. This entry is
// absent from the table maskSuiteWithoutFalloff.
A_Err getMaskFeatherFalloff(AEGP_MaskRefH maskH, AEGP_MaskFeatherFalloff* falloffP) {
  if (falloffP) *falloffP = AEGP_MaskFeatherFalloff_SMOOTH;
  if (A_Err e = enter("AEGP_GetMaskFeatherFalloff")) return e;
  const Mask* m = maskOf(maskH);
  if (!falloffP || !m) return A_Err_PARAMETER;
  *falloffP = m->featherFalloff;
  return A_Err_NONE;
}

A_Err getLightType(AEGP_LayerH layerH, AEGP_LightType* typeP) {
  if (typeP) *typeP = AEGP_LightType_POINT;
  if (A_Err e = enter("AEGP_GetLightType")) return e;
  const LayerView v = layerOf(layerH);
  // A layer of another type is refused, since its light data would have no meaning; the output
  // then still reads POINT.
  if (!typeP || !v.layer || v.layer->objectType != ObjectType::Light) return A_Err_PARAMETER;
  *typeP = v.layer->light.type;
  return A_Err_NONE;
}

A_Err getNewTextOutlines(AEGP_LayerH layerH, const A_Time* layerTimeP, AEGP_TextOutlinesH* outlinesPH) {
  if (outlinesPH) *outlinesPH = nullptr;
  if (A_Err e = enter("AEGP_GetNewTextOutlines")) return e;
  const LayerView v = layerOf(layerH);
  // The object type is tested last, after the layer is known to exist; layers other than text have
  // no outlines to give.
  if (!outlinesPH || !layerTimeP || layerTimeP->scale == 0 || !v.layer || v.layer->objectType != ObjectType::Text)
    return A_Err_PARAMETER;
  std::vector<PathOutline> outlines;
  std::string error;
  // The time is passed in layer seconds. A failure here is not the caller's argument, so its text
  // goes to the call log and the result is A_Err_GENERIC, apart from the parameter errors above.
  if (!textOutlines(v.layer->text, double(layerTimeP->value) / double(layerTimeP->scale), outlines, error)) {
    H().calls.add("AEGP_GetNewTextOutlines: " + error);
    return A_Err_GENERIC;
  }
  *outlinesPH = H().paths.newTextOutlines(std::move(outlines));
  return A_Err_NONE;
}

// The counterpart of getNewTextOutlines; a handle the store does not accept is a parameter error.
A_Err disposeTextOutlines(AEGP_TextOutlinesH outlinesH) {
  if (A_Err e = enter("AEGP_DisposeTextOutlines")) return e;
  return H().paths.disposeTextOutlines(outlinesH) ? A_Err_NONE : A_Err_PARAMETER;
}

A_Err getNumTextOutlines(AEGP_TextOutlinesH outlinesH, A_long* numP) {
  if (numP) *numP = 0;
  if (A_Err e = enter("AEGP_GetNumTextOutlines")) return e;
  int64_t count = 0;
  // The store counts in 64 bits, so the count is checked against the largest 32-bit value before
  // it is narrowed to A_long.
  if (!numP || !H().paths.textOutlineCount(outlinesH, count) || count > 0x7FFFFFFF) return A_Err_PARAMETER;
  *numP = A_long(count);
  return A_Err_NONE;
}

A_Err getIndexedTextOutline(AEGP_TextOutlinesH outlinesH, A_long index, PF_PathOutlinePtr* pathPP) {
  if (pathPP) *pathPP = nullptr;
  if (A_Err e = enter("AEGP_GetIndexedTextOutline")) return e;
  PF_PathOutlinePtr outline = nullptr;
  // The range of the index is left to the store, whose refusal becomes a parameter error. The
  // suite has no call to dispose a single outline, only the whole set.
  if (!pathPP || !H().paths.textOutline(outlinesH, index, outline)) return A_Err_PARAMETER;
  *pathPP = outline;
  return A_Err_NONE;
}

const AEGP_MaskSuite7 maskSuite{getLayerNumMasks, getLayerMaskByIndex, disposeMask,          getMaskInvert,
                                getMaskMode,      getMaskID,           getMaskFeatherFalloff};
// The same table with a null last entry, so a caller must test the falloff pointer before calling
// it. The other entries have to stay in step with maskSuite.
const AEGP_MaskSuite7 maskSuiteWithoutFalloff{getLayerNumMasks, getLayerMaskByIndex, disposeMask, getMaskInvert,
                                              getMaskMode,      getMaskID,           nullptr};
const AEGP_LightSuite2 lightSuite{getLightType};
const AEGP_TextLayerSuite1 textLayerSuite{getNewTextOutlines, disposeTextOutlines, getNumTextOutlines,
                                          getIndexedTextOutline};

}  // namespace

// Starts with the full mask table, so the falloff is offered until offerMaskFeatherFalloff says
// otherwise. The path suites are installed from here too.
void installOutlineSuites(Host& host) {
  host.suites.add(kAEGPMaskSuite, kAEGPMaskSuiteVersion7, &maskSuite);
  host.suites.add(kAEGPLightSuite, kAEGPLightSuiteVersion2, &lightSuite);
  host.suites.add(kAEGPTextLayerSuite, kAEGPTextLayerSuiteVersion1, &textLayerSuite);
  installPathSuites(host);
}

}  // namespace host::aegp

namespace host {

void installOutlineSuites(Host& host) { aegp::installOutlineSuites(host); }

// Adds the mask suite again under the same name and version, with the table that has the falloff
// or the one that lacks it. Both tables last for the whole program, so a pointer a plug-in took
// earlier still points at a valid table.
void offerMaskFeatherFalloff(Host& host, bool offered) {
  host.suites.add(kAEGPMaskSuite, kAEGPMaskSuiteVersion7,
                  offered ? &aegp::maskSuite : &aegp::maskSuiteWithoutFalloff);
}

}  // namespace host
