// flarion-host render, run as a user would: a project whose layers carry node effects
// renders through their pass-through to PNG.
#include <gtest/gtest.h>

#include <cairo.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/base64.h"
#include "host/cairo_owned.h"
#include "e2e/png_image.h"
#include "support/support.h"

namespace {

using fltest::readImage;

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

std::string footageProject(const std::string& footage, const std::string& topEffects) {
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
                    footageProject(dir.file("plate.png"),
                                   R"({ "matchName": "VXFL Emitter" }, { "matchName": "VXFL Particle" },
                               { "matchName": "VXFL Replica", "active": false })"));
  std::string out;
  ASSERT_EQ(fltest::runCommand(
                fltest::hostTool() + " render " + dir.file("p.json") + " " + dir.file("out") + " --frames 0-1", out),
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

// A layer with its video switch off is not drawn: the plate alone shows.
TEST(FlarionHostRender, LayersSwitchedOffAreNotDrawn) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  writeImage(dir.file("plate.png"), 8, 6, 0x0000FF);
  std::string p = footageProject(dir.file("plate.png"), "");
  p.replace(p.find(R"("name": "particles", )"), 21, R"("name": "particles", "enabled": false, )");
  fltest::writeText(dir.file("p.json"), p);
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " render " + dir.file("p.json") + " " + dir.file("out"), out), 0)
      << out;
  int w, h;
  for (const uint32_t px : readImage(dir.file("out/frame_0000.png"), w, h)) EXPECT_EQ(px, 0xFF0000FFu);
}

TEST(FlarionHostRender, ReportsWhatItCannotRender) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  fltest::writeText(dir.file("p.json"), footageProject(dir.file("missing.png"), ""));
  std::string out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " render " + dir.file("p.json") + " " + dir.file("out"), out), 1);
  EXPECT_NE(out.find("cannot read \"" + dir.file("missing.png") + "\""), std::string::npos) << out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " render " + dir.file("p.json"), out), 2);
  EXPECT_EQ(fltest::runCommand(
                fltest::hostTool() + " render " + dir.file("p.json") + " " + dir.file("out") + " --frames 3-1", out),
            2);
  writeImage(dir.file("missing.png"), 8, 6, 0x00FF00);
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " render " + dir.file("p.json") + " " + dir.file("out") +
                                   " --plugins " + dir.file("none"),
                               out),
            1);
  EXPECT_NE(out.find("plug-in folder \"" + dir.file("none") + "\" does not exist"), std::string::npos) << out;
  // A folder where no module loads: the effect has no plug-in, and each module says why.
  std::filesystem::create_directory(dir.file("plugins"));
  fltest::writeText(dir.file("plugins/Force.so"), "");
  fltest::writeText(dir.file("plugins/Other.so"), "not a module");
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " render " + dir.file("p.json") + " " + dir.file("out") +
                                   " --plugins " + dir.file("plugins"),
                               out),
            1);
  EXPECT_NE(out.find("items[2].layers[1].effects[0].matchName: no plug-in for \"VXFL Force\" in \"" +
                     dir.file("plugins") + "\", where no module loads"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Force.so: " + dir.file("plugins/Force.so") + " is an empty file, not a module"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Other.so: " + dir.file("plugins/Other.so") + " is not a 64-bit ELF file"), std::string::npos)
      << out;
}

