// The panel's text: UTF conversions byte by byte, elision and drawing with the embedded faces,
// the glyph cache, kerning read two ways, and the renamed faces' names and checksums read back
// with stb_truetype itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "panel/canvas.h"
#include "panel/font.h"
#include "panel/logo.h"
#include "panel/utf.h"

#include "panel/stb_truetype_static.h"

namespace fl::panel {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

TEST(Utf, DecodeEncodeAndUtf16) {
  struct Case {
    std::string bytes;
    std::vector<int32_t> cps;
  };
  const std::vector<Case> decode = {
      {"\x41\xC3\xA9", {0x41, 0xE9}},
      {"\x80", {0xFFFD}},
      {"a\xE2\x82", {0x61, 0xFFFD, 0xFFFD}},            // cut short: each byte resynchronises
      {"\xF8\x41", {0xFFFD, 0x41}},                       // no such lead byte
      {"\xC3\x41", {0xFFFD, 0x41}},                       // a following byte out of range
      {"\xC0\x80", {0}},                                  // overlong forms pass as they are
      {"\xF0\x9F\x98\x80", {0x1F600}},
  };
  for (const Case& c : decode) {
    EXPECT_EQ(decodeUtf8(c.bytes), c.cps);
  }
  EXPECT_EQ(encodeUtf8({0x41, 0xE9, 0x20AC, 0x1F600}), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");

  struct U16 {
    std::vector<uint16_t> units;
    std::string utf8;
  };
  const std::vector<U16> utf16 = {
      {{0xDC00}, "\xEF\xBF\xBD"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xD83D, 0x41}, "\xEF\xBF\xBD" "A"},  // a high surrogate without its low one
      {{0x48, 0, 0x49}, "H"},                // stops at the first 0
  };
  for (const U16& c : utf16) EXPECT_EQ(utf16ToUtf8(c.units.data(), c.units.size()), c.utf8);
  const uint16_t pair[2] = {0xD83D, 0xDE00};
  EXPECT_EQ(utf16ToUtf8(pair, 1), "\xEF\xBF\xBD");  // the count cuts the pair
}

TEST(Text, ElisionWithTheRegularFace) {
  PanelFont& f = regularFont();
  ASSERT_TRUE(f.loaded);
  const float size = 13, e = f.advance(0x2026, size, 1);
  const float emitter = f.measure(size, 1, "Emitter");
  EXPECT_EQ(elideText(f, size, 1, "Emitter 12", 1000), "Emitter 12");
  EXPECT_EQ(elideText(f, size, 1, "Emitter 12", 0), "Emitter 12");
  EXPECT_EQ(elideText(f, size, 1, "Emitter 12", emitter + e), "Emitter" + kEllipsis);
  EXPECT_EQ(elideText(f, size, 1, "Emitter 12", e * 0.5f), kEllipsis);
  // The width counts kerning inside the text: "AV" is narrower than A plus V.
  EXPECT_LT(f.measure(20, 1, "AV"), f.advance('A', 20, 1) + f.advance('V', 20, 1));
}

TEST(Text, WithoutAFaceTextStillMeasuresAndDrawsNothing) {
  PanelFont none;
  EXPECT_FALSE(none.load(nullptr, 0));
  const unsigned char junk[16] = {1, 2, 3};
  EXPECT_FALSE(none.load(junk, sizeof junk));
  EXPECT_FLOAT_EQ(none.advance('W', 20, 0.87f), 20 * 0.5f * 0.87f);
  EXPECT_EQ(none.kerning('A', 'V', 20, 1), 0);
  Canvas c;
  c.resize(64, 32, 1);
  EXPECT_FLOAT_EQ(c.drawText(none, 10, 1, 2, 20, "abc", {1, 1, 1, 1}, 0), 15);
  for (uint32_t p : c.pixels) ASSERT_EQ(p, 0xFF000000u);
}

TEST(Text, DrawingPlacesCachedBitmapsAtQuarterPixels) {
  const FaceBytes bytes = regularFaceBytes();
  PanelFont f(bytes.data, bytes.size);
  ASSERT_TRUE(f.loaded);
  Canvas drawn;
  drawn.resize(60, 40, 1);
  const float adv = drawn.drawText(f, 20, 1, 10.3f, 30, "H", {1, 1, 1, 1}, 0);
  EXPECT_FLOAT_EQ(adv, f.advance('H', 20, 1));
  ASSERT_EQ(f.cachedGlyphs(), 1u);
  // 0.3 x 4 = 1.2: the quarter shift 1, the same entry as a pen at 0.25 past column 10.
  const GlyphBitmap& g = f.glyph('H', 20, 1, 0.25f);
  EXPECT_EQ(f.cachedGlyphs(), 1u);
  ASSERT_GT(g.width, 0);
  Canvas expected;
  expected.resize(60, 40, 1);
  for (int32_t j = 0; j < g.height; ++j)
    for (int32_t k = 0; k < g.width; ++k)
      expected.blendPixel(10 + g.xoff + k, 30 + g.yoff + j, {1, 1, 1, 1},
                          float(g.coverage[size_t(j) * size_t(g.width) + size_t(k)]) / 255.0f);
  EXPECT_EQ(drawn.pixels, expected.pixels);
  // A second paint adds no entry.
  drawn.drawText(f, 20, 1, 10.3f, 30, "H", {1, 1, 1, 1}, 0);
  EXPECT_EQ(f.cachedGlyphs(), 1u);
  // Far or non-finite positions advance but draw nothing.
  Canvas far;
  far.resize(8, 8, 1);
  EXPECT_FLOAT_EQ(far.drawText(f, 20, 1, 1e30f, 4, "HH", {1, 1, 1, 1}, 0), 0);  // the pen is lost in 1e30
  far.drawText(f, 20, 1, NAN, 4, "H", {1, 1, 1, 1}, 0);
  far.drawText(f, 20, 1, 0, INFINITY, "H", {1, 1, 1, 1}, 0);
  for (uint32_t p : far.pixels) ASSERT_EQ(p, 0xFF000000u);
}

TEST(Text, CacheIsEmptiedWholePastItsLimit) {
  const FaceBytes bytes = regularFaceBytes();
  PanelFont f(bytes.data, bytes.size);
  for (size_t i = 0; i <= PanelFont::kCacheLimit; ++i) f.glyph('.', 4 + float(i) / 16, 1, 0);
  EXPECT_EQ(f.cachedGlyphs(), PanelFont::kCacheLimit + 1);
  f.glyph('.', 4 + float(PanelFont::kCacheLimit) / 16, 1, 0);  // a hit keeps everything
  EXPECT_EQ(f.cachedGlyphs(), PanelFont::kCacheLimit + 1);
  f.glyph('x', 12, 1, 0);
  EXPECT_EQ(f.cachedGlyphs(), 1u);
}

// A copy of a face whose table named `from` is renamed `to` in the table directory.
std::vector<unsigned char> withTableRenamed(FaceBytes face, const char* from, const char* to) {
  std::vector<unsigned char> b(face.data, face.data + face.size);
  const size_t n = size_t(b[4]) << 8 | b[5];
  for (size_t i = 0; i < n; ++i)
    if (std::memcmp(&b[12 + 16 * i], from, 4) == 0) std::memcpy(&b[12 + 16 * i], to, 4);
  return b;
}

bool hasTable(FaceBytes face, const char* tag) {
  return stbtt__find_table(const_cast<unsigned char*>(face.data), 0, tag) != 0;  // stb only reads
}

TEST(Text, KerningThroughGposAndThroughTheKernTable) {
  const FaceBytes regular = regularFaceBytes();
  ASSERT_TRUE(hasTable(regular, "GPOS"));
  ASSERT_TRUE(hasTable(regular, "kern"));
  const std::vector<unsigned char> kernOnly = withTableRenamed(regular, "GPOS", "XPOS");
  PanelFont fromKern(kernOnly.data(), kernOnly.size());
  ASSERT_TRUE(fromKern.loaded);
  struct Pair {
    PanelFont* font;
    int32_t a, b;
    float units;  // at 2,000 units per em
  };
  const std::vector<Pair> pairs = {
      {&regularFont(), 'A', 'V', -108}, {&regularFont(), 'T', 'o', -244}, {&fromKern, 'A', 'V', -108},
      {&fromKern, 'T', 'o', -244},      {&semiboldFont(), 'A', 'V', -112}, {&regularFont(), 'o', 'o', 0},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(testing::Message() << char(p.a) << char(p.b) << " " << p.units);
    EXPECT_FLOAT_EQ(p.font->kerning(p.a, p.b, 2000, 1), p.units);
    EXPECT_NEAR(p.font->kerning(p.a, p.b, 20, 1), p.units / 100, 1e-5);
    EXPECT_NEAR(p.font->kerning(p.a, p.b, 20, 0.5f), p.units / 200, 1e-5);
    EXPECT_EQ(p.font->kerning(0, p.b, 20, 1), 0);
  }
}

std::string nameOf(FaceBytes face, int id) {
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, face.data, 0)) return "(unreadable)";
  int len = 0;
  const char* s = stbtt_GetFontNameString(&info, &len, STBTT_PLATFORM_ID_MICROSOFT, STBTT_MS_EID_UNICODE_BMP,
                                          STBTT_MS_LANG_ENGLISH, id);
  std::string out;
  for (int i = 0; s != nullptr && i + 1 < len; i += 2) out.push_back(s[i + 1]);  // ASCII in UTF-16BE
  return s == nullptr ? "(none)" : out;
}

