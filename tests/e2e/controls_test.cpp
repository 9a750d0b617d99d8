// flarion-host controls: the main effect's banner as PNG files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/cairo_owned.h"
#include "support/support.h"

namespace {

// A picture read back for checking. A file that cannot be read leaves the size at 0 and px empty,
// which the tests use to tell that a picture is absent.
struct Png {
  int width = 0, height = 0;
  std::vector<uint32_t> px;  // cairo ARGB32 words
  explicit Png(const std::string& path) {
    const host::CairoSurface surface(cairo_image_surface_create_from_png(path.c_str()));
    cairo_surface_t* s = surface.get();
    // Cairo answers a failed read with an error surface and not a null pointer, so the status
    // decides.
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
      width = cairo_image_surface_get_width(s);
      height = cairo_image_surface_get_height(s);
      // Rows lie stride bytes apart, which may be more than four times the width; copying row by
      // row leaves that padding out of px.
      const int stride = cairo_image_surface_get_stride(s);
      const uint8_t* data = cairo_image_surface_get_data(s);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) px.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x]);
    }
  }
  // The mask drops the top byte, so the result compares directly with 0xRRGGBB constants. There is
  // no bounds check: x and y must lie within the picture.
  uint32_t at(int x, int y) const { return px[std::size_t(y) * width + x] & 0xFFFFFF; }
};

// Without --scale or --theme one run writes all four pictures, and every sample position is a 1x
// position multiplied by the scale.
TEST(FlarionHostControls, BannerInBothThemesAtBothScales) {
  fltest::TempDir dir;
  std::string out;
  const std::string tool = fltest::binaryPath("tools/flarion-host/flarion-host");
  ASSERT_EQ(fltest::runCommand(tool + " controls " + fltest::pluginPath("Flarion") + " " + dir.path(), out), 0) << out;
  struct Case {
    const char* name;
    int scale;
    uint32_t background;
  } cases[] = {
      {"light@1x", 1, 0xE8E8E8}, {"light@2x", 2, 0xE8E8E8}, {"dark@1x", 1, 0x232323}, {"dark@2x", 2, 0x232323}};
  for (const Case& c : cases) {
    const std::string path = dir.file(std::string("Flarion-row1-") + c.name + ".png");
    EXPECT_NE(out.find(path), std::string::npos) << out;
    const Png png(path);
    // The sizes are asserted and not merely expected, because the pixel reads below would run past
    // px in a smaller or absent picture.
    ASSERT_EQ(png.width, 340 * c.scale) << c.name;
    ASSERT_EQ(png.height, 22 * c.scale) << c.name;
    // Left of the banner and right of it: the panel. In the name: text pixels.
    EXPECT_EQ(png.at(0, 11 * c.scale), c.background) << c.name;
    EXPECT_EQ(png.at(338 * c.scale, 11 * c.scale), c.background) << c.name;
    int changed = 0;
    for (int y = 0; y < png.height; ++y)
      for (int x = 40 * c.scale; x < 100 * c.scale; ++x) changed += png.at(x, y) != c.background;
    // The area searched is 60 by 22 pixels at 1x, 1320 in all, of which more than 50 must differ
    // from the panel. Both area and threshold grow with the square of the scale, so 2x asks for
    // more than 200 of 5280.
    EXPECT_GT(changed, 50 * c.scale * c.scale) << c.name;
  }
}

