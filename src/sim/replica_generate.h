// Where the copies of one particle sit for one Replica node at one motion sample, how each is
// turned and sized, and which way the pattern runs at it. Colours, opacities, budgets and
// threads are the callers' business; the result depends only on the inputs, on any thread.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "geometry/vec.h"
#include "sim/replica_settings.h"

namespace fl {

// Element 0 is the particle itself (its position, the identity, size 1, no step); elements 1..n
// the copies in the order made. Reused from particle to particle by its owner.
struct ReplicaOutput {
  std::vector<V3> positions;
  std::vector<std::array<float, 9>> frames;  // by rows
  std::vector<float> sizes;                  // factors of the particle's size
  std::vector<V3> steps;                     // the pattern's direction at each element
  int32_t copyCount() const { return int32_t(positions.size()) - 1; }
};

void pushReplica(ReplicaOutput& out, V3 position, const float frame[9], float size, V3 step);

// Lays out up to min(count, 100000) copies; stops early at the first copy whose position (or,
// for Offset and Linear, size) is not finite, and makes none where a type cannot (a zero offset
// for Corners and Flow, no path for Path and Spline).
void generateReplicas(const ReplicaSettings& settings, V3 particlePosition, V3 particleVelocity, uint32_t seed,
                      int32_t count, ReplicaOutput& out);

}  // namespace fl
