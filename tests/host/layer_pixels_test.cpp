// Footage as the host hands it to effects: an 8-bit picture's levels as floats.
#include "host/layer_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

}  // namespace
