// One Replica node's copies of the particles of one system as full particle records: how many
// copies each particle gets, the random turn and shift of its copy set, each copy's positions,
// frame, size, opacity and colour, and the slot map faces are built from. Workers share one job
// and claim particles 16 at a time.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "geometry/vec.h"
#include "scene/time_base.h"
#include "sim/particles.h"
#include "sim/replica_settings.h"
#include "values/curve.h"

namespace fl {

// The node's curves, made ready for every particle of the system.
struct ReplicaPreparedCurves {
  const Gradient* color = nullptr;
  PreparedCurve colorMixPathLife, size, opacity, emitterSizeOverPath, replicatesOverLife, trimReplicatesOverLife;
};

// A copy made only as the corner of a face, not kept as a particle (beyond the budget, or with
// Faces Only): what a face reads of it.
struct ReplicaCorner {
  V3 position;
  float color[3];
  float opacity;
};

// What one particle leaves for the faces and the merge.
struct ReplicaCopies {
  std::vector<RenderParticle> copies;  // kept as particles, in copy order
  std::vector<V3> motionPositions;     // sampleCount per copy; empty without motion samples
  // Only with Add faces: [0] = -2 (the source), [k] = the corner of copy k (an index into
  // copies, then on into corners), -1 when copy k was not made.
  std::vector<int32_t> slots;
  std::vector<ReplicaCorner> corners;  // made for the faces only, after every kept copy
  std::vector<V3> cornerMotion;        // sampleCount per corner
  int64_t counted = 0;                 // the counting run's copies
};

// What copy k's values take from k alone: the same for every particle, worked out once a node.
struct ReplicaStep {
  float emitterSize = 1;   // Emitter Size over Path at the copy's path fraction
  float sizeCurve = 1;     // Size at it
  float opacityCurve = 1;  // Opacity at it
  float opacityPower = 1;  // Offset Opacity to the k-th power
  float colorPower = 1;    // Offset Color to the k-th power
  float gradient[3] = {1, 1, 1};
};

struct ReplicaJob {
  std::atomic<uint64_t> next{0};
  uint64_t particleCount = 0;
  ParticleSystem* system = nullptr;
  ReplicaCopies* results = nullptr;
  uint32_t seed = 0;
  int32_t copyCount = 0;
  float numberFactor = 0, chanceFactor = 0, trimFactor = 0, scaleFactor = 0, opacityFactor = 0,
        offsetOpacityFactor = 1, offsetColorFactor = 1, originalOpacityFactor = 1;
  double emitterRotation = 0;
  float emitterPosition = 0;
  uint8_t accumulate = 0, perParticle = 0;
  uint8_t addFaces = 0;
  uint8_t hasInnerAngles = 0;
  double innerAngles[3] = {0, 0, 0};
  double alongOffset = 0;
  int32_t upAxis = 1;
  const ReplicaPreparedCurves* curves = nullptr;
  const ReplicaSettings* settings = nullptr;  // one per motion sample
  const ReplicaSettings* reference = nullptr;
  const MotionSamples* samples = nullptr;
  const FrameParticles* frame = nullptr;
  // Within the budget: per particle the copies to keep as particles (null: every copy made).
  // Copies past a particle's share are made as face corners with Add faces, else not at all.
  const int64_t* keep = nullptr;
  // The counting run: each particle's copies are counted (up to countLimit), nothing is kept
  // and no particle is changed.
  uint8_t countOnly = 0;
  int64_t countLimit = 0;
  // Every copy of a particle made as a face corner, nothing kept, the particle unchanged.
  uint8_t cornersOnly = 0;
  const ReplicaStep* steps = nullptr;  // copyCount + 1, by k
  // Straight into the final list (no faces read the copies): particle j at list[slotOf[j]], its
  // copies after it, their motion positions from positions[positionOf[j]]; made[j] copies.
  RenderParticle* list = nullptr;
  V3* positions = nullptr;
  const uint64_t* slotOf = nullptr;
  const uint64_t* positionOf = nullptr;
  uint64_t positionBase = 0;  // list's positions start here in the frame's positions
  int64_t* made = nullptr;
  // The list and positions (their room reserved) grow a claim at a time under `grow`, by the
  // claiming worker: each element is made just before its copy overwrites it, still in cache.
  std::mutex* grow = nullptr;
  std::vector<RenderParticle>* listVector = nullptr;
  std::vector<V3>* positionVector = nullptr;
  uint64_t slotCount = 0, positionCount = 0;
};

// Copy k's per-particle-independent values for every k of the job.
std::vector<ReplicaStep> replicaSteps(const ReplicaJob& job);

// The copies that a particle of hash `ps` asks for: C, or a random share of it.
int32_t replicaCopiesAsked(const ReplicaJob& job, uint32_t ps);

// The hash of the particle with seed `particleSeed` under the node's seed.
uint32_t replicaParticleHash(uint32_t nodeSeed, uint32_t particleSeed);

// Claims and makes particles until none is left; any number of threads may run it on one job.
void replicaWorker(ReplicaJob& job);

// The source particle as the worker leaves it: Original Opacity and, with Apply Original, the
// curves at the path offset.
void replicaAdjustSource(const ReplicaJob& job, RenderParticle& p);

// Particle j's copies, all as face corners with their slots, into its result record; nothing
// kept as a particle and the particle left unchanged. For faces built before the copies.
void replicaFaceCorners(ReplicaJob& job, uint64_t j);

}  // namespace fl
