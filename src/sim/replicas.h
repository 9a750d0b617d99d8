// The Replica nodes of a frame: for each system, each node acting on it in turn makes its
// copies of every particle (on worker threads when the work is large), builds the faces between
// copies when asked, and rewrites the system's list as each source particle followed by its
// copies, within the frame's particle budget. A later node also copies an earlier one's copies.
#pragma once
#include <cstdint>
#include <vector>

#include "geometry/vec.h"
#include "scene/param_source.h"
#include "scene/time_base.h"
#include "sim/particles.h"
#include "sim/replica_copies.h"

namespace fl {

// At most this many triangle records per node and system.
inline constexpr size_t kMaxReplicaFaceRecords = 200000;

// What a pass made, for tests and benchmarks.
struct ReplicaPassStats {
  uint64_t copiesBuilt = 0;   // full particle records made
  uint64_t copiesKept = 0;    // of them kept by the merge
  uint64_t cornersBuilt = 0;  // copies made for faces only
  uint64_t faceRecords = 0;   // triangle records added
};

void applyReplicas(const ParamSource& source, const std::vector<SystemWiring>& rows, const TimeBase& timeBase,
                   const MotionSamples& samples, FrameParticles& frame, uint64_t budget,
                   ReplicaPassStats* stats = nullptr);

// A node's seed for one system, from its values at the reference sample (with Reseed, also from
// that sample's frame number).
uint32_t replicaNodeSeed(const ReplicaParams& params, uint32_t systemSeed, const MotionSamples& samples,
                         int32_t reference, double dt);

// Moves each corner toward the four corners' mean: centre + factor x (corner - centre);
// nothing changes at a factor of exactly 1.
void shrinkQuad(float factor, V3 corners[4]);

// The faces of one node on one system: the system's copies as the workers left them, or, when
// `lazy` is set (faces built before the copies), each particle's corners made as the walk
// reaches it and freed once it has passed, so they never all exist at once.
struct ReplicaFaces {
  ParticleSystem& system;
  std::vector<ReplicaCopies>& results;
  FrameParticles& frame;
  float shrink = 1;
  size_t added = 0;  // triangle records added so far
  ReplicaJob* lazy = nullptr;
  RenderParticle adjusted[2] = {};      // lazy: the sources as the workers will leave them, by parity
  size_t live[2] = {SIZE_MAX, SIZE_MAX};  // lazy: the particles whose corners exist, by parity
  uint64_t cornersBuilt = 0;
};

// Appends the two triangles of the face whose corners are (particle, slot) pairs, when all four
// exist and share an alive motion sample; false otherwise or once the records' cap is reached.
bool addReplicaQuad(ReplicaFaces& faces, const int32_t corners[4][2]);

}  // namespace fl
