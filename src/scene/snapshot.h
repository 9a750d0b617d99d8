// Everything the main effect needs to compute one output frame: the node records of the graph
// with their sampled tracks, the wiring, the frame's settings, time, cameras, lights, masks,
// outlines, textures and models, and the hashes. Filled in smart pre-render on one thread,
// then only read (from any thread) but for the frame-hash chain, which its mutex guards.
#pragma once
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geometry/path_set.h"
#include "geometry/mesh.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/main_settings.h"
#include "scene/mask.h"
#include "scene/node_snapshot.h"
#include "scene/param_source.h"
#include "scene/time_base.h"

namespace fl {

// The main effect's Texture Slot parameters.
inline constexpr int32_t kSlotCount = 8;

// A mask or text outline of the layer that Path Emitters read.
struct OutlineSource {
  std::shared_ptr<PathSet> defaultSet;                 // used when no frame was sampled
  std::map<int64_t, std::shared_ptr<PathSet>> byFrame;  // the outline at each sampled frame
};

inline constexpr uint64_t kHashChainStart = 0x5EED;

class Snapshot final : public ParamSource {
 public:
  std::vector<NodeSnapshot> emitters, particles, forces, auxiliaries, turbulences, pathNodes, transforms,
      replicas;  // each in stack order; the position is the node index
  double trackFrameDuration = 1.0 / 30.0;  // seconds between two track samples
  bool cacheParameters = true;             // off: frameHash gives graphHash
  std::map<int64_t, std::vector<Light>> lightsByFrame;
  std::vector<OutlineSource> outlineSources;
  std::vector<int32_t> emitterOutline;  // per Emitter: index into outlineSources, -1 none
  // Switched-on modifier nodes (node indices) and the Particle node each acts on (-1 every system).
  std::vector<int32_t> forceActive, forceTargets;
  std::vector<int32_t> turbulenceActive, turbulenceTargets;
  std::vector<int32_t> pathActive, pathTargets;
  std::vector<int32_t> transformActive, transformTargets;
  std::vector<int32_t> replicaActive, replicaTargets;
  uint64_t graphHashValue = 0;  // set by finishGraph; read through graphHash()

  // The cumulative frame-hash chain: empty, or kHashChainStart then one entry per frame from
  // hashFirstFrame on, built with hashTimeBase. frameHash extends it under hashMutex.
  mutable std::mutex hashMutex;
  mutable std::vector<uint64_t> hashChain;
  mutable int64_t hashFirstFrame = 0;
  mutable TimeBase hashTimeBase{0.0, false, 0, 1};

  std::vector<SystemWiring> systems;
  MainSettings settings;  // at the frame time
  double time = 0;
  double frameDuration = 1.0 / 30.0;
  std::vector<double> remapTimes;   // times "Time (sec)" was read at: the middle sample's, then each sample's
  std::vector<double> remapValues;  // the value read at each of them
  std::vector<double> cameraTimes;
  std::vector<Camera> cameras;  // one per sample
  std::vector<Light> lights;    // at the frame time
  float compSize[2] = {1920, 1080};
  float layerSize[2] = {1920, 1080};
  float downsample[2] = {1, 1};
  bool hdriCheckedOut = false, obstructionCheckedOut = false, zBufferCheckedOut = false;
  float obstructionMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float obstructionTranslation[3] = {0, 0, 0};
  std::string instanceKey = "unknown";
  std::string cacheFileBase;
  bool gpuAllowed = false;
  bool layerSource = false;  // some Emitter feeding a system is of type Path
  int32_t outputRect[4] = {0, 0, 0, 0};  // left, top, width, height
  std::vector<int32_t> textureSlotsUsed;     // slot 0..7, or -1 for the effect's own layer
  // Per texture slot: the width and height of the pixels its pre-render checkout announced, so
  // smart render lays the textures out (and refuses what cannot be packed) before it checks out
  // any of their pixels.
  int32_t textureSlotSizes[kSlotCount][2] = {};
  std::vector<int32_t> particleTextureSlot;  // per Particle: position in textureSlotsUsed, or -1
  std::vector<std::shared_ptr<const Mesh>> particleMeshes;  // per Particle: its model or null
  std::vector<Mask> masks;

