/*
 * Turns UTF-8 text into measured, shortened and drawn glyphs. Canvas::drawText elides the text,
 * decodes it to code points and walks a pen along them in device pixels, asking the font for each
 * glyph's bitmap and blending its coverage into the canvas. Widths come from the face's own units
 * scaled to the text size, so measuring in logical units and drawing in device pixels agree. A
 * font must have loaded a face before it yields bitmaps, and its cache makes glyph the one lookup
 * that changes the font.
 */
#include "panel/font.h"

#include <cmath>

#include "panel/canvas.h"
#include "panel/utf.h"

#include "panel/stb_truetype_static.h"

namespace fl::panel {

extern const unsigned char kRegularFace[];
extern const size_t kRegularFaceSize;
extern const unsigned char kSemiboldFace[];
extern const size_t kSemiboldFaceSize;

namespace {

constexpr int32_t kEllipsis = 0x2026;
// Sizes past these cannot be drawn sensibly and would overflow the cache key.
constexpr float kMaxPixelSize = 4096, kMaxWidthScale = 64;

// A static, so glyph can return a reference to it without touching the cache.
const GlyphBitmap& emptyGlyph() {
  static const GlyphBitmap empty;
  return empty;
}

}  // namespace

PanelFont::PanelFont() : info_(std::make_unique<stbtt_fontinfo>()) { cache_.max_load_factor(1.0f); }
// Defined here because the header only declares stbtt_fontinfo, and unique_ptr needs the full type
// to delete it.
PanelFont::~PanelFont() = default;

// Drops the old face and its cached bitmaps first, so a failed load leaves the font unloaded
// rather than on the former face.
bool PanelFont::load(const unsigned char* bytes, size_t length) {
  loaded = false;
  cache_.clear();
  if (bytes == nullptr || length < 12 || length > size_t(INT32_MAX)) return false;
  const int offset = stbtt_GetFontOffsetForIndex(bytes, 0);
  if (offset < 0 || size_t(offset) >= length) return false;
  if (!stbtt_InitFont(info_.get(), bytes, offset)) return false;
  // Reads the 16-bit unitsPerEm field of the head table. Zero is refused because every width is
  // divided by it.
  unitsPerEm_ = float(ttUSHORT(info_->data + info_->head + 18));
  if (!(unitsPerEm_ > 0)) return false;
  loaded = true;
  return true;
}

// With 2000 units per em, an advance of 1000 at size 12 and width scale 1 gives 6.
float PanelFont::advance(int32_t codePoint, float size, float widthScale) const {
  if (!loaded) return size * 0.5f * widthScale;
  int adv = 0, lsb = 0;
  stbtt_GetCodepointHMetrics(info_.get(), codePoint, &adv, &lsb);
  return float(adv) * size / unitsPerEm_ * widthScale;
}

float PanelFont::kerning(int32_t first, int32_t second, float size, float widthScale) const {
  if (first == 0 || second == 0 || !loaded) return 0;
  const int k = stbtt_GetCodepointKernAdvance(info_.get(), first, second);  // GPOS when present, else kern
  return float(k) * size / unitsPerEm_ * widthScale;
}

// Kerning counts only between two code points inside the prefix, so the width of the first n does
// not depend on what follows them.
float PanelFont::measure(float size, float widthScale, const std::vector<int32_t>& cps, size_t count) const {
  float w = 0;
  for (size_t i = 0; i < count && i < cps.size(); ++i) {
    w += advance(cps[i], size, widthScale);
    if (i + 1 < count && i + 1 < cps.size()) w += kerning(cps[i], cps[i + 1], size, widthScale);
  }
  return w;
}

float PanelFont::measure(float size, float widthScale, std::string_view text) const {
  const std::vector<int32_t> cps = decodeUtf8(text);
  return measure(size, widthScale, cps, cps.size());
}

// The reference holds until a later call empties the cache or the face is reloaded; use it before
// asking for another glyph.
const GlyphBitmap& PanelFont::glyph(int32_t codePoint, float size, float widthScale, float subpixel) {
  // The comparisons are written in the negative so that NaN is turned away too.
  if (!loaded || !(size > 0 && size <= kMaxPixelSize) || !(widthScale > 0 && widthScale <= kMaxWidthScale) ||
      !(subpixel >= 0 && subpixel < 1))
    return emptyGlyph();
  // The pen's fraction is cut to quarter pixels: 0.6 gives q = 2 and a shift of 0.5, so a glyph
  // has at most four horizontal variants per size.
  const uint64_t q = uint64_t(int64_t(std::floor(subpixel * 4))) & 3u;
  // Sizes are keyed in sixteenths of a pixel and width scales in 1/256 steps: 12.0 and 12.01 both
  // give 192 and share the bitmap rendered first.
  const uint64_t key = (q | uint64_t(uint32_t(codePoint)) << 32) ^ (uint64_t(std::lround(16 * size)) << 12) ^
                       (uint64_t(std::lround(256 * widthScale)) << 2);
  if (auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
  if (cache_.size() > kCacheLimit) cache_.clear();  // bounded by emptying whole, not by tracking use

  GlyphBitmap bm;
  const float s = size / unitsPerEm_, sx = widthScale * s, shift = float(q) * 0.25f;
  const int g = stbtt_FindGlyphIndex(info_.get(), codePoint);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBoxSubpixel(info_.get(), g, sx, s, shift, 0, &x0, &y0, &x1, &y1);
  const int w = x1 - x0, h = y1 - y0;
  // A glyph without ink, or one wider or taller than 2047 pixels, keeps the empty bitmap; it is
  // cached as well, so the box is not worked out again.
  if (x0 < x1 && w <= 2047 && h >= 1 && h <= 2047) {
    bm.width = w;
    bm.height = h;
    bm.xoff = x0;
    bm.yoff = y0;
    bm.coverage.assign(size_t(w) * size_t(h), 0);
    // stb flattens curves to 0.35 px at the smaller of the two scales.
    stbtt_MakeGlyphBitmapSubpixel(info_.get(), bm.coverage.data(), w, h, w, sx, s, shift, 0, g);
  }
  return cache_.emplace(key, std::move(bm)).first->second;
}

// With every code point and the ellipsis 10 wide and maxWidth 50, eight code points shrink to
// four, as 40 + 10 just fits. Spaces before the ellipsis are dropped. The ellipsis is returned
// even when it is wider than maxWidth by itself.
std::string elideText(const PanelFont& font, float size, float widthScale, std::string_view text, float maxWidth) {
  if (!(maxWidth > 0) || font.measure(size, widthScale, text) <= maxWidth) return std::string(text);
  const float e = font.advance(kEllipsis, size, widthScale);
  std::vector<int32_t> cps = decodeUtf8(text);
  size_t n = cps.size();
  while (n > 1 && font.measure(size, widthScale, cps, n) + e > maxWidth) --n;
  if (n == 0 || font.measure(size, widthScale, cps, n) + e > maxWidth) {
    n = 0;  // not even one code point fits beside the ellipsis
  } else {
    while (n > 0 && cps[n - 1] == 0x20) --n;
  }
  cps.resize(n);
  cps.push_back(kEllipsis);
  return encodeUtf8(cps);
}

float Canvas::drawText(PanelFont& font, float size, float widthScale, float x, float y, std::string_view text, Rgba c,
                       float maxWidth) {
  const std::string shown = maxWidth > 0 ? elideText(font, size, widthScale, text, maxWidth) : std::string(text);
  const std::vector<int32_t> cps = decodeUtf8(shown);
  const double s = scale;
  const float px = size * scale;
  double pen = double(x) * s;
  // Text sits on whole pixel rows, while the horizontal pen keeps its fraction.
  const double baseline = std::round(double(y) * s);  // halves away from zero
  // A pen or baseline far outside the canvas still advances but never becomes a pixel index.
  const double limit = 1e8;
  const bool placeable = std::isfinite(pen) && std::isfinite(baseline) && std::abs(baseline) < limit;
  for (size_t i = 0; i < cps.size(); ++i) {
    if (placeable && std::abs(pen) < limit) {
      // floor, not truncation, keeps the fraction non-negative left of the origin: a pen at -0.25
      // gives column -1 and fraction 0.75.
      const double h = std::floor(pen);
      const GlyphBitmap& g = font.glyph(cps[i], px, widthScale, float(pen - h));
      const int32_t left = int32_t(h) + g.xoff, top = int32_t(baseline) + g.yoff;
      for (int32_t j = 0; j < g.height; ++j)
        for (int32_t k = 0; k < g.width; ++k) {
          const uint8_t v = g.coverage[size_t(j) * size_t(g.width) + size_t(k)];
          if (v != 0) blendPixel(left + k, top + j, c, float(v) / 255.0f);
        }
    }
    pen += font.advance(cps[i], px, widthScale);
    if (i + 1 < cps.size()) pen += font.kerning(cps[i], cps[i + 1], px, widthScale);
  }
  // Back to logical units, counting the advance of glyphs that were not drawn.
  return float((pen - double(x) * s) / s);
}

// Built on the first call and shared from then on, together with its glyph cache.
PanelFont& regularFont() {
  static PanelFont font(kRegularFace, kRegularFaceSize);
  return font;
}

PanelFont& semiboldFont() {
  static PanelFont font(kSemiboldFace, kSemiboldFaceSize);
  return font;
}

FaceBytes regularFaceBytes() { return {kRegularFace, kRegularFaceSize}; }
FaceBytes semiboldFaceBytes() { return {kSemiboldFace, kSemiboldFaceSize}; }

}  // namespace fl::panel
