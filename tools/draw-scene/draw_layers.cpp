/*
 * Turns the image entries of a JSON scene into what the renderers take, in three steps that follow
 * one another. readSceneLayers checks the entries and file headers, then decodes the obstruction
 * and z-buffer; packSceneTextures decodes the textures once the build has settled whether mip
 * levels are needed; sceneFrameData points the frame at the packed image and uploads the other
 * two. The views and pointers handed out borrow from SceneLayers, PackedTextures and
 * SceneDeviceLayers, which must therefore outlive the render. Bad scene entries and files are
 * thrown as errors naming their place, while device failures come back as false with a reason.
 */
#include "tools/draw-scene/draw_layers.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>

#include "gpu/FLKernelTypes.h"
#include "gpu/gpu_context.h"
#include "gpu/gpu_transfer.h"
#include "host/bounded_read.h"
#include "host/layer_pixels.h"
#include "render/texture_pack.h"

namespace flhost {
namespace {

using json = host::StrictJson;

// 268,435,456 bytes, a limit on the file as stored; the decoded size is bounded separately by side
// and pixel count. failToRead spells the figure out as 256 MB, so change both together.
constexpr std::size_t kMaxImageBytes = std::size_t(256) << 20;

// [[noreturn]] lets callers use a checked value straight after the test, and keeps the cases in
// failToRead from falling into one another.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

float single(const json& v, const std::string& where) {
  if (!v.is_number()) fail(where, "expected a number");
  const double d = v.get<double>();
  // Checked as a double because converting a value beyond the float range is undefined: 1e39 is
  // finite here but is refused. Very small values pass and may round to 0.
  if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
    fail(where, "expected a finite number in the range of a float");
  return float(d);
}

std::string fileName(const json& v, const std::string& where) {
  if (!v.is_string() || v.get<std::string>().empty()) fail(where, "expected a PNG or JPEG file name");
  return v.get<std::string>();
}

// `system`: the system's reason the readers give with CannotOpen and CannotRead.
void failToRead(host::ReadResult result, const std::string& place, const std::string& system) {
  // Ok says that the file could be read, not that it held a usable picture, so both callers test
  // their result right after this.
  switch (result) {
    case host::ReadResult::Ok: return;
    case host::ReadResult::CannotOpen: fail(place, "cannot open (" + system + ")");
    case host::ReadResult::CannotRead: fail(place, "cannot read (" + system + ")");
    case host::ReadResult::NotAFile: fail(place, "not a regular file");
    case host::ReadResult::TooLarge: fail(place, "larger than 256 MB");
  }
}

// A layer image's file with its header checked: only what the header needs is read.
SceneImageFile readImageHeader(const std::string& folder, const std::string& file, const std::string& where) {
  SceneImageFile f;
  f.path = (std::filesystem::path(folder) / file).string();
  f.place = where + ": " + file;
  std::optional<host::PictureHeader> header;
  std::string why;
  failToRead(host::readPictureHeader(f.path, kMaxImageBytes, header, why), f.place, why);
  // No picture at all, or one whose header the host does not read, with what is wrong.
  if (!header) fail(f.place, why);
  const int32_t w = header->width, h = header->height;
  // Both limits are needed: 16384 x 4096 is exactly 2^26 pixels and passes, while 16384 x 4097
  // fits the side limit and is refused. The lower bound also keeps the width from being 0 where
  // readSceneLayers divides by it.
  if (w < 1 || h < 1 || w > kMaxSceneImageSide || h > kMaxSceneImageSide || int64_t(w) * h > kMaxSceneImagePixels)
    fail(f.place, std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
                      std::to_string(kMaxSceneImageSide) + " a side or " + std::to_string(kMaxSceneImagePixels) +
                      " in all");
  f.width = w, f.height = h;
  f.deep = header->deep;
  return f;
}

// The file decoded at its own depth (red, green, blue, alpha).
host::DecodedPicture decode(const SceneImageFile& f) {
  host::DecodedPicture pixels;
  std::string why;
  // Hands over the size and depth found earlier because the caller's rows are already laid out for
  // them. A file replaced since then has to fail here instead of being written with other
  // dimensions.
  const host::ReadResult read =
      host::decodePictureFile(f.path, kMaxImageBytes, host::PictureHeader{f.width, f.height, f.deep}, pixels, why);
  failToRead(read, f.place, why);
  if (!pixels) fail(f.place, "corrupt image (" + why + ")");
  return pixels;
}

// Decoded RGBA to straight BGRA floats at `rows`, rows `pitch` floats apart.
void toFloatRows(const void* decoded, bool deep, int32_t width, int32_t height, float* rows, size_t pitch) {
  // Both pointers view the same memory, and `deep` decides which one is read.
  const auto* p8 = static_cast<const uint8_t*>(decoded);
  const auto* p16 = static_cast<const uint16_t*>(decoded);
  const float scale = deep ? 1.0f / 65535.0f : 1.0f / 255.0f;
  for (size_t y = 0; y < size_t(height); ++y) {
    // Decoded rows follow each other at `width` pixels, while output rows step by `pitch` floats,
    // which must be at least 4 * width. Floats between the end of a row and the next are left as
    // they were.
    float* row = rows + y * pitch;
    const size_t first = y * size_t(width);
    for (size_t x = 0; x < size_t(width); ++x)
      for (int c = 0; c < 4; ++c) {
        // Channels 0, 1, 2 read from 2, 1, 0, and alpha stays at 3.
        const size_t from = (first + x) * 4 + size_t(c == 3 ? 3 : 2 - c);  // RGBA to BGRA
        row[x * 4 + size_t(c)] = float(deep ? p16[from] : p8[from]) * scale;
      }
  }
}

SceneImage decodeImage(const SceneImageFile& f) {
  SceneImage image;
  image.width = f.width, image.height = f.height;
  // Sized before decoding, so the float image and the decoded picture are held together for a
  // while. At the pixel limit the floats alone take 2^26 * 16 bytes, or 1 GiB.
  image.pixels.resize(size_t(f.width) * size_t(f.height) * 4);
  f.toFloat(image.pixels.data(), size_t(f.width) * 4);
  return image;
}

}  // namespace

void SceneImageFile::toFloat(float* rows, std::size_t pitch) const {
  // The temporary picture lives until the end of this full expression, so the pointer from get()
  // holds throughout the conversion.
  toFloatRows(decode(*this).get(), deep, width, height, rows, pitch);
}

// Both texture lists are appended to, and layers.textures is later indexed by position in this
// scene's list, so pass them in empty. A throw can leave `layers` and `in` partly filled.
void readSceneLayers(const json* obstruction, const json* zBuffer, const json* textures, const std::string& folder,
                     SceneLayers& layers, fl::RenderInput& in) {
  // Every file's header first; the obstruction and z-buffer are decoded only once all of them fit.
  SceneImageFile obstructionFile, zBufferFile;
  float obstructionScale = 1;
  if (obstruction) {
    const std::string where = "scene.obstruction";
    if (!obstruction->is_object()) fail(where, "expected an object");
    // The matrix goes straight into `in`, where its numbers cannot show whether they were set,
    // hence the flag. Required keys are checked after the loop, so their order in the scene does
    // not matter.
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
        obstructionScale = single(it.value(), at);
        // Tested after the conversion to float: a scale of 1e-50 is above 0 in the scene but has
        // become 0 here, and is refused.
        if (!(obstructionScale > 0)) fail(at, "must be above 0");
      } else {
        fail(where, "unknown key \"" + host::keyPlace("", it.key()) + "\"");
      }
    }
    if (file.empty()) fail(where, "needs \"image\"");
    if (!matrixSet) fail(where, "needs \"matrix\"");
    obstructionFile = readImageHeader(folder, file, where + ".image");
  }
  if (zBuffer) zBufferFile = readImageHeader(folder, fileName(*zBuffer, "scene.zBuffer"), "scene.zBuffer");
  if (textures) {
    const std::string where = "scene.textures";
    if (!textures->is_array()) fail(where, "expected a list of PNG or JPEG file names");
    if (textures->size() > FL_MAX_TEX) fail(where, "more than " + std::to_string(FL_MAX_TEX) + " textures");
    std::vector<fl::TextureSize> sizes;
    for (size_t k = 0; k < textures->size(); ++k) {
      const std::string at = where + "[" + std::to_string(k) + "]";
      // The reference is good until the next emplace_back may move the list, so it is used within
      // this pass alone.
      const SceneImageFile& t = layers.textures.emplace_back(readImageHeader(folder, fileName((*textures)[k], at), at));
      sizes.push_back({t.width, t.height});
      // The aspect is height over width: 1920 x 1080 gives 0.5625.
      in.textures.push_back({t.width, t.height, float(t.height) / float(t.width), {}});
    }
    // Packed without mip levels, the least the textures take: the first one beyond is named.
    if (const int32_t k = fl::textureBeyond(sizes, false); k >= 0) {
      // A scratch frame for textureLayout, whose returned float count is what the message needs.
      // first(k + 1) measures the stack up to and including the texture that does not fit.
      FLFrame f;
      const SceneImageFile& t = layers.textures[size_t(k)];
      fail(t.place, std::to_string(t.width) + " x " + std::to_string(t.height) +
                        " pixels take the packed texture image to " +
                        std::to_string(fl::textureLayout(f, std::span(sizes).first(size_t(k) + 1), false)) +
                        " floats, more than its 32-bit offsets address (" + std::to_string(fl::kMaxTextureFloats) +
                        ")");
    }
  }
  if (obstruction) {
    layers.obstruction = decodeImage(obstructionFile);
    // Taken from the image in `layers`, not from a temporary, because the view holds a pointer to
    // its pixels.
    in.obstruction = layers.obstruction.view(obstructionScale);
    in.obstructionOn = true;
  }
  if (zBuffer) {
    layers.zBuffer = decodeImage(zBufferFile);
    in.zBuffer = layers.zBuffer.view();
    in.zBufferOn = true;
  }
}

