// flarion-host births through the real modules: Path Emitters on a keyed mask of a solid and on
// a text layer go through the main effect's smart pre-render, and their births land on the
// outline in layer pixels, read the layer's colour, follow the mask frame by frame and come out
// the same on every run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "e2e/main_effects_project.h"
#include "support/support.h"

namespace {

// A 200 x 100 solid of colour (0.2, 0.6, 1) at 10 frames a second; its mask, a 60-pixel square
// with rows 20 to 80, has its left side at x 20 at 0 s and at x 100 at 1 s. Two Path Emitters
// with Origin at the layer centre and Origin Z 50 emit on it, one along the edge, one inside.
// Beside it a text layer of the same comp with one Path Emitter on its glyphs.
const char* kBirthsProject = R"({"version": 1, "items": [
  {"id": 1, "type": "solid", "name": "S", "width": 200, "height": 100, "color": [0.2, 0.6, 1, 1]},
  {"id": 2, "type": "comp", "name": "C", "width": 200, "height": 100, "frameRate": 10, "duration": 1, "layers": [
    {"id": 1, "name": "masked", "source": 1,
     "masks": [{"id": 1, "mode": "add", "keys": [
       {"time": 0, "vertices": [{"point": [20, 20]}, {"point": [80, 20]}, {"point": [80, 80]}, {"point": [20, 80]}]},
       {"time": 1, "vertices": [{"point": [100, 20]}, {"point": [160, 20]}, {"point": [160, 80]}, {"point": [100, 80]}]}]}],
     "effects": [{"matchName": "VXFL Flarion"}, EDGE, {"matchName": "VXFL Particle"}, VOLUME,
                 {"matchName": "VXFL Particle"}]},
    {"id": 2, "name": "title", "type": "text",
     "text": {"text": "Fl", "font": "DejaVu Sans", "size": 60, "baseline": [40, 70]},
     "effects": [{"matchName": "VXFL Flarion"}, TEXT, {"matchName": "VXFL Particle"}]}]}]})";

// An Emitter of Type Path at 400 a second on mask `mask` (0: all masks or the text).
std::string pathEmitter(int mask, int emitType) {
  std::ostringstream s;
  s << R"({"matchName": "VXFL Emitter", "params": [{"type": "oneD", "value": 1}, {"type": "oneD", "value": 4},
       {"type": "oneD", "value": 1}, {"type": "oneD", "value": 400}, {"type": "twoDSpatial", "value": [100, 50]},
       {"type": "oneD", "value": 50}, {"type": "noData"}, {"type": "oneD", "value": 400}, {"type": "oneD", "value": 400},
       {"type": "oneD", "value": 400}, {"type": "noData"}, {"type": "noData"}, {"type": "oneD", "value": 400},
       {"type": "oneD", "value": 400}, {"type": "oneD", "value": 400}, {"type": "noData"}, {"type": "noData"},
       {"type": "maskId", "value": )"
    << mask << R"(}, {"type": "oneD", "value": )" << emitType << "}]}";
  return s.str();
}

std::string birthsProject() {
  std::string p = kBirthsProject;
  const std::pair<std::string, std::string> fill[] = {
      {"EDGE", pathEmitter(1, 2)}, {"VOLUME", pathEmitter(1, 1)}, {"TEXT", pathEmitter(0, 1)}};
  for (const auto& [key, text] : fill) p.replace(p.find(key), key.size(), text);
  return p;
}

struct Birth {
  int system, emitter;
  double birthTime, x, y, z, r, g, b;
  int hasSourceColor, follow;
};

std::vector<Birth> readBirths(const std::string& path) {
  std::istringstream in(fltest::readText(path));
  std::string line;
  std::getline(in, line);  // the header
  std::vector<Birth> out;
  while (std::getline(in, line)) {
    std::vector<double> v;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) v.push_back(std::stod(cell));
    EXPECT_EQ(v.size(), 25u) << line;
    if (v.size() < 25) continue;
    out.push_back({int(v[1]), int(v[2]), v[4], v[6], v[7], v[8], v[13], v[14], v[15], int(v[16]), int(v[17])});
  }
  return out;
}

TEST(BirthsVerb, PathEmittersOnAKeyedMaskAndOnText) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("p.json"), birthsProject());
  std::string out;
  ASSERT_EQ(fltest::runCommand(
                fltest::hostTool() + " births " + dir.file("p.json") + " " + dir.file("a") + " --frames 0-5", out),
            0)
      << out;
  for (int frame : {0, 5}) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    char name[32];
    std::snprintf(name, sizeof name, "/layer1_%04d.csv", frame);
    const std::vector<Birth> births = readBirths(dir.file("a") + name);
    const double left = 20 + 80 * frame / 10.0;  // the mask's keys are linear over the second
    int counts[2] = {0, 0};
    for (const Birth& b : births) {
      ASSERT_TRUE(b.system == 0 || b.system == 1);
      ++counts[b.system];
      const double dx = std::min(std::fabs(b.x - left), std::fabs(b.x - (left + 60)));
      const double dy = std::min(std::fabs(b.y - 20), std::fabs(b.y - 80));
      const bool inside = b.x > left - 0.5 && b.x < left + 60.5 && b.y > 19.5 && b.y < 80.5;
      EXPECT_TRUE(inside) << b.x << ", " << b.y;
      if (b.system == 0) {
        EXPECT_LT(std::min(dx, dy), 0.5) << "on the edge: " << b.x << ", " << b.y;
      }
      EXPECT_EQ(b.z, 0);  // Origin Z 50 is the layer's plane
      EXPECT_EQ(b.hasSourceColor, 1);
      EXPECT_NEAR(b.r, 0.2, 1e-6);
      EXPECT_NEAR(b.g, 0.6, 1e-6);
      EXPECT_NEAR(b.b, 1.0, 1e-6);
      EXPECT_EQ(b.follow, 0);
    }
    EXPECT_EQ(counts[0], 40);  // 400 a second at 10 frames a second
    EXPECT_EQ(counts[1], 40);
  }

  const std::vector<Birth> text = readBirths(dir.file("a") + "/layer2_0003.csv");
  ASSERT_EQ(text.size(), 40u);
  for (const Birth& b : text) {
    // "Fl" at 60 pixels on the baseline (40, 70): within the glyph boxes, above the baseline.
    EXPECT_TRUE(b.x > 40 && b.x < 100 && b.y > 20 && b.y <= 70.5) << b.x << ", " << b.y;
    EXPECT_EQ(b.hasSourceColor, 0);  // a text layer hands the effect no pixels here
  }

  ASSERT_EQ(
      fltest::runCommand(
          fltest::hostTool() + " births " + dir.file("p.json") + " " + dir.file("b") + " --frames 5 --layer 1", out),
      0)
      << out;
  EXPECT_EQ(fltest::readText(dir.file("b") + "/layer1_0005.csv"), fltest::readText(dir.file("a") + "/layer1_0005.csv"))
      << "a frame replays the same births alone or after others";
}

