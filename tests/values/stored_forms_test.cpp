// Stored curve, gradient and text forms: byte layouts, readers of damaged blocks and the
// text forms. Every damaged block is read from a buffer of exactly its size, so the
// address-sanitizer build catches any read past it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <locale>
#include <vector>

#include "values/stored_forms.h"

namespace {

// Stores the low byte first whatever the host's byte order, so 0x3E800000 becomes 00 00 80 3E. The
// four bytes from `at` must already exist, since indexing does not grow the vector.
void putU32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void putF32(std::vector<uint8_t>& b, std::size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(b, at, v);
}

// A curve block written field by field from the layout.
std::vector<uint8_t> curveBlock(const char* magic, uint32_t version, uint32_t count, uint32_t linear,
                                const std::vector<std::array<float, 4>>& points, std::size_t size = 528) {
  // Built at the full 528 bytes (a 16-byte head and 32 points of 16) whatever `size` is, so the
  // writes below fit even when the block is then cut to 8 bytes. `points` may hold at most 32.
  std::vector<uint8_t> b(528, 0);
  std::memcpy(b.data(), magic, 4);
  putU32(b, 4, version);
  putU32(b, 8, count);
  putU32(b, 12, linear);
  // Point i starts at 16 + 16 * i. `count` was written as given, not taken from points.size(),
  // which lets a case claim 33 points while holding two.
  for (std::size_t i = 0; i < points.size(); ++i)
    for (int k = 0; k < 4; ++k) putF32(b, 16 + 16 * i + 4 * k, points[i][k]);
  b.resize(size, 0);  // cut short, or longer with zeros
  b.shrink_to_fit();  // so that a read past the end reaches no spare capacity
  return b;
}

TEST(FlatCurve, ByteExactLayout) {
  fl::Curve c;
  c.count = 3;
  c.linear = 1;
  c.x[1] = 0.5f, c.y[1] = 0.25f, c.tangent[1] = -2.0f, c.hasTangent[1] = 1;
  c.x[2] = 1.0f, c.y[2] = 0.75f;
  c.x[5] = 0.9f;  // beyond count: not written
  uint8_t out[fl::kFlatSize];
  // A non-zero fill makes a byte that flattenCurve leaves unwritten differ from the zeros expected
  // in the unused points.
  std::memset(out, 0xAB, sizeof out);
  fl::flattenCurve(c, out);
  // Point 0 was not assigned above, so {0, 1, 0, 0} also pins where a default curve starts.
  const auto want = curveBlock("FLCV", 1, 3, 1, {{0, 1, 0, 0}, {0.5f, 0.25f, -2.0f, 1.0f}, {1, 0.75f, 0, 0}});
  ASSERT_EQ(sizeof out, 528u);
  EXPECT_EQ(0, std::memcmp(out, want.data(), 528));
  // Spot checks against the layout written out by hand: y of point 1 (0.25f = 0x3E800000).
  EXPECT_EQ(out[0], 'F');
  EXPECT_EQ(out[3], 'V');
  EXPECT_EQ(out[4], 1);
  const uint8_t y1[4] = {0x00, 0x00, 0x80, 0x3E};
  // Offset 36 is 16 + 16 + 4, the second float of point 1. Its flag is the fourth, at 44, and is
  // stored as the float 1.0, not as an integer.
  EXPECT_EQ(0, std::memcmp(out + 36, y1, 4));
  const uint8_t has1[4] = {0x00, 0x00, 0x80, 0x3F};
  EXPECT_EQ(0, std::memcmp(out + 44, has1, 4));
}

TEST(FlatGradient, ByteExactLayout) {
  fl::Gradient g;
  g.linear = 0;
  fl::setGradientPreset(1, g);  // white to black
  uint8_t out[fl::kFlatSize];
  fl::flattenGradient(g, out);
  // A gradient block has the same head and point size as a curve block, its four floats being
  // position, red, green and blue, so curveBlock serves for both.
  const auto want = curveBlock("FLGR", 1, 2, 0, {{0, 1, 1, 1}, {1, 0, 0, 0}});
  EXPECT_EQ(0, std::memcmp(out, want.data(), 528));
}

TEST(FlatCurve, ReadersRefuseDamagedBlocks) {
  const std::vector<std::array<float, 4>> pts = {{0, 0.5f, 0, 0}, {1, 0.5f, 0, 0}};
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
  };
  // The byte missing at 527 belongs to the unused point 31, so the size itself is judged, not
  // whether the two counted points fit. The 8-byte block stops right before the count.
  const Case cases[] = {
      {"527 bytes", curveBlock("FLCV", 1, 2, 0, pts, 527)},
      {"8 bytes", curveBlock("FLCV", 1, 2, 0, {}, 8)},
      {"empty", {}},
      {"version 2", curveBlock("FLCV", 2, 2, 0, pts)},
      {"version 0", curveBlock("FLCV", 0, 2, 0, pts)},
      {"gradient magic", curveBlock("FLGR", 1, 2, 0, pts)},
      {"lower-case magic", curveBlock("flcv", 1, 2, 0, pts)},
      {"count 33", curveBlock("FLCV", 1, 33, 0, pts)},
      {"count 1", curveBlock("FLCV", 1, 1, 0, pts)},
      {"count 0", curveBlock("FLCV", 1, 0, 0, pts)},
      {"huge count", curveBlock("FLCV", 1, 0xFFFFFFFFu, 0, pts)},
  };
  for (const Case& k : cases) {
    fl::Curve out;
    // A recognisable curve goes in, so a reader that fills fields before its checks are done fails
    // the comparison below even though it returns false.
    fl::setCurveConstant(out, 0.125f);
    const fl::Curve before = out;
    EXPECT_FALSE(fl::unflattenCurve(k.block.empty() ? nullptr : k.block.data(), k.block.size(), out)) << k.what;
    EXPECT_EQ(0, std::memcmp(&before, &out, sizeof out)) << k.what;
    EXPECT_FALSE(fl::curveFromBytes(k.block.data(), k.block.size(), out)) << k.what;
  }
  fl::Curve out;
  EXPECT_FALSE(fl::unflattenCurve(nullptr, 528, out));
  // A gradient block with a curve's magic, a short one, and a huge count.
  fl::Gradient g;
  // 0x80000000 is negative as a signed 32-bit count, so a test against the upper limit alone would
  // let it through. The 100-byte block has room for five points and is still refused.
  for (const auto& block : {curveBlock("FLCV", 1, 2, 0, pts), curveBlock("FLGR", 1, 2, 0, pts, 100),
                            curveBlock("FLGR", 1, 0x80000000u, 0, pts), curveBlock("FLGR", 7, 2, 0, pts)})
    EXPECT_FALSE(fl::unflattenGradient(block.data(), block.size(), g));
}

