// Project files with transforms, lights, masks and text: the fixture round-trips, font files are
// found beside the project, and bad values name their place.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "host/project_file.h"
#include "host/text_outlines.h"
#include "support/support.h"

namespace {

// Effect match names the loader will accept. A project naming an effect outside this set is
// refused, so the test module's effect is added to the installed ones.
std::set<std::string> known() {
  auto k = host::installedEffects();
  k.insert("VXFL Fixture");
  return k;
}

TEST(OutlineProject, FixtureLoadsAndRoundTrips) {
  const host::Project p = host::loadProjectFile(fltest::fixturePath("projects/outlines.json"), known());
  // The comp and layer look-ups are dereferenced without a null check, so the ids used here have
  // to stay in the fixture project.
  const host::Comp& c = *host::findComp(p, 1);
  const host::Layer& spot = *host::findLayer(c, 20);
  EXPECT_EQ(spot.light.type, 1);
  // Streams are read with at(), which throws for a missing stream, so a lost one fails the test
  // instead of giving a made-up value.
  EXPECT_EQ(spot.light.streams.at(0).value[2], 0);   // point of interest
  EXPECT_EQ(spot.light.streams.at(16).value[0], 150);
  EXPECT_EQ(spot.light.streams.at(17).type, host::StreamType::Color);
  EXPECT_EQ(spot.transform.at(1).value[2], -1000);
  EXPECT_FALSE(host::findLayer(c, 22)->enabled);
  const host::Layer& masked = *host::findLayer(c, 40);
  ASSERT_EQ(masked.masks.size(), 4u);
  EXPECT_EQ(masked.masks[1].outline.closed, false);
  EXPECT_EQ(masked.masks[2].mode, 0);
  const host::Mask& circle = masked.masks[3];
  EXPECT_EQ(circle.pathId, 40u);
  EXPECT_EQ(circle.mode, 2);
  EXPECT_TRUE(circle.inverted);
  EXPECT_EQ(circle.featherFalloff, 1);
  EXPECT_EQ(circle.opacity.keys.size(), 2u);
  EXPECT_EQ(circle.feather.value[1], 4);
  // 4(√2 − 1)/3 is about 0.5523, the usual control-point distance when one cubic stands for a
  // quarter circle. For a radius of 100 the handle is about 55.23 long.
  EXPECT_DOUBLE_EQ(circle.outline.vertices[0].outY, 4 * (std::sqrt(2.0) - 1) / 3 * 100);
  const host::Layer& title = *host::findLayer(c, 30);
  EXPECT_EQ(title.text.text, "Ol");
  EXPECT_EQ(title.text.fontFamily, "DejaVu Sans");
  EXPECT_EQ(title.text.baselineY, 300);

  fltest::TempDir dir;
  host::saveProjectFile(p, dir.file("a.json"), known());
  const host::Project back = host::loadProjectFile(dir.file("a.json"), known());
  // Equal models show that nothing was lost on the way through the file. Saving the loaded model
  // again and comparing the two texts then shows that the writer's output is stable, down to
  // number formatting and key order.
  EXPECT_EQ(back, p);
  host::saveProjectFile(back, dir.file("b.json"), known());
  EXPECT_EQ(fltest::readText(dir.file("a.json")), fltest::readText(dir.file("b.json")));
}

TEST(OutlineProject, FontFilesBesideTheProjectAndKeyedText) {
  fltest::TempDir dir;
  std::filesystem::create_directories(dir.file("fonts"));
  // The test needs this font at this system path; copy_file throws when it is absent, which fails
  // the test.
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir.file("fonts/face.ttf"));
  fltest::writeText(dir.file("p.json"), R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": 4,
    "height": 4, "frameRate": 25, "duration": 1, "layers": [{"id": 2, "type": "text", "text": {
    "keys": [{"time": 0, "text": "l"}, {"time": 1, "text": "O"}], "fontFile": "fonts/face.ttf", "size": 10}}]}]})");
  const host::Project p = host::loadProjectFile(dir.file("p.json"), known());
  const host::TextLayer& t = host::findComp(p, 1)->layers[0].text;
  // The project gives "fonts/face.ttf"; the loaded layer holds that path joined to the folder of
  // the project file, so it does not depend on the working directory.
  EXPECT_EQ(t.fontFile, dir.file("fonts/face.ttf"));
  std::vector<host::PathOutline> outlines;
  std::string error;
  ASSERT_TRUE(host::textOutlines(t, 0.5, outlines, error)) << error;
  EXPECT_EQ(outlines.size(), 1u);  // "l" until 1 s
  ASSERT_TRUE(host::textOutlines(t, 1, outlines, error)) << error;
  // A text key applies from its own time on, so at exactly 1 s the second key is already in force.
  // The "O" gives two outlines, its outer edge and its inner one.
  EXPECT_EQ(outlines.size(), 2u);  // then "O"
  for (const host::PathOutline& o : outlines) EXPECT_FALSE(o.open);

  // Works on a copy with only the font path changed, so the failure can come from nothing but the
  // missing file, and the error has to name it.
  host::TextLayer missing = t;
  missing.fontFile = dir.file("none.ttf");
  EXPECT_FALSE(host::textOutlines(missing, 0, outlines, error));
  EXPECT_NE(error.find("none.ttf"), std::string::npos);
}

