// What a particle scene file says about light: the composition's lights, the HDRI image and
// the HDRI, occlusion, shadow and subsurface settings.
#pragma once
#include <string>
#include <vector>

#include "render/render_build.h"
#include "tools/draw-scene/scene_fields.h"

namespace flhost {

// Most lights a scene may list; the render build shades with the first 16 that are not ambient.
constexpr size_t kMaxSceneLights = 256;

// Adds the readers of the HDRI, occlusion, shadow and subsurface settings, each refused outside
// its parameter's range.
void addLightingSettings(scene_fields::Readers& readers, fl::MainSettings& s);

// `lights`: every field of a composition light, at most kMaxSceneLights of them.
void readLights(const scene_fields::json& v, const std::string& where, std::vector<fl::Light>& out);

// The HDRI: a PNG or JPEG named relative to `folder`, read as the host reads footage (a regular
// file, bounded in bytes and pixels), kept as blue, green, red, alpha floats in `pixels` with
// `view` over them. A missing, unreadable or oversized file is refused.
void readHdri(const scene_fields::json& v, const std::string& where, const std::string& folder,
              std::vector<float>& pixels, fl::ImageView& view);

}  // namespace flhost