TEST(FlatCurve, LongerBlocksAndRepairedPoints) {
  // Unsorted, out of range, ends away from 0 and 1, a non-zero hasTangent float and linear 9.
  auto block = curveBlock("FLCV", 1, 3, 9, {{0.8f, 1.5f, 0, 0}, {0.1f, 0.2f, 0, 0}, {0.5f, -0.5f, 3.0f, 0.25f}}, 600);
  block[590] = 0xEE;  // the extra bytes are ignored
  fl::Curve c;
  // Sorted by x, the points are 0.1, 0.5 and 0.8, each keeping its own y and tangent. The end
  // positions become 0 and 1, and y is clamped to 0..1: 0.2 stays, -0.5 becomes 0 and 1.5 becomes
  // 1.
  ASSERT_TRUE(fl::unflattenCurve(block.data(), block.size(), c));
  EXPECT_EQ(c.count, 3);
  EXPECT_EQ(c.linear, 1);
  EXPECT_EQ(c.x[0], 0.0f);
  EXPECT_EQ(c.y[0], 0.2f);
  EXPECT_EQ(c.x[1], 0.5f);
  EXPECT_EQ(c.y[1], 0.0f);
  EXPECT_EQ(c.hasTangent[1], 1);
  EXPECT_EQ(c.tangent[1], 3.0f);
  EXPECT_EQ(c.x[2], 1.0f);
  EXPECT_EQ(c.y[2], 1.0f);

  auto gblock = curveBlock("FLGR", 1, 2, 0, {{0.9f, 0.1f, 0.2f, 0.3f}, {0.3f, 2.0f, 0.5f, 0.5f}}, 528);
  fl::Gradient g;
  ASSERT_TRUE(fl::gradientFromBytes(gblock.data(), gblock.size(), g));
  EXPECT_EQ(g.linear, 0);
  EXPECT_EQ(g.pos[0], 0.3f);  // sorted, ends not pinned
  EXPECT_EQ(g.r[0], 1.0f);
  EXPECT_EQ(g.pos[1], 0.9f);
}

