// The panel's logo, embedded as a JPEG and decoded once per process on first use.
#pragma once
#include "panel/canvas.h"

namespace fl::panel {

// The decoded logo (760 x 428); an empty image when it cannot be decoded.
const Image& decodeLogo();
// Decodes JPEG or PNG bytes to red, green, blue, alpha; an empty image on failure.
Image decodeImage(const unsigned char* bytes, size_t length);

}  // namespace fl::panel