PackedTextures packSceneTextures(const SceneLayers& layers, const fl::RenderBuild& build) {
  PackedTextures packed;
  // Without textures the width stays 0, so pixels() gives null and sceneFrameData passes no image
  // on.
  if (!build.frame.texOn) return packed;
  std::vector<fl::TextureSize> sizes;
  for (const SceneImageFile& t : layers.textures) sizes.push_back({t.width, t.height});
  // `k` indexes `sizes`, which was filled in the order of layers.textures. The callback has no
  // failure to return, since toFloat throws and the exception passes out through packTextures.
  const auto rows = [&](int32_t k, float* at, size_t pitch) {
    layers.textures[size_t(k)].toFloat(at, pitch);
    return true;
  };
  packed.width = fl::packTextures(sizes, rows, packed.image, build.textureMips, &packed.height) / 4;
  return packed;
}

bool sceneFrameData(const SceneLayers& layers, const PackedTextures& textures, const fl::DeviceAllocator& allocator,
                    void* queue, fl::GpuFrameData& frame, SceneDeviceLayers& keep, std::string& error) {
  frame.texture = textures.pixels();
  frame.textureWidth = textures.width;
  frame.textureHeight = textures.height;
  auto upload = [&](const SceneImage& image, fl::DeviceBuffer& buffer, void*& to, int32_t& w, int32_t& h,
                    int32_t& pitch) {
    // An absent layer counts as success and leaves its frame fields as they came in.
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
    // The pitch is in floats, unlike rowBytes: 1920 pixels give 7680 floats and 30720 bytes. These
    // fields are set after the upload has succeeded, so a failed layer is not announced in the
    // frame.
    w = image.width, h = image.height, pitch = image.width * 4;
    return true;
  };
  // && stops at the first failure, so `error` keeps that reason and the z-buffer is not tried
  // after a failed obstruction.
  return upload(layers.obstruction, keep.obstruction, frame.obstruction, frame.obstructionWidth,
                frame.obstructionHeight, frame.obstructionPitch) &&
         upload(layers.zBuffer, keep.zBuffer, frame.zbuffer, frame.zbufferWidth, frame.zbufferHeight,
                frame.zbufferPitch);
}

}  // namespace flhost