TEST(TextForms, PrintsTheDocumentedForm) {
  // After the version come linear, count and four numbers a point: x, y, hasTangent, tangent. The
  // last two are the other way round in the block form. Nine significant digits are enough to
  // bring a float back exactly, hence 0.100000001 for 0.1f.
  fl::Curve c;
  c.count = 3;
  c.x[1] = 0.1f, c.y[1] = 1.0f / 3.0f, c.tangent[1] = -1e-5f, c.hasTangent[1] = 1;
  c.x[2] = 1, c.y[2] = 0;
  EXPECT_EQ(fl::printCurve(c), "FL-CURVE 1 0 3 0 1 0 0 0.100000001 0.333333343 1 -9.99999975e-06 1 0 0 0");
  fl::Curve big;
  // The nearest float to 123456789 is 123456792. The tangent is printed although its flag is 0.
  big.tangent[0] = 123456789.0f;
  big.y[1] = 0.0001f;
  EXPECT_EQ(fl::printCurve(big), "FL-CURVE 1 0 2 0 1 0 123456792 1 9.99999975e-05 0 0");
  fl::Gradient g;
  EXPECT_EQ(fl::printGradient(g), "FL-GRADIENT 1 1 2 0 0 0 0 1 1 1 1");
}

// The numbers are written and read in the classic locale whatever the process uses.
class CommaLocale : public std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(TextForms, RoundTripGivesIdenticalFloats) {
  // The locale owns the facet and deletes it with its last reference, so the bare `new` needs no
  // delete. Streams made from here on use the comma unless given another locale.
  const std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaLocale));
  uint32_t h = 12345;
  auto next = [&] {
    h = h * 1664525u + 1013904223u;
    // Keeps the top 24 bits, which a float holds exactly, so the results lie in 0 up to but not
    // including 1. The fixed seed repeats the same values on each run.
    return float(h >> 8) / float(1 << 24);
  };
  for (int round = 0; round < 200; ++round) {
    fl::Curve c;
    // Runs through 2 to 32 points, both limits included: round 0 gives 2 and round 30 gives 32.
    c.count = 2 + round % 31;
    c.linear = round % 2;
    for (int i = 0; i < c.count; ++i) {
      c.x[i] = next(), c.y[i] = next(), c.tangent[i] = (next() - 0.5f) * 2000.0f, c.hasTangent[i] = next() > 0.5f;
    }
    if (round == 7) c.tangent[1] = 1e-40f;  // subnormal
    // Random points come unsorted, with ends away from 0 and 1. Normalizing first keeps the
    // comparison about printing and scanning, not about repair.
    fl::normalizeCurve(c);
    fl::Curve back;
    ASSERT_TRUE(fl::scanCurve(fl::printCurve(c), back)) << fl::printCurve(c);
    // Compares bits over the whole struct, slots past `count` included, so even 0 and -0 would
    // count as different.
    ASSERT_EQ(0, std::memcmp(&c, &back, sizeof c)) << fl::printCurve(c);

    fl::Gradient g;
    g.count = 2 + round % 31;
    g.linear = round % 3 == 0;
    for (int i = 0; i < g.count; ++i) g.pos[i] = next(), g.r[i] = next(), g.g[i] = next(), g.b[i] = next();
    fl::normalizeGradient(g);
    fl::Gradient gback;
    ASSERT_TRUE(fl::scanGradient(fl::printGradient(g), gback));
    ASSERT_EQ(0, std::memcmp(&g, &gback, sizeof g));
  }
  std::locale::global(old);
}

