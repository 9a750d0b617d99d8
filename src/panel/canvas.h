// The panel's software canvas: a 32-bit pixel buffer with antialiased primitives of analytic
// coverage, a clip-rectangle stack and a scale from logical units to device pixels. Every
// primitive takes logical coordinates; one blending rule stores every pixel opaque.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace fl::panel {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;  // straight colour, each 0..1; a is the opacity
};

// Decoded pixels: 4 bytes a pixel (red, green, blue, alpha), row by row without gaps.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

struct PointF {
  float x = 0, y = 0;
};

// Device pixels; x1 and y1 exclusive; may be empty.
struct ClipRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class PanelFont;

// A channel value as a byte: round(clamp(v, 0, 1) * 255), halves away from zero; NaN gives 0.
uint8_t channelByte(float v);

class Canvas {
 public:
  ClipRect clip;
  std::vector<ClipRect> clipStack;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, alpha always 0xFF
  int32_t width = 0;
  int32_t height = 0;
  float scale = 1;

  void resize(int32_t width, int32_t height, float scale);
  void pushClip(float x, float y, float w, float h);
  void popClip();
  void clear(float r, float g, float b);
  void blendPixel(int32_t ix, int32_t iy, Rgba c, float coverage);

  void fillRect(float x, float y, float w, float h, Rgba c);
  void strokeRect(float x, float y, float w, float h, float thickness, Rgba c);
  void fillGradientRect(float x, float y, float w, float h, Rgba top, Rgba bottom);
  void fillCircle(float cx, float cy, float radius, Rgba c);
  void strokeCircle(float cx, float cy, float radius, float width, Rgba c);
  void drawLine(float x0, float y0, float x1, float y1, float width, Rgba c);
  void strokePolyline(const PointF* points, int32_t count, float width, Rgba c);
  void fillPolygon(const PointF* points, int32_t count, Rgba c);
  void drawImage(const Image& image, float x, float y, float w, float h, float opacity);
  // Draws with the baseline at y from x, elided to maxWidth when above 0; returns the advance
  // drawn in logical units.
  float drawText(PanelFont& font, float size, float widthScale, float x, float y, std::string_view text, Rgba c,
                 float maxWidth);

  uint32_t pixel(int32_t ix, int32_t iy) const { return pixels[size_t(iy) * size_t(width) + size_t(ix)]; }

 private:
  void fillRectDevice(double X0, double Y0, double X1, double Y1, Rgba c);
};

}  // namespace fl::panel
