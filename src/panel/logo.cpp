/*
 * Turns compressed image bytes into four-channel pixels through a private, static copy of
 * stb_image limited to JPEG and PNG.
 */
#include "panel/logo.h"

#include <climits>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace fl::panel {

extern const unsigned char kLogoJpeg[];
extern const size_t kLogoJpegSize;

Image decodeImage(const unsigned char* bytes, size_t length) {
  Image img;
  // stb_image takes the length as an int, so a longer buffer is refused before the cast.
  if (bytes == nullptr || length == 0 || length > size_t(INT_MAX)) return img;
  int w = 0, h = 0, comp = 0;
  unsigned char* data = stbi_load_from_memory(bytes, int(length), &w, &h, &comp, 4);
  if (data == nullptr) return img;
  if (w > 0 && h > 0) {
    img.width = w;
    img.height = h;
    // Requesting 4 channels fixes the size at w * h * 4 whatever the file holds; the pixels are
    // copied because stb's buffer is freed below.
    img.pixels.assign(data, data + size_t(w) * size_t(h) * 4);
  }
  stbi_image_free(data);
  return img;
}

const Image& decodeLogo() {
  static const Image logo = decodeImage(kLogoJpeg, kLogoJpegSize);
  return logo;
}

}  // namespace fl::panel
