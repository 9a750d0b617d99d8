// The hashing primitives every random value of particles and rendering is built from: no
// generator is ever drawn from, so a frame is the same in any order and on any thread.
// All on uint32 with wrap-around and logical shifts.
#pragma once
#include <cstdint>

namespace fl {

constexpr uint32_t mix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

constexpr uint32_t stir32(uint32_t h, uint32_t k) { return h ^ (k + (h << 6) + (h >> 2)); }

// A float in [0, 1) from the top 24 bits of the mixed value.
constexpr float unit24(uint32_t x) { return float(mix32(x) >> 8) * (1.0f / 16777216.0f); }

}  // namespace fl
