// The per-particle hash of a node's random values: the node's and the system's seeds, the
// particle's seed and a constant for each use, chained through the primitives of hash.h.
#pragma once
#include <cstdint>

#include "sim/hash.h"

namespace fl {

constexpr uint32_t particleHash(uint32_t nodeSeed, uint32_t systemSeed, uint32_t particleSeed, uint32_t use) {
  return mix32(stir32(mix32(stir32(nodeSeed ^ systemSeed, 0x7F4A7C15u + particleSeed * 0x9E3779B9u)), use));
}

}  // namespace fl
