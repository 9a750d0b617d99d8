// The float images a frame hands to its stages: a view of one image, the size of a texture
// layer, and the effect's own layer as emission reads it (colours under Path births, the
// layer's size).
#pragma once
#include <cstdint>
#include <string>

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

// What a frame knows of one texture layer before its pixels are read.
struct TextureInfo {
  int32_t width = 0;
  int32_t height = 0;
  float aspect = 1;  // height over width in full-resolution pixels
  std::string name;  // as messages name it to the user; "texture k", its place from 0, when empty
};

struct LayerImage {
  ImageView image;
  float width = 0;  // the layer's full-resolution size
  float height = 0;
};

}  // namespace fl
