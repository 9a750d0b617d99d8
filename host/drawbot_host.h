// The DRAWBOT suites drawn with cairo: a drawing is bound to a canvas for the length of
// one draw event; images and paths are host objects the plug-in releases.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <string>

#include "drawbot.h"
#include "host/cairo_owned.h"

namespace host {

class Host;
class NewFile;

// A panel-sized image at the screen scale: drawing units are panel pixels.
class Canvas {
 public:
  Canvas(int width, int height, double scale, uint16_t red, uint16_t green, uint16_t blue);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  double scale() const { return scale_; }
  int pixelWidth() const;
  int pixelHeight() const;
  // A device pixel as straight 8-bit red, green, blue, alpha; 0 outside.
  uint32_t rgba(int x, int y) const;
  bool writePng(const std::string& path, std::string& error) const;
  bool writePng(NewFile& file, std::string& error) const;  // put in place by the caller
  cairo_surface_t* surface() const { return surface_.get(); }

 private:
  int width_, height_;
  double scale_;
  CairoSurface surface_;
};

// One drawing: what PF_GetDrawingReference hands out during a draw event. The host knows
// it while it lives; states the plug-in left pushed stay counted as "drawbot-state" leaks.
struct Drawing {
  explicit Drawing(Canvas& canvas);
  ~Drawing();  // flushes the canvas and lets the host forget the drawing
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  Canvas* canvas;
  CairoContext cr;
  int depth = 0;  // pushed states not yet popped
};

DRAWBOT_DrawRef drawRef(Drawing* drawing);

void installDrawbotSuites(Host& host);

// FNV-1a 64 of a byte range, as the call record prints image contents.
uint64_t fnv1a64(const void* data, std::size_t size);

}  // namespace host
