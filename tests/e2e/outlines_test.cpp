// flarion-host outlines, run as a user would: the counts it prints and the picture it draws.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/unwritable_folder.h"
#include "support/support.h"

namespace {

// A 400 x 300 solid with the main effect and a closed 250 px square mask from (100, 100), and a
// spot light standing over the square's corner (350, 350).
const char* kOutlinesProject = R"({"version": 1, "items": [
  {"id": 1, "type": "solid", "width": 400, "height": 400, "color": [0, 0, 0, 1]},
  {"id": 2, "type": "comp", "width": 640, "height": 480, "frameRate": 25, "duration": 2, "layers": [
    {"id": 1, "type": "light", "transform": {"position": [250, 50, -500]},
     "light": {"type": "spot", "pointOfInterest": [250, 50, 0]}},
    {"id": 2, "source": 1, "effects": [{"matchName": "VXFL Flarion"}], "masks": [
      {"id": 7, "vertices": [{"point": [100, 100]}, {"point": [350, 100]}, {"point": [350, 350]}, {"point": [100, 350]}]}]}
  ]}]})";

uint32_t pixel(const std::string& png, int x, int y) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  uint32_t v = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(s) &&
      y < cairo_image_surface_get_height(s))
    v = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
  cairo_surface_destroy(s);
  return v;
}

TEST(OutlinesVerb, CountsAndPicture) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("p.json"), kOutlinesProject);
  for (const char* downsample : {"1", "2"}) {
    std::string out;
    ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " outlines " + dir.file("p.json") + " " + dir.file("out") +
                                     " --frame 10 --downsample " + downsample,
                                 out),
              0)
        << out;
    // The same counts at half resolution: the points are full-resolution layer pixels.
    EXPECT_NE(out.find("clip masks: 1 [mode 1, 1336 points]"), std::string::npos) << out;
    EXPECT_NE(out.find("all masks: 1 paths, 1336 points"), std::string::npos) << out;
    EXPECT_NE(out.find("mask 7: 1 paths, 1336 points"), std::string::npos) << out;
    EXPECT_NE(out.find("lights: 1"), std::string::npos) << out;
  }
  const std::string png = dir.file("out/outlines_l2_e0_f10.png");
  ASSERT_TRUE(std::filesystem::exists(png));
  EXPECT_EQ(pixel(png, 200, 250), 0xFF000000u);   // inside the square: the layer's own black
  EXPECT_NE(pixel(png, 100, 200), 0xFF000000u);   // on its left edge: drawn
  EXPECT_NE(pixel(png, 250, 50), 0xFF000000u);    // the light's marker
}

TEST(OutlinesVerb, BadArguments) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("p.json"), kOutlinesProject);
  std::string out;
  for (const std::string args : {"", " --frame -1", " --frame 1x", " --frame 1 --downsample 0", " --frame 1 --comp"}) {
    EXPECT_EQ(
        fltest::runCommand(fltest::hostTool() + " outlines " + dir.file("p.json") + " " + dir.file("out") + args, out),
        2)
        << args;
    EXPECT_NE(out.find("usage: flarion-host outlines"), std::string::npos) << out;
  }
  EXPECT_EQ(fltest::runCommand(
                fltest::hostTool() + " outlines " + dir.file("none.json") + " " + dir.file("out") + " --frame 0", out),
            1);
  EXPECT_EQ(
      fltest::runCommand(
          fltest::hostTool() + " outlines " + dir.file("p.json") + " " + dir.file("out") + " --frame 0 --comp 9", out),
      1);
}

// A comp without the main effect draws nothing, and says so on standard error with status 1, as
// the other verbs do: it once printed it on standard output and answered 0. An output folder that
// cannot be made, or is there but takes no file, is refused, with the system's reason, before
// anything is read: the layers were once read and drawn, and each picture then failed.
TEST(OutlinesVerb, NothingToDrawOrNowhereToDrawItFails) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("p.json"), kOutlinesProject);
  std::string plain = kOutlinesProject;
  const std::string effects = R"("effects": [{"matchName": "VXFL Flarion"}], )";
  plain.replace(plain.find(effects), effects.size(), "");
  fltest::writeText(dir.file("plain.json"), plain);
  fltest::writeText(dir.file("file"), "");
  struct Case {
    std::string project, folder, says;
  };
  std::vector<Case> cases = {
      {dir.file("plain.json"), dir.file("out"), dir.file("plain.json") + ": no \"VXFL Flarion\" effect in comp 2\n"},
      {dir.file("p.json"), dir.file("file/out"),
       "flarion-host: cannot make the output folder \"" + dir.file("file/out") + "\": Not a directory\n"},
  };
  if (const std::string reason = fltest::whyUnwritable(); !reason.empty())
    cases.push_back(
        {dir.file("p.json"), fltest::kUnwritableFolder,
         "flarion-host: cannot write in the output folder \"" + fltest::kUnwritableFolder + "\": " + reason + "\n"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project + " " + c.folder);
    const std::string outlines = fltest::hostTool() + " outlines " + c.project + " " + c.folder + " --frame 0";
    std::string said, printed;
    EXPECT_EQ(fltest::runCommand("{ " + outlines + " >/dev/null; }", said), 1) << said;
    EXPECT_EQ(said, c.says);
    EXPECT_EQ(fltest::runCommand("{ " + outlines + " 2>/dev/null; }", printed), 1) << printed;
    EXPECT_EQ(printed, "") << "nothing read, nothing drawn";
  }
}

}  // namespace
