// Draws the main effect's banner pictures: the "Flarion" wordmark with its spark logo,
// the version, the "Support" link and the "About" label, for light and dark panels at
// 1x (334 x 18) and 2x (671 x 36). The letters are our own stroke drawings, so no font
// is involved. Writes the four pictures back to back as straight-alpha BGRA bytes into
// a C++ source, and optionally as PNG files for looking at.
//
//   make_banner OUT.cpp [PNG_FOLDER]
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Rgb {
  double r, g, b;
};
Rgb hex(uint32_t v) { return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0}; }

// Glyphs in units of the cap height: baseline y = 0, cap top y = -1, x-height -0.7.
// Ops: M x y, L x y, C x1 y1 x2 y2 x y, E cx cy rx ry (a closed ellipse), D x y (a dot).
struct Glyph {
  char ch;
  double advance;
  const char* ops;
};

const Glyph kGlyphs[] = {
    {'F', 0.60, "M 0 0 L 0 -1 L 0.56 -1 M 0 -0.53 L 0.46 -0.53"},
    {'l', 0.16, "M 0 -1.04 L 0 0"},
    {'a', 0.70, "E 0.29 -0.35 0.29 0.35 M 0.58 -0.7 L 0.58 0"},
    {'r', 0.44, "M 0 -0.7 L 0 0 M 0 -0.42 C 0 -0.6 0.14 -0.7 0.38 -0.7"},
    {'i', 0.16, "M 0 -0.7 L 0 0 D 0 -0.97"},
    {'o', 0.70, "E 0.31 -0.35 0.31 0.35"},
    {'n', 0.68, "M 0 -0.7 L 0 0 M 0 -0.42 C 0 -0.62 0.14 -0.7 0.3 -0.7 C 0.48 -0.7 0.56 -0.6 0.56 -0.42 L 0.56 0"},
    {'u', 0.68, "M 0 -0.7 L 0 -0.28 C 0 -0.08 0.1 0 0.26 0 C 0.44 0 0.56 -0.1 0.56 -0.28 M 0.56 -0.7 L 0.56 0"},
    {'p', 0.70, "M 0 -0.7 L 0 0.3 E 0.29 -0.35 0.29 0.35"},
    {'b', 0.70, "M 0 -1.04 L 0 0 E 0.29 -0.35 0.29 0.35"},
    {'t', 0.40, "M 0.1 -0.94 L 0.1 -0.14 C 0.1 -0.03 0.16 0 0.34 0 M -0.04 -0.7 L 0.34 -0.7"},
    {'S', 0.62, "M 0.54 -0.86 C 0.44 -0.99 0.06 -1.04 0.03 -0.76 C 0 -0.5 0.57 -0.52 0.57 -0.25 C 0.57 0.04 0.1 0.04 0 -0.13"},
    {'A', 0.74, "M 0 0 L 0.34 -1 L 0.68 0 M 0.12 -0.35 L 0.56 -0.35"},
    {'1', 0.42, "M 0.02 -0.8 L 0.28 -1 L 0.28 0"},
    {'5', 0.60, "M 0.52 -1 L 0.1 -1 L 0.05 -0.55 C 0.2 -0.66 0.52 -0.64 0.56 -0.36 C 0.6 -0.04 0.26 0.06 0.01 -0.1"},
    {'0', 0.62, "E 0.28 -0.5 0.28 0.5"},
    {'.', 0.16, "D 0 0"},
};

const Glyph* glyphOf(char c) {
  for (const Glyph& g : kGlyphs)
    if (g.ch == c) return &g;
  return nullptr;
}

// Adds the strokes of one glyph at (x, baseline) and size (cap height in pixels).
void glyphPath(cairo_t* cr, const Glyph& g, double x, double base, double size) {
  const char* p = g.ops;
  auto num = [&p]() {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    p = end;
    return v;
  };
  auto X = [&](double u) { return x + u * size; };
  auto Y = [&](double u) { return base + u * size; };
  while (*p) {
    while (*p == ' ') ++p;
    const char op = *p++;
    if (!op) break;
    switch (op) {
      case 'M': { double a = num(), b = num(); cairo_move_to(cr, X(a), Y(b)); break; }
      case 'L': { double a = num(), b = num(); cairo_line_to(cr, X(a), Y(b)); break; }
      case 'C': {
        double a = num(), b = num(), c = num(), d = num(), e = num(), f = num();
        cairo_curve_to(cr, X(a), Y(b), X(c), Y(d), X(e), Y(f));
        break;
      }
      case 'E': {
        double cx = num(), cy = num(), rx = num(), ry = num();
        cairo_new_sub_path(cr);
        cairo_save(cr);
        cairo_translate(cr, X(cx), Y(cy));
        cairo_scale(cr, rx * size, ry * size);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_new_sub_path(cr);
        break;
      }
      case 'D': {
        double a = num(), b = num();
        cairo_move_to(cr, X(a), Y(b));
        cairo_close_path(cr);  // a round-capped stroke of no length is a dot
        break;
      }
      default: return;
    }
  }
}

