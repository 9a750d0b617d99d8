/*
 * Turns a text layer at a given time into Bezier outlines in layer pixels. The text in force is
 * decoded to code points, and each glyph is loaded unscaled and decomposed by FreeType, whose
 * callbacks feed a Collector that scales, flips y and builds contours. The pen lives in the
 * Collector and moves on after each glyph, so glyphs must be handled in text order. The font is
 * the layer's own file or, without one, fontconfig's match for the family.
 */
#include "host/text_outlines.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <memory>
#include <mutex>

namespace host {
namespace {

// UTF-8 to code points; a byte that starts no valid sequence stands for U+FFFD.
std::u32string codePoints(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the count of bytes to follow: 0xC3 >> 5 is 6, so one follows.
    // For C3 A9 the code point is (3 << 6) | 0x29 = 0xE9.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    // The last byte of the sequence must lie inside the string, so a text cut off mid-character is
    // not read past its end.
    bool ok = extra >= 0 && i + std::size_t(extra) < s.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + std::size_t(k)]);
      ok = (d >> 6) == 2;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so a valid character right after a broken one is still read.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += std::size_t(extra) + 1;
  }
  return out;
}

// The font file fontconfig picks for a family; empty when it finds none.
std::string fontFileOf(const std::string& family) {
  static std::mutex mutex;  // fontconfig's current configuration is shared
  std::lock_guard<std::mutex> lock(mutex);
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
  if (!pattern) return {};
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string file;
  FcChar8* path = nullptr;
  // The path belongs to the match, so it is copied before the match is destroyed.
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
    file = reinterpret_cast<const char*>(path);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

// Collects one glyph's contours in font units, y up.
struct Collector {
  std::vector<PathOutline>* out;
  double penX, baselineY, k;  // layer pixels = pen + font units x k, y flipped
  PathOutline current;
  bool open = false;

  MaskVertex vertex(const FT_Vector* p) const {
    return MaskVertex{penX + double(p->x) * k, baselineY - double(p->y) * k, 0, 0, 0, 0};
  }
  // Ends the contour: FreeType closes it with a piece back to its first point, whose incoming
  // tangent goes to the first vertex.
  void finish() {
    if (!open) return;
    open = false;
    std::vector<MaskVertex>& v = current.vertices;
    // Exact comparison works here: equal font units go through the same arithmetic and give equal
    // doubles.
    if (v.size() > 1 && v.back().x == v.front().x && v.back().y == v.front().y) {
      v.front().inX = v.back().inX;
      v.front().inY = v.back().inY;
      v.pop_back();
    }
    // A contour of a single point encloses nothing and is dropped.
    if (v.size() >= 2) out->push_back(std::move(current));
    current = PathOutline{};
  }
};

Collector& as(void* user) { return *static_cast<Collector*>(user); }

int moveTo(const FT_Vector* to, void* user) {
  Collector& c = as(user);
  // FreeType announces no end of a contour, so the next move ends the one before it.
  c.finish();
  c.current.open = false;
  c.current.vertices.push_back(c.vertex(to));
  c.open = true;
  return 0;
}

int lineTo(const FT_Vector* to, void* user) {
  as(user).current.vertices.push_back(as(user).vertex(to));
  return 0;
}

// A quadratic piece P0, Q, P2 is the cubic with control points P0 + 2/3 (Q - P0) and P2 + 2/3 (Q - P2).
int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  Collector& c = as(user);
  MaskVertex& last = c.current.vertices.back();
  const MaskVertex q = c.vertex(control);
  MaskVertex end = c.vertex(to);
  // Tangents are offsets from their own vertex: for x values 0, 3, 6 the outgoing one is 2 and the
  // incoming one -2.
  last.outX = (q.x - last.x) * 2 / 3;
  last.outY = (q.y - last.y) * 2 / 3;
  end.inX = (q.x - end.x) * 2 / 3;
  end.inY = (q.y - end.y) * 2 / 3;
  c.current.vertices.push_back(end);
  return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  Collector& c = as(user);
  MaskVertex& last = c.current.vertices.back();
  const MaskVertex a = c.vertex(c1), b = c.vertex(c2);
  MaskVertex end = c.vertex(to);
  last.outX = a.x - last.x;
  last.outY = a.y - last.y;
  end.inX = b.x - end.x;
  end.inY = b.y - end.y;
  c.current.vertices.push_back(end);
  return 0;
}

struct LibraryDeleter {
  void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct FaceDeleter {
  void operator()(FT_Face f) const { FT_Done_Face(f); }
};

}  // namespace

// Text holds from key to key without blending: with keys at 0 and 2, time 1.9 gives the first and
// 2 the second. A time before the first key gives the first text. The keys must be in time order.
std::string textAt(const TextLayer& t, double layerTime) {
  if (t.keys.empty()) return t.text;
  std::size_t i = 0;
  while (i + 1 < t.keys.size() && t.keys[i + 1].time <= layerTime) ++i;
  return t.keys[i].text;
}

bool textOutlines(const TextLayer& t, double layerTime, std::vector<PathOutline>& out, std::string& error) {
  out.clear();
  const std::string file = t.fontFile.empty() ? fontFileOf(t.fontFamily) : t.fontFile;
  if (file.empty()) {
    error = "no font for the family \"" + t.fontFamily + "\"";
    return false;
  }
  FT_Library raw = nullptr;
  if (FT_Init_FreeType(&raw) != 0) {
    error = "FreeType does not start";
    return false;
  }
  // Declared before the face, so it is destroyed after it; FT_Done_FreeType would otherwise free
  // the face first.
  std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library(raw);
  FT_Face rawFace = nullptr;
  if (FT_New_Face(library.get(), file.c_str(), 0, &rawFace) != 0) {
    error = "cannot read the font " + file;
    return false;
  }
  std::unique_ptr<FT_FaceRec_, FaceDeleter> face(rawFace);
  // Bitmap-only fonts are refused here, and the zero check protects the division below.
  if (!FT_IS_SCALABLE(face.get()) || face->units_per_EM == 0) {
    error = "the font " + file + " has no outlines";
    return false;
  }
  const double size = valueAt(t.size, layerTime)[0];
  // Unscaled font units times one factor: no hinting, no rounding to the pixel grid.
  const double k = std::isfinite(size) ? size / double(face->units_per_EM) : 0;
  // The two zeros are FreeType's shift and delta, leaving coordinates as they are in the font.
  const FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
  Collector c{&out, t.baselineX, t.baselineY, k, {}, false};
  for (char32_t cp : codePoints(textAt(t, layerTime))) {
    if (cp == U'\n') {
      c.penX = t.baselineX;
      c.baselineY += 1.2 * size;
      continue;
    }
    const FT_UInt glyph = FT_Get_Char_Index(face.get(), FT_ULong(cp));
    // A character the font lacks has index 0 and loads the font's missing-glyph shape; a glyph
    // that fails to load is skipped without moving the pen.
    if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) continue;
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &c);
      // No further move follows the glyph's last contour, so it is ended here.
      c.finish();
    }
    // With FT_LOAD_NO_SCALE the advance is in font units, so it takes the same factor as the
    // points. A space adds no contour but still moves the pen.
    c.penX += double(face->glyph->advance.x) * k;
  }
  return true;
}

}  // namespace host
