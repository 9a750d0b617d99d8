// flarion-host snapshot on the example scene: the same bytes every run, and the hashes that
// change when one keyframe does; point defaults in layer pixels.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "e2e/main_effects_project.h"
#include "host/cairo_owned.h"
#include "support/support.h"

namespace {

using Json = nlohmann::json;

std::string sceneExample() { return fltest::sourcePath("examples/scene.json"); }

// The snapshot of the particles layer at frame 30, with frame hashes 0 to 6.
std::string capture(const std::string& project) {
  std::string out;
  EXPECT_EQ(
      fltest::runCommand(fltest::hostTool() + " snapshot " + project + " --frame 30 --layer 6 --hash-frames 0-6", out),
      0)
      << out;
  return out;
}

// The particles layer's effect of a match name (the first), in a parsed project.
Json& effect(Json& project, const std::string& matchName) {
  for (Json& layer : project["items"][1]["layers"])
    if (layer["id"] == 6)
      for (Json& e : layer["effects"])
        if (e["matchName"] == matchName) return e;
  throw std::runtime_error("no " + matchName);
}

TEST(SnapshotVerb, SameBytesEveryRunAndHashesThatFollowKeyframes) {
  const std::string first = capture(sceneExample());
  ASSERT_EQ(capture(sceneExample()), first);
  const Json base = Json::parse(first);
  ASSERT_EQ(base["systems"].size(), 4u);  // Emitter, the Auxiliary's, the Path Emitter's, the controlled one
  EXPECT_FALSE(base["lightsByFrame"].empty());  // a Replica of type Path
  EXPECT_EQ(base["nodes"]["pathNodes"][0]["pathPoints"].size(), 61u);  // the null keyed over 2 s
  EXPECT_FALSE(base["outlines"][0]["frames"].empty());              // the mask moves
  // Each track's value at the frame: the Emitter's rate, keyed 50 at 0 s to 200 at 2 s, is
  // halfway at frame 30 (1 s at 30 fps).
  const Json& rateTrack = base["nodes"]["emitters"][0]["tracks"];
  const auto at4 = std::find_if(rateTrack.begin(), rateTrack.end(), [](const Json& t) { return t["param"] == 4; });
  ASSERT_NE(at4, rateTrack.end());
  EXPECT_TRUE((*at4)["animated"].get<bool>());
  ASSERT_EQ((*at4)["value"].size(), 1u);
  EXPECT_NEAR((*at4)["value"][0].get<double>(), 125.0, 1e-9);

  fltest::TempDir dir;
  const Json project = Json::parse(fltest::readText(sceneExample()));
  auto changed = [&](const std::string& matchName, int param, double value) {
    Json p = project;
    effect(p, matchName)["params"][param - 1]["keys"][1]["value"] = value;
    fltest::writeText(dir.file("p.json"), p.dump());
    return Json::parse(capture(dir.file("p.json")));
  };
  // Turbulence enters only the content hash.
  const Json turbulence = changed("VXFL Turbulence", 8, 250);
  EXPECT_NE(turbulence["contentHash"], base["contentHash"]);
  EXPECT_EQ(turbulence["graphHash"], base["graphHash"]);
  EXPECT_EQ(turbulence["frameHash"], base["frameHash"]);
  // The Emitter's rate, keyed linearly from 0 s to 2 s: every sample after frame 0 changes, so
  // the frame hashes of frames 0 and 1 (which cover frame 0 alone) stay, the later ones change.
  const Json rate = changed("VXFL Emitter", 4, 300);
  EXPECT_NE(rate["contentHash"], base["contentHash"]);
  EXPECT_EQ(rate["graphHash"], base["graphHash"]);
  for (int f = 0; f <= 6; ++f) {
    if (f <= 1) {
      EXPECT_EQ(rate["frameHash"][f], base["frameHash"][f]) << f;
    } else {
      EXPECT_NE(rate["frameHash"][f], base["frameHash"][f]) << f;
    }
  }
}

// A point the project leaves out starts at the percentage the effect gives (50, 50 for every
// origin) of the layer the effect sits on, in pixels; a stored point is already pixels and stays.
TEST(SnapshotVerb, PointDefaultsArePercentagesOfTheLayer) {
  const std::string emitterStored =
      R"({"matchName": "VXFL Emitter", "params": [{"type": "oneD", "value": 1}, {"type": "oneD", "value": 1},
          {"type": "oneD", "value": 1}, {"type": "oneD", "value": 100}, {"type": "twoDSpatial", "value": [100, 200]}]})";
  struct Case {
    const char* name;
    std::string items;  // the items before the comp (id 2); the layer's source
    std::string emitter;
    double x, y;        // Origin, Auxiliary Origin XY and Turbulence Origin XY (not stored there)
    double emitterX, emitterY;
  };
  const std::string solid1920 = R"({"id": 1, "type": "solid", "name": "S", "width": 1920, "height": 1080},)";
  const std::string solid640 = R"({"id": 1, "type": "solid", "name": "S", "width": 640, "height": 360},)";
  const std::string inner = R"({"id": 1, "type": "comp", "name": "Inner", "width": 300, "height": 100,
      "frameRate": 30, "duration": 2, "layers": []},)";
  fltest::TempDir dir;
  const std::string plate = dir.file("plate.png");  // footage: its size is the file's
  const host::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100));
  ASSERT_EQ(cairo_surface_write_to_png(surface.get(), plate.c_str()), CAIRO_STATUS_SUCCESS);
  const std::string footage = R"({"id": 1, "type": "footage", "name": "plate", "path": ")" + plate + R"("},)";
  const Case cases[] = {
      {"1920 x 1080 solid", solid1920, R"({"matchName": "VXFL Emitter"})", 960, 540, 960, 540},
      {"640 x 360 solid in a larger comp", solid640, R"({"matchName": "VXFL Emitter"})", 320, 180, 320, 180},
      {"comp as source", inner, R"({"matchName": "VXFL Emitter"})", 150, 50, 150, 50},
      {"footage", footage, R"({"matchName": "VXFL Emitter"})", 100, 50, 100, 50},
      {"stored Origin", solid640, emitterStored, 320, 180, 100, 200},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("p.json");
    fltest::writeText(path, R"({"version": 1, "items": [)" + c.items +
                                R"({"id": 2, "type": "comp", "name": "C", "width": 1920, "height": 1080, "frameRate": 30,
        "duration": 2, "layers": [{"id": 1, "name": "P", "source": 1, "effects": [{"matchName": "VXFL Flarion"}, )" +
                                c.emitter + R"(, {"matchName": "VXFL Auxiliary"}, {"matchName": "VXFL Turbulence"}]}]}]})");
    std::string out;
    ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " snapshot " + path + " --frame 0 --comp 2 --layer 1", out), 0)
        << c.name << out;
    const Json nodes = Json::parse(out)["nodes"];
    auto trackDefaults = [&](const char* list, int param) {
      for (const Json& t : nodes[list].at(0)["tracks"])
        if (t["param"] == param) return t["defaults"];
      return Json();
    };
    EXPECT_EQ(trackDefaults("emitters", 5), Json({c.emitterX, c.emitterY})) << c.name;
    EXPECT_EQ(trackDefaults("auxiliaries", 3), Json({c.x, c.y})) << c.name;
    EXPECT_EQ(trackDefaults("turbulences", 6), Json({c.x, c.y})) << c.name;
  }
}