// A Point Emitter at 10 a second, at 10 frames a second one birth a frame at (k + 0.5) / 10 s, and
// an Auxiliary at its default 100 a second over the whole 2 s life of every one of them: a source
// alive through a frame gives 10 new particles, one born in the frame or dying in it 5.
TEST(BirthsVerb, AnAuxiliaryTrail) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("p.json"), R"({"version": 1, "items": [
    {"id": 1, "type": "solid", "name": "S", "width": 200, "height": 100, "color": [1, 1, 1, 1]},
    {"id": 2, "type": "comp", "name": "C", "width": 200, "height": 100, "frameRate": 10, "duration": 3, "layers": [
      {"id": 1, "name": "trail", "source": 1, "effects": [{"matchName": "VXFL Flarion"},
        {"matchName": "VXFL Emitter", "params": [{"type": "oneD", "value": 1}, {"type": "oneD", "value": 1},
          {"type": "oneD", "value": 1}, {"type": "oneD", "value": 10}]},
        {"matchName": "VXFL Particle"}, {"matchName": "VXFL Auxiliary"}, {"matchName": "VXFL Particle"}]}]}]})");
  const struct {
    int frame;
    int sources, trail;
  } cases[] = {
      {5, 1, 5 * 10 + 5},        // sources 0 to 4 through the frame, 5 born in it
      {25, 1, 19 * 10 + 5 + 5},  // 6 to 24 through it, 25 born in it, 5 dying in it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame);
    std::string out;
    const std::string folder = dir.file("f" + std::to_string(c.frame));
    ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " births " + dir.file("p.json") + " " + folder + " --frames " +
                                     std::to_string(c.frame),
                                 out),
              0)
        << out;
    char name[32];
    std::snprintf(name, sizeof name, "/layer1_%04d.csv", c.frame);
    int counts[2] = {0, 0};
    for (const Birth& b : readBirths(folder + name)) {
      ASSERT_TRUE(b.system == 0 || b.system == 1);
      ++counts[b.system];
      EXPECT_EQ(b.emitter, b.system == 0 ? 0 : -1);
      EXPECT_GE(b.birthTime, c.frame / 10.0 - 1e-12);
      EXPECT_LT(b.birthTime, (c.frame + 1) / 10.0);
    }
    EXPECT_EQ(counts[0], c.sources);
    EXPECT_EQ(counts[1], c.trail);
  }
}

// Each main effect of a layer that holds more than one keeps its CSV and picture, named by its
// place in the stack, and is printed with its own count: the second once wrote over the first's
// files with its own births. A layer with one main effect keeps the names it had, and --layer
// changes none of them.
TEST(BirthsVerb, EachMainEffectKeepsItsFiles) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("p.json"), fltest::threeMainEffectsProject());
  std::string out;
  ASSERT_EQ(fltest::runCommand(
                fltest::hostTool() + " births " + dir.file("p.json") + " " + dir.file("a") + " --frames 2", out),
            0)
      << out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("a/layer1_0002.csv")));
  for (const fltest::MainEffectOfComp& e : fltest::kThreeMainEffects) {
    const std::string base = dir.file("a/layer" + std::to_string(e.layer) +
                                      (e.layer == 1 ? "_e" + std::to_string(e.effect) : std::string()) + "_0002");
    SCOPED_TRACE(base);
    const std::size_t count = std::size_t(e.rate) / 10;  // the rate at 10 frames a second
    EXPECT_NE(out.find(base + ".csv " + std::to_string(count) + " births\n"), std::string::npos) << out;
    EXPECT_EQ(readBirths(base + ".csv").size(), count);
    EXPECT_TRUE(std::filesystem::exists(base + ".png"));
  }
  // --layer narrows the walk, not the names: they follow the layer's own main effects.
  for (const int layer : {1, 2}) {
    const std::string folder = "l" + std::to_string(layer);
    ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " births " + dir.file("p.json") + " " + dir.file(folder) +
                                     " --frames 2 --layer " + std::to_string(layer),
                                 out),
              0)
        << out;
    for (const fltest::MainEffectOfComp& e : fltest::kThreeMainEffects) {
      if (e.layer != layer) continue;
      const std::string name = "layer" + std::to_string(e.layer) +
                               (e.layer == 1 ? "_e" + std::to_string(e.effect) : std::string()) + "_0002.csv";
      SCOPED_TRACE(name);
      EXPECT_EQ(fltest::readText(dir.file(folder + "/" + name)), fltest::readText(dir.file("a/" + name)));
    }
  }
}

}  // namespace
