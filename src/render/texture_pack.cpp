/*
 * Packs textures into one float image, stacked from the top, with optional half-size levels in
 * bands below them. textureLayout computes positions and the total size without touching pixels;
 * packTextures checks that total, allocates, has a callback write each texture's rows, and builds
 * the levels from the placed rows. Levels are averaged in premultiplied colour and stored as
 * straight colour.
 */
#include "render/texture_pack.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace fl {
namespace {

// Caps instead of wrapping. A capped layout field is no real position, so callers must compare the
// returned 64-bit size with their limit before using the fields.
int32_t narrow(int64_t v) { return int32_t(std::min<int64_t>(v, INT32_MAX)); }

// One texel of a level: the 2 x 2 texels below it averaged, the last column and row repeated
// for odd sizes. `Premultiply` reads a straight source (the placed texture) as premultiplied.
template <bool Premultiply>
void halve(const float* src, size_t srcPitch, int32_t sw, int32_t sh, float* dst, int32_t dw, int32_t dh) {
  // Weighting colour by alpha keeps transparent texels from tinting the average: two opaque red
  // and two transparent white texels average to (0.5, 0, 0, 0.5), which is still pure red at half
  // alpha.
  auto texel = [&](int32_t x, int32_t y, float out[4]) {
    const float* p = src + size_t(y) * srcPitch + 4 * size_t(x);
    if constexpr (Premultiply) {
      out[0] = p[0] * p[3], out[1] = p[1] * p[3], out[2] = p[2] * p[3], out[3] = p[3];
    } else {
      out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
    }
  };
  for (int32_t y = 0; y < dh; ++y) {
    // For an odd size the second index would pass the end: with 5 rows, the third output row reads
    // row 4 twice.
    const int32_t y0 = 2 * y, y1 = std::min(2 * y + 1, sh - 1);
    float* row = dst + size_t(y) * size_t(dw) * 4;
    for (int32_t x = 0; x < dw; ++x) {
      const int32_t x0 = 2 * x, x1 = std::min(2 * x + 1, sw - 1);
      float a[4], b[4], c[4], d[4];
      texel(x0, y0, a), texel(x1, y0, b), texel(x0, y1, c), texel(x1, y1, d);
      for (int i = 0; i < 4; ++i) row[4 * x + i] = (a[i] + b[i] + c[i] + d[i]) * 0.25f;
    }
  }
}

// A premultiplied level written straight into the image; colour 0 where nothing covers it.
void storeStraight(const float* level, int32_t w, int32_t h, float* image, size_t pitch) {
  for (int32_t y = 0; y < h; ++y) {
    const float* s = level + size_t(y) * size_t(w) * 4;
    float* d = image + size_t(y) * pitch;
    for (int32_t x = 0; x < w; ++x, s += 4, d += 4) {
      // Four lanes divided at once (alpha by 1), then the colour cleared where nothing covers.
      const float a = s[3];
      // Below this coverage the divisor is 1, so no lane divides by zero, and the colour is then
      // cleared while alpha is kept.
      const bool covered = a > 1e-12f;
      const float by[4] = {covered ? a : 1.0f, covered ? a : 1.0f, covered ? a : 1.0f, 1.0f};
      const bool keep[4] = {covered, covered, covered, true};
      float q[4];
      for (int i = 0; i < 4; ++i) q[i] = s[i] / by[i];
      for (int i = 0; i < 4; ++i) d[i] = keep[i] ? q[i] : 0.0f;
    }
  }
}

// Texture k's levels from its rows already placed in the image.
void makeLevels(const FLFrame& f, int32_t k, float* image, std::vector<float>& prev, std::vector<float>& cur) {
  const size_t pitch = size_t(f.texPitch);
  int32_t w = f.texWs[k], h = f.texHs[k];
  size_t column = 0;
  // The first level reads the placed texture at the image's pitch; later ones read the tightly
  // packed previous level. `prev` and `cur` are scratch buffers that the caller passes in again
  // for each texture, to reuse their memory.
  for (int32_t level = 1; level <= f.texMips[k]; ++level) {
    const int32_t lw = (w + 1) / 2, lh = (h + 1) / 2;
    cur.resize(size_t(lw) * size_t(lh) * 4);
    if (level == 1)
      halve<true>(image + size_t(f.texY0[k]) * pitch, pitch, w, h, cur.data(), lw, lh);
    else
      halve<false>(prev.data(), size_t(w) * 4, w, h, cur.data(), lw, lh);
    // Levels stand side by side in the texture's band, so each starts at the summed widths of
    // those before it.
    storeStraight(cur.data(), lw, lh, image + size_t(f.texMipY0[k]) * pitch + 4 * column, pitch);
    column += size_t(lw);
    // The next level is made from this premultiplied copy, not from the straight one in the image,
    // which saves a conversion back.
    prev.swap(cur);
    w = lw, h = lh;
  }
}

}  // namespace

