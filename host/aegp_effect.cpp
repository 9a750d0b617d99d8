// "AEGP PF Interface Suite" and "AEGP Effect Suite": from an effect instance to its layer, to
// the camera its comp is seen through, and to references of effects.
#include <algorithm>
#include <cstring>
#include <string>

#include "host/aegp_view.h"
#include "host/camera.h"
#include "host/effect_values.h"

namespace host::aegp {
namespace {

// The effect of the project that an instance's effect_ref is bound to.
bool boundPlace(PF_ProgPtr effectRef, int64_t& uid, EffectPlace& place) {
  // The uid goes into the caller's variable before the project is searched, so it can be set even
  // when the result is false. A uid of 0 means the reference is bound to nothing, and the search
  // is skipped.
  uid = H().bindings.uidOf(effectRef);
  return uid != 0 && findEffect(H().project, uid, place);
}

// Follows the instance's reference to its bound uid, then to the effect's place, and builds the
// layer handle from the comp and layer ids found there. The out value is cleared before anything
// can fail, so a caller that ignores the error reads null and not an old handle.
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

// The lookup of the place only proves that the effect is still in the project; the new reference
// is made from the uid, so it does not depend on the layer or position. Each success takes another
// reference, which disposeEffect gives back.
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

// The comp the instance's effect sits in and a comp time in seconds; null for a bad time.
const Comp* compAt(PF_ProgPtr effectRef, const A_Time* timeP, double& seconds, int32_t& compId) {
  int64_t uid = 0;
  EffectPlace place;
  // A zero scale has to be refused ahead of the division below. On this return seconds and compId
  // keep the values the caller gave them.
  if (!timeP || timeP->scale == 0 || !boundPlace(effectRef, uid, place)) return nullptr;
  // Both parts are converted first, so fractions survive: value 5 at scale 2 is 2.5 s, where
  // integer division would give 2.
  seconds = double(timeP->value) / double(timeP->scale);
  compId = place.compId;
  return findComp(H().project, place.compId);
}

A_Err getEffectCamera(PF_ProgPtr effectRef, const A_Time* compTimeP, AEGP_LayerH* cameraPH) {
  if (cameraPH) *cameraPH = nullptr;
  if (A_Err e = enter("AEGP_GetEffectCamera")) return e;
  double t = 0;
  int32_t compId = 0;
  const Comp* comp = compAt(effectRef, compTimeP, t, compId);
  // compAt has already folded a null time, a zero scale and an unbound effect into a null comp, so
  // one test covers them.
  if (!cameraPH || !comp) return A_Err_PARAMETER;
  if (const Layer* camera = activeCamera(*comp, t)) *cameraPH = layerHandle(compId, camera->id);
  return A_Err_NONE;  // no camera: a null layer
}

// Without a camera layer the comp is seen through its default camera.
A_Err getEffectCameraMatrix(PF_ProgPtr effectRef, const A_Time* compTimeP, A_Matrix4* matrixP, A_FpLong* distanceP,
                            A_short* widthP, A_short* heightP) {
  // A failed call leaves a matrix of zeros, not an identity, so the return code has to be checked
  // before the matrix is used.
  if (matrixP) *matrixP = A_Matrix4{};
  if (distanceP) *distanceP = 0;
  if (widthP) *widthP = 0;
  if (heightP) *heightP = 0;
  if (A_Err e = enter("AEGP_GetEffectCameraMatrix")) return e;
  double t = 0;
  int32_t compId = 0;
  const Comp* comp = compAt(effectRef, compTimeP, t, compId);
  // The four outputs are required together: one null pointer fails the call and the others stay at
  // zero.
  if (!matrixP || !distanceP || !widthP || !heightP || !comp) return A_Err_PARAMETER;
  const Layer* camera = activeCamera(*comp, t);
  // A camera layer is evaluated at time t, while the default view depends on the comp alone and is
  // the same at any time.
  const CameraView view = camera ? cameraViewAt(*comp, *camera, t) : defaultCameraView(*comp);
  // Rows and columns keep their indices, so the matrix is not transposed on the way out.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) matrixP->mat[r][c] = view.matrix[r][c];
  *distanceP = view.zoom;
  *widthP = A_short(std::min(comp->width, 32767));  // a file's comps are at most 30000 wide
  *heightP = A_short(std::min(comp->height, 32767));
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

// Gives up the reference and leaves the layer's effect list alone; deleteLayerEffect is what takes
// the effect off its layer.
A_Err disposeEffect(AEGP_EffectRefH effectH) {
  if (A_Err e = enter("AEGP_DisposeEffect")) return e;
  return H().refs.disposeEffect(effectH) ? A_Err_NONE : A_Err_PARAMETER;
}

A_Err getLayerEffectByIndex(AEGP_PluginID, AEGP_LayerH layerH, A_long index, AEGP_EffectRefH* effectPH) {
  if (effectPH) *effectPH = nullptr;
  if (A_Err e = enter("AEGP_GetLayerEffectByIndex")) return e;
  const LayerView v = layerOf(layerH);
  // The tests run left to right, so the layer is known to exist before its list is measured. With
  // 3 effects, indices 0 to 2 pass and 3 is refused.
  if (!effectPH || !v.layer || index < 0 || std::size_t(index) >= v.layer->effects.size()) return A_Err_PARAMETER;
  *effectPH = H().refs.newEffect(v.layer->effects[std::size_t(index)].uid);
  return A_Err_NONE;
}

// The key is looked up by match name, so it stands for the kind of effect and not for this
// instance of it.
A_Err getInstalledKeyFromLayerEffect(AEGP_EffectRefH effectH, AEGP_InstalledEffectKey* keyP) {
  if (keyP) *keyP = AEGP_InstalledEffectKey_NONE;
  if (A_Err e = enter("AEGP_GetInstalledKeyFromLayerEffect")) return e;
  int64_t uid = 0;
  EffectPlace place;
  const LayerEffect* effect = effectOf(effectH, uid, place);
  if (!keyP || !effect) return A_Err_PARAMETER;
  *keyP = H().installedKey(effect->matchName);
  return A_Err_NONE;
}

// An effect that is switched off reads NONE, the same value an error leaves behind; only the
// return code tells them apart.
A_Err getEffectFlags(AEGP_EffectRefH effectH, AEGP_EffectFlags* flagsP) {
  if (flagsP) *flagsP = AEGP_EffectFlags_NONE;
  if (A_Err e = enter("AEGP_GetEffectFlags")) return e;
  int64_t uid = 0;
  EffectPlace place;
  const LayerEffect* effect = effectOf(effectH, uid, place);
  if (!flagsP || !effect) return A_Err_PARAMETER;
  *flagsP = effect->active ? AEGP_EffectFlags_ACTIVE : AEGP_EffectFlags_NONE;
  return A_Err_NONE;
}

A_Err getEffectMatchName(AEGP_InstalledEffectKey key, A_char* nameZ) {
  if (nameZ) nameZ[0] = 0;
  if (A_Err e = enter("AEGP_GetEffectMatchName")) return e;
  std::string name;
  if (!nameZ || !H().installedName(key, name)) return A_Err_PARAMETER;
  // No buffer size is passed in, so the caller must provide AEGP_MAX_EFFECT_MATCH_NAME_SIZE
  // characters. A longer name is cut without an error, leaving one place for the terminator.
  const std::size_t len = std::min(name.size(), std::size_t(AEGP_MAX_EFFECT_MATCH_NAME_SIZE - 1));
  std::memcpy(nameZ, name.data(), len);
  nameZ[len] = 0;
  return A_Err_NONE;
}

A_Err setEffectFlags(AEGP_EffectRefH effectH, AEGP_EffectFlags mask, AEGP_EffectFlags flags) {
  if (A_Err e = enter("AEGP_SetEffectFlags")) return e;
  int64_t uid = 0;
  EffectPlace place;
  if (!effectOf(effectH, uid, place)) return A_Err_PARAMETER;
  // The mask says which flags to touch. With a mask of NONE and flags of ACTIVE the call succeeds
  // and the switch stays as it was.
  if (!(mask & AEGP_EffectFlags_ACTIVE)) return A_Err_NONE;  // the only flag this host keeps
  const bool active = (flags & AEGP_EffectFlags_ACTIVE) != 0;
  // Setting the state it already has returns before willChange, so no change is announced when
  // nothing changes.
  if (effectToChange(place)->active == active) return A_Err_NONE;
  willChange("Effect Switch");
  // The effect is looked up again here instead of keeping a pointer to it across willChange.
  effectToChange(place)->active = active;
  return A_Err_NONE;
}

A_Err applyEffect(AEGP_PluginID, AEGP_LayerH layerH, AEGP_InstalledEffectKey key, AEGP_EffectRefH* effectPH) {
  if (effectPH) *effectPH = nullptr;
  if (A_Err e = enter("AEGP_ApplyEffect")) return e;
  const LayerView v = layerOf(layerH);
  std::string matchName;
  // A key that yields a name is not enough: the name must also pass isInstalled before an effect
  // is built from it.
  if (!effectPH || !v.layer || !H().installedName(key, matchName) || !H().isInstalled(matchName))
    return A_Err_PARAMETER;
  LayerEffect effect;
  effect.matchName = matchName;
  // The parameter streams are built for the layer the effect will sit on, and before willChange,
  // while the project is still unchanged.
  effect.params = newEffectStreams(H(), matchName, effectLayer(H().project, v.compItem->comp, *v.layer));
  willChange("Apply Effect");
  // The counter holds the next free uid. If it is 12, the effect gets 12 and the counter becomes
  // 13; the reference below then uses 13 - 1, because the effect has been moved into the list by
  // then.
  effect.uid = H().project.nextEffectUid++;
  layerToChange(v.compItem->id, v.layer->id)->effects.push_back(std::move(effect));
  *effectPH = H().refs.newEffect(H().project.nextEffectUid - 1);
  return A_Err_NONE;
}

A_Err deleteLayerEffect(AEGP_EffectRefH effectH) {
  if (A_Err e = enter("AEGP_DeleteLayerEffect")) return e;
  int64_t uid = 0;
  EffectPlace place;
  if (!effectOf(effectH, uid, place)) return A_Err_PARAMETER;
  willChange("Delete Effect");
  std::vector<LayerEffect>& effects = layerToChange(place.compId, place.layerId)->effects;
  // Effects after this one move down by one, so indices a caller noted earlier may now name a
  // different effect. The reference passed in is not disposed here.
  effects.erase(effects.begin() + place.effectIndex);
  return A_Err_NONE;
}

A_Err reorderEffect(AEGP_EffectRefH effectH, A_long index) {
  if (A_Err e = enter("AEGP_ReorderEffect")) return e;
  int64_t uid = 0;
  EffectPlace place;
  if (!effectOf(effectH, uid, place)) return A_Err_PARAMETER;
  std::vector<LayerEffect>& effects = layerToChange(place.compId, place.layerId)->effects;
  if (index < 0 || std::size_t(index) >= effects.size()) return A_Err_PARAMETER;
  if (index == place.effectIndex) return A_Err_NONE;
  willChange("Reorder Effect");
  LayerEffect moved = std::move(effects[std::size_t(place.effectIndex)]);
  // The index is the final position, counted after the removal. Moving A from 0 to 2 in A B C D
  // leaves B C D, and inserting at 2 gives B C A D. The highest allowed index, 3, equals the
  // shortened size and so appends at the end.
  effects.erase(effects.begin() + place.effectIndex);
  effects.insert(effects.begin() + index, std::move(moved));
  return A_Err_NONE;
}

// The installed-effect list in the order the host installed it.
A_Err getNextInstalledEffect(AEGP_InstalledEffectKey key, AEGP_InstalledEffectKey* nextP) {
  if (nextP) *nextP = AEGP_InstalledEffectKey_NONE;
  if (A_Err e = enter("AEGP_GetNextInstalledEffect")) return e;
  if (!nextP) return A_Err_PARAMETER;
  const std::vector<std::string> list = H().installedList();
  std::size_t next = 0;
  // A key of NONE starts the walk at the first entry; any other key must still be found in the
  // list, or the call fails.
  if (key != AEGP_InstalledEffectKey_NONE) {
    std::string name;
    if (!H().installedName(key, name)) return A_Err_PARAMETER;
    const auto it = std::find(list.begin(), list.end(), name);
    if (it == list.end()) return A_Err_PARAMETER;
    next = std::size_t(it - list.begin()) + 1;
  }
  // After the last entry the key stays NONE and the call succeeds, which is how a caller knows the
  // walk is over.
  if (next < list.size()) *nextP = H().installedKey(list[next]);
  return A_Err_NONE;
}

// The entries are filled by position, so their order must follow the members of the suite struct.
// The table is at namespace scope, so its address stays valid after installEffectSuites has handed
// it out.
const AEGP_PFInterfaceSuite1 pfInterfaceSuite{getEffectLayer, getNewEffectForEffect, getEffectCamera,
                                              getEffectCameraMatrix};
const AEGP_EffectSuite4 effectSuite{getLayerNumEffects,    disposeEffect,  getLayerEffectByIndex,
                                    getInstalledKeyFromLayerEffect, getEffectFlags, getEffectMatchName,
                                    setEffectFlags,        applyEffect,    deleteLayerEffect,
                                    reorderEffect,         getNextInstalledEffect};

}  // namespace

void installEffectSuites(Host& host) {
  host.suites.add(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &pfInterfaceSuite);
  host.suites.add(kAEGPEffectSuite, kAEGPEffectSuiteVersion4, &effectSuite);
}

}  // namespace host::aegp
