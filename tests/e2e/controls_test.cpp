// flarion-host controls: the main effect's banner as PNG files.
#include <gtest/gtest.h>

#include <cairo.h>

#include "host/cairo_owned.h"
#include "support/support.h"

namespace {

struct Png {
  int width = 0, height = 0;
  std::vector<uint32_t> px;  // cairo ARGB32 words
  explicit Png(const std::string& path) {
    const host::CairoSurface surface(cairo_image_surface_create_from_png(path.c_str()));
    cairo_surface_t* s = surface.get();
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
      width = cairo_image_surface_get_width(s);
      height = cairo_image_surface_get_height(s);
      const int stride = cairo_image_surface_get_stride(s);
      const uint8_t* data = cairo_image_surface_get_data(s);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) px.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x]);
    }
  }
  uint32_t at(int x, int y) const { return px[std::size_t(y) * width + x] & 0xFFFFFF; }
};

TEST(FlarionHostControls, BannerInBothThemesAtBothScales) {
  fltest::TempDir dir;
  std::string out;
  const std::string tool = fltest::binaryPath("tools/flarion-host/flarion-host");
  ASSERT_EQ(fltest::runCommand(tool + " controls " + fltest::pluginPath("Flarion") + " " + dir.path(), out), 0) << out;
  struct Case {
    const char* name;
    int scale;
    uint32_t background;
  } cases[] = {{"light@1x", 1, 0xE8E8E8}, {"light@2x", 2, 0xE8E8E8}, {"dark@1x", 1, 0x232323}, {"dark@2x", 2, 0x232323}};
  for (const Case& c : cases) {
    const std::string path = dir.file(std::string("Flarion-row1-") + c.name + ".png");
    EXPECT_NE(out.find(path), std::string::npos) << out;
    const Png png(path);
    ASSERT_EQ(png.width, 340 * c.scale) << c.name;
    ASSERT_EQ(png.height, 22 * c.scale) << c.name;
    // Left of the banner and right of it: the panel. In the name: text pixels.
    EXPECT_EQ(png.at(0, 11 * c.scale), c.background) << c.name;
    EXPECT_EQ(png.at(338 * c.scale, 11 * c.scale), c.background) << c.name;
    int changed = 0;
    for (int y = 0; y < png.height; ++y)
      for (int x = 40 * c.scale; x < 100 * c.scale; ++x) changed += png.at(x, y) != c.background;
    EXPECT_GT(changed, 50 * c.scale * c.scale) << c.name;
  }
}

TEST(FlarionHostControls, OneThemeAndScaleOnRequest) {
  fltest::TempDir dir;
  std::string out;
  const std::string tool = fltest::binaryPath("tools/flarion-host/flarion-host");
  ASSERT_EQ(fltest::runCommand(tool + " controls " + fltest::pluginPath("Flarion") + " " + dir.path() +
                                   " --scale 2 --theme light", out), 0) << out;
  EXPECT_EQ(Png(dir.file("Flarion-row1-light@2x.png")).width, 680);
  EXPECT_EQ(Png(dir.file("Flarion-row1-dark@2x.png")).width, 0);
  EXPECT_EQ(fltest::runCommand(tool + " controls " + fltest::pluginPath("Flarion") + " " + dir.path() +
                                   " --theme grey", out), 2);
  EXPECT_EQ(fltest::runCommand(tool + " controls /nonexistent.so " + dir.path(), out), 1);
  // An effect without a custom UI has nothing to draw.
  EXPECT_EQ(fltest::runCommand(tool + " controls " + fltest::testPluginPath("FixtureEffect") + " " + dir.path(), out), 1);
  EXPECT_NE(out.find("draws no custom UI"), std::string::npos) << out;
}

}  // namespace
