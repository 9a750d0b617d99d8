/*
 * Turns one frame's input into a fixed record and a single arena of 32-bit words. Output size,
 * cameras and depth of field enter the record first, because the particle, light and shadow steps
 * take that record as input. Draw lists, the instance hierarchy and the shadow maps are then
 * derived from what those steps collected. Last, each list is appended to the arena and its
 * starting word is kept in the record, after a size check has shown that the offsets fit.
 */
#include "render/render_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/large_array.h"
#include "render/draw_order.h"
#include "render/instance_arena.h"
#include "render/light_build.h"
#include "render/layer_inputs.h"
#include "render/mask_coverage.h"
#include "render/particle_items.h"
#include "render/quality.h"
#include "render/shadow_map_layout.h"
#include "render/volume_grid.h"

namespace fl {
namespace {

float finiteOr(double v, float fallback) { return std::isfinite(v) ? float(v) : fallback; }

// Zeroing the whole record matters: switches such as dofOn and maskOn are later written only when
// they turn on, so 0 has to be their starting value.
void resetBuild(RenderBuild& b) {
  std::memset(&b.frame, 0, sizeof b.frame);
  // Swapping with an empty vector gives back the old arena's memory, which clear() would keep
  // allocated.
  std::vector<uint32_t>().swap(b.arena);
  b.workFloats = 0;
  b.gbufferPass = b.aoPass = b.blurPass = b.volumePass = false;
  b.shadowMapCount = 0;
  b.itemCount = b.tileEntryCount = b.instanceCount = 0;
  b.textureMips = false;
  b.warning.clear();
}

// Scales the lens so that dofCircle can get a blur in output pixels from two reciprocals. With
// blurAmount 100, blurLevel 1 and aperture 20 the lens is 10; at zoom 1000 and dsx 1, dofK is
// 10000. Non-finite settings count as 0, which fails the lens or zoom test and leaves depth of
// field off.
void setDepthOfField(const RenderInput& in, const QualityPreset& q, FLFrame& f) {
  const Camera& c = in.cameras[size_t(std::min(f.refSample, int32_t(in.cameras.size()) - 1))];
  auto finite0 = [](double v) { return std::isfinite(v) ? v : 0.0; };
  const float focus = std::isfinite(c.focusDistance) ? c.focusDistance : 0.0f;
  const double lens = std::max(finite0(in.settings.blurAmount), 0.0) / 100.0 * std::max(finite0(c.blurLevel), 0.0) *
                      std::max(finite0(c.aperture), 0.0) * 0.5;
  const double zoom = finite0(c.zoom);
  // Set before the early return, so that a frame without depth of field holds a neutral aspect and
  // not the 0 of the cleared record.
  f.dofAspect = 1.0f;
  f.dofExt = 1.0f;
  if (!(in.settings.cameraDof && c.dofOn && focus > 0.001f && focus < 1e9f && f.outMode == FL_OUT_RENDER &&
        lens > 1e-6 && lens < 1e7 && zoom > 0))
    return;
  f.dofOn = 1;
  f.dofRays = q.dofRays;
  f.dofFocus = focus;
  f.dofLens = float(lens);
  f.dofK = f.dsx * float(zoom) * float(lens);
  f.dofMax = std::max(0.15f * float(f.outW + f.outH), 16.0f);
  // Blade counts outside 3 to 10 become 0, for which blurReach takes the area of a circle.
  f.dofSides = c.irisBlades >= 3 && c.irisBlades <= 10 ? c.irisBlades : 0;
  f.dofRot = std::isfinite(c.irisRotation) ? c.irisRotation * 3.14159265358979f / 180.0f : 0.0f;
  f.dofRound = std::isfinite(c.irisRoundness) ? std::clamp(c.irisRoundness, 0.0f, 1.0f) : 0.0f;
  f.dofAspect = std::isfinite(c.irisAspect) ? std::clamp(c.irisAspect, 0.25f, 4.0f) : 1.0f;
  // The longer half-axis of the stretched iris relative to a round one: aspect 4 and aspect 0.25
  // both give 2.
  f.dofExt = std::max(std::sqrt(f.dofAspect), 1.0f / std::sqrt(f.dofAspect));
}

// Occlusion and subsurface settings: both need 3D instances to act on.
void setOcclusion(const MainSettings& s, const QualityPreset& q, bool anyInst, FLFrame& f) {
  f.aoOn = (s.aoOn || f.outMode == FL_OUT_AO) && anyInst ? 1 : 0;
  f.aoType = std::clamp(s.aoType, 0, 2);
  f.aoSamples = q.aoSamples;
  f.aoBlur = s.aoBlur ? 1 : 0;
  f.aoRadius = 2.0f * std::max(finiteOr(s.aoRadius, 0.0f), 0.0f);
  // A setting of 50 is the neutral value here and for the gamma below: both come out as 1.
  f.aoStrength = std::max(finiteOr(s.aoIntensity, 0.0f), 0.0f) / 50.0f;
  f.aoGamma = std::isfinite(s.aoGamma) ? std::max(float(s.aoGamma / 50.0), 0.05f) : 0.05f;
  std::memcpy(f.aoColor, s.aoColor, sizeof f.aoColor);
  f.sssOn = s.sssOn && anyInst ? 1 : 0;
  std::memcpy(f.sssColor, s.sssColor, sizeof f.sssColor);
  f.sssRadius = std::isfinite(s.sssRadius) ? std::max(float(s.sssRadius), 0.001f) : 100.0f;
}

// An offset or count that the 32-bit fields must hold.
void checkWords(uint64_t words, const RenderLimits& limits, const char* what) {
  if (words > limits.maxWords) throw std::length_error(std::string("render build: ") + what + " beyond 32-bit offsets");
}

// Copies a list to the arena's end and returns the word where it starts. Sizes round up to whole
// words and the padding stays zero, so 6 bytes take 2 words. The cast to int32_t relies on
// buildRender having checked the total first.
template <class T>
int32_t append(std::vector<uint32_t>& arena, const T* data, size_t count) {
  const int32_t at = int32_t(arena.size());
  const size_t words = (count * sizeof(T) + 3) / 4;
  arena.resize(arena.size() + words, 0);
  if (count) std::memcpy(arena.data() + at, data, count * sizeof(T));
  return at;
}

}  // namespace

void buildRender(const RenderInput& in, RenderBuild& out, const RenderLimits& limits) {
  resetBuild(out);
  // Camera lookups clamp to size() - 1, so an empty list has to stop here; `out` has already been
  // reset by then.
  if (in.cameras.empty()) throw std::invalid_argument("render build: no camera");
  FLFrame& f = out.frame;
  const MainSettings& s = in.settings;
  const QualityPreset q = qualityPreset(s.quality);

  f.outW = std::max(in.outW, 1);
  f.outH = std::max(in.outH, 1);
  // The output, the work planes and the mask are addressed in 32-bit floats: 7 planes.
  checkWords(7 * uint64_t(f.outW) * uint64_t(f.outH), limits, "work buffer");
  f.outPitch = 4 * f.outW;
  // Tiles are 16 px wide and high, with partial ones counted: 1920 x 1080 gives 120 x 68.
  f.tilesX = (f.outW + 15) / 16;
  f.tilesY = (f.outH + 15) / 16;
  f.dsx = in.dsx;
  f.dsy = in.dsy;
  f.offX = in.offX;
  f.offY = in.offY;
  f.compW = in.compW;
  f.compH = in.compH;

  f.camCount = in.sampleCount < 2 ? 1 : std::min(in.sampleCount, int32_t(FL_MAX_SAMPLES));
  f.refSample = std::clamp(in.referenceIndex, 0, f.camCount - 1);
  // Each slot is 13 floats: rotation, position, zoom. With fewer cameras than samples, the last
  // camera fills the remaining slots.
  for (int32_t k = 0; k < f.camCount; ++k) {
    const Camera& c = in.cameras[size_t(std::min(k, int32_t(in.cameras.size()) - 1))];
    float* slot = f.cam + 13 * k;
    std::memcpy(slot, c.rotation, 9 * sizeof(float));
    std::memcpy(slot + 9, c.position, 3 * sizeof(float));
    slot[12] = c.zoom;
  }

  f.outMode = s.renderOutput >= 1 && s.renderOutput <= 4 ? s.renderOutput : FL_OUT_RENDER;
  f.aaRays = q.aaRays;
  f.mbGain = std::isfinite(s.motionBlurGain) ? float(std::max(s.motionBlurGain, 0.0) / 25.0) : 0.0f;
  f.zdBlack = float(s.zMapBlack);
  f.zdWhite = float(s.zMapWhite);
  std::memcpy(f.fogColor, s.fogColor, sizeof f.fogColor);
  // Reads refSample, outMode, dsx and the output size from the record, so those must be set above.
  setDepthOfField(in, q, f);
  std::vector<FLLight> frameLights = buildFrameLights(in.lights, f);
  setEnvironment(s, in.hdri, f);

  size_t particles = 0;
  if (in.particles)
    for (const ParticleSystem& sys : in.particles->systems) particles += sys.particles.size();
  ItemSink sink;
  sink.items.reserve(particles + 16);
  sink.maxWords = limits.maxWords;
  addFrameParticles(in, f, q.cloudCircles, sink);
  const std::vector<FLInst>& insts = sink.insts;
  checkWords(sink.motion.size() / 2, limits, "motion positions");

  DrawLists lists;
  orderAndBin(sink.items, sink.insts, f, limits.maxTileEntries, lists, out.warning);
  // Only lists.items goes into the arena, so the unordered items are released before the large
  // allocations below.
  std::vector<BuildItem>().swap(sink.items);
  out.itemCount = int64_t(lists.items.size());
  out.tileEntryCount = int64_t(lists.entries);
  out.instanceCount = int64_t(insts.size());
  InstanceHierarchy bvh;
  buildInstanceHierarchy(insts, sink.xforms, f.refSample, bvh);

  // Has to wait for the particle loops, since anyInst is known only after them.
  setOcclusion(s, q, sink.anyInst, f);
  setShadowSettings(s, q, sink.anyInst, anyShadowLight(frameLights), f);

  const uint64_t P = uint64_t(f.outW) * uint64_t(f.outH);
  checkWords(7 * P, limits, "work buffer");
  // Offsets in floats: depth takes one plane, the normal three, the others one each. For 100
  // pixels they start at 0, 100, 400, 500 and 600, and the shadow maps follow from 700.
  f.wDepth = 0;
  f.wNormal = int32_t(P);
  f.wInst = int32_t(4 * P);
  f.wAo = int32_t(5 * P);
  f.wAoTmp = int32_t(6 * P);
  // Writes each light's map index and count into frameLights, so it must run before the lights are
  // copied to the arena.
  out.workFloats = layoutShadowMaps(frameLights, bvh.nodes.empty() ? nullptr : bvh.nodes.data(), q, 7 * P, limits, f);
  out.shadowMapCount = f.nSm;
  setFrameTextures(in, sink.anyTexture, sink.needMips, limits, f, out.textureMips);
  setFrameLayers(in, f);

  const VolumeGridPlan volume = f.outMode == FL_OUT_VOLUME ? planVolumeGrid(in, q) : VolumeGridPlan{};
  std::vector<float> mask;
  if (s.clipToLayerMasks && !in.masks.empty())
    rasterizeMasks(in.masks, f.outW, f.outH, f.dsx, f.dsy, f.offX, f.offY, mask);

  // Counts every block appended below, plus the closing word, so that one check covers all offsets
  // and one reservation holds the arena. A new block must be added to this sum as well.
  const uint64_t words = (uint64_t(lists.items.size()) * sizeof(FLItem) + 3) / 4 + sink.motion.size() +
                         insts.size() * sizeof(FLInst) / 4 + sink.xforms.size() + lists.tileStarts.size() +
                         lists.tileItems.size() + frameLights.size() * sizeof(FLLight) / 4 +
                         bvh.nodes.size() * sizeof(FLBVHNode) / 4 + bvh.index.size() + volume.cells * 5 +
                         meshWords(sink.meshes) + mask.size() + 1;
  checkWords(words, limits, "arena");
  reserveLarge(out.arena, size_t(words));  // a volume grid makes it tens of MB
  f.oItems = append(out.arena, lists.items.data(), lists.items.size());
  f.nItems = int32_t(lists.items.size());
  f.oMb = append(out.arena, sink.motion.data(), sink.motion.size());
  f.oInst = append(out.arena, insts.data(), insts.size());
  f.nInst = int32_t(insts.size());
  f.oXf = append(out.arena, sink.xforms.data(), sink.xforms.size());
  f.oTileStart = append(out.arena, lists.tileStarts.data(), lists.tileStarts.size());
  f.oTileItems = append(out.arena, lists.tileItems.data(), lists.tileItems.size());
  f.oLights = append(out.arena, frameLights.data(), frameLights.size());
  f.nLights = int32_t(frameLights.size());
  f.oBvh = append(out.arena, bvh.nodes.data(), bvh.nodes.size());
  f.nBvh = int32_t(bvh.nodes.size());
  f.oBvhIdx = append(out.arena, bvh.index.data(), bvh.index.size());
  f.oVol = int32_t(out.arena.size());
  // The grid is filled in place, five words a cell. Its pointer is taken after the resize, which
  // may move the storage.
  out.arena.resize(out.arena.size() + volume.cells * 5, 0);
  fillVolumeGrid(volume, in, f, reinterpret_cast<float*>(out.arena.data() + f.oVol));
  f.oMesh = appendMeshes(sink.meshes, out.arena);
  f.nMesh = int32_t(sink.meshes.size());
  if (!mask.empty()) {
    f.oMask = append(out.arena, mask.data(), mask.size());
    f.maskOn = 1;
  }
  out.arena.push_back(0);  // never empty

  out.gbufferPass = out.aoPass = f.aoOn != 0;
  out.blurPass = f.aoOn != 0 && f.aoBlur != 0;
  out.volumePass = f.volOn != 0;
}

}  // namespace fl
