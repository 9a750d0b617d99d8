// The panel's text: two embedded faces read with stb_truetype, advances and kerning in the units
// of the text size, a cache of antialiased glyph bitmaps, and elision with a trailing ellipsis.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct stbtt_fontinfo;

namespace fl::panel {

// A glyph's coverage bytes (0..255, row by row); the top-left corner lies at (xoff, yoff) from
// the pen on the baseline, y down. Both sizes 0 for a glyph without pixels.
struct GlyphBitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t xoff = 0;
  int32_t yoff = 0;
  std::vector<uint8_t> coverage;
};

class PanelFont {
 public:
  static constexpr size_t kCacheLimit = 4096;

  PanelFont();
  PanelFont(const unsigned char* bytes, size_t length) : PanelFont() { load(bytes, length); }
  ~PanelFont();
  PanelFont(const PanelFont&) = delete;
  PanelFont& operator=(const PanelFont&) = delete;
  // Reads a face over bytes that must outlive the font; false for anything stb cannot read.
  bool load(const unsigned char* bytes, size_t length);
  bool loaded = false;

  // In the units of `size` (the em size); without a face every code point advances by half the size.
  float advance(int32_t codePoint, float size, float widthScale) const;
  float kerning(int32_t first, int32_t second, float size, float widthScale) const;
  float measure(float size, float widthScale, std::string_view text) const;
  float measure(float size, float widthScale, const std::vector<int32_t>& codePoints, size_t count) const;
  // `size` in device pixels; `subpixel` the pen's fractional x, 0..1.
  const GlyphBitmap& glyph(int32_t codePoint, float size, float widthScale, float subpixel);
  size_t cachedGlyphs() const { return cache_.size(); }

 private:
  std::unique_ptr<stbtt_fontinfo> info_;
  float unitsPerEm_ = 1;
  std::unordered_map<uint64_t, GlyphBitmap> cache_;
};

// Shortens to maxWidth with a trailing U+2026; unchanged when it fits or maxWidth <= 0.
std::string elideText(const PanelFont& font, float size, float widthScale, std::string_view text, float maxWidth);

// The process-wide embedded faces, read on first use.
PanelFont& regularFont();
PanelFont& semiboldFont();

// The embedded face files, renamed to "VXFL Panel Sans".
struct FaceBytes {
  const unsigned char* data;
  size_t size;
};
FaceBytes regularFaceBytes();
FaceBytes semiboldFaceBytes();

}  // namespace fl::panel
