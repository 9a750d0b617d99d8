// Footage as the host hands it to effects: an 8-bit picture's levels as floats; its size as its
// header gives it, wherever in the file the header lies, within the host's pixel limit; a picture
// the decoders cannot read soundly refused with what is wrong.
#include "host/layer_pixels.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

// The decoder the host used before, as the reference the JPEG decoder's levels are held to.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/png_decode.h"
#include "host/project_file.h"
#include "support/support.h"

// After <cstdio>: it needs FILE declared.
#include <jpeglib.h>

namespace {

// Each channel of a 256 x 1 picture takes every level 0 to 255 once, at a place of its own, so
// that a channel read for another shows. Level v is the float nearest v / 255 (worked out in
// double precision, then rounded once to float).
TEST(LayerPixels, EightBitLevelsAreTheirShareOf255) {
  fltest::TempDir dir;
  const auto level = [](int x, int channel) { return uint8_t((x + 85 * channel) % 256); };  // red, green, blue, alpha
  std::vector<uint8_t> rgba;
  for (int x = 0; x < 256; ++x)
    for (int c = 0; c < 4; ++c) rgba.push_back(level(x, c));
  fltest::writePng(dir.file("levels.png"), 256, 1, rgba);
  std::string error;
  const std::unique_ptr<host::World> world = host::imageFilePixels(dir.file("levels.png"), error);
  ASSERT_TRUE(world) << error;
  ASSERT_EQ(world->width(), 256);
  ASSERT_EQ(world->height(), 1);
  ASSERT_EQ(world->format(), PF_PixelFormat_ARGB128);
  const auto* p = reinterpret_cast<const PF_PixelFloat*>(world->row(0));
  const auto share = [](uint8_t v) { return static_cast<float>(double(v) / 255.0); };
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(p[x].red, share(level(x, 0))) << x;
    EXPECT_EQ(p[x].green, share(level(x, 1))) << x;
    EXPECT_EQ(p[x].blue, share(level(x, 2))) << x;
    EXPECT_EQ(p[x].alpha, share(level(x, 3))) << x;
  }
}

// A layer of footage `path` in a 320 x 200 comp: its size as the host announces it.
void footageLayerSize(const std::string& path, int32_t& width, int32_t& height) {
  const host::Project project = host::parseProject(R"({"version": 1, "items": [
    {"id": 3, "type": "footage", "name": "F", "path": ")" +
                                                       path + R"("},
    {"id": 4, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 1,
     "layers": [{"id": 5, "name": "f", "source": 3}]}]})",
                                                   {});
  const host::Comp& comp = project.items[1].comp;
  host::layerSize(project, comp, comp.layers[0], width, height);
}

