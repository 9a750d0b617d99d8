// The step-wise simulation's whole-frame state: every particle of the Emitter-fed systems of one
// instance at one whole frame. A state is shared read-only once published; stepping works on a
// copy. A particle record is also the record of the saved state files, so its layout is fixed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "sim/spawn.h"

namespace fl {

struct SimParticle {
  Spawn spawn;                    // as emitted
  float position[3] = {0, 0, 0};  // world
  float velocity[3] = {0, 0, 0};  // its own; the emitted velocity A adds on over life
  float age = 0;                  // seconds since birth
  int32_t emitter = 0;            // its emitter within the simulation
};

static_assert(std::is_trivially_copyable_v<SimParticle>);
static_assert(sizeof(SimParticle) == 296);
static_assert(offsetof(SimParticle, position) == 264 && offsetof(SimParticle, velocity) == 276 &&
              offsetof(SimParticle, age) == 288 && offsetof(SimParticle, emitter) == 292);

struct SimState {
  int64_t frame = 0;  // the whole frame the state stands at
  std::vector<SimParticle> particles;
};

// A state with the frame hash it was put or saved under.
struct HashedState {
  uint64_t hash = 0;
  std::shared_ptr<const SimState> state;
};

}  // namespace fl