double textWidth(const std::string& text, double size, double spacing) {
  double w = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const Glyph* g = glyphOf(text[i])) w += g->advance * size;
    if (i + 1 < text.size()) w += spacing * size;
  }
  return w;
}

void drawText(cairo_t* cr, const std::string& text, double x, double base, double size, double spacing,
              double weight, Rgb c) {
  cairo_new_path(cr);
  for (char ch : text) {
    if (const Glyph* g = glyphOf(ch)) {
      glyphPath(cr, *g, x, base, size);
      x += (g->advance + spacing) * size;
    }
  }
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_set_line_width(cr, weight);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

const Rgb kOrange = hex(0xFF7A1A);
const Rgb kGold = hex(0xFFC23D);

// The spark: a four-pointed flare with a halo ring and a trail of particles.
void drawLogo(cairo_t* cr) {
  const double cx = 10.5, cy = 9.0;
  cairo_pattern_t* grad = cairo_pattern_create_radial(cx, cy, 0.5, cx, cy, 8.5);
  cairo_pattern_add_color_stop_rgb(grad, 0, kGold.r, kGold.g, kGold.b);
  cairo_pattern_add_color_stop_rgb(grad, 1, kOrange.r, kOrange.g, kOrange.b);
  // Flare: four thin points joined by concave curves.
  const double r = 8.0, w = 1.6;
  cairo_new_path(cr);
  cairo_move_to(cr, cx, cy - r);
  cairo_curve_to(cr, cx + w * 0.3, cy - w, cx + w, cy - w * 0.3, cx + r, cy);
  cairo_curve_to(cr, cx + w, cy + w * 0.3, cx + w * 0.3, cy + w, cx, cy + r);
  cairo_curve_to(cr, cx - w * 0.3, cy + w, cx - w, cy + w * 0.3, cx - r, cy);
  cairo_curve_to(cr, cx - w, cy - w * 0.3, cx - w * 0.3, cy - w, cx, cy - r);
  cairo_close_path(cr);
  cairo_set_source(cr, grad);
  cairo_fill(cr);
  // Halo.
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, 4.3, 0, 2 * M_PI);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, kOrange.r, kOrange.g, kOrange.b, 0.85);
  cairo_stroke(cr);
  cairo_pattern_destroy(grad);
  // Particles drifting off to the right, smaller and fainter.
  const double dots[][4] = {{21.0, 5.5, 1.5, 1.0}, {25.0, 10.5, 1.2, 0.8}, {28.0, 4.0, 0.9, 0.6}};
  for (const auto& d : dots) {
    cairo_new_path(cr);
    cairo_arc(cr, d[0], d[1], d[2], 0, 2 * M_PI);
    cairo_set_source_rgba(cr, kGold.r, kGold.g, kGold.b, d[3]);
    cairo_fill(cr);
  }
}