// A layer an effect checks out whose footage cannot be read (the hidden HDRI Source layer of the
// lights example, its file missing or a JPEG the decoder refuses) is left out of the frames, as
// before, and reported on standard error once a run however many frames ask for it, with the
// layer, the file and the reason; the render succeeds.
TEST(FlarionHostRender, CheckedOutFootageThatCannotBeReadIsReported) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("refused.jpg"), fltest::jpegOfAnOverlongHuffmanTable());
  const struct {
    const char* file;
    const char* why;
  } cases[] = {{"missing.jpg", "cannot open (No such file or directory)"},
               {"refused.jpg", "Bogus Huffman table definition"}};
  std::vector<std::string> frames;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    nlohmann::json project = nlohmann::json::parse(fltest::readText(fltest::sourcePath("examples/lights.json")));
    bool sky = false;
    for (auto& item : project["items"])
      if (item["name"] == "Sky") item["path"] = dir.file(c.file), sky = true;
    ASSERT_TRUE(sky);
    fltest::writeText(dir.file("p.json"), project.dump());
    const std::string out = dir.file(std::string("out-") + c.file);
    std::string errors;  // standard error alone
    EXPECT_EQ(fltest::runCommand(
                  "(" + fltest::hostTool() + " render " + dir.file("p.json") + " " + out + " --frames 0-2 >/dev/null)",
                  errors),
              0)
        << errors;
    EXPECT_EQ(errors, "flarion-host: layer \"Sky\" (checked out by an effect): cannot read \"" + dir.file(c.file) +
                          "\": " + c.why + "; the effect goes without its pixels\n");
    frames.push_back(fltest::readText(out + "/frame_0002.png"));
  }
  EXPECT_EQ(frames[0], frames[1]);
  // A comp as the layer's source, which this host does not render, is said too.
  nlohmann::json project = nlohmann::json::parse(fltest::readText(fltest::sourcePath("examples/lights.json")));
  project["items"].push_back({{"id", 9}, {"type", "comp"}, {"name", "Nested"}, {"width", 8}, {"height", 8},
                              {"pixelAspect", 1}, {"frameRate", 25}, {"duration", 1}, {"layers", nlohmann::json::array()}});
  for (auto& item : project["items"])
    if (item["type"] == "comp" && item["id"] == 2)
      for (auto& layer : item["layers"])
        if (layer["name"] == "Sky") layer["source"] = 9;
  fltest::writeText(dir.file("nested.json"), project.dump());
  std::string errors;
  EXPECT_EQ(fltest::runCommand("(" + fltest::hostTool() + " render " + dir.file("nested.json") + " " +
                                   dir.file("out-nested") + " --frames 0-2 >/dev/null)",
                               errors),
            0)
      << errors;
  EXPECT_EQ(errors,
            "flarion-host: layer \"Sky\" (checked out by an effect): its source is a comp (item 9), which this host "
            "does not render; the effect goes without its pixels\n");
  EXPECT_EQ(fltest::readText(dir.file("out-nested/frame_0002.png")), frames[0]);
}

// Footage whose image data goes on far past its rows (a 1 x 1 PNG whose data inflates to 64 MiB)
// is inflated only as far as its one row: the frame shows its one pixel, drawn in no more memory
// than the same picture without the rest.
TEST(FlarionHostRender, FootageDataPastItsRowsIsNotInflated) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const uint8_t orange[3] = {200, 120, 40};
  fltest::writeText(dir.file("plain.png"), fltest::pngInflatingPastItsRow(orange, 4));
  fltest::writeText(dir.file("bomb.png"), fltest::pngInflatingPastItsRow(orange, std::size_t(64) << 20));
  long peakKiB[2] = {};
  for (const std::string image : {"plain", "bomb"}) {
    SCOPED_TRACE(image);
    fltest::writeText(dir.file(image + ".json"), R"({ "version": 1, "items": [
      { "id": 1, "type": "footage", "name": "plate", "path": ")" + dir.file(image + ".png") + R"(" },
      { "id": 2, "type": "comp", "name": "Main", "width": 1, "height": 1, "frameRate": 25, "duration": 1,
        "layers": [ { "id": 1, "name": "plate", "source": 1 } ] } ] })");
    std::string out;
    ASSERT_EQ(
        fltest::runCommandMeasured(fltest::hostTool() + " render " + dir.file(image + ".json") + " " + dir.file(image),
                                   out, peakKiB[image == "bomb"]),
        0)
        << out;
    int w, h;
    EXPECT_EQ(readImage(dir.file(image + "/frame_0000.png"), w, h), std::vector<uint32_t>{0xFFC87828u});
  }
  EXPECT_LT(peakKiB[1] - peakKiB[0], 24 * 1024) << "the image data inflated past its rows";
}

// A stored curve, gradient or text in the form the effects flatten, written field by field.
std::string flatBlock(const char* magic, uint32_t linear, const std::vector<std::array<float, 4>>& points) {
  std::vector<uint8_t> b(528, 0);
  auto put = [&](std::size_t at, const void* v) { std::memcpy(b.data() + at, v, 4); };
  std::memcpy(b.data(), magic, 4);
  const uint32_t head[3] = {1, uint32_t(points.size()), linear};
  for (int i = 0; i < 3; ++i) put(4 + 4 * std::size_t(i), &head[i]);
  for (std::size_t i = 0; i < points.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) put(16 + 16 * i + 4 * k, &points[i][k]);
  return host::base64Encode(b);
}

std::string textBlock(const std::string& text) {
  const std::string block = std::string("PFLS") + char(text.size()) + std::string(3, '\0') + text;
  return host::base64Encode(std::vector<uint8_t>(block.begin(), block.end()));
}

