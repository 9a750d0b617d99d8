// One frame's render description: the FLFrame record and the arena of 32-bit words that the
// CPU renderer and the GPU kernels read unchanged, built from the frame's particles, cameras
// and settings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/mesh.h"
#include "gpu/FLKernelTypes.h"
#include "scene/camera.h"
#include "scene/layer_image.h"
#include "scene/light.h"
#include "scene/main_settings.h"
#include "scene/mask.h"
#include "sim/particles.h"

namespace fl {

struct RenderBuild {
  FLFrame frame;
  std::vector<uint32_t> arena;
  uint64_t workFloats = 0;  // size of the renderer's work buffer
  bool gbufferPass = false;
  bool aoPass = false;
  bool blurPass = false;
  int32_t shadowMapCount = 0;
  bool volumePass = false;
  int64_t itemCount = 0;
  int64_t tileEntryCount = 0;
  int64_t instanceCount = 0;
  bool textureMips = false;
  std::string warning;  // empty, or "tile lists capped"
};

// What the build reads of one frame, as the frame driver fills it. The motion samples enter as
// their count and reference sample. The layers, textures, models and masks are filled for
// every frame; the build reads them once it draws textures, models, obstruction and masks.
struct RenderInput {
  const FrameParticles* particles = nullptr;  // null: no particles
  int32_t sampleCount = 1;
  int32_t referenceIndex = 0;
  std::vector<double> simTimes;  // simulation time of each motion sample, seconds
  std::vector<Camera> cameras;   // one per motion sample; an empty list renders nothing
  std::vector<Light> lights;
  MainSettings settings;
  int32_t outW = 1, outH = 1;
  float dsx = 1, dsy = 1, offX = 0, offY = 0, compW = 1, compH = 1;
  std::vector<TextureInfo> textures;
  std::vector<int32_t> particleTextureSlot;  // per Particle: position in textures, or -1
  std::vector<const Mesh*> particleMeshes;   // per Particle: its model or null
  ImageView hdri, obstruction, zBuffer;
  float obstructionMatrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // 3 x 3 by rows, then the translation
  bool obstructionOn = false, zBufferOn = false;
  std::vector<Mask> masks;
};

// The largest sizes the 32-bit offsets of the records can address. The build throws
// std::length_error rather than let an offset or count wrap; tests pass smaller limits.
struct RenderLimits {
  uint64_t maxWords = 0x7FFFFFFFu;       // arena words, work-buffer floats
  uint64_t maxTileEntries = 100663296u;  // tile-list entries of one frame (96 x 2^20)
};

// Overwrites `out` with the build of `in`. Throws std::bad_alloc, std::length_error (an arena
// or work buffer beyond the limits) or std::invalid_argument (no camera).
void buildRender(const RenderInput& in, RenderBuild& out, const RenderLimits& limits = {});

}  // namespace fl