uint32_t fileChecksum(FaceBytes face) {
  uint32_t sum = 0;
  for (size_t i = 0; i < face.size; i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) w = w << 8 | (i + k < face.size ? face.data[i + k] : 0);
    sum += w;
  }
  return sum;
}

// Each table's directory entry against the sum of its bytes (head counted with its adjustment
// 0): the whole-file sum alone would balance out a wrong entry through that adjustment.
std::vector<std::string> tablesWithWrongChecksums(FaceBytes face) {
  const auto u16 = [&](size_t o) { return uint32_t(face.data[o]) << 8 | face.data[o + 1]; };
  const auto u32 = [&](size_t o) { return u16(o) << 16 | u16(o + 2); };
  std::vector<std::string> bad;
  for (uint32_t i = 0; i < u16(4); ++i) {
    const size_t e = 12 + 16 * size_t(i);
    const std::string tag(reinterpret_cast<const char*>(face.data + e), 4);
    const uint32_t offset = u32(e + 8), length = u32(e + 12);
    std::vector<unsigned char> data(face.data + offset, face.data + offset + length);
    if (tag == "head") std::fill(data.begin() + 8, data.begin() + 12, 0);
    if (fileChecksum({data.data(), data.size()}) != u32(e + 4)) bad.push_back(tag);
  }
  return bad;
}

