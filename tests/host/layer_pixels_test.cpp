// Footage as the host hands it to effects: an 8-bit picture's levels as floats; its size as its
// header gives it, wherever in the file the header lies, within the host's pixel limit.
#include "host/layer_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/project_file.h"
#include "support/support.h"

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
    {"id": 3, "type": "footage", "name": "F", "path": ")" + path + R"("},
    {"id": 4, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 1,
     "layers": [{"id": 5, "name": "f", "source": 3}]}]})",
                                                   {});
  const host::Comp& comp = project.items[1].comp;
  host::layerSize(project, comp, comp.layers[0], width, height);
}

// Headers behind more than a megabyte: a JPEG whose frame header follows 20 metadata segments of
// 64 KB, a palette PNG whose palette (which the header scan reads on to) follows a 2 MB text
// chunk. Each is sized from its header and read as footage with its colour, within a few levels
// for the JPEG.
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
  const struct {
    int32_t side, width, height;
  } cases[] = {{10000, 320, 200}, {8192, 8192, 8192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    fltest::writeText(dir.file("big.png"), fltest::pngHeaderOnly(c.side, c.side));
    int32_t width = 0, height = 0;
    footageLayerSize(dir.file("big.png"), width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

}  // namespace