TEST(TextForms, ScanCases) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Two points need eight numbers after the count; the line ending in "1 0 0" has seven. FL-CURVEX
  // and FL-CURV show that the first word must match as a whole, and "nan" is refused although
  // common number parsers take it.
  const Case curves[] = {
      {"FL-CURVE 1 0 2 0 1 0 0 1 0 0 0", true},
      {"FL-CURVE 1 0 2 0 1 0 0 1 0 0 0 and more", true},
      {"  FL-CURVE 1 0 2 0 1 0 0 1 0 0 0\n", true},
      {"FL-CURVE 2 0 2 0 1 0 0 1 0 0 0", false},
      {"FL-CURVEX 1 0 2 0 1 0 0 1 0 0 0", false},
      {"FL-CURV 1 0 2 0 1 0 0 1 0 0 0", false},
      {"FL-GRADIENT 1 0 2 0 1 0 0 1 0 0 0", false},
      {"FL-CURVE 1 0 33 0 1 0 0 1 0 0 0", false},
      {"FL-CURVE 1 0 1 0 1 0 0", false},
      {"FL-CURVE 1 0 2 0 1 0 0 1 0 0", false},
      {"FL-CURVE 1 0 2 0 1 x 0 1 0 0 0", false},
      {"FL-CURVE 1 0 2 0 nan 0 0 1 0 0 0", false},
      {"FL-CURVE 1 0", false},
      {"", false},
  };
  for (const Case& k : curves) {
    fl::Curve out;
    fl::setCurveConstant(out, 0.375f);
    const fl::Curve before = out;
    EXPECT_EQ(fl::scanCurve(k.text, out), k.ok) << k.text;
    if (k.ok) {
      EXPECT_EQ(out.count, 2);
      EXPECT_EQ(out.linear, 0);
      EXPECT_EQ(out.y[0], 1.0f);
      EXPECT_EQ(out.y[1], 0.0f);
      EXPECT_NEAR(fl::evalCurve(out, 0.5f), 0.5f, 1e-7f);  // cubic, falling from 1 to 0
      EXPECT_NEAR(fl::evalCurve(out, 0.25f), 0.84375f, 1e-7f);  // 2/64 - 3/16 + 1
    } else {
      EXPECT_EQ(0, std::memcmp(&before, &out, sizeof out)) << k.text;
    }
  }
  fl::Gradient g;
  ASSERT_TRUE(fl::scanGradient("FL-GRADIENT 1 0 2 0 0 0 0 1 1 1 1", g));
  EXPECT_EQ(g.linear, 0);
  float r, gr, b;
  fl::evalGradient(g, 0.25f, r, gr, b);
  EXPECT_NEAR(r, 0.15625f, 1e-7f);  // smoothstep: 1/16 x (3 - 1/2)
  const fl::Gradient before = g;
  for (const char* bad : {"FL-GRADIENT 2 0 2 0 0 0 0 1 1 1 1", "FL-CURVE 1 0 2 0 1 0 0 1 0 0 0",
                          "FL-GRADIENT 1 0 2 0 0 0 0 1 1 1", "FL-GRADIENTS 1 0 2 0 0 0 0 1 1 1 1"}) {
    EXPECT_FALSE(fl::scanGradient(bad, g)) << bad;
    EXPECT_EQ(0, std::memcmp(&before, &g, sizeof g));
  }
}

