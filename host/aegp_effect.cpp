// "AEGP PF Interface Suite" and "AEGP Effect Suite": from an effect instance to its layer
// and to references of effects.
#include "host/aegp_view.h"

namespace host::aegp {
namespace {

// The effect of the project that an instance's effect_ref is bound to.
bool boundPlace(PF_ProgPtr effectRef, int64_t& uid, EffectPlace& place) {
  uid = H().bindings.uidOf(effectRef);
  return uid != 0 && findEffect(H().project, uid, place);
}

A_Err getEffectLayer(PF_ProgPtr effectRef, AEGP_LayerH* layerPH) {
  if (layerPH) *layerPH = nullptr;
  if (A_Err e = enter("AEGP_GetEffectLayer")) return e;
  if (!layerPH) return A_Err_PARAMETER;
  int64_t uid = 0;
  EffectPlace place;
  if (!boundPlace(effectRef, uid, place)) return A_Err_PARAMETER;
  *layerPH = layerHandle(place.compId, place.layerId);
  return A_Err_NONE;
}

A_Err getNewEffectForEffect(AEGP_PluginID, PF_ProgPtr effectRef, AEGP_EffectRefH* effectPH) {
  if (effectPH) *effectPH = nullptr;
  if (A_Err e = enter("AEGP_GetNewEffectForEffect")) return e;
  if (!effectPH) return A_Err_PARAMETER;
  int64_t uid = 0;
  EffectPlace place;
  if (!boundPlace(effectRef, uid, place)) return A_Err_PARAMETER;
  *effectPH = H().refs.newEffect(uid);
  return A_Err_NONE;
}

A_Err getLayerNumEffects(AEGP_LayerH layerH, A_long* numP) {
  if (numP) *numP = 0;
  if (A_Err e = enter("AEGP_GetLayerNumEffects")) return e;
  const LayerView v = layerOf(layerH);
  if (!numP || !v.layer) return A_Err_PARAMETER;
  *numP = A_long(v.layer->effects.size());
  return A_Err_NONE;
}

A_Err disposeEffect(AEGP_EffectRefH effectH) {
  if (A_Err e = enter("AEGP_DisposeEffect")) return e;
  return H().refs.disposeEffect(effectH) ? A_Err_NONE : A_Err_PARAMETER;
}

const AEGP_PFInterfaceSuite1 pfInterfaceSuite{getEffectLayer, getNewEffectForEffect};
const AEGP_EffectSuite4 effectSuite{getLayerNumEffects, disposeEffect};

}  // namespace

void installEffectSuites(Host& host) {
  host.suites.add(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &pfInterfaceSuite);
  host.suites.add(kAEGPEffectSuite, kAEGPEffectSuiteVersion4, &effectSuite);
}

}  // namespace host::aegp
