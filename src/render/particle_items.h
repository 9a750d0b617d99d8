// Every particle of a frame to sprite items and 3D instances, system by system, in the frame's
// order, each system's Replica faces after its particles.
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
  bool anyTexture = false;          // a particle of the frame reads a texture layer
  std::vector<FLInst> insts;        // 3D instances; `item` indexes items
  std::vector<float> xforms;        // 12 floats a stored sample of an instance
  std::vector<const Mesh*> meshes;  // distinct models of the frame, first use first
  bool anyInst = false;             // a Face or Model particle or a Replica face reached the build
  uint64_t maxWords = 0x7FFFFFFFu;  // transforms past it throw std::length_error
};

void addFrameParticles(const RenderInput& in, const FLFrame& frame, int32_t cloudCircleCap, ItemSink& sink);

}  // namespace fl