// What the readers take beyond the printed form: any non-zero flag is 1, words after the last point are ignored.
TEST(TextForms, FlagsReadNonZeroAsOneAndTrailingWordsAreIgnored) {
  fl::Curve c;
  // Point 0 reads "0 0 2 0.5", so flag 2 becomes 1 with tangent 0.5; point 1 reads "0.5 0.5 -1
  // -3", so flag -1 becomes 1 with tangent -3. Printing then shows the flags as 1.
  ASSERT_TRUE(fl::scanCurve("FL-CURVE 1 7 3 0 0 2 0.5 0.5 0.5 -1 -3 1 1 0 0 FL-CURVE 1 0 2", c));
  EXPECT_EQ(c.linear, 1);
  EXPECT_EQ(c.count, 3);
  EXPECT_EQ(c.hasTangent[0], 1);
  EXPECT_EQ(c.tangent[0], 0.5f);
  EXPECT_EQ(c.hasTangent[1], 1);
  EXPECT_EQ(c.tangent[1], -3.0f);
  EXPECT_EQ(c.hasTangent[2], 0);
  EXPECT_EQ(fl::printCurve(c), "FL-CURVE 1 1 3 0 0 1 0.5 0.5 0.5 1 -3 1 1 0 0");
  fl::Gradient g;
  ASSERT_TRUE(fl::scanGradient("FL-GRADIENT 1 -2 2 0 0 0 0 1 1 1 1 trailing words", g));
  EXPECT_EQ(g.linear, 1);
  EXPECT_EQ(fl::printGradient(g), "FL-GRADIENT 1 1 2 0 0 0 0 1 1 1 1");
  // A flag must still be a whole number.
  EXPECT_FALSE(fl::scanCurve("FL-CURVE 1 0.5 2 0 1 0 0 1 0 0 0", c));
  EXPECT_FALSE(fl::scanCurve("FL-CURVE 1 0 2 0 1 x 0 1 0 0 0", c));
}

// `length` is written as given, independent of the text, and the vector is exactly 8 + text.size()
// bytes, so a reader that believes a false length runs off the allocation.
std::vector<uint8_t> blob(const char* magic, uint32_t length, const std::string& text) {
  std::vector<uint8_t> b(8 + text.size());
  std::memcpy(b.data(), magic, 4);
  putU32(b, 4, length);
  std::memcpy(b.data() + 8, text.data(), text.size());
  return b;
}

TEST(TextBlob, ReadsOnlyWhatTheBlockHolds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    std::string want;
  };
  // Lengths count bytes: the accented letter takes two, making 6. A length of 5 over four bytes
  // yields nothing, not a shortened text. In 32 bits 8 + 0xFFFFFFFB is 3, which would pass a check
  // against the 12-byte block, so the sum must not wrap.
  const Case cases[] = {
      {"empty text", blob("PFLS", 0, ""), ""},
      {"utf-8 text", blob("PFLS", 6, "h\xC3\xA9llo"), "h\xC3\xA9llo"},
      {"shorter than the block", blob("PFLS", 2, "abcd"), "ab"},
      {"length beyond the block", blob("PFLS", 5, "abcd"), ""},
      {"length wrapping 8 + n to 0", blob("PFLS", 0xFFFFFFF8u, "abcd"), ""},
      {"length wrapping 8 + n to 3", blob("PFLS", 0xFFFFFFFBu, "abcd"), ""},
      {"largest length", blob("PFLS", 0xFFFFFFFFu, ""), ""},
      {"foreign magic", blob("PFLX", 4, "abcd"), ""},
      {"head cut short", std::vector<uint8_t>{'P', 'F', 'L', 'S', 0, 0, 0}, ""},
  };
  // A refused block and a valid empty text both give "", so a caller cannot tell them apart by the
  // result.
  for (const Case& k : cases) EXPECT_EQ(fl::parseTextBlob(k.block.data(), k.block.size()), k.want) << k.what;
  EXPECT_EQ(fl::parseTextBlob(nullptr, 100), "");
}

}  // namespace
