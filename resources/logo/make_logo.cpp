// Draws the panel's logo, 760 x 428: a dark field with a spark whose particles stream out on
// curved paths, and three small node boxes wired to it. No text, so no font is involved and
// the picture is the same on every machine. Written as a baseline three-component JPEG into a
// C++ source, and optionally as a .jpg file for looking at.
//
//   make_logo OUT.cpp [OUT.jpg]
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// Only the background gradient follows the height. The spark, streams and boxes in draw() sit at
// fixed pixel positions, so a new size does not move or scale them.
constexpr int kWidth = 760, kHeight = 428;

// Paints back to front with opaque and translucent layers, so the order of the blocks decides what
// covers what.
void draw(cairo_t* cr) {
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, kHeight);
  cairo_pattern_add_color_stop_rgb(bg, 0, 0.09, 0.10, 0.13);
  cairo_pattern_add_color_stop_rgb(bg, 1, 0.03, 0.03, 0.05);
  cairo_set_source(cr, bg);
  cairo_paint(cr);
  cairo_pattern_destroy(bg);

  const double cx = 300, cy = 214;
  cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 0, cx, cy, 190);
  cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.62, 0.22, 0.55);
  // Alpha reaches 0 at radius 190, and the gradient keeps its last stop beyond that, so painting
  // the whole surface leaves the field outside the glow unchanged.
  cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.35, 0.10, 0.0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);

  // Particle streams: golden-angle spirals, brighter and larger near the spark.
  for (int i = 0; i < 420; ++i) {
    const double t = i / 420.0;
    const double a = i * 2.39996323 + t * 2.2;
    // The radius grows from 14 to just under 204. Halfway, at i = 210, t is 0.5 and r is about
    // 123, with a dot radius of 2.1 and an alpha of 0.575.
    const double r = 14 + 190 * std::pow(t, 0.8);
    const double x = cx + r * std::cos(a), y = cy + 0.62 * r * std::sin(a);
    cairo_set_source_rgba(cr, 1.0, 0.78 - 0.4 * t, 0.35 - 0.3 * t, 0.95 - 0.75 * t);
    // The fill below clears the path, so each arc starts a new one and no line joins it to the
    // previous dot.
    cairo_arc(cr, x, y, 3.4 - 2.6 * t, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 1.0, 0.96, 0.86);
  cairo_arc(cr, cx, cy, 11, 0, 2 * M_PI);
  cairo_fill(cr);

  // Node boxes on the right, wired to the spark.
  const double boxes[3][2] = {{560, 96}, {590, 192}, {560, 288}};
  cairo_set_line_width(cr, 3);
  for (const auto& b : boxes) {
    cairo_set_source_rgba(cr, 0.78, 0.80, 0.84, 0.8);
    cairo_move_to(cr, cx + 14, cy);
    // The wire leaves 3 pixels outside the spark's disc of radius 11 and ends halfway down the
    // box's left edge. Each control point shares its end's y, which makes both ends horizontal.
    cairo_curve_to(cr, cx + 140, cy, b[0] - 120, b[1] + 22, b[0], b[1] + 22);
    cairo_stroke(cr);
  }
  // A second loop, so that the boxes cover the wire ends. Their outlines still use the line width
  // of 3 set for the wires.
  for (const auto& b : boxes) {
    cairo_rectangle(cr, b[0], b[1], 130, 44);
    cairo_set_source_rgb(cr, 0.10, 0.10, 0.11);
    // Keeps the rectangle as the current path for the outline stroke.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.86, 0.87, 0.90);
    cairo_stroke(cr);
    cairo_arc(cr, b[0] + 22, b[1] + 22, 8, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1.0, 0.62, 0.22);
    cairo_fill(cr);
    for (int k = 0; k < 3; ++k) {
      // Three bars with widths 72, 54 and 36, their tops 8 pixels apart.
      cairo_rectangle(cr, b[0] + 42, b[1] + 12 + 8 * k, 72 - 18 * k, 3);
      cairo_set_source_rgb(cr, 0.55, 0.56, 0.60);
      cairo_fill(cr);
    }
  }
}

// The encoder may deliver its output in several pieces, so each is appended in order to the vector
// passed as context.
void collect(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_logo OUT.cpp [OUT.jpg]\n");
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  // Pending drawing must reach the pixel memory before it is read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t p;
      std::memcpy(&p, data + y * stride + x * 4, 4);  // native-endian 0x00RRGGBB
      uint8_t* o = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
      // Shifting the value, not indexing its bytes, gives the same result on either byte order:
      // 0x00FF9E38 becomes 255, 158, 56.
      o[0] = uint8_t(p >> 16);
      o[1] = uint8_t(p >> 8);
      o[2] = uint8_t(p);
    }
  // The pixel pointer belongs to the surface, so this waits until the copy is done.
  cairo_surface_destroy(surface);
  std::vector<uint8_t> jpeg;
  if (!stbi_write_jpg_to_func(collect, &jpeg, kWidth, kHeight, 3, rgb.data(), 90)) {
    std::fprintf(stderr, "make_logo: cannot encode\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  // Without extern, a namespace-scope const would be local to the generated source and could not
  // be linked from elsewhere.
  std::fprintf(out, "// Made by make_logo.\n#include <cstddef>\nnamespace fl::panel {\nextern const unsigned char kLogoJpeg[] = {");
  for (size_t i = 0; i < jpeg.size(); ++i) std::fprintf(out, "%s%u,", i % 24 ? "" : "\n", jpeg[i]);
  std::fprintf(out, "\n};\nextern const size_t kLogoJpegSize = %zu;\n}  // namespace fl::panel\n", jpeg.size());
  // Buffered output may be written only here, so a full disk can first show up as a failed close.
  if (std::fclose(out) != 0) return 1;
  if (argc == 3) {
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size() || std::fclose(f) != 0) return 1;
  }
  return 0;
}
