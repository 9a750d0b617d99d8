// Node parameters that the snapshot, its schedule and the emission windows address by
// index, outside the per-kind records. Index = table row + 1 (0 is the input layer).
// Kept in this one place until the node tables name every row; then these become aliases
// of those names.
#pragma once
#include <cstdint>

namespace fl::param {

inline constexpr int32_t kEmitterParticlesPerSecond = 4;
inline constexpr int32_t kEmitterOriginTimeSample = 31;
inline constexpr int32_t kEmitterTimeOffset = 44;  // "Time Offset (frames)"

inline constexpr int32_t kParticleLife = 7;

inline constexpr int32_t kForceGravity = 1;

inline constexpr int32_t kAuxiliaryParticlesPerSecond = 2;
inline constexpr int32_t kAuxiliaryOriginTimeSample = 5;
inline constexpr int32_t kAuxiliaryInheritLife = 21;
inline constexpr int32_t kAuxiliaryTimeOffset = 27;  // "Time Offset (Frames)"

inline constexpr int32_t kTurbulenceNoiseScale = 14;

inline constexpr int32_t kPathParticlesStart = 3;  // "Particles Start": 2 is "At the Emitter"

}  // namespace fl::param
