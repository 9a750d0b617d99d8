// The stacked texture image the kernels read every texture of a frame from: one float image,
// one pitch for every device. The layout (where each texture and its mip levels lie) goes into
// FLFrame; the packing copies the pixels there and computes the levels blurred cards read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "gpu/FLKernelTypes.h"
#include "platform/large_array.h"
#include "scene/layer_image.h"

namespace fl {

struct TextureSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The largest packed image in floats: the kernels index it with 32-bit offsets.
inline constexpr uint64_t kMaxTextureFloats = 0x7FFFFFFFu;

// Writes nTex, texY0, texWs, texHs, texW, texH, texPitch, texMips and texMipY0 of `f` for the
// first FL_MAX_TEX sizes, stacked from row 0, the mip bands below them when `mips` is set.
// Returns the image's size in floats (4 texW texH) counted in 64 bits (UINT64_MAX beyond them):
// a caller refuses an image beyond what the offsets address before it trusts the 32-bit fields.
uint64_t textureLayout(FLFrame& f, std::span<const TextureSize> sizes, bool mips);

// The first texture whose place takes the image of the textures up to it beyond `maxFloats`
// floats (the textures laid out as textureLayout lays them, with `mips`); -1 when all fit. Sizes
// only: a frame is refused with the texture named before any image is read.
int32_t textureBeyond(std::span<const TextureSize> sizes, bool mips, uint64_t maxFloats = kMaxTextureFloats);

// Writes texture k's pixels (4 floats a pixel, BGRA straight) into its place in the packed image:
// `rows` is its first texel, its rows `pitch` floats apart, each 4 x its width floats long. False
// when it cannot, with its place left as it was (zero): the texture stays empty.
using TextureRows = std::function<bool(int32_t k, float* rows, std::size_t pitch)>;

// Packs textures of the given sizes into a new `image` with the layout textureLayout gives for
// them: zero where nothing lies (memory the system hands out zeroed, so a frame's hundreds of
// megabytes are not filled twice), each texture's rows written there by `rows` (straight into the
// image, never through a copy of its own), and with `mips` its levels, averaged premultiplied and
// stored straight. Returns the pitch in floats (4 texW), 0 for an empty image; *height receives
// texH. Throws std::length_error for an image of more than `maxFloats` floats, before anything is
// allocated or read.
int32_t packTextures(std::span<const TextureSize> sizes, const TextureRows& rows, LargeArray<float>& image, bool mips,
                     int32_t* height = nullptr, uint64_t maxFloats = kMaxTextureFloats);

// A view's rows copied to `rows`, `pitch` floats apart; false, with nothing copied, for a view
// without pixels or whose stride is below 4 x width.
bool copyTexture(const ImageView& view, float* rows, std::size_t pitch);

// The same for views of pixels in memory, each copied to its place. A view without pixels, or
// whose stride is below 4 x width, keeps its place and stays empty.
int32_t packTextures(std::span<const ImageView> textures, LargeArray<float>& image, bool mips,
                     int32_t* height = nullptr, uint64_t maxFloats = kMaxTextureFloats);

}  // namespace fl
