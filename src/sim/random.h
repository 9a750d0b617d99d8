// Per-particle random values. No particle ever draws from a generator: each random value is a
// hash of the integers that name the particle (system and frame seeds, birth index) and a
// fixed salt per use, so a frame is the same in any order, on any thread, and a particle keeps
// its values from frame to frame. Everything on uint32, wrapping, with logical shifts.
#pragma once
#include <cstdint>

namespace fl {

// The 32-bit integer finaliser every random value ends in.
constexpr uint32_t lowbias32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

constexpr uint32_t hashCombine(uint32_t s, uint32_t v) { return s ^ (v + 0x7f4a7c15u + (s << 6) + (s >> 2)); }

// The hash of one particle: its frame or system seed and its key (the birth index).
constexpr uint32_t particleHash(uint32_t seed, uint32_t key) { return lowbias32(hashCombine(seed, key * 0x9e3779b9u)); }

// A float in [0, 1) with 24 bits, one per salt; the largest value is 1 - 2^-24.
constexpr float unitRandom(uint32_t h, uint32_t salt) {
  return float(lowbias32(h ^ (salt + (h << 6) + (h >> 2))) >> 8) * (1.0f / 16777216.0f);
}

// unitRandom of one hash under four salts at once, with the same bits: four lanes of 32-bit
// integers where the processor has them in a register (SSE2, NEON); elsewhere the compiler
// splits them. The shifted value is below 2^24, so its conversion to float is exact either way.
typedef uint32_t Uint4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef float Float4 __attribute__((vector_size(16)));
[[gnu::always_inline]] inline Float4 unitRandom4(uint32_t h, Uint4 salts) {
  Uint4 x = h ^ (salts + ((h << 6) + (h >> 2)));
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return __builtin_convertvector(Int4(x >> 8), Float4) * (1.0f / 16777216.0f);
}

// A signed 64-bit value (a frame number) folded into a 32-bit seed.
constexpr uint32_t foldSeed(int64_t v) {
  const uint64_t u = uint64_t(v);
  return lowbias32(uint32_t(u) ^ lowbias32(uint32_t(u >> 32)));
}

// The salts of the emitters' per-particle values.
namespace salt {
inline constexpr uint32_t kBirthChance = 0x881baa7au;
inline constexpr uint32_t kLife = 0x0f3dc396u;
inline constexpr uint32_t kShapeA = 0xbbb96f87u;  // also the Path position in Default mode
inline constexpr uint32_t kShapeB = 0x59f0e940u;  // also the path sampler's second value
inline constexpr uint32_t kShapeC = 0xf82862f9u;
inline constexpr uint32_t kDirectionPolar = 0x965fdcb2u;
inline constexpr uint32_t kDirectionAzimuth = 0x3497566bu;
inline constexpr uint32_t kDirectionFlip = 0xd2ced024u;
inline constexpr uint32_t kSpeed = 0x710649ddu;
inline constexpr uint32_t kSizeFactor = 0xad753d4fu;
inline constexpr uint32_t kOpacityFactor = 0x4bacb708u;
inline constexpr uint32_t kRandomA = 0xe9e430c1u;
inline constexpr uint32_t kRandomB = 0x26532433u;
inline constexpr uint32_t kRandomC = 0xc48a9decu;
inline constexpr uint32_t kPathSpeed = 0x79d77842u;
}  // namespace salt

}  // namespace fl
