// A particle scene file for `flarion-host draw`: the particles of one frame with their motion
// samples, a camera, the output size and the main settings it overrides, as the render build
// takes them. The format is described in docs/draw-scenes.md.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "geometry/mesh.h"

#include "render/render_build.h"
#include "tools/draw-scene/draw_layers.h"

namespace flhost {

struct DrawScene {
  fl::FrameParticles particles;
  fl::RenderInput input;  // input.particles points at particles, particleMeshes into models
  std::vector<std::shared_ptr<const fl::Mesh>> models;  // the OBJ files systems name, each once
  std::vector<std::string> notes;                       // models that did not load, drawn as cubes, with the reason
  std::vector<float> hdriPixels;                        // the HDRI image, blue, green, red, alpha; input.hdri views it
  SceneLayers layers;  // the obstruction, z-buffer and texture images input's views point into
};

// Throws std::runtime_error naming what is wrong (bad JSON, an unknown key, a value of the
// wrong kind or out of range, an image that cannot be read). OBJ and image files are found
// relative to `folder`.
std::unique_ptr<DrawScene> parseDrawScene(const std::string& json, const std::string& folder = ".");
std::unique_ptr<DrawScene> loadDrawScene(const std::string& path);

}  // namespace flhost
