// What must hold for any text read as a draw scene, shared by the bounded mutation run of the
// test suite and the libFuzzer target: the reader gives a scene the render build can take, or
// refuses with a reason of bounded length; a scene small enough is built and drawn on the CPU.
#pragma once
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "render/cpu_renderer.h"
#include "tools/draw-scene/draw_scene.h"
#include "tools/draw-scene/scene_lighting.h"

namespace drawcheck {

// A refusal names its place and reason; it never echoes a huge part of the input. A place is at
// most 64 levels deep and shows at most 64 bytes of a key at each, so its message stays within
// a few kilobytes.
inline constexpr std::size_t kMaxRefusalBytes = 8192;

// Empty when every property holds, else what failed; the refusal, if any, goes to `refusal`.
// Files the scene names (models, the HDRI) are found in `folder`.
inline std::string checkDrawSceneInput(const std::string& text, std::string* refusal = nullptr,
                                       const std::string& folder = ".") {
  std::unique_ptr<flhost::DrawScene> scene;
  try {
    scene = flhost::parseDrawScene(text, folder);
  } catch (const std::runtime_error& e) {
    const std::string why = e.what();
    if (refusal) *refusal = why;
    if (why.empty()) return "a refusal without a reason";
    if (why.size() > kMaxRefusalBytes) return "a refusal of " + std::to_string(why.size()) + " bytes";
    return "";
  } catch (const std::exception& e) {
    return std::string("reading threw: ") + e.what();
  }
  const fl::RenderInput& in = scene->input;
  const fl::FrameParticles& fp = scene->particles;
  if (in.particles != &fp) return "the input does not point at the scene's particles";
  if (in.outW < 1 || in.outH < 1 || in.outW > 16384 || in.outH > 16384) return "an output size out of range";
  if (in.sampleCount < 1 || in.sampleCount > 64 || fp.sampleCount != in.sampleCount) return "a sample count out of range";
  if (in.referenceIndex < 0 || in.referenceIndex >= in.sampleCount) return "a reference sample outside the samples";
  if (in.cameras.size() != std::size_t(in.sampleCount)) return "not one camera per sample";
  if (!(in.dsx > 0 && in.dsy > 0)) return "a downsample not above 0";
  if (in.lights.size() > flhost::kMaxSceneLights) return "too many lights";
  if (in.hdri.pixels &&
      (in.hdri.pixels != scene->hdriPixels.data() || in.hdri.width < 1 || in.hdri.height < 1 ||
       in.hdri.stride != 4 * in.hdri.width ||
       scene->hdriPixels.size() != std::size_t(in.hdri.stride) * std::size_t(in.hdri.height)))
    return "an HDRI view that does not match its pixels";
  std::size_t particles = 0;
  for (const fl::ParticleSystem& sys : fp.systems)
    for (const fl::RenderParticle& p : sys.particles) {
      ++particles;
      if (!(p.size >= 0) || !std::isfinite(p.size)) return "a particle size negative or not finite";
      if (!(p.opacity >= 0 && p.opacity <= 1)) return "an opacity outside 0..1";
      if (p.aliveMask == 0) return "a particle alive at no sample";
      for (const float v : p.position)
        if (!std::isfinite(v)) return "a position not finite";
      if (in.sampleCount > 1 &&
          (p.firstSample < 0 || std::size_t(p.firstSample) + std::size_t(in.sampleCount) > fp.positions.size()))
        return "motion samples outside the positions";
    }
  // Small scenes are built and drawn; the rest only read (a large output takes long to draw).
  if (int64_t(in.outW) * in.outH <= 320 * 240 && particles <= 2000) {
    try {
      fl::RenderBuild build;
      fl::buildRender(in, build);
      std::vector<float> pixels(std::size_t(build.frame.outPitch) * std::size_t(build.frame.outH), 0.0f);
      fl::renderCPU(build, nullptr, nullptr, nullptr, pixels.data(), [](int32_t n, const std::function<void(int32_t)>& body) {
        for (int32_t i = 0; i < n; ++i) body(i);
      });
    } catch (const std::exception& e) {
      return std::string("drawing threw: ") + e.what();
    }
  }
  return "";
}

}  // namespace drawcheck
