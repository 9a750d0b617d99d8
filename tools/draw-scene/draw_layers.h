// The layer inputs of a draw scene: the Obstruction and Z Buffer layers and the texture layers,
// PNG files beside the scene decoded (the obstruction and z-buffer into float images, the
// textures into floats only in their places in the packed image), and those images handed to
// the renderers as the main effect hands its layers (the layers on the device for a GPU render).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/device_memory.h"
#include "host/strict_json.h"
#include "platform/large_array.h"
#include "render/gpu_render.h"
#include "render/render_build.h"

namespace flhost {

// Four floats a pixel, blue, green, red, alpha, straight; rows packed.
struct SceneImage {
  int32_t width = 0, height = 0;
  std::vector<float> pixels;
  fl::ImageView view(float scale = 1) const { return {pixels.data(), width, height, 4 * width, scale}; }
  const float* data() const { return width > 0 ? pixels.data() : nullptr; }  // null when absent
};

// A texture layer as decoded: 8 or 16 bits a channel, red, green, blue, alpha, rows packed. A
// quarter (a half at 16 bits) of its float image; floats are made only in its place in the packed
// texture image.
struct SceneTexture {
  int32_t width = 0, height = 0;
  bool deep = false;                    // 16 bits a channel
  std::shared_ptr<const void> decoded;  // the decoder's pixels
  // Its pixels as straight BGRA floats at `rows`, rows `pitch` floats apart.
  void toFloat(float* rows, std::size_t pitch) const;
};

struct SceneLayers {
  SceneImage obstruction, zBuffer;
  std::vector<SceneTexture> textures;  // in RenderInput::textures order
};

// The largest image a scene may name: a side and a pixel count, and the file's bytes.
inline constexpr int32_t kMaxSceneImageSide = 16384;
inline constexpr int64_t kMaxSceneImagePixels = int64_t(1) << 26;

// Decodes the PNG file `file` relative to `folder`; throws std::runtime_error naming `where`
// and the file for a missing, unreadable, corrupt or oversized image.
SceneImage readSceneImage(const std::string& folder, const std::string& file, const std::string& where);

// The top-level keys "obstruction", "zBuffer" and "textures" of a scene (each null when
// absent): the images read into `layers` and described in `in` (views over the layers' pixels,
// the obstruction's matrix and scale, the textures' sizes and aspects). Every file's size is read
// from its header first, and textures that cannot be packed into one image the renderers address
// (stacked without mip levels, the least they take) are refused with the first that does not fit
// named, before any image is decoded. Throws std::runtime_error naming the place.
void readSceneLayers(const host::StrictJson* obstruction, const host::StrictJson* zBuffer,
                     const host::StrictJson* textures, const std::string& folder, SceneLayers& layers,
                     fl::RenderInput& in);

// The packed texture image of a build: its pitch in floats (0 when empty) and height.
struct PackedTextures {
  fl::LargeArray<float> image;
  int32_t width = 0, height = 0;
  const float* pixels() const { return width > 0 ? image.data() : nullptr; }
};
PackedTextures packSceneTextures(const SceneLayers& layers, const fl::RenderBuild& build);

// The obstruction and z-buffer images in device buffers, for renderGPU; the packed textures as
// its host image. `keep` holds the buffers for the render's length. False with the reason.
struct SceneDeviceLayers {
  fl::DeviceBuffer obstruction, zBuffer;
};
bool sceneFrameData(const SceneLayers& layers, const PackedTextures& textures, const fl::DeviceAllocator& allocator,
                    void* queue, fl::GpuFrameData& frame, SceneDeviceLayers& keep, std::string& error);

}  // namespace flhost
