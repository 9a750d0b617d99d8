// Pixels between the host's worlds (8, 16 or 32 bits a channel, alpha red green blue) and the
// float images of a frame (four floats a pixel: blue, green, red, alpha), and the 64-bit hash
// of a byte range that the layer key mixes in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pf_world.h"

namespace fl {

struct FloatImage {
  std::vector<float> pixels;  // 4 a pixel, rows back to back
  int32_t width = 0;
  int32_t height = 0;
  int32_t originX = 0;  // the world's origin relative to the output, pixels
  int32_t originY = 0;
  bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
};

// 32, 16 or 8 bits a channel for a host pixel format (8 for any other format).
int32_t depthOfFormat(PF_PixelFormat format);

// Copies width x height pixels of `world` from (sx, sy) to dst + (dy + i) x stride + (dx + k) x 4.
// Source rows and columns outside the world are skipped, their destination left as it was.
// Channels that are not finite become 0.
void copyWorldRegionToFloat(const PF_EffectWorld& world, int32_t depth, int32_t sx, int32_t sy, int32_t width,
                            int32_t height, float* dst, int64_t stride, int32_t dx, int32_t dy);

// `out` becomes a zeroed frame of width x height (origin 0) with the world, when given, placed
// at its origin.
void sampleWorldToFloat(const PF_EffectWorld* world, int32_t depth, int32_t frameWidth, int32_t frameHeight,
                        FloatImage& out);

// `out` becomes a zeroed frame of width x height (origin 0) with `image` placed at its origin.
void placeFloatImage(const FloatImage& image, int32_t frameWidth, int32_t frameHeight, FloatImage& out);

// `out` becomes the whole world at (0, 0) with the world's size and origin.
void readWorldToFloat(const PF_EffectWorld& world, int32_t depth, FloatImage& out);

// Writes every pixel of `world` from `src` (rows `stride` floats apart). Integer depths clamp to
// 0..1 and round half away from zero; float keeps colour as it is and clamps alpha to 0..1.
void writeFloatToWorld(const float* src, int64_t stride, PF_EffectWorld& world, int32_t depth);

uint64_t hashBytes64(const void* bytes, std::size_t length);

}  // namespace fl
