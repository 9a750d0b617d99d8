// Reading back the PNG frames the command line writes.
#pragma once
#include <cairo.h>

#include <cstdint>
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

// Premultiplied bytes of a PNG, four a pixel, red first.
inline std::vector<int> imageChannels(const std::string& path, int& w, int& h) {
  std::vector<int> out;
  for (const uint32_t p : readImage(path, w, h))
    for (int shift : {16, 8, 0, 24}) out.push_back(int((p >> shift) & 0xFF));
  return out;
}

// How an image differs from its reference: the channels off by more than 2 of 255, the largest
// difference, and the pixels with any coverage. The example references were drawn by this
// renderer and looked at; other maths libraries and the GPU back end may round a little
// differently, so a channel may be off by 2 in at most 0.1 % of the values and by 8 nowhere.
struct ImageDifference {
  size_t offBy2 = 0;
  int worst = 0;
  size_t lit = 0;
};

inline ImageDifference imageDifference(const std::vector<int>& got, const std::vector<int>& want) {
  ImageDifference d;
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    const int diff = got[i] > want[i] ? got[i] - want[i] : want[i] - got[i];
    d.offBy2 += diff > 2;
    d.worst = diff > d.worst ? diff : d.worst;
    d.lit += i % 4 == 3 && got[i] > 0;
  }
  return d;
}

}  // namespace fltest
