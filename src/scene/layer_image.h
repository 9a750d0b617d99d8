// The float images a frame hands to its stages: a view of one image, and the effect's own
// layer as emission reads it (colours under Path births, the layer's size).
#pragma once
#include <cstdint>

namespace fl {

// Four floats a pixel in the order blue, green, red, alpha. A null pointer means no image.
// On a GPU frame the obstruction and Z-buffer views hold the marker pointer 1 (present, kept on
// the device) and describe the device world.
struct ImageView {
  const float* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // floats between rows
  float scale = 1;     // full-resolution layer pixels per image pixel
};

struct LayerImage {
  ImageView image;
  float width = 0;  // the layer's full-resolution size
  float height = 0;
};

}  // namespace fl