// Places the textures first, then one band for each texture that has levels. For 4 x 4 and 5 x 3
// with mips, the textures start at rows 0 and 4 and their bands at rows 7 and 9. The second band
// is 3 + 2 + 1 = 6 wide, so the image is 6 x 11 texels, or 264 floats. Textures past FL_MAX_TEX
// are ignored.
uint64_t textureLayout(FLFrame& f, std::span<const TextureSize> sizes, bool mips) {
  f.nTex = 0;
  std::memset(f.texY0, 0, sizeof f.texY0);
  std::memset(f.texWs, 0, sizeof f.texWs);
  std::memset(f.texHs, 0, sizeof f.texHs);
  std::memset(f.texMips, 0, sizeof f.texMips);
  std::memset(f.texMipY0, 0, sizeof f.texMipY0);
  int64_t running = 0, widest = 0;
  const int32_t n = int32_t(std::min<size_t>(sizes.size(), FL_MAX_TEX));
  for (int32_t k = 0; k < n; ++k) {
    f.texY0[k] = narrow(running);
    f.texWs[k] = std::max(sizes[size_t(k)].width, 0);
    f.texHs[k] = std::max(sizes[size_t(k)].height, 0);
    f.nTex = k + 1;
    widest = std::max<int64_t>(widest, f.texWs[k]);
    running += f.texHs[k];
  }
  if (mips)
    for (int32_t k = 0; k < n; ++k) {
      const int64_t w = f.texWs[k], h = f.texHs[k];
      // Empty and 1 x 1 textures have nothing to halve and keep a level count of 0.
      if (w < 1 || h < 1 || (w == 1 && h == 1)) continue;
      int64_t lw = w, lh = h, band = 0;
      int32_t count = 0;
      for (bool last = false; !last;) {
        // Tested before halving, so the last level made is the 1 x 1 one.
        last = lw <= 2 && lh <= 2;
        lw = (lw + 1) / 2, lh = (lh + 1) / 2;
        ++count;
        band += lw;
      }
      f.texMips[k] = count;
      f.texMipY0[k] = narrow(running);
      widest = std::max(widest, band);
      // The first level is the tallest, so its height is the height of the whole band.
      running += (h + 1) / 2;
    }
  f.texW = narrow(widest);
  f.texH = narrow(running);
  f.texPitch = narrow(4 * widest);
  // Nine textures near 2^31 a side would wrap even 64 bits: such an image counts as the largest.
  if (widest > 0 && uint64_t(running) > UINT64_MAX / (4 * uint64_t(widest))) return UINT64_MAX;
  return 4 * uint64_t(widest) * uint64_t(running);
}

// Lays out ever longer prefixes of the list and returns the index of the first texture that pushes
// the image past the limit, or -1 if they all fit.
int32_t textureBeyond(std::span<const TextureSize> sizes, bool mips, uint64_t maxFloats) {
  FLFrame f;
  const size_t n = std::min<size_t>(sizes.size(), FL_MAX_TEX);
  for (size_t k = 0; k < n; ++k)
    if (textureLayout(f, sizes.first(k + 1), mips) > maxFloats) return int32_t(k);
  return -1;
}

int32_t packTextures(std::span<const TextureSize> sizes, const TextureRows& rows, LargeArray<float>& image, bool mips,
                     int32_t* height, uint64_t maxFloats) {
  FLFrame f;
  std::memset(&f, 0, sizeof f);
  const uint64_t floats = textureLayout(f, sizes, mips);
  // Comes before the allocation, so on this throw the caller's image is unchanged.
  if (floats > maxFloats) throw std::length_error("texture image beyond 32-bit offsets");
  image = LargeArray<float>(size_t(floats));
  if (height) *height = f.texW > 0 ? f.texH : 0;
  if (floats == 0) return 0;
  const size_t pitch = size_t(f.texPitch);
  std::vector<float> prev, cur;
  for (int32_t k = 0; k < f.nTex; ++k) {
    // An empty texture keeps its index but its callback is not called.
    if (f.texWs[k] < 1 || f.texHs[k] < 1) continue;
    // When the callback returns false no levels are made for that texture, and packing goes on
    // with the next.
    if (rows(k, image.data() + size_t(f.texY0[k]) * pitch, pitch) && f.texMips[k] > 0)
      makeLevels(f, k, image.data(), prev, cur);
  }
  return f.texPitch;
}

bool copyTexture(const ImageView& view, float* rows, size_t pitch) {
  // A stride shorter than a row would read past the view's buffer.
  if (!view.pixels || int64_t(view.stride) < 4 * int64_t(view.width)) return false;
  // Copied row by row because the view's stride and the image's pitch can differ; both count
  // floats, not bytes.
  for (int32_t j = 0; j < view.height; ++j)
    std::memcpy(rows + size_t(j) * pitch, view.pixels + size_t(j) * size_t(view.stride),
                size_t(view.width) * 4 * sizeof(float));
  return true;
}

int32_t packTextures(std::span<const ImageView> textures, LargeArray<float>& image, bool mips, int32_t* height,
                     uint64_t maxFloats) {
  // Also bounds the fixed array below, which has room for FL_MAX_TEX sizes.
  const size_t n = std::min<size_t>(textures.size(), FL_MAX_TEX);
  TextureSize sizes[FL_MAX_TEX];
  for (size_t k = 0; k < n; ++k) sizes[k] = {textures[k].width, textures[k].height};
  // Captures `textures` by reference, which is enough because the callback is used only during the
  // call below.
  const auto copy = [&](int32_t k, float* rows, size_t pitch) { return copyTexture(textures[size_t(k)], rows, pitch); };
  return packTextures(std::span<const TextureSize>(sizes, n), copy, image, mips, height, maxFloats);
}

}  // namespace fl
