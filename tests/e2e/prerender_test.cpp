// flarion-host prerender, run as a user would, on a project whose layer parameters a script set
// first: the rectangles and the layer checkouts by id, the key and cache file base of the
// instance, and the cache identifier bytes, which follow what the frame's identity holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/support.h"
#include "tables/main_table.h"
#include "tables/param_rows.h"

namespace {

// A 64 x 48 solid under the main effect, another layer (5) for its layer parameters.
const char* kPreRenderProject = R"({"version": 1, "items": [
  {"id": 2, "type": "solid", "name": "S", "width": 64, "height": 48, "color": [1, 1, 1, 1]},
  {"id": 4, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 2, "layers": [
    {"id": 5, "name": "other", "source": 2},
    {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"}]}]}]})";

struct PreRenderVerb : ::testing::Test {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp{"TMPDIR", dir.path()};
  std::string project = dir.file("p.json");
  void SetUp() override { fltest::writeText(project, kPreRenderProject); }
  int run(const std::string& args, std::string& out) {
    return fltest::runCommand(fltest::hostTool() + " prerender " + project + " " + args + " 2>&1", out);
  }
  // Sets parameters of the main effect on layer 9 through the script verb.
  void set(const std::string& assignments) {
    const std::string script = dir.file("s.jsx");
    fltest::writeText(script, "var fx=app.project.itemByID(4).layer(2).property('ADBE Effect Parade').property(1);" +
                                  assignments + "'set'");
    std::string out;
    ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " script " + project + " " + script + " 2>&1", out), 0) << out;
  }
  static std::string param(fl::MainParam p) { return "fx.property(" + std::to_string(fl::paramIndex(p)) + ")"; }
  // The cache identifier bytes of each frame printed.
  static std::vector<std::string> mixes(const std::string& out) {
    std::vector<std::string> found;
    const std::string key = "  cache identifier mix ";
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
      const std::string bytes = out.substr(at + key.size(), 17);
      EXPECT_EQ(bytes.find_first_not_of("0123456789abcdef"), 16u) << bytes;  // eight bytes, then the line's end
      found.push_back(bytes.substr(0, 16));
    }
    return found;
  }
};

TEST_F(PreRenderVerb, RectanglesCheckoutsKeyAndCacheBase) {
  // Scripts name a layer by its index: layer 5 is the top one.
  set(param(fl::MainParam::Obstruction) + ".setValue(1);" + param(fl::MainParam::ZBufferLayer) + ".setValue(1);");
  std::string out;
  ASSERT_EQ(run("--frames 3", out), 0) << out;
  const std::string base = dir.path() + "/Veltrix_Flarion_Cache/FL_c4_l9_e0";
  const std::string expected =
      "frame 3 layer 9 effect 0\n"
      "  result rect 0 0 64 48\n"
      "  max result rect 0 0 64 48\n"
      "  checkout 0: parameter 0, rect 0 0 64 48\n"
      "  checkout 2: parameter 68, rect 0 0 30000 30000\n"
      "  checkout 3: parameter 69, rect 0 0 64 48\n"
      "  gpu render possible: no\n"
      "  key c4_l9_e0\n"
      "  cache file base " + base + "\n";
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  EXPECT_EQ(mixes(out).size(), 1u) << out;
}

// Footage is sized from its file's header, which pre-render asks at every checkout of the layer:
// only the start of the file is read for it, so a footage file 900 MB long (a PNG header
// followed by zeros) checked out as the obstruction and the z-buffer in four frames takes a few
// megabytes.
TEST_F(PreRenderVerb, FootageIsSizedFromTheStartOfItsFile) {
  const std::string footage = dir.file("long.png");
  fltest::writeText(footage, fltest::pngHeaderOnly(100, 50));
  std::filesystem::resize_file(footage, std::uintmax_t(900) << 20);  // a hole: no disk taken
  fltest::writeText(project, R"({"version": 1, "items": [
    {"id": 2, "type": "solid", "name": "S", "width": 64, "height": 48, "color": [1, 1, 1, 1]},
    {"id": 3, "type": "footage", "name": "F", "path": ")" + footage + R"("},
    {"id": 4, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 2, "layers": [
      {"id": 5, "name": "long", "source": 3},
      {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"}]}]}]})");
  set(param(fl::MainParam::Obstruction) + ".setValue(1);" + param(fl::MainParam::ZBufferLayer) + ".setValue(1);");
  std::string out;
  long peakKiB = 0;
  ASSERT_EQ(fltest::runCommandMeasured(fltest::hostTool() + " prerender " + project + " --frames 0-3", out, peakKiB),
            0)
      << out;
  EXPECT_NE(out.find("frame 3 layer 9 effect 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  checkout 3: parameter 69, rect 0 0 64 48\n"), std::string::npos) << out;
  EXPECT_LT(peakKiB, 200 * 1024) << "footage read whole to learn its size";
}

// The same frame gives the same bytes; a setting the frame's identity holds changes them, a
// layer name it does not hold leaves them.
TEST_F(PreRenderVerb, CacheIdentifierBytesFollowTheFramesIdentity) {
  std::string out;
  ASSERT_EQ(run("--frames 0-1", out), 0) << out;
  const auto before = mixes(out);
  ASSERT_EQ(before.size(), 2u) << out;
  ASSERT_EQ(run("--frames 0-1", out), 0) << out;
  EXPECT_EQ(mixes(out), before);

  std::string text = fltest::readText(project);
  text.replace(text.find("\"other\""), 7, "\"renamed\"");
  fltest::writeText(project, text);
  ASSERT_EQ(run("--frames 0-1", out), 0) << out;
  EXPECT_EQ(mixes(out), before);

  // A value set to what the new effect holds already (Quality "High") changes nothing; another
  // one does.
  set(param(fl::MainParam::Quality) + ".setValue(4);");
  ASSERT_EQ(run("--frames 0-1", out), 0) << out;
  EXPECT_EQ(mixes(out), before);
  set(param(fl::MainParam::Quality) + ".setValue(2);");
  ASSERT_EQ(run("--frames 0-1", out), 0) << out;
  const auto changed = mixes(out);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_NE(changed[0], before[0]);
  EXPECT_NE(changed[1], before[1]);
}

TEST_F(PreRenderVerb, Refusals) {
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"--frames 50", 2, "comp 4 has frames 0 to 49"},
      {"--frames 3-1", 2, "the last frame comes before the first"},
      {"--frames x", 2, "expected A or A-B"},
      {"--frame 1", 2, "unknown option \"--frame\""},
      {"--layer 5", 1, "no \"VXFL Flarion\" effect in comp 4 on layer 5"},
      {"--comp 2", 1, "item 2 is not a comp"},
      {"--plugins " , 2, "--plugins needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(run(c.args, out), c.status);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}

// The example projects, one case each so they run side by side.
std::vector<std::string> exampleProjects() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fltest::sourcePath("examples")))
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The comps of an example with their "layer L effect E" of each main effect, none for a comp
// without one.
std::vector<std::pair<nlohmann::json, std::vector<std::string>>> mainEffectComps(const std::string& example) {
  std::vector<std::pair<nlohmann::json, std::vector<std::string>>> comps;
  const auto project = nlohmann::json::parse(fltest::readText(fltest::sourcePath("examples/" + example + ".json")));
  for (const auto& item : project["items"]) {
    if (item["type"] != "comp") continue;
    std::vector<std::string> lines;
    for (const auto& layer : item.value("layers", nlohmann::json::array())) {
      int index = 0;
      for (const auto& fx : layer.value("effects", nlohmann::json::array())) {
        if (fx["matchName"] == "VXFL Flarion")
          lines.push_back("layer " + std::to_string(layer["id"].get<int>()) + " effect " + std::to_string(index));
        ++index;
      }
    }
    if (!lines.empty()) comps.emplace_back(item, std::move(lines));
  }
  return comps;
}

struct PreRenderExample : ::testing::TestWithParam<std::string> {};

std::string exampleName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(PreRenderExamples, PreRenderExample, ::testing::ValuesIn(exampleProjects()), exampleName);

// Every example project's main effects pre-render on every frame render draws (0 to
// ceil(duration x rate) - 1), whatever layer carries them: text, null, solid or footage.
TEST_P(PreRenderExample, EveryFrameOfEveryExample) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp{"TMPDIR", dir.path()};
  const std::string path = fltest::sourcePath("examples/" + GetParam() + ".json");
  for (const auto& [item, lines] : mainEffectComps(GetParam())) {
    SCOPED_TRACE("comp " + std::to_string(item["id"].get<int>()));
    const double frames = std::ceil(item["duration"].get<double>() * item["frameRate"].get<double>());
    const int last = std::max(int(frames) - 1, 0);
    std::string out;
    ASSERT_EQ(
        fltest::runCommand(fltest::hostTool() + " prerender " + path + " --comp " +
                               std::to_string(item["id"].get<int>()) + " --frames 0-" + std::to_string(last) + " 2>&1",
                           out),
        0)
        << out.substr(0, 2000);
    for (int f = 0; f <= last; ++f)
      for (const std::string& line : lines)
        EXPECT_NE(out.find("frame " + std::to_string(f) + " " + line + "\n"), std::string::npos)
            << "frame " << f << " " << line;
  }
}

// The cases above cover the examples' main effects: at least seven comps carry one.
TEST(PreRenderExamples, SevenCompsOrMoreCarryTheMainEffect) {
  std::size_t comps = 0;
  for (const std::string& example : exampleProjects()) comps += mainEffectComps(example).size();
  EXPECT_GE(comps, 7u);
}

}  // namespace