// Headers behind more than a megabyte: a JPEG whose frame header follows 20 metadata segments of
// 64 KB, one whose header follows 300 of them (19.7 MB, each skip past what the scan had read: the
// scan reads a little after each, not a piece of the most it reads at once), a palette PNG whose
// palette (which the header scan reads on to) follows a 2 MB text chunk. Each is sized from its
// header and read as footage with its colour, within a few levels for the JPEG.
TEST(LayerPixels, FootageWhoseHeaderLiesFarIn) {
  fltest::TempDir dir;
  const uint8_t orange[3] = {200, 120, 40}, blue[3] = {40, 120, 200};
  const struct {
    std::string name, bytes;
    int32_t width, height;
    const uint8_t* rgb;
    float levels;
  } cases[] = {
      {"meta.jpg", fltest::jpegAfterMetadata(24, 16, orange, 20), 24, 16, orange, 3},
      {"more.jpg", fltest::jpegAfterMetadata(24, 16, orange, 300), 24, 16, orange, 3},
      {"text.png", fltest::palettePngAfterText(20, 12, blue, std::size_t(2) << 20), 20, 12, blue, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.bytes.size(), std::size_t(1) << 20);
    fltest::writeText(dir.file(c.name), c.bytes);
    int32_t width = 0, height = 0;
    footageLayerSize(dir.file(c.name), width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    std::string error;
    const std::unique_ptr<host::World> world = host::imageFilePixels(dir.file(c.name), error);
    ASSERT_TRUE(world) << error;
    ASSERT_EQ(world->width(), c.width);
    ASSERT_EQ(world->height(), c.height);
    const float tolerance = c.levels / 255.0f + 1e-6f;
    for (int32_t y = 0; y < c.height; ++y) {
      const auto* p = reinterpret_cast<const PF_PixelFloat*>(world->row(y));
      for (int32_t x = 0; x < c.width; ++x) {
        ASSERT_NEAR(p[x].red, c.rgb[0] / 255.0f, tolerance) << x << ", " << y;
        ASSERT_NEAR(p[x].green, c.rgb[1] / 255.0f, tolerance) << x << ", " << y;
        ASSERT_NEAR(p[x].blue, c.rgb[2] / 255.0f, tolerance) << x << ", " << y;
        ASSERT_EQ(p[x].alpha, 1.0f) << x << ", " << y;
      }
    }
  }
}

// The host reads footage of at most 2^26 pixels: one whose header gives more is not announced at
// that size (its pixels would never come) but is footage that cannot be read, a layer covering
// its comp; 8192 x 8192, exactly 2^26, is announced as it is.
TEST(LayerPixels, FootageBeyondThePixelLimitIsNotAnnounced) {
  fltest::TempDir dir;
  const struct { int32_t side, width, height; } cases[] = {{10000, 320, 200}, {8192, 8192, 8192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    fltest::writeText(dir.file("big.png"), fltest::pngHeaderOnly(c.side, c.side));
    int32_t width = 0, height = 0;
    footageLayerSize(dir.file("big.png"), width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

// A header scan reads at most 1 MiB (what it skips is not read): a JPEG whose frame header follows
// 300,000 empty comment segments (1.2 MB that stb reads four bytes at a time, not skips) has no
// header the host finds: not announced, and refused as footage rather than decoded unchecked.
TEST(LayerPixels, AHeaderPastWhatTheScanReadsIsNotFound) {
  fltest::TempDir dir;
  const uint8_t orange[3] = {200, 120, 40};
  std::string comments;
  for (int k = 0; k < 300000; ++k) comments += std::string("\xFF\xFE\x00\x02", 4);
  fltest::writeText(dir.file("chatty.jpg"), fltest::jpegAfterMetadata(24, 16, orange, 0).insert(2, comments));
  int32_t width = 0, height = 0;
  footageLayerSize(dir.file("chatty.jpg"), width, height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  std::string error;
  EXPECT_FALSE(host::imageFilePixels(dir.file("chatty.jpg"), error));
  EXPECT_NE(error.find("no PNG or JPEG header found"), std::string::npos) << error;
}

// Bytes are decoded only when their own header is the one read from the file before (a file
// replaced in between could claim any size): a PNG of 32 x 8 against a 24 x 16 header, or an
// 8-bit one's against a 16-bit header, is refused, and so is a JPEG against a header of another
// size; against their own header, decoded.
TEST(LayerPixels, FilesWhoseHeaderChangedAreNotDecoded) {
  fltest::TempDir dir;
  const uint8_t grey[4] = {90, 90, 90, 255};
  fltest::writeSolidPng(dir.file("p.png"), 32, 8, grey);
  fltest::writeText(dir.file("p.jpg"), fltest::jpegAfterMetadata(24, 16, grey, 0));
  const struct {
    const char* file;
    host::PictureHeader header;
    bool decoded;
  } cases[] = {{"p.png", {32, 8, false}, true},
               {"p.png", {24, 16, false}, false},
               {"p.png", {32, 8, true}, false},
               {"p.jpg", {24, 16, false}, true},
               {"p.jpg", {16, 24, false}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " against " + std::to_string(c.header.width) + " x " +
                 std::to_string(c.header.height) + (c.header.deep ? " deep" : ""));
    host::DecodedPicture pixels;
    std::string why;
    ASSERT_EQ(host::decodePictureFile(dir.file(c.file), std::size_t(1) << 20, c.header, pixels, why),
              host::ReadResult::Ok);
    EXPECT_EQ(bool(pixels), c.decoded) << why;
    if (!c.decoded) {
      EXPECT_EQ(why, "its header changed since it was read");
    }
  }
}

// One kind of PNG: its colour type and bit depth, whether it is interlaced and has a tRNS chunk,
// and its size.
struct PngKind {
  const char* name;
  int colour, depth;
  bool interlaced, trns;
  int32_t width, height;
};

int channelsOf(int colour) {
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // grey, or a palette index
  }
}

// A PNG of `kind`, written with libpng, and the red, green, blue and alpha levels a reader gives
// for it, worked out from the format's rules: grey copied to red, green and blue; grey below 8
// bits scaled to 8, level v to v x 255 / (2^depth - 1); a palette index to its entry, with the
// tRNS chunk's alpha for the entries it lists and 255 for the others; the grey or colour that the
// tRNS chunk names transparent; every other pixel without alpha opaque. The samples come from a
// hash of their place, so that every channel, byte and bit of a sample is tried.
class KindOfPng {
 public:
  explicit KindOfPng(const PngKind& kind) : k_(kind) {
    const int n = channelsOf(k_.colour);
    for (int32_t y = 0; y < k_.height; ++y)
      for (int32_t x = 0; x < k_.width; ++x)
        for (int c = 0; c < n; ++c) {
          uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (uint32_t(c) * 83492791u);
          h *= 0x9E3779B1u;
          int v = int(h >> (32 - k_.depth));
          if (k_.colour == PNG_COLOR_TYPE_PALETTE) v %= paletteSize();
          samples_.push_back(v);
        }
    for (int i = 0; i < paletteSize(); ++i)
      palette_.push_back({png_byte(i * 37 + 5), png_byte(i * 91 + 200), png_byte(255 - i * 53)});
    if (k_.colour == PNG_COLOR_TYPE_PALETTE)
      for (int i = 0; i < (paletteSize() + 1) / 2; ++i) alphas_.push_back(png_byte(i * 67 + 13));
    // The grey or colour of the last pixel is the transparent one.
    for (int c = 0; c < n && k_.colour != PNG_COLOR_TYPE_PALETTE; ++c)
      key_.push_back(samples_[samples_.size() - std::size_t(n - c)]);
  }

  bool deep() const { return k_.depth == 16; }

  void write(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const std::vector<std::vector<png_byte>> rows = packedRows();
    std::vector<png_bytep> pointers;
    for (const auto& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      std::fclose(file);
      FAIL() << "libpng could not write " << path;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(k_.width), png_uint_32(k_.height), k_.depth, k_.colour,
                 k_.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (k_.colour == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette_.data(), int(palette_.size()));
    if (k_.trns) {
      png_color_16 colour{};
      if (!key_.empty()) {
        colour.gray = png_uint_16(key_[0]);
        colour.red = png_uint_16(key_[0]);
        colour.green = png_uint_16(key_[std::min<std::size_t>(1, key_.size() - 1)]);
        colour.blue = png_uint_16(key_.back());
      }
      png_set_tRNS(png, info, alphas_.empty() ? nullptr : alphas_.data(), int(alphas_.size()), &colour);
    }
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    ASSERT_EQ(std::fclose(file), 0);
  }

  // The levels of every pixel, four a pixel, rows packed.
  std::vector<uint16_t> levels() const {
    const int n = channelsOf(k_.colour), top = (1 << k_.depth) - 1;
    const int opaque = deep() ? 65535 : 255;
    const auto scaled = [&](int v) { return k_.depth < 8 ? v * 255 / top : v; };
    std::vector<uint16_t> out;
    for (std::size_t p = 0; p < samples_.size(); p += std::size_t(n)) {
      const int* s = &samples_[p];
      const bool keyed = k_.trns && !key_.empty() && std::equal(key_.begin(), key_.end(), s);
      int rgba[4];
      switch (k_.colour) {
        case PNG_COLOR_TYPE_GRAY: rgba[0] = rgba[1] = rgba[2] = scaled(s[0]), rgba[3] = keyed ? 0 : opaque; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: rgba[0] = rgba[1] = rgba[2] = s[0], rgba[3] = s[1]; break;
        case PNG_COLOR_TYPE_PALETTE: {
          const png_color& e = palette_[std::size_t(s[0])];
          rgba[0] = e.red, rgba[1] = e.green, rgba[2] = e.blue;
          rgba[3] = k_.trns && std::size_t(s[0]) < alphas_.size() ? alphas_[std::size_t(s[0])] : 255;
          break;
        }
        case PNG_COLOR_TYPE_RGB: rgba[0] = s[0], rgba[1] = s[1], rgba[2] = s[2], rgba[3] = keyed ? 0 : opaque; break;
        default: rgba[0] = s[0], rgba[1] = s[1], rgba[2] = s[2], rgba[3] = s[3];
      }
      out.insert(out.end(), rgba, rgba + 4);
    }
    return out;
  }

 private:
  // At most 2^depth entries, fewer than 256 at 8 bits so that not every byte is an entry.
  int paletteSize() const { return k_.depth < 8 ? 1 << k_.depth : 200; }

  // The samples as the file holds them: big-endian at 16 bits, packed from the high bits below 8.
  std::vector<std::vector<png_byte>> packedRows() const {
    const int n = channelsOf(k_.colour);
    const std::size_t perRow = std::size_t(k_.width) * std::size_t(n);
    std::vector<std::vector<png_byte>> rows;
    for (int32_t y = 0; y < k_.height; ++y) {
      std::vector<png_byte> row((perRow * std::size_t(k_.depth) + 7) / 8, 0);
      for (std::size_t i = 0; i < perRow; ++i) {
        const int v = samples_[std::size_t(y) * perRow + i];
        if (k_.depth == 16) {
          row[2 * i] = png_byte(v >> 8), row[2 * i + 1] = png_byte(v & 255);
        } else {
          const std::size_t bit = i * std::size_t(k_.depth);
          row[bit / 8] |= png_byte(v << (8 - k_.depth - int(bit % 8)));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  PngKind k_;
  std::vector<int> samples_;  // channelsOf(colour) a pixel
  std::vector<png_color> palette_;
  std::vector<png_byte> alphas_;  // a palette's tRNS
  std::vector<int> key_;          // the transparent grey or colour
};

// Every kind of PNG, at its own depth: grey at 1, 2, 4, 8 and 16 bits, grey with alpha, palettes
// of 1 to 8 bits with and without tRNS, colour with and without alpha or tRNS, interlaced or not;
// the interlaced ones at sizes where Adam7's later passes are empty (one pixel, one row, one
// column) or cut. Each is read back at its levels exactly.
TEST(LayerPixels, EveryKindOfPngIsReadAtItsLevels) {
  constexpr int G = PNG_COLOR_TYPE_GRAY, GA = PNG_COLOR_TYPE_GRAY_ALPHA, P = PNG_COLOR_TYPE_PALETTE,
                RGB = PNG_COLOR_TYPE_RGB, RGBA = PNG_COLOR_TYPE_RGB_ALPHA;
  const PngKind kinds[] = {
      {"grey 1", G, 1, false, false, 13, 5},
      {"grey 2", G, 2, false, false, 13, 5},
      {"grey 4", G, 4, false, false, 13, 5},
      {"grey 8", G, 8, false, false, 13, 5},
      {"grey 16", G, 16, false, false, 13, 5},
      {"grey 1 tRNS", G, 1, false, true, 13, 5},
      {"grey 2 tRNS", G, 2, false, true, 13, 5},
      {"grey 8 tRNS", G, 8, false, true, 13, 5},
      {"grey 16 tRNS", G, 16, false, true, 13, 5},
      {"grey+alpha 8", GA, 8, false, false, 13, 5},
      {"grey+alpha 16", GA, 16, false, false, 13, 5},
      {"palette 1", P, 1, false, false, 13, 5},
      {"palette 2", P, 2, false, false, 13, 5},
      {"palette 4", P, 4, false, false, 13, 5},
      {"palette 8", P, 8, false, false, 13, 5},
      {"palette 1 tRNS", P, 1, false, true, 13, 5},
      {"palette 4 tRNS", P, 4, false, true, 13, 5},
      {"palette 8 tRNS", P, 8, false, true, 13, 5},
      {"RGB 8", RGB, 8, false, false, 13, 5},
      {"RGB 16", RGB, 16, false, false, 13, 5},
      {"RGB 8 tRNS", RGB, 8, false, true, 13, 5},
      {"RGB 16 tRNS", RGB, 16, false, true, 13, 5},
      {"RGBA 8", RGBA, 8, false, false, 13, 5},
      {"RGBA 16", RGBA, 16, false, false, 13, 5},
      {"grey 1 interlaced", G, 1, true, false, 13, 11},
      {"grey 4 tRNS interlaced", G, 4, true, true, 9, 9},
      {"grey 16 interlaced", G, 16, true, false, 17, 3},
      {"grey+alpha 8 interlaced, one column", GA, 8, true, false, 1, 9},
      {"palette 2 tRNS interlaced", P, 2, true, true, 10, 7},
      {"palette 8 interlaced, one row", P, 8, true, false, 9, 1},
      {"RGB 8 interlaced, one pixel", RGB, 8, true, false, 1, 1},
      {"RGB 16 tRNS interlaced", RGB, 16, true, true, 17, 11},
      {"RGBA 8 interlaced", RGBA, 8, true, false, 2, 2},
      {"RGBA 16 interlaced", RGBA, 16, true, false, 3, 5},
  };
  fltest::TempDir dir;
  for (const PngKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const KindOfPng png(kind);
    png.write(dir.file("kind.png"));
    std::optional<host::PictureHeader> header;
    std::string headerWhy;
    ASSERT_EQ(host::readPictureHeader(dir.file("kind.png"), std::size_t(1) << 20, header, headerWhy),
              host::ReadResult::Ok);
    ASSERT_TRUE(header);
    ASSERT_EQ(header->width, kind.width);
    ASSERT_EQ(header->height, kind.height);
    ASSERT_EQ(header->deep, png.deep());
    host::DecodedPicture pixels;
    std::string why;
    ASSERT_EQ(host::decodePictureFile(dir.file("kind.png"), std::size_t(1) << 20, *header, pixels, why),
              host::ReadResult::Ok);
    ASSERT_TRUE(pixels) << why;
    const std::vector<uint16_t> want = png.levels();
    for (std::size_t i = 0; i < want.size(); ++i) {
      const int got =
          png.deep() ? static_cast<const uint16_t*>(pixels.get())[i] : static_cast<const uint8_t*>(pixels.get())[i];
      ASSERT_EQ(got, want[i]) << "pixel " << i / 4 << " (" << i / 4 % std::size_t(kind.width) << ", "
                              << i / 4 / std::size_t(kind.width) << "), channel " << i % 4;
    }
  }
}

// The bytes of a PNG of 8-bit grey, 4 x 3, interlaced or not: the signature, its header, the
// chunks `before` its image data, an IDAT of `rows` compressed whole, and the end.
std::string greyPng(bool interlaced, const std::string& before, const std::string& rows) {
  uLongf size = compressBound(uLong(rows.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                     uLong(rows.size())),
            Z_OK);
  packed.resize(size);
  const std::string header("IHDR\0\0\0\x04\0\0\0\x03\x08\0\0\0", 16);  // 4 x 3, 8 bits, grey, deflate
  return fltest::kPngSignature + fltest::pngChunk(header + (interlaced ? '\x01' : '\0')) + before +
         fltest::pngChunk("IDAT" + packed) + fltest::pngChunk("IEND");
}

// Grey level 10 x (x + 4y) at (x, y), as the rows of a 4 x 3 picture, each after its filter byte
// (none); interlaced, by Adam7's passes that hold pixels at 4 x 3: pass 1 (0, 0); pass 4 (2, 0);
// pass 5 (0, 2), (2, 2); pass 6 (1, 0), (3, 0) and (1, 2), (3, 2); pass 7 the row at y = 1.
const std::string kGreyRows(
    "\0\0\x0a\x14\x1e"
    "\0\x28\x32\x3c\x46"
    "\0\x50\x5a\x64\x6e",
    15);
const std::string kGreyPasses(
    "\0\0"
    "\0\x14"
    "\0\x50\x64"
    "\0\x0a\x1e"
    "\0\x5a\x6e"
    "\0\x28\x32\x3c\x46",
    18);

// The 4 x 3 grey picture of kGreyRows, decoded: level 10 x (x + 4y) in red, green and blue,
// opaque.
void expectGreyLevels(const host::DecodedPicture& pixels) {
  const auto* p = static_cast<const uint8_t*>(pixels.get());
  for (int i = 0; i < 12; ++i) {
    const int level = 10 * i;
    EXPECT_EQ(p[4 * i], level) << i;
    EXPECT_EQ(p[4 * i + 1], level) << i;
    EXPECT_EQ(p[4 * i + 2], level) << i;
    EXPECT_EQ(p[4 * i + 3], 255) << i;
  }
}

// PNGs decoded only when their image data holds every row: one whose data ends a row or a pass
// short, or is cut, or is damaged, is refused with the reason; so is one with a critical chunk
// not known, or a chunk besides the image data too long to be what it says. Chunks the picture
// does not need are skipped unread (a private chunk of 3 MB), neither a chunk's CRC nor the image
// data's Adler-32 is checked (stb_image checked neither), and what follows the last row changes
// nothing (a second header): those are decoded, as is the picture interlaced. Each file is read
// alike against a limit of 16 MiB and of its own size.
TEST(LayerPixels, PngsAreDecodedWhenTheirImageDataHoldsEveryRow) {
  fltest::TempDir dir;
  const std::string whole = greyPng(false, "", kGreyRows);
  std::string badCrc = whole, badAdler = whole;
  badCrc[badCrc.size() - 13] ^= 0x55;      // the IDAT's CRC, before the 12 bytes of IEND
  badAdler[badAdler.size() - 17] ^= 0x55;  // the last byte of the image data: its Adler-32's
  const struct {
    std::string name, bytes, why;
  } cases[] = {
      {"whole", whole, ""},
      {"interlaced", greyPng(true, "", kGreyPasses), ""},
      {"private chunk", greyPng(false, fltest::pngChunk("prVt" + std::string(3 << 20, 'p')), kGreyRows), ""},
      {"CRC", badCrc, ""},
      {"Adler-32", badAdler, ""},
      {"a header after the rows",
       whole.substr(0, whole.size() - 12) + fltest::pngChunk(std::string("IHDR\0\0\0\x04\0\0\0\x03\x08\0\0\0\0", 17)) +
           fltest::pngChunk("IEND"),
       ""},
      {"a row short", greyPng(false, "", kGreyRows.substr(0, 10)), "its image data ends before its last row"},
      {"a pass short", greyPng(true, "", kGreyPasses.substr(0, 13)), "its image data ends before its last row"},
      {"cut", whole.substr(0, 47), "its image data ends before its last row"},  // six bytes into the IDAT
      // A final block of the reserved type 3 after the stream's header.
      {"damaged", greyPng(false, "", "").replace(41, 3, "\x78\x01\x07"), "its image data is damaged"},
      {"critical chunk", greyPng(false, fltest::pngChunk("ABCD"), kGreyRows), "a critical chunk not known (ABCD)"},
      {"long palette", greyPng(false, fltest::pngChunk("PLTE" + std::string(2001, 'p')), kGreyRows),
       "a PLTE chunk of 2001 bytes"},
  };
  for (const auto& c : cases)
    for (const std::size_t limit : {std::size_t(16) << 20, c.bytes.size()}) {
      SCOPED_TRACE(c.name + ", at most " + std::to_string(limit) + " bytes");
      fltest::writeText(dir.file("g.png"), c.bytes);
      host::DecodedPicture pixels;
      std::string why;
      ASSERT_EQ(host::decodePictureFile(dir.file("g.png"), limit, {4, 3, false}, pixels, why), host::ReadResult::Ok);
      EXPECT_EQ(why, c.why);
      ASSERT_EQ(bool(pixels), c.why.empty());
      if (pixels) expectGreyLevels(pixels);
    }
}

// A file read for a picture is read no further than the limit, however far a chunk the picture
// does not need says it goes: a PNG that has grown past the limit since it was opened (its 3 MB
// private chunk skipped from before the limit to past it) is too large where the picture needs
// bytes past the limit, and decoded where it needs none.
TEST(LayerPixels, APngIsReadNoFurtherThanTheLimit) {
  fltest::TempDir dir;
  const std::string bytes = greyPng(false, fltest::pngChunk("prVt" + std::string(3 << 20, 'p')), kGreyRows);
  fltest::writeText(dir.file("g.png"), bytes);
  const std::size_t rows = 8 + 25 + 12 + (3 << 20) + 8 + 2;  // the compressed rows, past the stream's header
  const struct {
    const char* name;
    std::size_t limit;
    host::ReadResult result;
  } cases[] = {
      {"the whole file", bytes.size(), host::ReadResult::Ok},
      {"all but its end", bytes.size() - 12, host::ReadResult::Ok},
      {"up to the compressed rows", rows, host::ReadResult::TooLarge},
      {"within the private chunk", std::size_t(1) << 20, host::ReadResult::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::RegularFile file;
    ASSERT_EQ(host::openRegular(dir.file("g.png"), bytes.size(), file), host::ReadResult::Ok);
    host::DecodedPicture pixels;
    std::string why;
    EXPECT_EQ(host::decodePng(file, c.limit, {4, 3, false}, pixels, why), c.result) << why;
    ASSERT_EQ(bool(pixels), c.result == host::ReadResult::Ok) << why;
    if (pixels) expectGreyLevels(pixels);
  }
}

// One of the process's input counts so far (/proc/self/io), -1 where the system gives none.
long ioCount(const std::string& name) {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = -1;
  while (io >> key >> value)
    if (key == name) return value;
  return -1;
}

// The read calls the process has made so far, and the bytes it has read.
long readCalls() { return ioCount("syscr:"); }
long bytesRead() { return ioCount("rchar:"); }

// A PNG of many small chunks is read in large pieces, not a chunk at a time: the 4 x 3 picture
// whose image data comes a byte an IDAT, each after 2000 text chunks and 2000 empty IDATs (one
// MiB of 12- and 15-byte chunks), is decoded in as many reads as its 64 KiB pieces and a few.
TEST(LayerPixels, APngOfSmallChunksIsReadInPieces) {
  uLongf size = compressBound(uLong(kGreyRows.size()));
  std::string packed(size, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(kGreyRows.data()),
                     uLong(kGreyRows.size())),
            Z_OK);
  packed.resize(size);
  std::string small;
  for (int k = 0; k < 2000; ++k) small += fltest::pngChunk("tEXta\0b") + fltest::pngChunk("IDAT");
  std::string bytes = fltest::kPngSignature + fltest::pngChunk(std::string("IHDR\0\0\0\x04\0\0\0\x03\x08\0\0\0\0", 17));
  for (const char b : packed) bytes += small + fltest::pngChunk(std::string("IDAT") + b);
  bytes += fltest::pngChunk("IEND");
  fltest::TempDir dir;
  fltest::writeText(dir.file("g.png"), bytes);
  const long before = readCalls();
  ASSERT_GE(before, 0) << "no read count in /proc/self/io";
  host::DecodedPicture pixels;
  std::string why;
  ASSERT_EQ(host::decodePictureFile(dir.file("g.png"), std::size_t(16) << 20, {4, 3, false}, pixels, why),
            host::ReadResult::Ok);
  const long reads = readCalls() - before;
  ASSERT_TRUE(pixels) << why;
  expectGreyLevels(pixels);
  EXPECT_LE(reads, long(bytes.size() >> 16) + 4) << bytes.size() << " bytes";
}

// One kind of JPEG as libjpeg writes it: the colour space given and stored, each component's
// sampling, progressive or not, which markers name its colours, restart markers, and its size.
struct JpegKind {
  const char* name;
  J_COLOR_SPACE given, stored;
  int sampling[3];  // the first components' horizontal x 10 + vertical factors, a fourth's as the first's; 0: libjpeg's
  bool progressive = false, adobe = true, jfif = false;
  unsigned restart = 0;  // MCUs between restart markers
  int32_t width = 37, height = 23;
  int quality = 90;
};

int componentsOf(J_COLOR_SPACE space) { return space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3; }

// The samples of a picture of `kind`: ramps with a hash's noise, so that upsampling, rounding and
// every channel show.
std::vector<uint8_t> jpegSamples(const JpegKind& kind) {
  const int n = componentsOf(kind.given);
  std::vector<uint8_t> samples;
  for (int32_t y = 0; y < kind.height; ++y)
    for (int32_t x = 0; x < kind.width; ++x)
      for (int c = 0; c < n; ++c) {
        uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (uint32_t(c) * 83492791u);
        h *= 0x9E3779B1u;
        samples.push_back(uint8_t((x * 255 / kind.width + y * 97 / kind.height + c * 60 + int(h >> 28)) % 256));
      }
  return samples;
}

std::string encodeJpeg(const JpegKind& kind, const std::vector<uint8_t>& samples) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(kind.width);
  c.image_height = JDIMENSION(kind.height);
  c.input_components = componentsOf(kind.given);
  c.in_color_space = kind.given;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, kind.stored);
  jpeg_set_quality(&c, kind.quality, TRUE);
  c.write_Adobe_marker = c.write_Adobe_marker && kind.adobe;
  c.write_JFIF_header = c.write_JFIF_header || kind.jfif;
  // A fourth component, YCCK's black, is sampled as the first (libjpeg's own YCCK has it so).
  for (int k = 0; k < c.num_components; ++k)
    if (const int sampling = kind.sampling[k == 3 ? 0 : k])
      c.comp_info[k].h_samp_factor = sampling / 10, c.comp_info[k].v_samp_factor = sampling % 10;
  if (kind.progressive) jpeg_simple_progression(&c);
  c.restart_interval = kind.restart;
  jpeg_start_compress(&c, TRUE);
  const std::size_t stride = std::size_t(kind.width) * std::size_t(c.input_components);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(samples.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

// Every kind of JPEG the host read before is read at the levels it gave then, within the two
// decoders' rounding: grey; YCbCr at 4:4:4, 4:2:2, 4:2:0, 4:4:0 and 4:1:1; RGB (named R, G, B
// with an Adobe marker, or with a JFIF marker, which alone would mean YCbCr); CMYK and YCCK by an
// Adobe marker, and four components without one (YCbCr, the fourth passed over); baseline and
// progressive, with restart markers, at sizes that cut blocks and MCUs, odd and even widths, at
// two qualities; opaque. The reference is stb_image, the decoder before, over the same bytes.
// Each step rounds its own way in each: the inverse DCT (a level), a colour converted from YCbCr
// (a chroma level off weighs up to 1.77 times: 3 in all), CMYK's colour times its black (2 in
// all), chroma upsampled (4, and 5 at 4:2:2, where the two round their weighed sums each its own
// way). Each kind's figure is the most it differed over 6,840 pictures of 5 to 250 columns
// (qualities 25 to 100, ramps, noise and black-and-white noise; YCCK at 4:4:4 over 1,230).
// stb_image weighed the two chroma samples of a row's last column pair the wrong way round at
// 4:2:2 (three times the far one, as much as 218 levels off): that column, the last of an odd
// width and the last but one of an even one, is left out there. At 4 columns or fewer with
// chroma halved across, libjpeg-turbo repeats each chroma sample over its two columns (it
// interpolates only rows of more than two samples) where stb_image interpolated, over 100 levels
// apart on noise: only a picture of one pixel is read at such a width here.
TEST(LayerPixels, EveryKindOfJpegIsReadAtTheLevelsItWasBefore) {
  const struct {
    JpegKind kind;
    int levels;  // the most a level differs from stb_image's
  } cases[] = {
      {{"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, {}}, 1},
      {{"grey progressive", JCS_GRAYSCALE, JCS_GRAYSCALE, {}, true}, 1},
      {{"YCbCr 4:4:4", JCS_RGB, JCS_YCbCr, {11, 11, 11}}, 3},
      {{"YCbCr 4:4:4 progressive", JCS_RGB, JCS_YCbCr, {11, 11, 11}, true}, 3},
      {{"YCbCr 4:2:2", JCS_RGB, JCS_YCbCr, {21, 11, 11}}, 5},
      {{"YCbCr 4:2:2 progressive", JCS_RGB, JCS_YCbCr, {21, 11, 11}, true}, 5},
      {{"YCbCr 4:2:0", JCS_RGB, JCS_YCbCr, {22, 11, 11}}, 4},
      {{"YCbCr 4:2:0 progressive", JCS_RGB, JCS_YCbCr, {22, 11, 11}, true}, 4},
      {{"YCbCr 4:2:0 restarts", JCS_RGB, JCS_YCbCr, {22, 11, 11}, false, true, false, 3}, 4},
      {{"YCbCr 4:4:0", JCS_RGB, JCS_YCbCr, {12, 11, 11}}, 4},
      {{"YCbCr 4:1:1", JCS_RGB, JCS_YCbCr, {41, 11, 11}}, 3},
      {{"YCbCr 4:2:0, 1 x 1", JCS_RGB, JCS_YCbCr, {22, 11, 11}, false, true, false, 0, 1, 1}, 4},
      {{"YCbCr 4:2:0 progressive, 64 x 48", JCS_RGB, JCS_YCbCr, {22, 11, 11}, true, true, false, 0, 64, 48}, 4},
      {{"RGB", JCS_RGB, JCS_RGB, {}}, 1},
      {{"RGB progressive", JCS_RGB, JCS_RGB, {}, true}, 1},
      {{"RGB named, JFIF", JCS_RGB, JCS_RGB, {}, false, false, true}, 1},
      {{"CMYK", JCS_CMYK, JCS_CMYK, {}}, 2},
      {{"CMYK progressive", JCS_CMYK, JCS_CMYK, {}, true}, 2},
      {{"YCCK 4:4:4", JCS_CMYK, JCS_YCCK, {11, 11, 11}}, 3},
      {{"YCCK 4:2:0", JCS_CMYK, JCS_YCCK, {22, 11, 11}}, 4},
      {{"four components, no Adobe marker", JCS_CMYK, JCS_CMYK, {}, false, false}, 3},
  };
  fltest::TempDir dir;
  for (const auto& [base, levels] : cases)
    for (const int32_t evenWidth : {0, 64})
      for (const int quality : {90, 50}) {
        JpegKind kind = base;
        if (evenWidth) kind.width = evenWidth, kind.height = 17;
        kind.quality = quality;
        SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(kind.width) + " x " + std::to_string(kind.height) +
                     ", quality " + std::to_string(quality));
        const std::string bytes = encodeJpeg(kind, jpegSamples(kind));
        fltest::writeText(dir.file("kind.jpg"), bytes);
        std::optional<host::PictureHeader> header;
        std::string why;
        ASSERT_EQ(host::readPictureHeader(dir.file("kind.jpg"), std::size_t(1) << 20, header, why),
                  host::ReadResult::Ok);
        ASSERT_TRUE(header) << why;
        ASSERT_EQ(header->width, kind.width);
        ASSERT_EQ(header->height, kind.height);
        ASSERT_FALSE(header->deep);
        host::DecodedPicture pixels;
        ASSERT_EQ(host::decodePictureFile(dir.file("kind.jpg"), std::size_t(1) << 20, *header, pixels, why),
                  host::ReadResult::Ok);
        ASSERT_TRUE(pixels) << why;
        int w = 0, h = 0, channels = 0;
        const std::unique_ptr<stbi_uc, void (*)(void*)> before(
            stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h, &channels,
                                  4),
            stbi_image_free);
        ASSERT_TRUE(before);
        ASSERT_EQ(w, kind.width);
        ASSERT_EQ(h, kind.height);
        const int32_t misweighed = kind.sampling[0] == 21 ? (kind.width + 1) / 2 * 2 - 2 : -1;
        const auto* now = static_cast<const uint8_t*>(pixels.get());
        for (std::size_t i = 0; i < std::size_t(kind.width) * std::size_t(kind.height) * 4; ++i) {
          const int32_t x = int32_t(i / 4 % std::size_t(kind.width)), y = int32_t(i / 4 / std::size_t(kind.width));
          if (i % 4 == 3) {
            ASSERT_EQ(now[i], 255) << x << ", " << y;
          } else if (x != misweighed) {
            ASSERT_LE(std::abs(int(now[i]) - int(before.get()[i])), levels) << x << ", " << y << ", channel " << i % 4;
          }
        }
      }
}

// A grey JPEG of 16 x 8 as libjpeg writes it, baseline.
std::string greyJpeg() {
  const JpegKind kind{"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, {}, false, true, false, 0, 16, 8};
  return encodeJpeg(kind, jpegSamples(kind));
}

// `jpeg` with the byte `at` places into its frame header (the marker's second byte at 0) set to
// `value`.
std::string withFrameByte(std::string jpeg, std::size_t at, char value) {
  const std::size_t frame = jpeg.find("\xFF\xC0");
  EXPECT_NE(frame, std::string::npos);
  jpeg[frame + 1 + at] = value;
  return jpeg;
}

// One scan of a progressive picture: its spectral band, its successive approximation's high and
// low bits, its entropy-coded bytes.
struct ProgressiveScan {
  int ss, se, ah, al;
  std::string data;
};

// A progressive grey 16 x 8 JPEG (two blocks, quantisation 1) of `scans`. DC codes: 0 the
// category (bits of the difference) `dc0`, 10 the category `dc1`; AC codes: 0 the end of the
// block, 10 a coefficient of 10 bits next after the last.
std::string progressiveJpeg(char dc0, char dc1, const std::vector<ProgressiveScan>& scans) {
  const std::string twoCodes = std::string("\x01\x01", 2) + std::string(14, '\0');  // one code of 1 bit, one of 2
  std::string jpeg = std::string("\xFF\xD8", 2) +
                     fltest::jpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\x01')) +
                     fltest::jpegSegment(0xC2, std::string("\x08\x00\x08\x00\x10\x01\x01\x11\x00", 9)) +
                     fltest::jpegSegment(0xC4, std::string(1, '\0') + twoCodes + dc0 + dc1) +
                     fltest::jpegSegment(0xC4, "\x10" + twoCodes + std::string("\x00\x0A", 2));
  for (const ProgressiveScan& scan : scans)
    jpeg += fltest::jpegSegment(
                0xDA, std::string("\x01\x01\x00", 3) + char(scan.ss) + char(scan.se) + char(scan.ah << 4 | scan.al)) +
            scan.data;
  return jpeg + "\xFF\xD9";
}

// The entropy-coded bits given, ones to the byte.
std::string scanBits(std::initializer_list<std::pair<uint32_t, int>> codes) {
  fltest::JpegBits bits;
  for (const auto& [value, count] : codes) bits.put(value, count);
  return bits.done();
}

// JPEG files the decoder cannot read soundly are refused, with the file named and what is wrong,
// before or while they are decoded, and none is drawn: a Huffman table of more codes than a table
// holds (1,000 after the frame header, 2,040 before it, where the header scan passes it over);
// more scans than the bound (each one a pass over every block); data cut inside a scan, or
// ending before the end marker; headers of a kind not read (12 bits a sample, two components,
// arithmetic-coded, a height left to follow the scan); a frame header shorter than one; shifts
// past what a coefficient holds: a progressive scan's low bit 14 (13 at most, the decoder's
// bound), a refinement's high bit 15, a refinement of bits no scan gave (high bit 13 after a
// first AC scan that never came), a DC difference of 32 bits (the table's category 32, which
// made the decoder before shift by 32). So are PNG headers the decoder cannot read, with what is
// wrong: a size past the pixel limit (60000 x 60000), a palette picture without its palette, a
// colour type and depth PNG does not define.
TEST(LayerPixels, PicturesThatCannotBeReadSoundlyAreRefusedWithWhatIsWrong) {
  const std::string grey = greyJpeg();
  ASSERT_EQ(grey.substr(grey.size() - 2), "\xFF\xD9");
  std::string counts(16, '\0');
  for (int bits = 9; bits <= 16; ++bits) counts[std::size_t(bits - 1)] = char(255);
  const std::string before = std::string("\xFF\xD8", 2) +
                             fltest::jpegSegment(0xC4, std::string(1, '\0') + counts + std::string(2040, '\x7F')) +
                             grey.substr(2);
  const std::string sof0 = grey.substr(grey.find("\xFF\xC0"), 2 + 2 + 6 + 3);
  const std::string palette = fltest::kPngSignature +
                              fltest::pngChunk(std::string("IHDR\0\0\0\x04\0\0\0\x03\x08\x03\0\0\0", 17)) +
                              fltest::pngChunk("IDAT" + std::string(10, '\0')) + fltest::pngChunk("IEND");
  const std::string rgb4 = fltest::kPngSignature +
                           fltest::pngChunk(std::string("IHDR\0\0\0\x04\0\0\0\x03\x04\x02\0\0\0", 17)) +
                           fltest::pngChunk("IEND");
  const std::string zeros = scanBits({{0, 2}});  // two blocks of a first DC scan, differences of 0
  const struct {
    const char* name;
    std::string bytes, why;
  } cases[] = {
      {"overlong.jpg", fltest::jpegOfAnOverlongHuffmanTable(), "Bogus Huffman table definition"},
      {"before.jpg", before, "Bogus Huffman table definition"},
      {"scans.jpg", fltest::jpegOfManyScans(64, 257), "more than 256 scans"},
      {"cut.jpg", grey.substr(0, grey.size() - 12),
       "its data is damaged (Corrupt JPEG data: premature end of data segment)"},
      {"unended.jpg", grey.substr(0, grey.size() - 2), "its data ends before its end marker"},
      {"deep.jpg", withFrameByte(grey, 3, 12), "a JPEG of 12 bits a sample; only 8 are read"},
      {"pair.jpg", withFrameByte(grey, 8, 2), "a JPEG of 2 components; grey, colour and CMYK are read"},
      {"arithmetic.jpg", withFrameByte(grey, 0, char(0xC9)),
       "a lossless, hierarchical or arithmetic-coded JPEG (frame type 0xC9), which is not read"},
      {"later.jpg", withFrameByte(withFrameByte(grey, 4, 0), 5, 0),
       "a JPEG whose height follows its first scan, which is not read"},
      {"short.jpg", withFrameByte(grey, 2, 6), "its JPEG frame header is damaged (a length of 6, too short)"},
      {"low14.jpg", progressiveJpeg(0, 11, {{0, 0, 0, 14, zeros}}),
       "Invalid progressive parameters Ss=0 Se=0 Ah=0 Al=14"},
      {"high15.jpg", progressiveJpeg(0, 11, {{0, 0, 0, 13, zeros}, {0, 0, 15, 14, zeros}}),
       "Invalid progressive parameters Ss=0 Se=0 Ah=15 Al=14"},
      {"refined.jpg", progressiveJpeg(0, 11, {{0, 0, 0, 0, zeros}, {1, 63, 13, 12, zeros}}),
       "its data is damaged (Inconsistent progression sequence for component 0 coefficient 1)"},
      {"dc32.jpg", progressiveJpeg(0, 32, {{0, 0, 0, 0, scanBits({{0b10, 2}, {0xFFFFFFFF, 32}, {0, 1}})}}),
       "Bogus Huffman table definition"},
      {"huge.png", fltest::pngHeaderOnly(60000, 60000), "is too large (60000 x 60000, more than 67108864 pixels)"},
      {"palette.png", palette, "a palette PNG without its palette (no PLTE before its image data)"},
      {"rgb4.png", rgb4, "its PNG header is damaged (colour type 2 at 4 bits, which PNG does not define)"},
  };
  ASSERT_EQ(sof0.substr(0, 2), "\xFF\xC0");
  fltest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fltest::writeText(dir.file(c.name), c.bytes);
    std::string error;
    EXPECT_FALSE(host::imageFilePixels(dir.file(c.name), error));
    EXPECT_NE(error.find("\"" + dir.file(c.name) + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

// Progressive scans of the largest successive approximation the decoder takes, low bit 13, are
// decoded, whatever their coefficients become: DC differences of +1 and -2 (0 1, 10 01), +8192
// and -8192 once shifted, past what the inverse DCT brings into range (its levels are then the
// decoder's own); DC differences of +2047 twice and AC coefficients of +1023 (10 then eleven or
// ten ones), shifted past what a coefficient holds. Each is a picture of the file's size.
TEST(LayerPixels, ProgressiveScansOfTheLargestShiftAreDecoded) {
  const std::string blocks = scanBits({{0, 1}, {1, 1}, {0b10, 2}, {0b01, 2}});
  const std::string most = scanBits({{0b10, 2}, {0x7FF, 11}, {0b10, 2}, {0x7FF, 11}});
  const std::string ac = scanBits({{0b10, 2}, {0x3FF, 10}, {0, 1}, {0b10, 2}, {0x3FF, 10}, {0, 1}});
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"shifted.jpg", progressiveJpeg(1, 2, {{0, 0, 0, 13, blocks}})},
      {"most.jpg", progressiveJpeg(0, 11, {{0, 0, 0, 13, most}, {1, 63, 0, 13, ac}})},
  };
  fltest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fltest::writeText(dir.file(c.name), c.bytes);
    std::string error;
    const std::unique_ptr<host::World> world = host::imageFilePixels(dir.file(c.name), error);
    ASSERT_TRUE(world) << error;
    EXPECT_EQ(world->width(), 16);
    EXPECT_EQ(world->height(), 8);
  }
}

// A grey 16 x 8 baseline JPEG of two blocks with a restart marker after each, `between` after its
// quantisation table (bytes between segments), the entropy-coded bytes of its blocks as given.
// Quantisation 1 everywhere. DC codes: 0 a difference of 0, 10 one of 8 bits; AC codes: 0 the
// end of the block, 10 a coefficient of 1 bit next after the last.
std::string jpegOfTwoBlocks(const std::string& between, const std::string& first, const std::string& second) {
  const std::string twoCodes = std::string("\x01\x01", 2) + std::string(14, '\0');  // one code of 1 bit, one of 2
  return std::string("\xFF\xD8", 2) + fltest::jpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\x01')) +
         between + fltest::jpegSegment(0xC0, std::string("\x08\x00\x08\x00\x10\x01\x01\x11\x00", 9)) +
         fltest::jpegSegment(0xC4, std::string(1, '\0') + twoCodes + std::string("\x00\x08", 2)) +
         fltest::jpegSegment(0xC4, "\x10" + twoCodes + std::string("\x00\x01", 2)) +
         fltest::jpegSegment(0xDD, std::string("\x00\x01", 2)) +  // a restart every MCU, here a block
         fltest::jpegSegment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)) + first + "\xFF\xD0" + second +
         "\xFF\xD9";
}

// Entropy-coded data that goes on past what its blocks use is damaged data, not bytes between
// segments: the decoder's blocks are not the encoder's. The first block (10 10000000, a DC of
// +128; then 10 1 and 10 0 in turn, AC coefficients of +1 and -1 that fill the block: 25 bytes)
// less its first byte reads as 0 0, a block of DC 0 ended, and 24 bytes left over before the
// restart marker; the second block (0 0, 3F) followed by 16 bytes more before the end marker; 16
// bytes after a progressive file's first scan. Each is refused, naming the file. (Fewer bytes
// left over than the decoder reads ahead, 8, go unseen.) Bytes between the header's segments are
// passed over: that file reads as the whole one does, its first block's mean level 128 + 128 / 8
// (within half a level: an AC term adds nothing over its block), its second at the level shift.
TEST(LayerPixels, AJpegWhoseScanGoesOnPastItsBlocksIsRefused) {
  fltest::JpegBits bits;
  bits.put(0b10, 2), bits.put(0x80, 8);
  for (int k = 0; k < 63; ++k) bits.put(0b10, 2), bits.put(k % 2 == 0, 1);
  const std::string first = bits.done(), second = "\x3F", more(16, '\0');
  ASSERT_EQ(first.size(), 25u);
  std::string progressive = fltest::jpegOfManyScans(64, 2);
  progressive.insert(progressive.rfind("\xFF\xDA"), more);
  const struct {
    const char* name;
    std::string bytes;
    const char* marker;  // the marker the refusal names, null where the file is read
  } cases[] = {
      {"whole.jpg", jpegOfTwoBlocks("", first, second), nullptr},
      {"between.jpg", jpegOfTwoBlocks(std::string("\x00\x12\x34", 3), first, second), nullptr},
      {"lost.jpg", jpegOfTwoBlocks("", first.substr(1), second), "0xd0"},
      {"longer.jpg", jpegOfTwoBlocks("", first, second + more), "0xd9"},
      {"progressive.jpg", progressive, "0xda"},
  };
  fltest::TempDir dir;
  std::unique_ptr<host::World> whole;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fltest::writeText(dir.file(c.name), c.bytes);
    std::string error;
    std::unique_ptr<host::World> world = host::imageFilePixels(dir.file(c.name), error);
    if (c.marker) {
      EXPECT_FALSE(world);
      EXPECT_EQ(error.rfind("cannot read \"" + dir.file(c.name) + "\": its data is damaged (Corrupt JPEG data: ", 0),
                0u)
          << error;
      EXPECT_NE(error.find(std::string("extraneous bytes before marker ") + c.marker + ")"), std::string::npos)
          << error;
      continue;
    }
    ASSERT_TRUE(world) << error;
    ASSERT_EQ(world->width(), 16);
    ASSERT_EQ(world->height(), 8);
    double sum = 0;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const PF_PixelFloat& p = reinterpret_cast<const PF_PixelFloat*>(world->row(y))[x];
        if (x < 8) {
          sum += double(p.red) * 255.0;
        } else {
          ASSERT_EQ(p.red, static_cast<float>(128.0 / 255.0)) << x << ", " << y;
        }
        ASSERT_EQ(p.green, p.red);
        ASSERT_EQ(p.blue, p.red);
      }
    EXPECT_NEAR(sum / 64.0, 144.0, 0.5);
    if (!whole) {
      whole = std::move(world);
      continue;
    }
    for (int32_t y = 0; y < 8; ++y)
      ASSERT_EQ(std::memcmp(world->row(y), whole->row(y), 16 * sizeof(PF_PixelFloat)), 0) << "row " << y;
  }
}

// `jpeg` without its Huffman table segments.
std::string withoutHuffmanTables(std::string jpeg) {
  for (std::size_t at; (at = jpeg.find("\xFF\xC4")) != std::string::npos;)
    jpeg.erase(at, 2 + (std::size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3])));
  return jpeg;
}

// A JPEG's entropy-coded data with no Huffman table defined is read with the standard tables (as
// motion-JPEG frames are), not with whatever memory held: the 24 x 16 picture stb_image writes,
// which uses those tables, reads the same without its table segment as with it, every time.
TEST(LayerPixels, AJpegWithoutHuffmanTablesIsReadWithTheStandardOnes) {
  const uint8_t orange[3] = {200, 120, 40};
  const std::string whole = fltest::jpegAfterMetadata(24, 16, orange, 0);
  const std::string bare = withoutHuffmanTables(whole);
  ASSERT_LT(bare.size(), whole.size());
  fltest::TempDir dir;
  fltest::writeText(dir.file("whole.jpg"), whole);
  fltest::writeText(dir.file("bare.jpg"), bare);
  std::string error;
  const std::unique_ptr<host::World> want = host::imageFilePixels(dir.file("whole.jpg"), error);
  ASSERT_TRUE(want) << error;
  for (int k = 0; k < 3; ++k) {
    const std::unique_ptr<host::World> got = host::imageFilePixels(dir.file("bare.jpg"), error);
    ASSERT_TRUE(got) << error;
    for (int32_t y = 0; y < 16; ++y)
      ASSERT_EQ(std::memcmp(got->row(y), want->row(y), 24 * sizeof(PF_PixelFloat)), 0) << "row " << y;
  }
}

// A progressive JPEG without Huffman tables takes the standard ones as a baseline one does: a grey
// 16 x 8 picture of two blocks (quantisation 1) whose DC scan is coded with the standard
// luminance DC table (11110, category 7, then the difference: 64 for the left block, -64 for the
// right one) and whose AC scan ends each block with the standard luminance AC table's end of
// block (1010). A block of DC 64 alone is 64 / 8 = 8 levels above the level shift everywhere: the
// left block 136 of 255, the right one 128.
TEST(LayerPixels, AProgressiveJpegWithoutHuffmanTablesIsReadWithTheStandardOnes) {
  const std::string dc = scanBits({{0x1E, 5}, {64, 7}, {0x1E, 5}, {63, 7}});
  const std::string ac = scanBits({{0xA, 4}, {0xA, 4}});
  fltest::TempDir dir;
  fltest::writeText(dir.file("bare.jpg"),
                    withoutHuffmanTables(progressiveJpeg(0, 0, {{0, 0, 0, 0, dc}, {1, 63, 0, 0, ac}})));
  std::string error;
  const std::unique_ptr<host::World> world = host::imageFilePixels(dir.file("bare.jpg"), error);
  ASSERT_TRUE(world) << error;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const float level = static_cast<float>((x < 8 ? 136 : 128) / 255.0);
      const auto& p = reinterpret_cast<const PF_PixelFloat*>(world->row(y))[x];
      ASSERT_EQ(p.red, level) << x << ", " << y;
      ASSERT_EQ(p.green, level) << x << ", " << y;
      ASSERT_EQ(p.blue, level) << x << ", " << y;
    }
}

// Scans up to the bound are decoded: 256 AC scans that change no coefficient leave every block at
// its DC level, 0, which is the level shift, 128 of 255.
TEST(LayerPixels, AJpegOfAsManyScansAsTheBoundIsRead) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("scans.jpg"), fltest::jpegOfManyScans(64, 256));
  std::string error;
  const std::unique_ptr<host::World> world = host::imageFilePixels(dir.file("scans.jpg"), error);
  ASSERT_TRUE(world) << error;
  ASSERT_EQ(world->width(), 64);
  const float level = static_cast<float>(128.0 / 255.0);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const auto& p = reinterpret_cast<const PF_PixelFloat*>(world->row(y))[x];
      ASSERT_EQ(p.red, level) << x << ", " << y;
      ASSERT_EQ(p.green, level) << x << ", " << y;
      ASSERT_EQ(p.blue, level) << x << ", " << y;
      ASSERT_EQ(p.alpha, 1.0f) << x << ", " << y;
    }
}

// A JPEG is read in pieces up to its end marker: 3 MB that follow it are not read, and its header
// scan reads none of the 1.3 MB of metadata segments before its frame header, nor of 19.7 MB.
TEST(LayerPixels, AJpegIsReadOnlyAsFarAsItNeeds) {
  const uint8_t orange[3] = {200, 120, 40};
  fltest::TempDir dir;
  fltest::writeText(dir.file("tail.jpg"), fltest::jpegAfterMetadata(24, 16, orange, 0) + std::string(3 << 20, 'x'));
  fltest::writeText(dir.file("meta.jpg"), fltest::jpegAfterMetadata(24, 16, orange, 20));
  fltest::writeText(dir.file("more.jpg"), fltest::jpegAfterMetadata(24, 16, orange, 300));
  const struct {
    const char* name;
    bool decoded;  // the decoding's reads counted too
  } cases[] = {{"tail.jpg", true}, {"meta.jpg", false}, {"more.jpg", false}};
  for (const auto& [name, decoded] : cases) {
    SCOPED_TRACE(name);
    std::optional<host::PictureHeader> header;
    std::string why;
    const long start = bytesRead();
    ASSERT_GE(start, 0) << "no byte count in /proc/self/io";
    ASSERT_EQ(host::readPictureHeader(dir.file(name), std::size_t(32) << 20, header, why), host::ReadResult::Ok);
    ASSERT_TRUE(header) << why;
    const long scanned = bytesRead();
    host::DecodedPicture pixels;
    ASSERT_EQ(host::decodePictureFile(dir.file(name), std::size_t(32) << 20, *header, pixels, why),
              host::ReadResult::Ok);
    ASSERT_TRUE(pixels) << why;
    EXPECT_LT(scanned - start, 128 << 10);
    if (decoded) {
      EXPECT_LT(bytesRead() - scanned, 128 << 10);
    }
  }
}

}  // namespace