TEST(Text, EmbeddedFacesCarryThePanelFamilyAndValidChecksums) {
  for (FaceBytes face : {regularFaceBytes(), semiboldFaceBytes()}) {
    const std::string typographic = nameOf(face, 16);
    EXPECT_EQ(typographic == "(none)" ? nameOf(face, 1) : typographic, "VXFL Panel Sans");
    EXPECT_EQ(nameOf(face, 6).rfind("VXFLPanelSans-", 0), 0u) << nameOf(face, 6);
    EXPECT_EQ(nameOf(face, 4).find("Lato"), std::string::npos) << nameOf(face, 4);
    EXPECT_NE(nameOf(face, 0), "(none)");   // the copyright record stays
    EXPECT_NE(nameOf(face, 13), "(none)");  // and so does the licence
    EXPECT_FALSE(hasTable(face, "DSIG"));
    EXPECT_EQ(fileChecksum(face), 0xB1B0AFBAu);
    EXPECT_EQ(tablesWithWrongChecksums(face), std::vector<std::string>{});
  }
  EXPECT_EQ(nameOf(semiboldFaceBytes(), 16), "VXFL Panel Sans");
  EXPECT_EQ(nameOf(semiboldFaceBytes(), 17), "Semibold");
}

TEST(Text, LogoDecodesOnceToItsSize) {
  const Image& logo = decodeLogo();
  EXPECT_EQ(logo.width, 760);
  EXPECT_EQ(logo.height, 428);
  EXPECT_EQ(logo.pixels.size(), 760u * 428u * 4u);
  EXPECT_EQ(&decodeLogo(), &logo);
  const unsigned char junk[4] = {0xFF, 0xD8, 0, 0};
  EXPECT_EQ(decodeImage(junk, sizeof junk).width, 0);
}

}  // namespace
}  // namespace fl::panel
