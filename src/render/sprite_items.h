// Particles to sprite items: projection, clipping, fog, depth of field, shadows, round sprites
// and cloud circles, and the finishing of each item (motion positions, boxes, blur gain).
#pragma once
#include <cstdint>
#include <vector>

#include "gpu/FLKernelTypes.h"
#include "scene/camera.h"
#include "sim/hash.h"

namespace fl {

inline constexpr uint32_t hashStep(uint32_t u, uint32_t c) { return mix32(stir32(u, c)); }

// An item with the pixel box (output px) that bounds every pixel it can touch.
struct BuildItem {
  FLItem item;
  float minX, minY, maxX, maxY;
};

// The projection of one particle, shared by all items it makes.
struct ParticleScreen {
  float sx = 0, sy = 0;  // through the reference camera
  float depth = 0;
  float radius = 0;
  float opacity = 0;
  float fog = 0;
  float dof = 0;
  int32_t sampleCount = 1;
  uint64_t alive = 1;
  float samples[2 * FL_MAX_SAMPLES];  // (x, y) per camera sample, when sampleCount > 1
  float sampleBox[4];                 // minX, minY, maxX, maxY
};

struct Projected {
  float x, y, z;
  bool front;   // z > 0.001
  bool usable;  // in front, z > 1, x and y finite
};

// `p` seen through camera `c` with the output mapping of `frame`.
Projected projectPoint(const Camera& c, const float p[3], const FLFrame& frame);

// The circle of confusion at a camera depth: 0 when depth of field is off or the blur is
// below 0.01 px; negative in front of the focus plane; at most dofMax either way.
float dofCircle(const FLFrame& frame, float depth);

// Finishes `item` for `screen` at screen offset (dx, dy) and appends it to `items`;
// appends its motion positions to `motion` (float pairs). Sets needMips for a blurred
// texture card.
void addSpriteItem(const FLFrame& frame, FLItem item, float dx, float dy, const ParticleScreen& screen,
                   std::vector<float>& motion, std::vector<BuildItem>& items, bool& needMips);

}  // namespace fl
