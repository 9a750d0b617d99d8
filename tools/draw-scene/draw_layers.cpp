#include "tools/draw-scene/draw_layers.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>

#include "gpu/FLKernelTypes.h"
#include "gpu/gpu_context.h"
#include "gpu/gpu_transfer.h"
#include "host/bounded_read.h"
#include "render/texture_pack.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace flhost {
namespace {

using json = host::StrictJson;

constexpr std::size_t kMaxImageBytes = std::size_t(256) << 20;

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

float single(const json& v, const std::string& where) {
  if (!v.is_number()) fail(where, "expected a number");
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
    fail(where, "expected a finite number in the range of a float");
  return float(d);
}

std::string fileName(const json& v, const std::string& where) {
  if (!v.is_string() || v.get<std::string>().empty()) fail(where, "expected a PNG file name");
  return v.get<std::string>();
}

struct StbFree {
  void operator()(void* p) const { stbi_image_free(p); }
};

}  // namespace

SceneImage readSceneImage(const std::string& folder, const std::string& file, const std::string& where) {
  const std::string path = (std::filesystem::path(folder) / file).string();
  const std::string place = where + ": " + file;
  std::string bytes;
  switch (host::readUpTo(path, kMaxImageBytes, bytes)) {
    case host::ReadResult::Ok: break;
    case host::ReadResult::CannotOpen: fail(place, "cannot open");
    case host::ReadResult::CannotRead: fail(place, "cannot read");
    case host::ReadResult::NotAFile: fail(place, "not a regular file");
    case host::ReadResult::TooLarge: fail(place, "larger than 256 MB");
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = int(bytes.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, length, &w, &h, &channels)) fail(place, "not a PNG image");
  if (w < 1 || h < 1 || w > kMaxSceneImageSide || h > kMaxSceneImageSide || int64_t(w) * h > kMaxSceneImagePixels)
    fail(place, std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
                    std::to_string(kMaxSceneImageSide) + " a side or " + std::to_string(kMaxSceneImagePixels) +
                    " in all");
  const bool deep = stbi_is_16_bit_from_memory(data, length) != 0;
  std::unique_ptr<void, StbFree> decoded(
      deep ? static_cast<void*>(stbi_load_16_from_memory(data, length, &w, &h, &channels, 4))
           : static_cast<void*>(stbi_load_from_memory(data, length, &w, &h, &channels, 4)));
  if (!decoded) fail(place, std::string("corrupt PNG image (") + stbi_failure_reason() + ")");
  SceneImage image;
  image.width = w, image.height = h;
  image.pixels.resize(size_t(w) * size_t(h) * 4);
  const size_t n = size_t(w) * size_t(h);
  const auto* p8 = static_cast<const stbi_uc*>(decoded.get());
  const auto* p16 = static_cast<const stbi_us*>(decoded.get());
  const float scale = deep ? 1.0f / 65535.0f : 1.0f / 255.0f;
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) {
      const int from = c == 3 ? 3 : 2 - c;  // RGBA to BGRA
      image.pixels[i * 4 + size_t(c)] = float(deep ? p16[i * 4 + size_t(from)] : p8[i * 4 + size_t(from)]) * scale;
    }
  return image;
}

void readSceneLayers(const json* obstruction, const json* zBuffer, const json* textures, const std::string& folder,
                     SceneLayers& layers, fl::RenderInput& in) {
  if (obstruction) {
    const std::string where = "scene.obstruction";
    if (!obstruction->is_object()) fail(where, "expected an object");
    float scale = 1;
    bool matrixSet = false;
    std::string file;
    for (auto it = obstruction->begin(); it != obstruction->end(); ++it) {
      const std::string at = host::keyPlace(where, it.key());
      if (it.key() == "image") {
        file = fileName(it.value(), at);
      } else if (it.key() == "matrix") {
        if (!it.value().is_array() || it.value().size() != 12) fail(at, "expected 12 numbers");
        for (size_t k = 0; k < 12; ++k) in.obstructionMatrix[k] = single(it.value()[k], at);
        matrixSet = true;
      } else if (it.key() == "scale") {
        scale = single(it.value(), at);
        if (!(scale > 0)) fail(at, "must be above 0");
      } else {
        fail(where, "unknown key \"" + host::keyPlace("", it.key()) + "\"");
      }
    }
    if (file.empty()) fail(where, "needs \"image\"");
    if (!matrixSet) fail(where, "needs \"matrix\"");
    layers.obstruction = readSceneImage(folder, file, where + ".image");
    in.obstruction = layers.obstruction.view(scale);
    in.obstructionOn = true;
  }
  if (zBuffer) {
    layers.zBuffer = readSceneImage(folder, fileName(*zBuffer, "scene.zBuffer"), "scene.zBuffer");
    in.zBuffer = layers.zBuffer.view();
    in.zBufferOn = true;
  }
  if (textures) {
    const std::string where = "scene.textures";
    if (!textures->is_array()) fail(where, "expected a list of PNG file names");
    if (textures->size() > FL_MAX_TEX) fail(where, "more than " + std::to_string(FL_MAX_TEX) + " textures");
    for (size_t k = 0; k < textures->size(); ++k) {
      const std::string at = where + "[" + std::to_string(k) + "]";
      layers.textures.push_back(readSceneImage(folder, fileName((*textures)[k], at), at));
      const SceneImage& t = layers.textures.back();
      in.textures.push_back({t.width, t.height, float(t.height) / float(t.width)});
    }
  }
}

PackedTextures packSceneTextures(const SceneLayers& layers, const fl::RenderBuild& build) {
  PackedTextures packed;
  if (!build.frame.texOn) return packed;
  std::vector<fl::ImageView> views;
  for (const SceneImage& t : layers.textures) views.push_back(t.view());
  packed.width = fl::packTextures(views, packed.image, build.textureMips, &packed.height) / 4;
  return packed;
}

bool sceneFrameData(const SceneLayers& layers, const PackedTextures& textures, const fl::DeviceAllocator& allocator,
                    void* queue, fl::GpuFrameData& frame, SceneDeviceLayers& keep, std::string& error) {
  frame.texture = textures.pixels();
  frame.textureWidth = textures.width;
  frame.textureHeight = textures.height;
  auto upload = [&](const SceneImage& image, fl::DeviceBuffer& buffer, void*& to, int32_t& w, int32_t& h,
                    int32_t& pitch) {
    if (image.width < 1) return true;
    const size_t rowBytes = size_t(image.width) * 16;
    buffer = fl::DeviceBuffer(allocator, rowBytes * size_t(image.height));
    if (!buffer) {
      error = "no device memory for a layer";
      return false;
    }
    if (!fl::uploadFrame(fl::kGpuOpenCL, nullptr, queue, buffer.get(), rowBytes, image.pixels.data(), rowBytes,
                         rowBytes, size_t(image.height), &error))
      return false;
    to = buffer.get();
    w = image.width, h = image.height, pitch = image.width * 4;
    return true;
  };
  return upload(layers.obstruction, keep.obstruction, frame.obstruction, frame.obstructionWidth,
                frame.obstructionHeight, frame.obstructionPitch) &&
         upload(layers.zBuffer, keep.zBuffer, frame.zbuffer, frame.zbufferWidth, frame.zbufferHeight,
                frame.zbufferPitch);
}

}  // namespace flhost