  int32_t emitterCount() const override;
  int32_t particleCount() const override;
  void emitterAt(int32_t index, double time, EmitterParams* out) const override;
  void emitterCurves(int32_t index, EmitterCurves* out) const override;
  bool emitterRateIsConstant(int32_t index) const override;
  void particleAt(int32_t index, double time, ParticleParams* out) const override;
  void particleCurves(int32_t index, ParticleCurves* out) const override;
  double particleMaxLife(int32_t index) const override;
  void settingsAt(double time, MainSettings* out) const override;
  void lightsAt(double time, std::vector<Light>* out) const override;
  const PathSet* emitterOutlineAt(int32_t index, double time) const override;
  int32_t forceCount() const override;
  void forceAt(int32_t index, double time, ForceParams* out) const override;
  void forceCurve(int32_t index, Curve* out) const override;
  int32_t forceTarget(int32_t index) const override;
  uint32_t forceSeed(int32_t index) const override;
  int32_t auxiliaryCount() const override;
  void auxiliaryAt(int32_t index, double time, AuxiliaryParams* out) const override;
  void auxiliaryCurve(int32_t index, Curve* out) const override;
  bool auxiliaryRateIsConstant(int32_t index) const override;
  int32_t turbulenceCount() const override;
  void turbulenceAt(int32_t index, double time, TurbulenceParams* out) const override;
  void turbulenceCurve(int32_t index, Curve* out) const override;
  int32_t turbulenceTarget(int32_t index) const override;
  uint32_t turbulenceSeed(int32_t index) const override;
  int32_t pathNodeCount() const override;
  void pathNodeStartsAtEmitter(int32_t index, double time, int32_t* out) const override;
  void pathNodeShape(int32_t index, PathNodeShape* out) const override;
  int32_t pathNodeTarget(int32_t index) const override;
  int32_t transformCount() const override;
  void transformAt(int32_t index, double time, TransformParams* out) const override;
  int32_t transformTarget(int32_t index) const override;
  bool transformLayerMatrixAt(int32_t index, double time, float out[12]) const override;
  int32_t replicaCount() const override;
  void replicaAt(int32_t index, double time, ReplicaParams* out) const override;
  void replicaCurves(int32_t index, ReplicaCurves* out) const override;
  int32_t replicaTarget(int32_t index) const override;
  uint64_t graphHash() const override;
  uint64_t frameHash(int64_t frame, const TimeBase& timeBase, int64_t firstFrame) const override;
};

// Ends a snapshot's life without freeing its memory: every member, shared path sets and
// models included, is released. The owner of the memory frees it after this call.
void destroySnapshot(Snapshot* snapshot);

// The sampled frame nearest time / frameDuration, rounded half away from zero and clamped to
// +-2^53 frames (a NaN quotient or a non-finite time is frame 0).
int64_t nearestSampleFrame(double time, double frameDuration);

// The entry of a frame-keyed map nearest frame k: the first at or after k, unless the one
// before it is at least as near (a tie takes the earlier frame). The map must not be empty.
template <class Map>
typename Map::const_iterator nearestEntry(const Map& map, int64_t k) {
  auto it = map.lower_bound(k);
  if (it == map.end()) return std::prev(it);
  if (it->first == k || it == map.begin()) return it;
  const auto before = std::prev(it);
  // Unsigned differences are exact: both are positive and below 2^64.
  const uint64_t after = uint64_t(it->first) - uint64_t(k);
  const uint64_t earlier = uint64_t(k) - uint64_t(before->first);
  return after < earlier ? it : before;
}

}  // namespace fl
