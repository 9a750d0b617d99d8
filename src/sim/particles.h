// The particles of one output frame, as the particle computation leaves them for the render
// build. Plain values: every frame is computed from scratch and nothing outlives it.
//
// Invariants the writers keep and the render build relies on:
// - every particle of a system has a non-zero `aliveMask` and a finite `position`;
// - with one motion sample no positions are stored and every `firstSample` is -1; with more,
//   every particle of the direct computation owns `sampleCount` consecutive positions from
//   `firstSample`, also at the samples where it is not alive;
// - `firstSample` grows in the order particles are appended; positions are never shared.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "geometry/vec.h"
#include "scene/node_params.h"
#include "scene/node_snapshot.h"

namespace fl {

struct RenderParticle {
  float position[3] = {0, 0, 0};  // world, at the display sample
  float velocity[3] = {0, 0, 0};  // world units per second
  float size = 0;                 // pixels, finite and never negative
  float opacity = 0;              // 0..1
  float color[3] = {1, 1, 1};     // straight red, green, blue
  float age = 0;                  // normalised, 0..1
  float pathPosition = 0;         // along the emitter path, 0..1
  float random = 0;               // [0, 1)
  uint32_t seed = 0;
  double birthTime = 0;                          // seconds
  float life = 0;                                // seconds
  int32_t firstSample = -1;                      // first motion-sample position in FrameParticles::positions; -1 none
  uint64_t aliveMask = 1;                        // bit k: alive at motion sample k
  float rotation[3] = {0, 0, 0};                 // degrees about X, Y, Z
  float frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // orientation of a Replica copy, by rows
  uint8_t hasFrame = 0;
  uint8_t frameAlongPath = 0;
};

// One triangle of a face between Replica copies; a face (a, b, c, d) is stored as the
// triangles (a, b, c) and (a, c, d).
struct ReplicaQuad {
  float vertices[3][3] = {};   // world, at the display sample
  float color[3] = {0, 0, 0};  // mean of the face's four corners
  float opacity = 0;           // mean of the four corners, 0..1
  int32_t firstSample = -1;    // 3 x sampleCount positions from here: per sample the three corners
  uint64_t sampleMask = 0;     // samples where all four corners are alive
};

struct ParticleSystem {
  int32_t emitterIndex = -1;  // -1 for a system fed by an Auxiliary node
  int32_t particleIndex = 0;
  int64_t rowIndex = 0;                          // the wiring row it was made from
  std::vector<std::array<float, 9>> transforms;  // per motion sample; empty when no Transform acts
  ParticleParams particle;
  ParticleCurves curves;
  EmitterParams emitter;
  uint32_t seed = 0;
  std::vector<RenderParticle> particles;  // alive at some motion sample, in emission order
  std::vector<ReplicaQuad> quads;
};

struct FrameParticles {
  int32_t sampleCount = 1;
  std::vector<V3> positions;            // sampleCount entries from each particle's firstSample
  std::vector<ParticleSystem> systems;  // one per processed wiring row, in row order
};

}  // namespace fl
