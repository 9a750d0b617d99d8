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

}  // namespace fltest
