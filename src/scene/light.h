// One light layer of the composition at one time, as shading and the scene hashes read it.
#pragma once
#include <cstdint>

#include "geometry/vec.h"

namespace fl {

struct Light {
  int32_t kind = 2;  // the host's light type: 0 parallel, 1 spot, 2 point, 3 ambient
  V3 position{0.0f, 0.0f, 0.0f};   // composition space, pixels
  V3 direction{0.0f, 0.0f, 1.0f};  // the layer's z axis, normalised
  V3 color{1.0f, 1.0f, 1.0f};
  float intensity = 1.0f;
  float coneAngle = 90.0f;    // degrees
  float coneFeather = 50.0f;  // percent
  bool castsShadows = false;
  float shadowDarkness = 1.0f;
  float shadowDiffusion = 0.0f;  // pixels
  int32_t falloff = 0;           // 0 none, 1 smooth, 2 inverse square clamped
  float radius = 500.0f;
  float falloffDistance = 500.0f;
  int32_t layerIndex = 0;  // the light layer's index in the composition, 0-based
};
static_assert(sizeof(Light) == 80, "the render build copies lights as 80-byte records");

}  // namespace fl
