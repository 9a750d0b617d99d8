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

// How far a drawn picture is from its reference, channel by channel (premultiplied bytes): the
// values off by more than 2 and the largest difference. The draw tests' rule: off in at most
// 0.1 % of the values, never by more than 8.
struct ImageDifference {
  size_t values = 0, off = 0;
  int worst = 0;
  bool withinRule() const { return off <= values / 1000 && worst <= 8; }
};

inline ImageDifference differenceOf(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  ImageDifference d;
  if (got.size() != want.size()) return {0, 1, 255};
  for (size_t i = 0; i < got.size(); ++i)
    for (int shift : {0, 8, 16, 24}) {
      const int e = std::abs(int((got[i] >> shift) & 0xFF) - int((want[i] >> shift) & 0xFF));
      ++d.values;
      d.off += e > 2;
      d.worst = std::max(d.worst, e);
    }
  return d;
}

}  // namespace fltest
