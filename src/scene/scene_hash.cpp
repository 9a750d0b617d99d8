/*
 * Reduces a snapshot to 64-bit hashes at several scopes: the graph with its static values, the
 * whole captured content, and the animated values of one frame. frameHash combines the first and
 * last of these, chaining the per-frame hashes from the first frame onward and mixing the result
 * with graphHashValue, which must be set before it is called. Every function feeds a running value
 * in a fixed order, so reordering, adding or dropping a mix call changes the resulting hashes.
 */
#include "scene/scene_hash.h"

#include <algorithm>
#include <cmath>

#include "scene/hash_mix.h"
#include "tables/node_kind.h"
#include "values/stored_forms.h"

namespace fl {
namespace {

// Hashes the curve's flattened form. The buffer is not initialised, so a stable hash relies on
// flattenCurve filling all kFlatSize bytes.
void mixCurve(uint64_t& h, const Curve& c) {
  uint8_t flat[kFlatSize];
  flattenCurve(c, flat);
  mixBytes(h, flat, sizeof flat);
}

void mixGradient(uint64_t& h, const Gradient& g) {
  uint8_t flat[kFlatSize];
  flattenGradient(g, flat);
  mixBytes(h, flat, sizeof flat);
}

void mixV3(uint64_t& h, const V3& v) {
  mixFloat(h, v.x);
  mixFloat(h, v.y);
  mixFloat(h, v.z);
}

// Keeps reads within the four values a track yields: dims of 6 reads 4, and -1 reads none.
int32_t usedDims(const Track& t) { return std::clamp(t.dims, 0, 4); }

// The nodes whose tracks and curves drive emission, in the order every hash takes them.
template <class F>
void forEmissionKinds(const Snapshot& s, F&& f) {
  for (const auto* nodes : {&s.emitters, &s.particles, &s.forces, &s.auxiliaries})
    for (const NodeSnapshot& n : *nodes) f(n);
}

// The marker keeps a source without an outline from passing unnoticed in the hash.
void mixDefaultOutline(uint64_t& h, const OutlineSource& source) {
  if (source.defaultSet)
    hashPathSet(h, source.defaultSet.get());
  else
    mixU64(h, kMissingOutlineMarker);
}

// Node switch and wiring only: what the structure hash keeps of a node.
void mixWiring(uint64_t& h, const NodeSnapshot& n) {
  mixBool(h, n.active);
  mixInt(h, n.nodeId);
  mixInt(h, n.inputId);
  mixInt(h, n.effectIndex);
}

// Sub-steps per frame for a track sampled finer than the frames: the ratio clamped to 1..64
// before rounding (NaN counts as 1), so no ratio can overflow the conversion.
int32_t subSteps(double trackFrameDuration, double sampleDuration) {
  const double ratio = trackFrameDuration / sampleDuration;
  if (std::isnan(ratio)) return 1;
  return int32_t(std::lround(std::clamp(ratio, 1.0, 64.0)));
}

}  // namespace

// An animated track adds only its dims and the fact that it is animated; its values are left to
// contentHash, which takes the samples, and paramHashAt, which evaluates them. Changing a keyframe
// therefore leaves this hash alone, while switching animation on or off changes it.
void hashNode(uint64_t& h, const NodeSnapshot& node) {
  mixInt(h, node.kind);
  mixInt(h, node.effectIndex);
  mixBool(h, node.active);
  mixInt(h, node.nodeId);
  mixInt(h, node.inputId);
  mixDouble(h, node.maxLife);
  for (const Track& t : node.tracks) {
    mixInt(h, t.dims);
    mixBool(h, t.animated);
    if (!t.animated)
      for (int32_t i = 0; i < usedDims(t); ++i) mixDouble(h, t.defaults[i]);
  }
  // Every record carries the curves of all kinds, but only those of its own kind are filled, so
  // only those are mixed.
  switch (NodeKind(node.kind)) {
    case NodeKind::Emitter:
      mixCurve(h, node.emitterCurves.speedOverLife);
      mixCurve(h, node.emitterCurves.moveWithEmitter);
      break;
    case NodeKind::Particle: {
      const ParticleCurves& c = node.particleCurves;
      mixGradient(h, c.colorGradient);
      mixCurve(h, c.sizeOverLife);
      mixCurve(h, c.opacityOverLife);
      mixGradient(h, c.pathColor);
      mixCurve(h, c.colorMix);
      mixCurve(h, c.pathSize);
      mixCurve(h, c.pathOpacity);
      mixCurve(h, c.rotationOverLife);
      break;
    }
    case NodeKind::Force: mixCurve(h, node.forceCurve); break;
    case NodeKind::Auxiliary: mixCurve(h, node.auxiliaryCurve); break;
    case NodeKind::Turbulence: mixCurve(h, node.turbulenceCurve); break;
    case NodeKind::MotionPath:
      mixCurve(h, node.pathShape.followOverLife);
      mixInt(h, node.pathLayerId);
      if (!node.pathShape.points) {
        // Stands where the point count would go, so a node without a path differs from one whose
        // path has 0 points.
        mixU64(h, uint64_t(-1));
        break;
      }
      mixCount(h, node.pathShape.points->size());
      for (const V3& p : *node.pathShape.points) mixV3(h, p);
      break;
    case NodeKind::Transform:
      mixInt(h, node.transformLayerId);
      mixCount(h, node.layerSamples.size());
      for (const LayerSample& s : node.layerSamples) {
        mixDouble(h, s.time);
        for (float m : s.matrix) mixFloat(h, m);
      }
      break;
    case NodeKind::Replica: {
      const ReplicaCurves& c = node.replicaCurves;
      mixGradient(h, c.color);
      mixCurve(h, c.colorMixPathLife);
      mixCurve(h, c.size);
      mixCurve(h, c.opacity);
      mixCurve(h, c.emitterSizeOverPath);
      mixCurve(h, c.replicatesOverLife);
      mixCurve(h, c.trimReplicatesOverLife);
      break;
    }
    default: break;
  }
}

void hashPathSet(uint64_t& h, const PathSet* set) {
  if (!set) return mixU64(h, kMissingPathSetMarker);
  mixCount(h, set->paths.size());
  mixFloat(h, set->cellSize);
  for (std::size_t i = 0; i < set->paths.size(); ++i) {
    mixCount(h, set->paths[i].size());
    for (const V3& p : set->paths[i]) {  // outlines are flat: z is not part of them
      mixFloat(h, p.x);
      mixFloat(h, p.y);
    }
    // A path with no entry in `closed` counts as open.
    mixBool(h, i < set->closed.size() && set->closed[i] != 0);
  }
}

void hashLights(uint64_t& h, const std::vector<Light>& lights) {
  // The count goes first, so that lists mixed one after another cannot run together.
  mixCount(h, lights.size());
  for (const Light& l : lights) {
    mixInt(h, l.kind);
    mixV3(h, l.position);
    mixV3(h, l.direction);
    mixV3(h, l.color);
    mixFloat(h, l.intensity);
    mixFloat(h, l.coneAngle);
    mixFloat(h, l.coneFeather);
    mixBool(h, l.castsShadows);
    mixFloat(h, l.shadowDarkness);
    mixFloat(h, l.shadowDiffusion);
    mixInt(h, l.falloff);
    mixFloat(h, l.radius);
    mixFloat(h, l.falloffDistance);
    mixInt(h, l.layerIndex);
  }
}

// Has two modes with separate seeds. With cacheParameters the static values, curves and default
// outlines count; otherwise a node adds only its switch, ids and effect index, so editing a
// parameter value leaves the hash as it was. Turbulence, Motion Path, Transform and Replica nodes
// enter neither mode.
uint64_t computeGraphHash(const Snapshot& s) {
  uint64_t h = kGraphHashSeed;
  if (s.cacheParameters) {
    mixDouble(h, s.trackFrameDuration);
    mixCount(h, s.emitters.size());
    mixCount(h, s.particles.size());
    for (const NodeSnapshot& n : s.emitters) hashNode(h, n);
    for (const NodeSnapshot& n : s.particles) hashNode(h, n);
    // A graph without Forces mixes nothing here, not even a zero count; the label keeps Forces
    // apart from Auxiliaries when only one of the two is present.
    if (!s.forces.empty()) {
      mixText(h, "FL-FORCES");
      mixCount(h, s.forces.size());
      for (const NodeSnapshot& n : s.forces) hashNode(h, n);
      for (std::size_t i = 0; i < s.forceTargets.size(); ++i) {
        // -1 marks a target that has no matching entry in forceActive.
        mixInt(h, i < s.forceActive.size() ? s.forceActive[i] : -1);
        mixInt(h, s.forceTargets[i]);
      }
    }
    if (!s.auxiliaries.empty()) {
      mixText(h, "FL-AUX");
      mixCount(h, s.auxiliaries.size());
      for (const NodeSnapshot& n : s.auxiliaries) hashNode(h, n);
    }
    mixCount(h, s.outlineSources.size());
    for (const OutlineSource& o : s.outlineSources) {
      mixDefaultOutline(h, o);
      // Only whether the outline varies is recorded; the outlines by frame enter through
      // paramHashAt.
      mixBool(h, !o.byFrame.empty());
    }
    for (int32_t e : s.emitterOutline) mixInt(h, e);
  } else {
    // Without cached parameters only the wiring counts.
    h = kStructureHashSeed;
    mixCount(h, s.emitters.size());
    mixCount(h, s.particles.size());
    for (const NodeSnapshot& n : s.emitters) mixWiring(h, n);
    for (const NodeSnapshot& n : s.particles) mixWiring(h, n);
    if (!s.forces.empty()) {
      mixText(h, "FL-FORCES");
      for (const NodeSnapshot& n : s.forces) mixWiring(h, n);
    }
    if (!s.auxiliaries.empty()) {
      mixText(h, "FL-AUX");
      for (const NodeSnapshot& n : s.auxiliaries) mixWiring(h, n);
    }
  }
  return finalizeHash(h);
}

// Covers all eight node kinds and every stored sample, light and outline, whatever cacheParameters
// says, so it also changes with edits that the graph hash ignores.
uint64_t contentHash(const Snapshot& s) {
  uint64_t h = kContentHashSeed;
  mixDouble(h, s.trackFrameDuration);
  for (const auto* nodes : {&s.emitters, &s.particles, &s.forces, &s.auxiliaries, &s.turbulences, &s.pathNodes,
                            &s.transforms, &s.replicas}) {
    for (const NodeSnapshot& n : *nodes) {
      hashNode(h, n);
      for (const Track& t : n.tracks) {
        if (!t.animated) continue;
        mixDouble(h, t.frameDuration);
        mixU64(h, uint64_t(t.firstFrame));
        mixCount(h, t.samples.size());
        for (double v : t.samples) mixBytes(h, &v, sizeof v);  // as stored: -0.0 is not 0.0 here
      }
    }
  }
  for (const auto& [frame, lights] : s.lightsByFrame) {
    mixU64(h, uint64_t(frame));
    hashLights(h, lights);
  }
  for (const OutlineSource& o : s.outlineSources) {
    mixDefaultOutline(h, o);
    for (const auto& [frame, set] : o.byFrame) {
      mixU64(h, uint64_t(frame));
      hashPathSet(h, set.get());
    }
  }
  for (int32_t e : s.emitterOutline) mixInt(h, e);
  for (const NodeSnapshot& p : s.particles) {
    // hashNode leaves out the texture and model fields, so they are added here.
    mixInt(h, p.textureLayerId);
    mixBool(h, p.textureIsOwnLayer);
    mixText(h, p.objPath);
    // The model's own hash stands in for its geometry; 0 means no mesh is loaded.
    mixU64(h, p.mesh ? p.mesh->modelHash : 0);
  }
  return finalizeHash(h);
}

// Takes only what varies, as static values are already in the graph hash. The frame number is
// mixed in too, so two frames with equal values still differ.
uint64_t paramHashAt(const Snapshot& s, int64_t frame) {
  uint64_t h = kParamHashSeed;
  mixU64(h, uint64_t(frame));
  const double d = s.trackFrameDuration;
  const double t = double(frame) * d;
  forEmissionKinds(s, [&](const NodeSnapshot& n) {
    for (const Track& track : n.tracks) {
      if (!track.animated || track.dims <= 0) continue;
      const int32_t steps = subSteps(d, track.frameDuration);
      for (int32_t i = 0; i < steps; ++i) {
        double v[4];
        // Spreads the steps over the frame without touching the next one: frame 10 at 0.04 s with
        // 4 steps is read at 0.40, 0.41, 0.42 and 0.43, so movement between frames counts.
        track.evaluate(t + d * i / steps, v);
        for (int32_t j = 0; j < usedDims(track); ++j) mixDouble(h, v[j]);
      }
    }
  });
  if (!s.lightsByFrame.empty()) {
    std::vector<Light> lights;
    s.lightsAt(t, &lights);
    hashLights(h, lights);
  }
  for (const OutlineSource& o : s.outlineSources)
    if (!o.byFrame.empty()) hashPathSet(h, outlineAt(o, t, d));
  return finalizeHash(h);
}

// The source keeps ownership, so the pointer lasts only as long as its set does; it is null when a
// fixed source has no outline. The first test also ensures nearestEntry is given a map with
// entries.
const PathSet* outlineAt(const OutlineSource& source, double time, double trackFrameDuration) {
  if (source.byFrame.empty()) return source.defaultSet.get();
  const int64_t k = trackFrameDuration > 0 ? nearestSampleFrame(time, trackFrameDuration) : 0;
  return nearestEntry(source.byFrame, k)->second.get();
}

// hashChain[k] covers the first k frames from firstFrame, so later calls reuse it. With firstFrame
// 10, asking for 13 adds frames 10, 11 and 12 and reads entry 3; asking for 15 then adds just 13
// and 14, and 12 reads entry 2. The chain does not notice changed tracks, lights or outlines, so
// these must stay as they are once it has begun.
uint64_t Snapshot::frameHash(int64_t frame, const TimeBase& tb, int64_t firstFrame) const {
  if (frame <= firstFrame || !cacheParameters) return graphHashValue;
  // The chain and its key are shared between threads, so the lock is held from the comparison to
  // the final read.
  std::lock_guard lock(hashMutex);
  const TimeBase& held = hashTimeBase;
  const bool sameBase = held.frameDuration == tb.frameDuration && held.loop == tb.loop &&
                        held.loopStart == tb.loopStart && held.loopLength == tb.loopLength;
  // Entries made for another first frame or time base describe other frames, so the chain starts
  // over; alternating between two bases rebuilds it each time.
  if (hashChain.empty() || hashFirstFrame != firstFrame || !sameBase) {
    hashChain.assign(1, kHashChainStart);
    hashFirstFrame = firstFrame;
    hashTimeBase = tb;
  }
  // frame > firstFrame, so the unsigned difference is exact.
  const uint64_t span = uint64_t(frame) - uint64_t(firstFrame);
  // Frames further than kMaxHashedFrames from the first share the entry at that limit, which
  // bounds the chain's length.
  const std::size_t n = std::size_t(std::min<uint64_t>(span, uint64_t(kMaxHashedFrames)));
  while (hashChain.size() <= n) {
    // Below `frame`, so in range.
    const int64_t f = wrapIntoLoop(tb, firstFrame + int64_t(hashChain.size()) - 1);
    // Multiplying the previous entry before mixing makes the order of the frames count, not just
    // their set.
    hashChain.push_back(finalizeHash(paramHashAt(*this, f) ^ (hashChain.back() * kHashBytePrime)));
  }
  return finalizeHash(graphHashValue ^ (hashChain[n] * kFrameHashMultiplier));
}

}  // namespace fl