// The params fixture on a 4 x 2 solid, with the streams given.
std::string fixtureProject(const std::string& params) {
  return R"({ "version": 1, "items": [
    { "id": 1, "type": "solid", "width": 4, "height": 2, "color": [0, 0, 0, 1] },
    { "id": 2, "type": "comp", "name": "Main", "width": 4, "height": 2, "frameRate": 25, "duration": 1,
      "layers": [ { "id": 1, "source": 1, "effects": [ { "matchName": "VXFL Params Fixture")" +
         (params.empty() ? "" : R"(, "params": [)" + params + "]") + " } ] } ] } ] }";
}

// The streams of the fixture's first sixteen parameters, with the curve, gradient and text given.
std::string fixtureStreams(const std::string& curve, const std::string& gradient, const std::string& notes,
                           const std::string& mode = "2") {
  return R"({"type": "noData"}, {"type": "oneD", "value": 50}, {"type": "oneD", "value": 0},
    {"type": "oneD", "value": 45}, {"type": "oneD", "value": 1}, {"type": "oneD", "value": )" + mode + R"(},
    {"type": "oneD", "value": 1}, {"type": "color", "value": [1, 0.5, 0, 1]}, {"type": "twoDSpatial", "value": [0, 0]},
    {"type": "layerId", "value": 0}, {"type": "layerId", "value": 0}, {"type": "noData"},
    {"type": "arbitrary", "value": ")" + curve + R"("}, {"type": "arbitrary", "value": ")" + gradient + R"("},
    {"type": "noData"}, {"type": "arbitrary", "value": ")" + notes + R"("})";
}

// render gives the effects the project's values: checked against the parameters, and the
// curves, gradients and texts through the effect's unflatten. The fixture paints what it sees.
TEST(FlarionHostRender, EffectsSeeTheProjectsValues) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string plugins = std::filesystem::path(fltest::testPluginPath("ParamsFixture")).parent_path().string();
  auto run = [&](const std::string& project, std::string& out) {
    fltest::writeText(dir.file("p.json"), project);
    return fltest::runCommand(
        fltest::hostTool() + " render " + dir.file("p.json") + " " + dir.file("out") + " --plugins " + plugins, out);
  };
  struct Case {
    const char* what;
    std::string project;
    uint32_t pixel;  // 0xAARRGGBB
  } cases[] = {
      // Defaults: the curve at its level 0.25, the gradient black to white, no notes.
      {"a new effect", fixtureProject(""), 0xFF408000u},
      // A straight curve from 0.2 to 0.6 is 0.4 halfway (102); a gradient to green is 0.5
      // green halfway (128); five bytes of notes.
      {"stored values",
       fixtureProject(fixtureStreams(flatBlock("FLCV", 1, {{0, 0.2f, 0, 0}, {1, 0.6f, 0, 0}}),
                                     flatBlock("FLGR", 1, {{0, 0, 0, 0}, {1, 0, 1, 0}}), textBlock("hello"))),
       0xFF668005u},
      // Bytes the effect cannot read are that parameter's default, not an error.
      {"damaged curve", fixtureProject(fixtureStreams("AAAA", flatBlock("FLGR", 1, {{0, 0, 0, 0}, {1, 0, 1, 0}}),
                                                      textBlock("abc"))),
       0xFF408003u},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(run(c.project, out), 0) << c.what << "\n" << out;
    int w, h;
    const std::vector<uint32_t> px = readImage(dir.file("out/frame_0000.png"), w, h);
    ASSERT_EQ(px.size(), 8u) << c.what;
    EXPECT_EQ(px[5], c.pixel) << c.what << std::hex << " got " << px[5];
  }
  // Values the parameters refuse stop the render with the place and the parameter named.
  const struct {
    std::string project, error;
  } refused[] = {
      {fixtureProject(fixtureStreams("", "", "", "7")),
       "items[1].layers[0].effects[0].params[5].value: \"Mode\" (index 6) must be a whole number from 1 to 3"},
      {fixtureProject(fixtureStreams("", "", "", "1.5")), "params[5].value: \"Mode\" (index 6) must be a whole number"},
      {fixtureProject(R"({"type": "noData"}, {"type": "color", "value": [0, 0, 0, 1]})"),
       "params[1].type: \"Speed\" (index 2) is a slider; expected \"oneD\", found \"color\""},
      {fixtureProject(R"({"type": "noData"}, {"type": "oneD", "value": 2000})"),
       "params[1].value: \"Speed\" (index 2) must be from 0 to 1000"},
      {fixtureProject(fixtureStreams("", "", "") +
                      R"(, {"type": "noData"}, {"type": "noData"}, {"type": "noData"}, {"type": "noData"},
                         {"type": "noData"}, {"type": "noData"}, {"type": "noData"}, {"type": "noData"},
                         {"type": "noData"}, {"type": "noData"}, {"type": "noData"}, {"type": "noData"})"),
       "params[27]: the effect has only 27 parameters"},
  };
  for (const auto& r : refused) {
    std::string out;
    EXPECT_EQ(run(r.project, out), 1) << r.error;
    EXPECT_NE(out.find(r.error), std::string::npos) << "wanted: " << r.error << "\n   got: " << out;
    EXPECT_EQ(out.find("frame_0000.png"), std::string::npos) << out;
  }
}

}  // namespace
