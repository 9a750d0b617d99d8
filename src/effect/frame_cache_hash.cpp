/*
 * Folds what a frame reads into one 64-bit value. The helpers each mix the fields of one record
 * into a running hash, and frameCacheHash chains them from a fixed start value: content hash,
 * settings, remap table, cameras, lights, layer checkouts, sizes, masks and cache file base, then
 * a finalizing step. The sequence and the type of the mix calls are part of the value, so moving,
 * adding or dropping one changes the result for unchanged snapshots.
 */
#include "effect/frame_cache_hash.h"

#include "scene/hash_mix.h"
#include "scene/scene_hash.h"

namespace fl {
namespace {

void mixRgb(uint64_t& h, const float c[3]) {
  for (int i = 0; i < 3; ++i) mixFloat(h, c[i]);
}

// The settings in their fixed order, which is not the record's: the motion-blur fields come
// before the depth of field and the mask clip, and collisions right after gravity.
void mixSettings(uint64_t& h, const MainSettings& s) {
  // Settings are mixed whether or not their switch is on: a new fogColor changes the value even
  // while fogOn is false, unlike the camera's lens below.
  mixBool(h, s.timeRemapOn);
  mixDouble(h, s.remapTime);
  mixInt(h, s.quality);
  mixInt(h, s.renderOutput);
  mixBool(h, s.loopOn);
  mixDouble(h, s.loopStart);
  mixDouble(h, s.loopDuration);
  mixBool(h, s.hdriOn);
  mixRgb(h, s.hdriColor);
  mixDouble(h, s.hdriRotateX);
  mixDouble(h, s.hdriRotateY);
  mixDouble(h, s.hdriRotateZ);
  mixBool(h, s.aoOn);
  mixBool(h, s.aoBlur);
  mixInt(h, s.aoType);
  mixDouble(h, s.aoRadius);
  mixDouble(h, s.aoIntensity);
  mixDouble(h, s.aoGamma);
  mixRgb(h, s.aoColor);
  mixBool(h, s.motionBlurOn);
  mixBool(h, s.subframeSample);
  mixDouble(h, s.shutterAngle);
  mixDouble(h, s.shutterPhase);
  mixDouble(h, s.samplesPerFrame);
  mixDouble(h, s.motionBlurGain);
  mixBool(h, s.cameraDof);
  mixDouble(h, s.blurAmount);
  mixBool(h, s.clipToLayerMasks);
  mixBool(h, s.shadowsOn);
  mixInt(h, s.shadowType);
  mixDouble(h, s.rtShadowSamples);
  mixDouble(h, s.shadowThreshold);
  mixDouble(h, s.shadowSoftness);
  mixDouble(h, s.volumeQuality);
  mixBool(h, s.sssOn);
  mixRgb(h, s.sssColor);
  mixDouble(h, s.sssRadius);
  mixBool(h, s.fog2dShading);
  mixBool(h, s.fogOn);
  mixDouble(h, s.fogOpacity);
  mixRgb(h, s.fogColor);
  mixDouble(h, s.fogStart);
  mixDouble(h, s.fogEnd);
  mixDouble(h, s.zMapBlack);
  mixDouble(h, s.zMapWhite);
  mixDouble(h, s.clipMinDistance);
  mixDouble(h, s.clipMinFade);
  mixDouble(h, s.clipMaxDistance);
  mixDouble(h, s.clipMaxFade);
  mixInt(h, s.renderer2d);
  mixInt(h, s.volumeCache);
  mixInt(h, s.simulation);
  mixInt(h, s.simQuality);
  mixBool(h, s.autoCache);
  mixDouble(h, s.gravity);
  mixBool(h, s.collisions);
  mixDouble(h, s.worldScale);
  mixDouble(h, s.marginThreshold);
  mixDouble(h, s.cacheLimitGb);
  mixBool(h, s.cacheParameters);
  mixDouble(h, s.linkLayersExpression);
}

// A camera's lens only counts when its depth of field is on, so a stale lens changes nothing.
void mixCamera(uint64_t& h, const Camera& c) {
  for (float r : c.rotation) mixFloat(h, r);
  for (float p : c.position) mixFloat(h, p);
  mixFloat(h, c.zoom);
  mixFloat(h, c.frameWidth);
  mixFloat(h, c.frameHeight);
  mixBool(h, c.dofOn);
  // dofOn itself is already mixed here, so switching the depth of field still changes the value.
  if (!c.dofOn) return;
  mixFloat(h, c.focusDistance);
  mixFloat(h, c.aperture);
  mixFloat(h, c.blurLevel);
  mixInt(h, c.irisBlades);
  mixFloat(h, c.irisRotation);
  mixFloat(h, c.irisRoundness);
  mixFloat(h, c.irisAspect);
}

// Everything but the layer index, which moves when unrelated layers are reordered.
void mixLight(uint64_t& h, const Light& l) {
  for (float v : {l.position.x, l.position.y, l.position.z, l.direction.x, l.direction.y, l.direction.z, l.intensity,
                  l.color.x, l.color.y, l.color.z})
    mixFloat(h, v);
  // The remaining fields are mixed whatever the kind, so a changed cone angle counts for any
  // light.
  mixInt(h, l.kind);
  mixFloat(h, l.coneAngle);
  mixFloat(h, l.coneFeather);
  mixBool(h, l.castsShadows);
  mixFloat(h, l.shadowDarkness);
  mixFloat(h, l.shadowDiffusion);
  mixInt(h, l.falloff);
  mixFloat(h, l.radius);
  mixFloat(h, l.falloffDistance);
}

void mixMask(uint64_t& h, const Mask& m) {
  mixInt(h, m.mode);
  mixBool(h, m.inverted);
  mixBool(h, m.linearFeather);
  mixFloat(h, m.opacity);
  mixFloat(h, m.feather.x);
  mixFloat(h, m.feather.y);
  mixFloat(h, m.expansion);
  // The count goes in ahead of the points, so that outlines of 3 and 5 points do not read as the
  // same sequence as outlines of 4 and 4. Of each point x and y count; z does not.
  mixCount(h, m.points.size());
  for (const V3& p : m.points) {
    mixFloat(h, p.x);
    mixFloat(h, p.y);
  }
}

}  // namespace

// Computes the content hash itself; a caller that already has it uses the other overload and saves
// the second pass.
uint64_t frameCacheHash(const Snapshot& snapshot) { return frameCacheHash(snapshot, contentHash(snapshot)); }

uint64_t frameCacheHash(const Snapshot& s, uint64_t content) {
  uint64_t h = kFrameCacheHashStart;
  mixU64(h, content);
  mixSettings(h, s.settings);
  // The table is mixed as time and value pairs, led by the times. A time without a value counts as
  // 0.0, so three times with two values end in the pair of the third time and 0.0; values beyond
  // the last time are not mixed.
  for (std::size_t i = 0; i < s.remapTimes.size(); ++i) {
    mixDouble(h, s.remapTimes[i]);
    mixDouble(h, i < s.remapValues.size() ? s.remapValues[i] : 0.0);
  }
  for (const Camera& c : s.cameras) mixCamera(h, c);
  for (const Light& l : s.lights) mixLight(h, l);
  mixBool(h, s.hdriCheckedOut);
  mixBool(h, s.obstructionCheckedOut);
  mixBool(h, s.zBufferCheckedOut);
  // The count separates this list from the slot numbers mixed right after it.
  mixCount(h, s.textureSlotsUsed.size());
  for (int32_t slot : s.textureSlotsUsed) mixInt(h, slot);
  for (int32_t slot : s.particleTextureSlot) mixInt(h, slot);
  // The obstruction's placement counts only when its layer was checked out, so a leftover matrix
  // changes nothing. The checkout flag was mixed above in either case.
  if (s.obstructionCheckedOut) {
    for (float m : s.obstructionMatrix) mixFloat(h, m);
    for (float t : s.obstructionTranslation) mixFloat(h, t);
  }
  for (float v : {s.compSize[0], s.compSize[1], s.layerSize[0], s.layerSize[1]}) mixFloat(h, v);
  mixCount(h, s.masks.size());
  for (const Mask& m : s.masks) mixMask(h, m);
  // Choosing another cache folder changes the base and so the value, even when the scene is the
  // same.
  mixText(h, s.cacheFileBase);
  return finalizeHash(h);
}

}  // namespace fl
