// Every particle of a frame to sprite items, system by system, in the frame's order.
#pragma once
#include <vector>

#include "render/render_build.h"
#include "render/sprite_items.h"

namespace fl {

// What the particle loops add to one build.
struct ItemSink {
  std::vector<BuildItem> items;
  std::vector<float> motion;  // (x, y) pairs, output px
  bool needMips = false;
  bool anyTexture = false;  // a particle of the frame reads a texture layer
};

void addFrameParticles(const RenderInput& in, const FLFrame& frame, int32_t cloudCircleCap, ItemSink& sink);

}  // namespace fl
