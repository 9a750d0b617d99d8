// The layer inputs of a draw scene: the Obstruction and Z Buffer layers and the texture layers,
// PNG or JPEG files beside the scene (the obstruction and z-buffer decoded into float images, the
// textures sized from their headers and decoded, one at a time, only into their places in the
// packed image), and those images handed to the renderers as the main effect hands its layers
// (the layers on the device for a GPU render).
#pragma once
#include <cstddef>
#include <cstdint>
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

// A layer image's file, its size and depth read from its header. A texture's pixels are decoded
// only when the textures are packed, straight into its place in the packed image.
struct SceneImageFile {
  std::string path;
  std::string place;  // where the scene names it, and the file
  int32_t width = 0, height = 0;
  bool deep = false;  // 16 bits a channel
  // The file decoded at its 8 or 16 bits (a PNG as it is read, only as far as its last row), its
  // pixels written as straight BGRA floats at `rows`, rows `pitch` floats apart; its decoded
  // pixels are let go before this returns. Throws std::runtime_error naming the place for a file that cannot be read or
  // decoded, or that no longer has the size its header gave.
  void toFloat(float* rows, std::size_t pitch) const;
};

struct SceneLayers {
  SceneImage obstruction, zBuffer;
  std::vector<SceneImageFile> textures;  // in RenderInput::textures order, not decoded
};

// The largest image a scene may name: a side and a pixel count, and the file's bytes.
inline constexpr int32_t kMaxSceneImageSide = 16384;
inline constexpr int64_t kMaxSceneImagePixels = int64_t(1) << 26;

// The top-level keys "obstruction", "zBuffer" and "textures" of a scene (each null when
// absent): the images read into `layers` and described in `in` (views over the layers' pixels,
// the obstruction's matrix and scale, the textures' sizes and aspects). Every file's size is read
// from its header first (only what each header needs is read), and textures that cannot be packed
// into one image the renderers address (stacked without mip levels, the least they take) are
// refused with the first that does not fit named, before any image is decoded; the textures are
// not decoded here at all. Throws std::runtime_error naming the place.
void readSceneLayers(const host::StrictJson* obstruction, const host::StrictJson* zBuffer,
                     const host::StrictJson* textures, const std::string& folder, SceneLayers& layers,
                     fl::RenderInput& in);

// The packed texture image of a build: its pitch in floats (0 when empty) and height.
struct PackedTextures {
  fl::LargeArray<float> image;
  int32_t width = 0, height = 0;
  const float* pixels() const { return width > 0 ? image.data() : nullptr; }
};
// Each texture's file read and decoded in turn as it is packed (the build has already refused a
// frame whose textures, with the mip levels it needs, cannot be packed), so at most one decoded
// texture (and a JPEG's file) is held at a time. Throws std::runtime_error as SceneImageFile::toFloat.
PackedTextures packSceneTextures(const SceneLayers& layers, const fl::RenderBuild& build);

// The obstruction and z-buffer images in device buffers, for renderGPU; the packed textures as
// its host image. `keep` holds the buffers for the render's length. False with the reason.
struct SceneDeviceLayers {
  fl::DeviceBuffer obstruction, zBuffer;
};
bool sceneFrameData(const SceneLayers& layers, const PackedTextures& textures, const fl::DeviceAllocator& allocator,
                    void* queue, fl::GpuFrameData& frame, SceneDeviceLayers& keep, std::string& error);

}  // namespace flhost
