// One emitted particle as emitters write it and the particle computation reads it. The saved
// simulation state files store it byte for byte, so its layout is fixed and checked below.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "geometry/vec.h"

namespace fl {

struct Spawn {
  uint32_t id = 0;              // birth index (low 32 bits): the particle's seed
  double birthTime = 0;         // seconds, frame not wrapped into the loop
  float life = 0;               // seconds
  V3 position{0, 0, 0};         // birth position
  V3 velocity{0, 0, 0};         // scaled over life by the Speed Over Life curve
  V3 emitterVelocity{0, 0, 0};  // constant
  float sizeFactor = 1;
  float opacityFactor = 1;
  float u = 0;        // place on the emitter's shape or path, 0..1
  float randomA = 0;  // picks the colour of "Random from Gradient"
  float randomB = 0;  // phase of "Loop from Gradient"
  float randomC = 0;  // carried into the particle
  V3 sourceColor{1, 1, 1};
  uint8_t hasSourceColor = 0;
  double size = 0;     // pixels
  double opacity = 0;  // percent
  V3 color{1, 1, 1};   // solid colour
  uint8_t follow = 0;  // 0 free, 1 born on an emitter path, other values follow the emitter
  int32_t pathIndex = -1;
  float pathParam = 0;                                    // start fraction on the path
  float pathRange[2] = {0, 1};                            // lower and upper bound, fractions
  float pathSpeed = 0;                                    // units per second
  double emitterTime = 0;                                 // time the outline was read, seconds
  V3 localPoint{0, 0, 0};                                 // birth point in the emitter's own frame
  V3 followOrigin{0, 0, 0};                               // path frame: translation,
  V3 followScale{0, 0, 0};                                // scale,
  float followRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // and rotation by rows
  V3 tint{1, 1, 1};
  float tintAmount = 0;
  V3 emitterOrigin{0, 0, 0};  // the Emitter's origin at the birth: the Motion Path anchor
};

static_assert(std::is_trivially_copyable_v<Spawn>);
static_assert(sizeof(Spawn) == 264);
static_assert(offsetof(Spawn, birthTime) == 8 && offsetof(Spawn, life) == 16 && offsetof(Spawn, velocity) == 32);
static_assert(offsetof(Spawn, sizeFactor) == 56 && offsetof(Spawn, randomC) == 76 && offsetof(Spawn, size) == 96);
static_assert(offsetof(Spawn, follow) == 124 && offsetof(Spawn, emitterTime) == 152);
static_assert(offsetof(Spawn, tint) == 232 && offsetof(Spawn, emitterOrigin) == 248);

}  // namespace fl
