/*
 * Converts pixels between host worlds and float frames, and hashes byte ranges. Reads go through
 * copyWorldRegionToFloat, which reverses the channel order and drops values that are not finite;
 * writes go back through writeFloatToWorld. Images with an origin are first clipped against the
 * frame by one shared calculation, so the copy loops get ranges that fit both sides.
 */
#include "effect/pixel_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/hash_mix.h"

namespace fl {
namespace {

float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// The four channels of a source pixel, in the world's order alpha, red, green, blue.
void readPixel(const uint8_t* p, int32_t depth, float out[4]) {
  if (depth == 32) {
    std::memcpy(out, p, 16);
  } else if (depth == 16) {
    // Full scale at this depth is 32768, not 65535, so 16384 reads as 0.5. The copy into an array
    // avoids relying on the alignment of the source bytes.
    uint16_t v[4];
    std::memcpy(v, p, 8);
    for (int c = 0; c < 4; ++c) out[c] = float(v[c]) * (1.0f / 32768.0f);
  } else {
    for (int c = 0; c < 4; ++c) out[c] = float(p[c]) * (1.0f / 255.0f);
  }
}

// The part of an image at an origin that falls inside a frame: where it lands, where it starts
// in the image, and its size (nothing when either is not above 0).
struct Placement {
  int32_t dx = 0, dy = 0, sx = 0, sy = 0;
  int64_t width = 0, height = 0;
};

Placement place(int32_t originX, int32_t originY, int32_t width, int32_t height, int32_t frameWidth,
                int32_t frameHeight) {
  Placement p;
  p.dx = std::max(originX, 0), p.dy = std::max(originY, 0);
  // A negative origin cuts the image instead of moving it. An image 100 wide at -20 in a frame 50
  // wide starts at its column 20 and lands at 0, with min(50, 80) = 50 columns; at 30 it lands at
  // 30 with min(20, 100) = 20.
  p.sx = originX < 0 ? -originX : 0, p.sy = originY < 0 ? -originY : 0;
  p.width = std::min(int64_t(frameWidth) - p.dx, int64_t(width) - p.sx);
  p.height = std::min(int64_t(frameHeight) - p.dy, int64_t(height) - p.sy);
  return p;
}

void zeroFrame(int32_t width, int32_t height, FloatImage& out) {
  out.width = std::max(width, 0);
  out.height = std::max(height, 0);
  out.originX = out.originY = 0;
  out.pixels.assign(std::size_t(out.width) * std::size_t(out.height) * 4, 0.0f);
}

int32_t bytesPerPixel(int32_t depth) { return depth == 32 ? 16 : depth == 16 ? 8 : 4; }

uint64_t word64(const uint8_t* p) {
  uint64_t w = 0;
  // The first byte ends up lowest, so bytes 01 02 followed by zeros give 0x0201 whatever the
  // machine's byte order, and p needs no alignment.
  for (int b = 7; b >= 0; --b) w = (w << 8) | p[b];
  return w;
}

// The finaliser's two multiply steps without its last shift.
uint64_t mix64(uint64_t x) {
  x = (x ^ (x >> 33)) * 0xFF51AFD7ED558CCDull;
  x = (x ^ (x >> 33)) * 0xC4CEB9FE1A85EC53ull;
  return x;
}

}  // namespace

int32_t depthOfFormat(PF_PixelFormat format) {
  return format == PF_PixelFormat_ARGB128 ? 32 : format == PF_PixelFormat_ARGB64 ? 16 : 8;
}

void copyWorldRegionToFloat(const PF_EffectWorld& world, int32_t depth, int32_t sx, int32_t sy, int32_t width,
                            int32_t height, float* dst, int64_t stride, int32_t dx, int32_t dy) {
  if (!world.data || !dst) return;
  const int32_t bpp = bytesPerPixel(depth);
  for (int32_t i = 0; i < height; ++i) {
    const int64_t row = int64_t(sy) + i;
    if (row < 0 || row >= world.height) continue;
    // Rows are stepped by rowbytes, not width times pixel size, because a world's rows can carry
    // padding.
    const auto* src = static_cast<const uint8_t*>(world.data) + row * int64_t(world.rowbytes);
    float* out = dst + (int64_t(dy) + i) * stride;
    for (int32_t k = 0; k < width; ++k) {
      const int64_t col = int64_t(sx) + k;
      if (col < 0 || col >= world.width) continue;
      float argb[4];
      readPixel(src + col * bpp, depth, argb);
      float* d = out + (int64_t(dx) + k) * 4;
      // Alpha comes first in the world and last in the float image, so the four channels are
      // exactly reversed.
      d[0] = finiteOrZero(argb[3]);
      d[1] = finiteOrZero(argb[2]);
      d[2] = finiteOrZero(argb[1]);
      d[3] = finiteOrZero(argb[0]);
    }
  }
}

void sampleWorldToFloat(const PF_EffectWorld* world, int32_t depth, int32_t frameWidth, int32_t frameHeight,
                        FloatImage& out) {
  zeroFrame(frameWidth, frameHeight, out);
  if (!world) return;
  const Placement p = place(world->origin_x, world->origin_y, world->width, world->height, out.width, out.height);
  // An image wholly outside the frame gives a size of 0 or less and leaves the frame zeroed.
  if (p.width > 0 && p.height > 0)
    copyWorldRegionToFloat(*world, depth, p.sx, p.sy, int32_t(p.width), int32_t(p.height), out.pixels.data(),
                           int64_t(out.width) * 4, p.dx, p.dy);
}

void placeFloatImage(const FloatImage& image, int32_t frameWidth, int32_t frameHeight, FloatImage& out) {
  zeroFrame(frameWidth, frameHeight, out);
  if (image.empty()) return;
  const Placement p = place(image.originX, image.originY, image.width, image.height, out.width, out.height);
  // A negative width would become a huge byte count in the memcpy below. Height needs no test,
  // since the loop then does not run.
  if (p.width <= 0) return;
  for (int64_t i = 0; i < p.height; ++i) {
    const float* from = image.pixels.data() + ((p.sy + i) * image.width + p.sx) * 4;
    std::memcpy(out.pixels.data() + ((p.dy + i) * out.width + p.dx) * 4, from, std::size_t(p.width) * 16);
  }
}

// The origin is recorded but not applied, so the pixels can be kept and placed later:
// placeFloatImage on this result gives the same frame as sampleWorldToFloat on the world.
void readWorldToFloat(const PF_EffectWorld& world, int32_t depth, FloatImage& out) {
  out.width = std::max(world.width, 0);
  out.height = std::max(world.height, 0);
  out.originX = world.origin_x;
  out.originY = world.origin_y;
  out.pixels.assign(std::size_t(out.width) * std::size_t(out.height) * 4, 0.0f);
  copyWorldRegionToFloat(world, depth, 0, 0, out.width, out.height, out.pixels.data(), int64_t(out.width) * 4, 0, 0);
}

// The world sets the extent, so src must hold at least its height in rows and its width times 4
// floats in each.
void writeFloatToWorld(const float* src, int64_t stride, PF_EffectWorld& world, int32_t depth) {
  if (!world.data || !src) return;
  const int32_t bpp = bytesPerPixel(depth);
  for (int32_t y = 0; y < world.height; ++y) {
    const float* in = src + int64_t(y) * stride;
    auto* row = static_cast<uint8_t*>(world.data) + int64_t(y) * int64_t(world.rowbytes);
    for (int32_t x = 0; x < world.width; ++x) {
      const float* s = in + int64_t(x) * 4;
      const float argb[4] = {finiteOrZero(s[3]), finiteOrZero(s[2]), finiteOrZero(s[1]), finiteOrZero(s[0])};
      uint8_t* d = row + int64_t(x) * bpp;
      if (depth == 32) {
        float v[4] = {std::clamp(argb[0], 0.0f, 1.0f), argb[1], argb[2], argb[3]};
        std::memcpy(d, v, 16);
      } else if (depth == 16) {
        uint16_t v[4];
        for (int c = 0; c < 4; ++c) v[c] = uint16_t(argb[c] < 0 ? 0 : std::lround(std::min(argb[c], 1.0f) * 32768.0f));
        std::memcpy(d, v, 8);
      } else {
        // Non-finite values are already 0 here, and the clamp keeps lround's result within the
        // byte: 0.5 becomes 127.5 and is stored as 128, 1.7 as 255.
        for (int c = 0; c < 4; ++c) d[c] = uint8_t(argb[c] < 0 ? 0 : std::lround(std::min(argb[c], 1.0f) * 255.0f));
      }
    }
  }
}

// Whole 32-byte blocks feed four lanes, one 8-byte word each, and the remaining bytes are mixed in
// singly: 70 bytes make 2 blocks and 6 single bytes. The length seeds the first lane, so it
// influences the result beside the bytes themselves.
uint64_t hashBytes64(const void* bytes, std::size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint64_t s[4] = {uint64_t(length) ^ 0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                   0x27D4EB2F165667C5ull};
  const std::size_t blocks = length / 32;
  for (std::size_t b = 0; b < blocks; ++b)
    for (int k = 0; k < 4; ++k) {
      s[k] = (s[k] ^ word64(p + b * 32 + std::size_t(k) * 8)) * kHashBytePrime;
      s[k] ^= s[k] >> 29;
    }
  // Different offsets keep two lanes that hold equal values from cancelling out in the XOR below.
  s[1] += 1, s[2] += 2, s[3] += 3;
  uint64_t h = mix64(s[0]) ^ mix64(s[1]) ^ mix64(s[2]) ^ mix64(s[3]);
  // The shift that mix64 leaves out is done once here; over an XOR that equals doing it for each
  // lane.
  h ^= h >> 33;
  for (std::size_t i = blocks * 32; i < length; ++i) mixByte(h, p[i]);
  return finalizeHash(h);
}

}  // namespace fl
