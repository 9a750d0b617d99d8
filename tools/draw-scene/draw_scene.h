// A particle scene file for `flarion-host draw`: the particles of one frame with their motion
// samples, a camera, the output size and the main settings it overrides, as the render build
// takes them. The format is described in docs/draw-scenes.md.
#pragma once
#include <memory>
#include <string>

#include "render/render_build.h"

namespace flhost {

struct DrawScene {
  fl::FrameParticles particles;
  fl::RenderInput input;  // input.particles points at particles
};

// Throws std::runtime_error naming what is wrong (bad JSON, an unknown key, a value of the
// wrong kind or out of range).
std::unique_ptr<DrawScene> parseDrawScene(const std::string& json);
std::unique_ptr<DrawScene> loadDrawScene(const std::string& path);

}  // namespace flhost