// A TrueType face draws with quadratic pieces: each cubic segment handed out must be one raised
// exactly (both control points 2/3 of the way to one quadratic control point) or a line.
TEST(OutlineProject, GlyphPiecesAreRaisedQuadratics) {
  host::TextLayer t;
  t.text = "O&S";
  t.fontFamily = "DejaVu Sans";
  t.size.value[0] = 300;
  std::vector<host::PathOutline> outlines;
  std::string error;
  ASSERT_TRUE(host::textOutlines(t, 0, outlines, error)) << error;
  int curved = 0;
  for (const host::PathOutline& o : outlines)
    for (int64_t i = 0; i < host::segmentCount(o); ++i) {
      const host::Cubic c = host::segmentOf(o, i);
      // A straight piece is a cubic whose control points sit on its two end points; the check
      // below is meant for curved pieces only.
      const bool line = c.x[1] == c.x[0] && c.y[1] == c.y[0] && c.x[2] == c.x[3] && c.y[2] == c.y[3];
      if (line) continue;
      ++curved;
      // Raising a quadratic with control point q puts the first cubic control point at p0 + 2/3 (q
      // - p0), so q = p0 + 1.5 (c1 - p0), and likewise from the other end. Both ends must give the
      // same q. With ends 0 and 6 and control points 2 and 4: 0 + 1.5 x 2 = 3 and 6 + 1.5 x (4 -
      // 6) = 3.
      EXPECT_NEAR(c.x[0] + 1.5 * (c.x[1] - c.x[0]), c.x[3] + 1.5 * (c.x[2] - c.x[3]), 1e-9);
      EXPECT_NEAR(c.y[0] + 1.5 * (c.y[1] - c.y[0]), c.y[3] + 1.5 * (c.y[2] - c.y[3]), 1e-9);
    }
  // Without this the test would pass on glyphs that came back empty or made of lines alone, as the
  // loop would then compare nothing.
  EXPECT_GT(curved, 20);
}

TEST(OutlineProject, BadValuesNameThePlace) {
  // Wraps the given layers in a project of one small comp, so the paths in the messages start at
  // items[0].
  auto layers = [](const std::string& l) {
    return R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": 4, "height": 4, "frameRate": 25,
      "duration": 1, "layers": [)" + l + "]}]}";
  };
  const struct {
    // The error is looked for inside the message, so a case may leave out the front of the path or
    // the end of the sentence.
    std::string text, error;
  } cases[] = {
      {layers(R"({"id": 4, "enabled": 1})"), "layers[0].enabled: expected true or false"},
      {layers(R"({"id": 4, "transform": {"skew": 1}})"), "layers[0].transform.skew: unknown key"},
      {layers(R"({"id": 4, "transform": {"scale": [1, 2]}})"), "layers[0].transform.scale: expected 3 numbers"},
      {layers(R"({"id": 4, "type": "camera", "transform": {}})"), "layers[0].transform: a camera moves by"},
      {layers(R"({"id": 4, "light": {"type": "spot"}})"), "layers[0].light: only a light layer"},
      {layers(R"({"id": 4, "type": "light", "light": {"type": "laser"}})"), "layers[0].light.type: unknown value"},
      {layers(R"({"id": 4, "type": "light", "light": {"zoom": 1}})"), "layers[0].light.zoom: unknown key"},
      {layers(R"({"id": 4, "masks": [{"id": 0}]})"), "layers[0].masks[0].id: must be from 1"},
      {layers(R"({"id": 4, "masks": [{"id": 1}, {"id": 1}]})"), "masks[1].id: duplicate mask id 1 (also"},
      // A mask's path id is its mask id unless given: either way one path id names one mask.
      {layers(R"({"id": 4, "masks": [{"id": 1}, {"id": 2, "pathId": 1}]})"),
       "masks[1].pathId: duplicate path id 1 (also"},
      {layers(R"({"id": 4, "masks": [{"id": 1, "pathId": 2}, {"id": 2}]})"), "masks[1].id: duplicate path id 2 (also"},
      {layers(R"({"id": 4, "masks": [{"id": 5}, {"id": 6}, {"id": 5}]})"),
       "layers[0].masks[2].id: duplicate mask id 5 (also items[0].layers[0].masks[0])"},
      {layers(R"({"id": 4, "masks": [{"id": 1, "mode": "multiply"}]})"), "masks[0].mode: unknown value"},
      {layers(R"({"id": 4, "masks": [{"id": 1, "vertices": [{"point": [1]}]}]})"),
       "masks[0].vertices[0].point: expected 2 numbers"},
      {layers(R"({"id": 4, "masks": [{"id": 1, "keys": [{"time": 1, "vertices": []}, {"time": 1, "vertices": []}]}]})"),
       "masks[0].keys[1].time: keyframe times must increase"},
      {layers(R"({"id": 4, "masks": [{"id": 1, "vertices": [], "keys": []}]})"), "either vertices or keys"},
      {layers(R"({"id": 4, "text": {"text": "a", "font": "x"}})"), "layers[0].text: only a text layer has text"},
      {layers(R"({"id": 4, "type": "text", "text": {"text": "a"}})"), "layers[0].text: needs a font or a fontFile"},
  };
  for (const auto& c : cases) {
    try {
      host::parseProject(c.text, host::installedEffects());
      // Reached only when the parser did not throw. The failure is recorded without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const host::ProjectError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << "wanted: " << c.error << "\n   got: " << e.what();
    }
  }
}

}  // namespace
