// flarion-host snapshot on the example scene: the same bytes every run, and the hashes that
// change when one keyframe does.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "support/support.h"

namespace {

using Json = nlohmann::json;

std::string tool() { return fltest::binaryPath("tools/flarion-host/flarion-host"); }
std::string example() { return std::string(FL_SOURCE_DIR) + "/examples/scene.json"; }

// The snapshot of the particles layer at frame 30, with frame hashes 0 to 6.
std::string capture(const std::string& project) {
  std::string out;
  EXPECT_EQ(fltest::runCommand(tool() + " snapshot " + project + " --frame 30 --layer 6 --hash-frames 0-6", out), 0)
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
  const std::string first = capture(example());
  ASSERT_EQ(capture(example()), first);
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
  const Json project = Json::parse(fltest::readText(example()));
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

TEST(SnapshotVerb, RefusesBadCommandLines) {
  for (const char* args : {"", " --frame 1", " PROJECT", " PROJECT --frame -1", " PROJECT --frame 1 --frame 2",
                           " PROJECT --frame 1 --hash-frames 5-2", " PROJECT --frame 1 --effect x",
                           " PROJECT --frame 1 --bogus 1"}) {
    std::string cmd = std::string(args);
    const std::size_t at = cmd.find("PROJECT");
    if (at != std::string::npos) cmd.replace(at, 7, example());
    std::string out;
    EXPECT_EQ(fltest::runCommand(tool() + " snapshot" + cmd, out), 2) << args << "\n" << out;
  }
}

}  // namespace
