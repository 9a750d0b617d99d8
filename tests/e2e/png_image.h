// Reading back the PNG frames the command line writes.
#pragma once
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/cairo_owned.h"

namespace fltest {

// The picture as 0xAARRGGBB words, row after row.
inline std::vector<uint32_t> readImage(const std::string& path, int& w, int& h) {
  const host::CairoSurface surface(cairo_image_surface_create_from_png(path.c_str()));
  cairo_surface_t* s = surface.get();
  std::vector<uint32_t> out;
  w = h = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    w = cairo_image_surface_get_width(s);
    h = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out.push_back(reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x]);
  }
  return out;
}

// How far an image is from its reference, channel by channel in 8-bit premultiplied values. The
// references were drawn by this renderer and looked at; other maths libraries may round sines
// and roots differently, so a channel may be off by 2 of 255 in at most 0.1 % of the values and
// by 8 nowhere.
struct ImageDiff {
  bool sameSize = false;
  std::size_t values = 0, beyond2 = 0, lit = 0;  // lit: pixels with some alpha
  int worst = 0;
  bool withinTolerance() const { return sameSize && beyond2 <= values / 1000 && worst <= 8; }
};

inline ImageDiff diffImages(const std::string& path, const std::string& reference) {
  int w, h, rw, rh;
  const std::vector<uint32_t> got = readImage(path, w, h), want = readImage(reference, rw, rh);
  ImageDiff d;
  d.sameSize = w == rw && h == rh && !got.empty();
  if (!d.sameSize) return d;
  for (std::size_t i = 0; i < got.size(); ++i) {
    d.lit += (got[i] >> 24) > 0;
    for (int shift : {16, 8, 0, 24}) {
      const int e = std::abs(int((got[i] >> shift) & 0xFF) - int((want[i] >> shift) & 0xFF));
      d.beyond2 += e > 2;
      d.worst = std::max(d.worst, e);
      ++d.values;
    }
  }
  return d;
}

}  // namespace fltest
