#include "tools/flarion-host/png_file.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "host/cairo_owned.h"

namespace flhost {
namespace {

// Whether cairo made the picture's surface; `error` says why not.
bool surfaceMade(cairo_surface_t* s, int32_t w, int32_t h, const std::string& path, std::string& error) {
  const cairo_status_t status = cairo_surface_status(s);
  if (status == CAIRO_STATUS_SUCCESS) return true;
  error = path + ": no picture of " + std::to_string(w) + " x " + std::to_string(h) + " (" +
          cairo_status_to_string(status) + ")";
  return false;
}

}  // namespace

bool writePng(const std::vector<float>& frame, int32_t w, int32_t h, host::NewFile& file, std::string& error) {
  const host::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  cairo_surface_t* s = surface.get();
  if (!surfaceMade(s, w, h, file.path(), error)) return false;
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  for (int32_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + std::size_t(y) * std::size_t(stride));
    for (int32_t x = 0; x < w; ++x) {
      const float* p = frame.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
      // Premultiplied: a colour above its alpha (light beyond white) is white at that alpha; a byte
      // above the alpha byte would wrap when the picture is written straight.
      const uint32_t a = byte(p[3]);
      row[x] = (a << 24) | (std::min(byte(p[0]), a) << 16) | (std::min(byte(p[1]), a) << 8) | std::min(byte(p[2]), a);
    }
  }
  cairo_surface_mark_dirty(s);
  return host::writePng(s, file, error);
}

bool writePng(const std::vector<uint32_t>& argb, int32_t w, int32_t h, host::NewFile& file, std::string& error) {
  if (w <= 0 || h <= 0 || argb.size() != std::size_t(w) * std::size_t(h)) {
    error = file.path() + ": no picture of " + std::to_string(w) + " x " + std::to_string(h) + " from " +
            std::to_string(argb.size()) + " pixels";
    return false;
  }
  // Opaque words are cairo's ARGB32 pixels as they are, rows without gaps.
  std::vector<uint32_t> pixels = argb;
  const host::CairoSurface surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                       CAIRO_FORMAT_ARGB32, w, h, w * 4));
  return surfaceMade(surface.get(), w, h, file.path(), error) && host::writePng(surface.get(), file, error);
}

}  // namespace flhost