// Every deliverable either draws the controls it draws itself or is refused with why, before a
// folder is made: the panel is no effect, Transform has no editor; none leaves a draw unhandled.
TEST(FlarionHostControls, EveryDeliverableDrawsOrSaysWhyNot) {
  fltest::TempDir dir;
  const std::string tool = fltest::binaryPath("tools/flarion-host/flarion-host");
  const struct {
    const char* module;
    // For a refused module this is the end of the message, which follows the tool's name and the
    // module's path.
    std::string says;  // empty: drawn
  } cases[] = {
      {"Flarion", ""},
      {"Emitter", ""},
      {"Particle", ""},
      {"Force", ""},
      {"Auxiliary", ""},
      {"Turbulence", ""},
      {"Tralune", ""},
      {"Replica", ""},
      {"Transform", " (Transform) has no curve or gradient editor: it draws none of its controls itself\n"},
      {"FlarionPanel", " is a general plug-in, not an effect: it has no effect controls\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    // Each module gets a folder of its own that does not exist yet, so what is found there
    // afterwards comes from this run alone.
    const std::string module = fltest::pluginPath(c.module), folder = dir.file(c.module);
    std::string out;
    const int status = fltest::runCommand(tool + " controls " + module + " " + folder + " --scale 1 --theme dark", out);
    if (c.says.empty()) {
      EXPECT_EQ(status, 0) << out;
      // Status 0 alone would not reveal a complaint printed along the way; lines with the tool's
      // own prefix are such messages.
      EXPECT_EQ(out.find("flarion-host:"), std::string::npos) << out;
      EXPECT_FALSE(std::filesystem::is_empty(folder));
    } else {
      EXPECT_EQ(status, 1);
      // Compared as a whole, so a refusal prints this one line and nothing before or after it.
      EXPECT_EQ(out, "flarion-host: " + module + c.says);
      EXPECT_FALSE(std::filesystem::exists(folder));
    }
  }
}

// A picture replaces what is at its name: a link left in the output folder is replaced, its
// target keeps what it held.
TEST(FlarionHostControls, PicturesReplaceLinksInsteadOfWritingThroughThem) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("theirs.txt"), "theirs");
  const std::string picture = dir.file("Flarion-row1-light@1x.png");
  // The link takes the exact name of a picture that the run below writes, so the tool meets it
  // when it saves.
  ASSERT_EQ(::symlink(dir.file("theirs.txt").c_str(), picture.c_str()), 0);
  std::string out;
  const std::string tool = fltest::binaryPath("tools/flarion-host/flarion-host");
  ASSERT_EQ(fltest::runCommand(tool + " controls " + fltest::pluginPath("Flarion") + " " + dir.path(), out), 0) << out;
  EXPECT_EQ(fltest::readText(dir.file("theirs.txt")), "theirs");
  struct stat st{};
  // lstat looks at the name itself. stat would follow a link that was still there and report its
  // target, also a regular file, so the check would pass wrongly.
  ASSERT_EQ(::lstat(picture.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Reading it back shows that the regular file is the banner at 1x and not a copy of the text.
  EXPECT_EQ(Png(picture).width, 340);
}

TEST(FlarionHostControls, OneThemeAndScaleOnRequest) {
  fltest::TempDir dir;
  std::string out;
  const std::string tool = fltest::binaryPath("tools/flarion-host/flarion-host");
  ASSERT_EQ(
      fltest::runCommand(
          tool + " controls " + fltest::pluginPath("Flarion") + " " + dir.path() + " --scale 2 --theme light", out),
      0)
      << out;
  // The banner is 340 wide at 1x, so 680 at scale 2.
  EXPECT_EQ(Png(dir.file("Flarion-row1-light@2x.png")).width, 680);
  // Width 0 means that no readable picture exists: the theme not asked for was not drawn.
  EXPECT_EQ(Png(dir.file("Flarion-row1-dark@2x.png")).width, 0);
  // An unknown option value exits with 2, whereas a module that cannot be used, as in the two runs
  // after this, exits with 1.
  EXPECT_EQ(
      fltest::runCommand(tool + " controls " + fltest::pluginPath("Flarion") + " " + dir.path() + " --theme grey", out),
      2);
  EXPECT_EQ(fltest::runCommand(tool + " controls /nonexistent.so " + dir.path(), out), 1);
  // An effect without a custom UI has nothing to draw.
  EXPECT_EQ(fltest::runCommand(tool + " controls " + fltest::testPluginPath("FixtureEffect") + " " + dir.path(), out),
            1);
  EXPECT_NE(out.find("draws no custom UI"), std::string::npos) << out;
}

// A node effect: every curve and gradient row with its label column, then a session on one.
TEST(FlarionHostControls, NodeEditorsAndAnEventSession) {
  fltest::TempDir dir;
  std::string out;
  const std::string tool = fltest::binaryPath("tools/flarion-host/flarion-host");
  const std::string particle = fltest::pluginPath("Particle");
  ASSERT_EQ(fltest::runCommand(tool + " controls " + particle + " " + dir.path() + " --scale 1 --theme dark", out), 0)
      << out;
  // These are the parameter indexes of the rows, as they appear in the file names; a row that was
  // not drawn shows up as width 0.
  for (int index : {18, 35, 41, 42, 46, 47, 48, 49}) {
    const Png png(dir.file("Particle-p" + std::to_string(index) + "-dark@1x.png"));
    EXPECT_EQ(png.width, 340) << index;
    EXPECT_EQ(png.height, 170) << index;
  }
  // The Color Gradient runs black to white across the plot (x 58..255, inner 63..249).
  const Png gradient(dir.file("Particle-p18-dark@1x.png"));
  // The ramp is grey, so the blue byte alone is enough. At x 70 the position is (70 - 63) / 186,
  // about 0.04, or near 10 of 255; at x 240 it is about 0.95, or near 243. The limits 32 and 224
  // leave room on both sides.
  EXPECT_LT(gradient.at(70, 40) & 0xFF, 0x20u);
  EXPECT_GT(gradient.at(240, 40) & 0xFF, 0xE0u);

  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the tool starts.
  std::ofstream(dir.file("session.events")) << "# a point, dragged with Shift\n"
                                               "click 164 66 shift\n"
                                               "drag 198 44 shift last\n"
                                               "cursor 150 100\n";
  ASSERT_EQ(fltest::runCommand(tool + " controls " + fltest::pluginPath("Force") + " " + dir.path() +
                                   " --scale 1 --theme light --param 3 --events " + dir.file("session.events"),
                               out),
            0)
      << out;
  // Matched to the end of the line, so a change in any of the four drag numbers fails here, even
  // if the final curve stays the same.
  EXPECT_NE(out.find("click 164 66 shift -> handled, update now, drag 0x00000000464c0011 0x0000000000000001 "
                     "0x0000000000000003 0x00a00154000a004b\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("cursor 150 100 -> handled, cursor 16\n"), std::string::npos) << out;
  // x 0.7 and y 0.75 in the text and in the 528 bytes: 0x3F333333 and 0x3F400000.
  EXPECT_NE(out.find("value FL-CURVE 1 0 3 0 1 0 0 0.699999988 0.75 0 0 1 1 0 0\n"), std::string::npos) << out;
  // The dump has 16 bytes a line, so after the head's line each line is one point. The first line
  // here is the point (0, 1) with no tangent, the second starts with x and y of the dragged point;
  // the leading line break ties the match to a line start.
  EXPECT_NE(out.find("\n00 00 00 00 00 00 80 3f 00 00 00 00 00 00 00 00\n33 33 33 3f 00 00 40 3f"), std::string::npos)
      << out;
  // A run with events still writes the row's picture.
  EXPECT_EQ(Png(dir.file("Force-p3-light@1x.png")).width, 340);

  struct Misuse {
    std::string args;
    const char* says;
  };
  // Opening a pipe that has no writer normally blocks, so a tool that did not check the file's
  // kind first would hang here instead of failing.
  const std::string fifo = dir.file("fifo.events");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // One byte more than 1 MiB, all of it a single comment line, so nothing but the size can be the
  // reason for refusal.
  fltest::writeText(dir.file("large.events"), std::string((1 << 20) + 1, '#'));
  const Misuse misuses[] = {
      {" --param 1", "--param 1 is not a curve or gradient row of Force"},
      {" --events " + dir.file("session.events"), "--events needs --param"},
      {" --param 3 --events " + dir.file("missing.events"), "cannot read the event script"},
      // Read like the panel's events: a regular file, bounded, never waited on.
      {" --param 3 --events " + dir.path(), "cannot read the event script"},
      {" --param 3 --events " + fifo, "cannot read the event script"},
      {" --param 3 --events /dev/zero", "cannot read the event script"},
      {" --param 3 --events " + dir.file("large.events"), "a regular file of at most 1 MiB is needed"},
  };
  for (const Misuse& m : misuses) {
    // Any non-zero status will do here; the message below tells which refusal took place.
    EXPECT_NE(fltest::runCommand(tool + " controls " + fltest::pluginPath("Force") + " " + dir.path() + m.args, out),
              0);
    EXPECT_NE(out.find(m.says), std::string::npos) << out;
  }
  // A new process has closed no menu yet: Presets answers its first click whatever the
  // double-click time. The row's Presets button sits at 199..253 x 126..147.
  std::ofstream(dir.file("presets.events")) << "doubleclick 5000\nmenu 4\nclick 210 130\n";
  // In the script the menu choice comes before the click, because the click opens the menu and
  // needs its answer ready. The click at (210, 130) lies inside the button.
  ASSERT_EQ(fltest::runCommand(tool + " controls " + fltest::pluginPath("Force") + " " + dir.path() +
                                   " --scale 1 --theme light --param 3 --events " + dir.file("presets.events"),
                               out),
            0)
      << out;
  EXPECT_NE(out.find("  menu at "), std::string::npos) << out;
  // Read in groups of four after the count of 3, these are the points (0, 0), (0.5, 1) and (1, 0),
  // none with a tangent, on a cubic curve.
  EXPECT_NE(out.find("value FL-CURVE 1 0 3 0 0 0 0 0.5 1 0 0 1 0 0 0\n"), std::string::npos) << out;  // "Bell"

  // The click lacks its Y, and the error must name both the script and the line.
  std::ofstream(dir.file("bad.events")) << "click 1\n";
  EXPECT_EQ(fltest::runCommand(tool + " controls " + fltest::pluginPath("Force") + " " + dir.path() +
                                   " --param 3 --events " + dir.file("bad.events"),
                               out),
            1);
  EXPECT_NE(out.find("bad.events:1: click needs X and Y"), std::string::npos) << out;
  // Whole numbers in decimal only, in their range; CR LF lines read as plain ones, no other
  // control character does.
  const struct {
    // Text that is no decimal number is quoted in the message, as "0x10" is; a whole number out of
    // range, such as 40000, appears without quotes and with the allowed range.
    const char* text;
    const char* says;
  } wrong[] = {
      {"click 0x10 5\n", "bad.events:1: click x \"0x10\": expected a whole number"},
      {"draw\r\nclick 1.5 5\r\n", "bad.events:2: click x \"1.5\": expected a whole number"},
      {"click 5 40000\n", "bad.events:1: click y 40000: must be a whole number from -32768 to 32767"},
      {"wait 1e3\n", "bad.events:1: wait MS \"1e3\": expected a whole number"},
      {"menu -3\n", "bad.events:1: menu INDEX -3: must be a whole number from -2 to 32767"},
      {"dpi 0\n", "bad.events:1: dpi N 0: must be a whole number from 1 to 960"},
      {"picker 0x1 0 0\n", "bad.events:1: picker needs R G B or error"},
      {"draw\rclick 5 5\n", "bad.events:1: a control character"},
  };
  for (const auto& w : wrong) {
    fltest::writeText(dir.file("bad.events"), w.text);
    // The redirection adds the error output to the captured text, so the message is found on
    // whichever stream it was printed.
    EXPECT_EQ(fltest::runCommand(tool + " controls " + fltest::pluginPath("Force") + " " + dir.path() +
                                     " --param 3 --events " + dir.file("bad.events") + " 2>&1",
                                 out),
              1)
        << w.text;
    EXPECT_NE(out.find(w.says), std::string::npos) << out;
  }
}

}  // namespace
