// flarion-host render, run as a user would: a project whose layers carry node effects
// renders through their pass-through to PNG.
#include <gtest/gtest.h>

#include <cairo.h>

#include "host/cairo_owned.h"
#include "support/support.h"

namespace {

std::string tool() { return fltest::binaryPath("tools/flarion-host/flarion-host"); }

// An opaque image of one colour (0xRRGGBB).
void writeImage(const std::string& path, int w, int h, uint32_t rgb) {
  const host::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  cairo_surface_t* s = surface.get();
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x] = 0xFF000000u | rgb;
  cairo_surface_mark_dirty(s);
  ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
}

// The picture as 0xAARRGGBB words, row after row.
std::vector<uint32_t> readImage(const std::string& path, int& w, int& h) {
  const host::CairoSurface surface(cairo_image_surface_create_from_png(path.c_str()));
  cairo_surface_t* s = surface.get();
  std::vector<uint32_t> out;
  w = h = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    w = cairo_image_surface_get_width(s);
    h = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out.push_back(reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x]);
  }
  return out;
}

std::string project(const std::string& footage, const std::string& topEffects) {
  return R"({ "version": 1, "items": [
    { "id": 1, "type": "footage", "name": "plate", "path": ")" + footage + R"(" },
    { "id": 2, "type": "solid", "name": "Red", "width": 4, "height": 3, "color": [1, 0, 0, 1] },
    { "id": 3, "type": "comp", "name": "Main", "width": 8, "height": 6, "frameRate": 25, "duration": 1,
      "layers": [
        { "id": 2, "name": "particles", "source": 2, "effects": [ )" + topEffects + R"( ] },
        { "id": 1, "name": "plate", "source": 1,
          "effects": [ { "matchName": "VXFL Force" }, { "matchName": "VXFL Motion Path" } ] } ] } ] })";
}

TEST(FlarionHostRender, LayersGoThroughTheirNodeEffects) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  writeImage(dir.file("plate.png"), 8, 6, 0x0000FF);
  fltest::writeText(dir.file("p.json"),
                    project(dir.file("plate.png"),
                            R"({ "matchName": "VXFL Emitter" }, { "matchName": "VXFL Particle" },
                               { "matchName": "VXFL Replica", "active": false })"));
  std::string out;
  ASSERT_EQ(fltest::runCommand(tool() + " render " + dir.file("p.json") + " " + dir.file("out") + " --frames 0-1", out),
            0)
      << out;
  EXPECT_NE(out.find("frame_0001.png"), std::string::npos) << out;
  int w, h;
  const std::vector<uint32_t> px = readImage(dir.file("out/frame_0000.png"), w, h);
  ASSERT_EQ(w, 8);
  ASSERT_EQ(h, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)  // the red solid over the top-left corner of the blue plate
      EXPECT_EQ(px[std::size_t(y * 8 + x)], x < 4 && y < 3 ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
}

TEST(FlarionHostRender, ReportsWhatItCannotRender) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  fltest::writeText(dir.file("p.json"), project(dir.file("missing.png"), ""));
  std::string out;
  EXPECT_EQ(fltest::runCommand(tool() + " render " + dir.file("p.json") + " " + dir.file("out"), out), 1);
  EXPECT_NE(out.find("cannot read \"" + dir.file("missing.png") + "\""), std::string::npos) << out;
  EXPECT_EQ(fltest::runCommand(tool() + " render " + dir.file("p.json"), out), 2);
  EXPECT_EQ(fltest::runCommand(tool() + " render " + dir.file("p.json") + " " + dir.file("out") + " --frames 3-1", out),
            2);
  writeImage(dir.file("missing.png"), 8, 6, 0x00FF00);
  EXPECT_EQ(fltest::runCommand(tool() + " render " + dir.file("p.json") + " " + dir.file("out") + " --plugins " +
                                   dir.file("none"),
                               out),
            1);
  EXPECT_NE(out.find("no plug-in for \"VXFL Force\""), std::string::npos) << out;
}

}  // namespace
