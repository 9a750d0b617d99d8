// The hashing primitives every random value of particles and rendering is built from: no
// generator is ever drawn from, so a frame is the same in any order and on any thread.
// All on uint32 with wrap-around and logical shifts; the mixer is the emitters' own.
#pragma once
#include <cstdint>

#include "sim/random.h"

namespace fl {

constexpr uint32_t mix32(uint32_t x) { return lowbias32(x); }

constexpr uint32_t stir32(uint32_t h, uint32_t k) { return h ^ (k + (h << 6) + (h >> 2)); }

// Combining a seed with a key (a particle's, a circle's) is the emitters' particleHash:
// mix32(stir32(s, v * 0x9E3779B9 + 0x7F4A7C15)). The emitters' own hashCombine is the bare
// stir with that constant, without the mix.

// A float in [0, 1) from the top 24 bits of the mixed value.
constexpr float unit24(uint32_t x) { return float(mix32(x) >> 8) * (1.0f / 16777216.0f); }

}  // namespace fl