// One picture in banner units (334 x 18); the caller scales for 2x.
void drawBanner(cairo_t* cr, Rgb text) {
  drawLogo(cr);
  // Wordmark.
  const double nameX = 37.0, nameBase = 14.0, nameSize = 11.0;
  drawText(cr, "Flarion", nameX, nameBase, nameSize, 0.2, 1.75, text);
  const double nameEnd = nameX + textWidth("Flarion", nameSize, 0.2);
  // Version, lighter.
  const double verX = nameEnd + 7.0;
  cairo_push_group(cr);
  drawText(cr, "1.15.0", verX, nameBase, 7.0, 0.2, 1.1, text);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, 0.7);
  // A fading trail towards the link.
  const double trailFrom = verX + textWidth("1.15.0", 7.0, 0.2) + 10.0, trailTo = 208.0;
  for (int i = 0; i < 9; ++i) {
    const double t = i / 8.0;
    cairo_new_path(cr);
    cairo_arc(cr, trailFrom + t * (trailTo - trailFrom), 9.0 + 2.2 * std::sin(t * 5.0), 1.0 - 0.55 * t, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, kOrange.r, kOrange.g, kOrange.b, 0.15 + 0.5 * t);
    cairo_fill(cr);
  }
  // "Support": the link, in the accent with an underline, centred in 218.1 .. 291.1.
  const double linkSize = 9.0, linkW = textWidth("Support", linkSize, 0.14);
  const double linkX = 218.1 + (73.0 - linkW) * 0.5;
  drawText(cr, "Support", linkX, 12.5, linkSize, 0.14, 1.3, kOrange);
  cairo_new_path(cr);
  cairo_move_to(cr, linkX, 16.0);
  cairo_line_to(cr, linkX + linkW, 16.0);
  cairo_set_line_width(cr, 0.9);
  cairo_set_source_rgb(cr, kOrange.r, kOrange.g, kOrange.b);
  cairo_stroke(cr);
  // Separator.
  cairo_new_path(cr);
  cairo_move_to(cr, 295.4, 4.5);
  cairo_line_to(cr, 295.4, 14.5);
  cairo_set_line_width(cr, 0.8);
  cairo_set_source_rgba(cr, text.r, text.g, text.b, 0.45);
  cairo_stroke(cr);
  // "About", fitted into 299.7 .. 334.
  const double aboutW = textWidth("About", 1.0, 0.1);
  const double aboutSize = std::fmin(9.0, (334.0 - 299.7 - 2.4) / aboutW);
  const double aboutX = 299.7 + (34.3 - aboutW * aboutSize) * 0.5;
  drawText(cr, "About", aboutX, 12.5, aboutSize, 0.1, 1.3, text);
}

// Straight-alpha BGRA bytes of one picture.
std::vector<uint8_t> render(int width, int height, double scale, Rgb text) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  cairo_scale(cr, scale, scale);
  drawBanner(cr, text);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  std::vector<uint8_t> out(std::size_t(width) * height * 4);
  const uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      auto un = [a](uint32_t c) { return uint8_t(a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0); };
      uint8_t* o = &out[(std::size_t(y) * width + x) * 4];
      o[0] = un(p & 0xFF);
      o[1] = un((p >> 8) & 0xFF);
      o[2] = un((p >> 16) & 0xFF);
      o[3] = uint8_t(a);
    }
  }
  cairo_surface_destroy(s);
  return out;
}

void writePng(const std::vector<uint8_t>& bgra, int width, int height, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_flush(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* i = &bgra[(std::size_t(y) * width + x) * 4];
      const uint32_t a = i[3];
      auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
      reinterpret_cast<uint32_t*>(data + std::size_t(y) * stride)[x] =
          (a << 24) | (pm(i[2]) << 16) | (pm(i[1]) << 8) | pm(i[0]);
    }
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_banner OUT.cpp [PNG_FOLDER]\n");
    return 2;
  }
  const Rgb lightText = hex(0x282828), darkText = hex(0xB0B0B0);
  struct Picture {
    const char* name;
    int w, h;
    double scale;
    Rgb text;
  };
  // Stored in this order, back to back.
  const Picture pictures[] = {{"light@2x", 671, 36, 2.0, lightText},
                              {"light@1x", 334, 18, 1.0, lightText},
                              {"dark@2x", 671, 36, 2.0, darkText},
                              {"dark@1x", 334, 18, 1.0, darkText}};
  std::vector<uint8_t> all;
  for (const Picture& p : pictures) {
    const std::vector<uint8_t> px = render(p.w, p.h, p.scale, p.text);
    if (argc > 2) writePng(px, p.w, p.h, std::string(argv[2]) + "/banner-" + p.name + ".png");
    all.insert(all.end(), px.begin(), px.end());
  }
  FILE* f = std::fopen(argv[1], "w");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(f, "// Made by resources/banner/make_banner.cpp at build time.\n#include \"effect/banner_pixels.h\"\n\n");
  std::fprintf(f, "namespace fl {\nalignas(4) const unsigned char kBannerPixels[%zu] = {\n", all.size());
  for (std::size_t i = 0; i < all.size(); ++i) std::fprintf(f, "%u%s", all[i], (i % 32 == 31) ? ",\n" : ",");
  std::fprintf(f, "};\n}  // namespace fl\n");
  const bool ok = std::fclose(f) == 0;
  cairo_debug_reset_static_data();
  return ok ? 0 : 1;
}