TEST(SnapshotVerb, RefusesBadCommandLines) {
  for (const char* args : {"", " --frame 1", " PROJECT", " PROJECT --frame -1", " PROJECT --frame 1 --frame 2",
                           " PROJECT --frame 1 --hash-frames 5-2", " PROJECT --frame 1 --effect x",
                           " PROJECT --frame 1 --bogus 1"}) {
    std::string cmd = std::string(args);
    const std::size_t at = cmd.find("PROJECT");
    if (at != std::string::npos) cmd.replace(at, 7, sceneExample());
    std::string out;
    EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " snapshot" + cmd, out), 2) << args << "\n" << out;
  }
}

// Where the options point at no main effect, the refusal says what is there: the effect at that
// place, the places the layer has, the layers the comp has.
TEST(SnapshotVerb, SaysWhatIsWhereNoMainEffectIs) {
  fltest::TempDir dir;
  const std::string project = dir.file("p.json");
  fltest::writeText(project, fltest::threeMainEffectsProject());
  // Layer 1 "two": main effects at 0 and 3, each with its Emitter and Particle after it; layer 2
  // "one": a main effect at 0, its Emitter and Particle.
  const struct {
    const char* args;
    std::string says;
  } cases[] = {
      {"--effect 1",
       "effect 1 on layer 1 \"two\" of comp 2 is \"VXFL Emitter\", not a main effect (\"VXFL Flarion\" is at 0, 3)"},
      {"--layer 2 --effect 2",
       "effect 2 on layer 2 \"one\" of comp 2 is \"VXFL Particle\", not a main effect (\"VXFL Flarion\" is at 0)"},
      {"--layer 2 --effect 7",
       "layer 2 \"one\" of comp 2 has effects 0 to 2 once set up, none at 7 (\"VXFL Flarion\" is at 0)"},
      {"--layer 9", "comp 2 has no layer 9 (its layers: 1 \"two\", 2 \"one\")"},
      {"--comp 1", "item 1 is not a comp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " snapshot " + project + " --frame 0 " + c.args, out), 1);
    EXPECT_EQ(out, project + ": " + c.says + "\n");
  }
  std::string out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " snapshot " + project + " --frame 0 --layer 1 --effect 3", out), 0)
      << out;
}

}  // namespace
