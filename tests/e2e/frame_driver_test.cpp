// The main effect's frames end to end through flarion-host render and the real modules, over
// frames its particles cover: the same bytes at 1, 2 and 8 threads and in any frame order, the
// OpenCL device's float frames against the CPU's, and a bare main effect given its first nodes
// by the script of its sequence set-up. Every render also fails on anything the effects left
// live in the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/exr_image.h"
#include "e2e/png_image.h"
#include "e2e/unwritable_folder.h"
#include "support/support.h"

namespace {

std::vector<char> bytesOf(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Each project with the frames it is rendered at and the fewest pixels those frames cover: the
// particles of the main effects (node-graph.json has none, its layer shows as it is).
struct Project {
  const char* file;
  int first;
  std::size_t lit;
} kProjects[] = {{"main-effect.json", 9, 5000},
                 {"scene.json", 9, 10000},
                 {"cards.json", 38, 8000},
                 {"instances.json", 38, 5000},
                 {"lights.json", 38, 10000},
                 {"layers.json", 38, 100000},
                 {"node-graph.json", 0, 0}};

void PrintTo(const Project& p, std::ostream* os) { *os << p.file; }

std::string frameName(int f, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%04d.%s", f, extension);
  return name;
}

std::string frames(const Project& p, int from, int to) {
  return " --frames " + std::to_string(p.first + from) + (to > from ? "-" + std::to_string(p.first + to) : "");
}

// One case per project, so the projects run side by side.
struct FrameDriverProject : ::testing::TestWithParam<Project> {};

std::string projectName(const ::testing::TestParamInfo<Project>& info) {
  std::string name = info.param.file;
  name = name.substr(0, name.find('.'));
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(FrameDriver, FrameDriverProject, ::testing::ValuesIn(kProjects), projectName);

// Frame 0 alone in a new process is what the t2 and t8 runs start with (t8 at the default thread
// count where fewer than 8 processors are usable), so only the later frame is rendered alone.
TEST_P(FrameDriverProject, SameFramesAtAnyThreadCountAndInAnyOrder) {
  fltest::TempDir dir;
  std::string out;
  const Project& p = GetParam();
  const std::string base = fltest::hostTool() + " render " + fltest::examplePath(p.file) + " ";
  ASSERT_EQ(fltest::runCommand(base + dir.file("t1") + frames(p, 0, 1) + " --threads 1", out), 0) << out;
  struct Run {
    std::string folder, options;
  } runs[] = {{"t2", frames(p, 0, 1) + " --threads 2"},
              {"t8", frames(p, 0, 1) + (fltest::usableProcessors() >= 8 ? " --threads 8" : "")},
              {"r1", frames(p, 1, 1)}};  // the later frame alone
  for (const Run& r : runs) ASSERT_EQ(fltest::runCommand(base + dir.file(r.folder) + r.options, out), 0) << out;
  for (int k = 0; k < 2; ++k) {
    const std::string name = frameName(p.first + k, "png");
    const std::vector<char> reference = bytesOf(dir.file("t1") + name);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(bytesOf(dir.file("t2") + name), reference) << k;
    EXPECT_EQ(bytesOf(dir.file("t8") + name), reference) << k;
    if (k == 1) {
      EXPECT_EQ(bytesOf(dir.file("r1") + name), reference);
    }
    int w = 0, h = 0;
    const std::vector<uint32_t> image = fltest::readImage(dir.file("t1") + name, w, h);
    const auto lit = std::size_t(std::count_if(image.begin(), image.end(), [](uint32_t px) { return px >> 24; }));
    EXPECT_GE(lit, p.lit) << k << ": too few particles to tell frames apart";
  }
}

// The OpenCL device's float frames against the CPU's, premultiplied: |d| <= 1e-3 on 99.9 % of
// the values and none above 0.05, over frames the particles cover.
TEST_P(FrameDriverProject, OpenClFramesMatchTheCpu) {
  fltest::TempDir dir;
  std::string out;
  const Project& p = GetParam();
  const std::string base = fltest::hostTool() + " render " + fltest::examplePath(p.file) + " ";
  ASSERT_EQ(fltest::runCommand(base + dir.file("cpu") + frames(p, 0, 1) + " --exr", out), 0) << out;
  // The effect's log goes to the temporary folder: the device was set up and never fell back.
  const std::string logDir = dir.file(std::string("log-") + p.file);
  ASSERT_EQ(fltest::runCommand("mkdir -p " + logDir + " && TMPDIR=" + logDir + " " + base + dir.file("gpu") +
                                   frames(p, 0, 1) + " --exr --gpu opencl",
                               out),
            0)
      << out;
  const std::vector<char> logBytes = bytesOf(logDir + "/Flarion.log");
  const std::string log(logBytes.begin(), logBytes.end());
  EXPECT_EQ(log.find("GPU render failed"), std::string::npos) << log;
  if (p.lit > 0) {
    EXPECT_NE(log.find("GPU setup (OpenCL) on device 0: kernels ready in "), std::string::npos) << log;
  }
  for (int k = 0; k < 2; ++k) {
    const std::string name = frameName(p.first + k, "exr");
    int w = 0, h = 0;
    const std::vector<float> cpu = fltest::readExr(dir.file("cpu") + name, w, h);
    const std::vector<float> gpu = fltest::readExr(dir.file("gpu") + name, w, h);
    ASSERT_EQ(cpu.size(), gpu.size());
    ASSERT_FALSE(cpu.empty());
    std::size_t off = 0, lit = 0;
    float worst = 0;
    for (std::size_t i = 0; i < cpu.size(); ++i) {
      const float d = std::fabs(cpu[i] - gpu[i]);
      off += !(d <= 1e-3f);  // NaN counts as off
      worst = std::isnan(d) ? INFINITY : std::max(worst, d);
      lit += i % 4 == 3 && cpu[i] > 0;
    }
    EXPECT_LE(double(off), 0.001 * double(cpu.size())) << k;
    EXPECT_LE(worst, 0.05f) << k;
    EXPECT_GE(lit, p.lit) << k;
  }
}

// A project's frame against the reference that was looked at, on the CPU and on the OpenCL device.
TEST(FrameDriver, CardsAndInstancesProjectsMatchTheirReferences) {
  fltest::TempDir dir;
  for (const auto& [name, lit] : {std::pair{"cards", 8000u}, std::pair{"instances", 5000u}})
    for (const std::string device : {"", " --gpu opencl"}) {
      SCOPED_TRACE(std::string(name) + device);
      std::string out;
      const std::string folder = dir.file(name + std::string(device.empty() ? "-cpu" : "-gpu"));
      ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " render " + fltest::examplePath(std::string(name) + ".json") +
                                       " " + folder + " --frames 40" + device,
                                   out),
                0)
          << out;
      const fltest::ImageDiff d = fltest::diffImages(
          folder + frameName(40, "png"), fltest::fixturePath("projects/" + std::string(name) + "-0040.png"));
      EXPECT_TRUE(d.withinTolerance()) << d.beyond2 << " values off by more than 2, worst " << d.worst;
      EXPECT_GE(d.lit, lit);
    }
}

// layers.json's Obstruction (a pillar standing in front of the particles) and Z Buffer (a depth
// ramp, near on the left) layers hide the ring particles behind them: against the same project
// with neither layer named, far fewer ring pixels show in the pillar's columns and at
// the left. The Volume layer is left out so only the rings are drawn; footage paths are made
// absolute, as the host reads them from the working folder.
TEST(FrameDriver, LayersProjectsOccludersHideParticles) {
  fltest::TempDir dir;
  std::ifstream in(fltest::examplePath("layers.json"));
  nlohmann::ordered_json project = nlohmann::ordered_json::parse(in);
  nlohmann::ordered_json& comp = project["items"][4];
  ASSERT_EQ(comp["name"], "Layers");
  for (auto& item : project["items"])
    if (item["type"] == "footage") item["path"] = fltest::sourcePath(item["path"].get<std::string>());
  auto& layers = comp["layers"];
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i]["name"] == "Volume") layers.erase(i);
  nlohmann::ordered_json& params = layers[0]["effects"][0]["params"];
  // The main effect's Obstruction and Z Buffer layer parameters.
  ASSERT_EQ(params[67], (nlohmann::ordered_json{{"type", "layerId"}, {"value", 4}}));
  ASSERT_EQ(params[68], (nlohmann::ordered_json{{"type", "layerId"}, {"value", 5}}));
  std::ofstream(dir.file("with.json")) << project.dump();
  params[67]["value"] = 0;
  params[68]["value"] = 0;
  std::ofstream(dir.file("without.json")) << project.dump();

  // Pixels of columns [x0, x1) of frame 39, rows 40 to 320 (inside the masks), red enough to be
  // a ring's (the backdrop's red is 10).
  auto ringPixels = [&](const std::string& folder, int x0, int x1) {
    int w = 0, h = 0;
    const std::vector<uint32_t> image = fltest::readImage(dir.file(folder) + frameName(39, "png"), w, h);
    EXPECT_EQ(w, 640);
    int n = 0;
    for (int y = 40; y < std::min(h, 320); ++y)
      for (int x = x0; x < std::min(x1, w); ++x) n += ((image[std::size_t(y * w + x)] >> 16) & 0xff) > 100;
    return n;
  };
  std::string out;
  for (const char* name : {"with", "without"})
    ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " render " + dir.file(std::string(name) + ".json") + " " +
                                     dir.file(name) + " --frames 39",
                                 out),
              0)
        << out;
  // The pillar's columns on the screen: layer x 360 to 440 at depth 739 of the camera's 889.
  const int pillarOpen = ringPixels("without", 380, 450), pillarHidden = ringPixels("with", 380, 450);
  const int leftOpen = ringPixels("without", 40, 100), leftHidden = ringPixels("with", 40, 100);
  EXPECT_GT(pillarOpen, 100);
  EXPECT_GT(leftOpen, 100);
  EXPECT_LT(pillarHidden, 0.6 * pillarOpen);
  EXPECT_LT(leftHidden, 0.6 * leftOpen);
}

TEST(FrameDriver, ABareMainEffectRendersAfterItsNodesAreAdded) {
  fltest::TempDir dir;
  {
    std::ofstream p(dir.file("p.json"));
    p << R"({"version": 1, "items": [
      {"id": 2, "type": "solid", "name": "S", "width": 32, "height": 24, "color": [0, 0, 1, 1]},
      {"id": 4, "type": "comp", "name": "C", "width": 32, "height": 24, "frameRate": 25, "duration": 1, "layers": [
        {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"}]}]}]})";
  }
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " render " + dir.file("p.json") + " " + dir.file("out"), out), 0)
      << out;
  EXPECT_FALSE(bytesOf(dir.file("out") + "/frame_0000.png").empty());
}

// A script an effect's sequence set-up scheduled that fails is said, and fails the verb; the
// frames are still rendered. The fixture effect schedules a failing one when asked to.
TEST(FrameDriver, AFailingSetUpScriptIsSaid) {
  fltest::TempDir dir;
  {
    std::ofstream p(dir.file("p.json"));
    p << R"({"version": 1, "items": [
      {"id": 2, "type": "solid", "name": "S", "width": 8, "height": 6, "color": [0, 0, 1, 1]},
      {"id": 4, "type": "comp", "name": "C", "width": 8, "height": 6, "frameRate": 25, "duration": 1, "layers": [
        {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Fixture"}]}]}]})";
  }
  const std::string plugins = std::filesystem::path(fltest::testPluginPath("FixtureEffect")).parent_path();
  const std::string render =
      fltest::hostTool() + " render " + dir.file("p.json") + " " + dir.file("out") + " --plugins " + plugins;
  const std::string said = "a script sequence set-up scheduled failed: Error: the fixture's set-up task";
  std::string out;
  EXPECT_EQ(fltest::runCommand(render, out), 0) << out;
  EXPECT_EQ(out.find(said), std::string::npos) << out;
  EXPECT_EQ(fltest::runCommand("FL_FIXTURE_FAILING_SETUP=1 " + render, out), 1) << out;
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_FALSE(bytesOf(dir.file("out") + "/frame_0000.png").empty());
}

// Every verb that opens a project's effects sets them up as render does: a bare main effect gets
// its first Emitter (100 particles a second by default) and Particle before births, simulate and
// snapshot read it, which once saw no system at all.
TEST(FrameDriver, EveryVerbSetsUpTheEffectsAsRenderDoes) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  fltest::writeText(dir.file("bare.json"), R"({"version": 1, "items": [
    {"id": 2, "type": "solid", "name": "S", "width": 32, "height": 24, "color": [0, 0, 1, 1]},
    {"id": 4, "type": "comp", "name": "C", "width": 32, "height": 24, "frameRate": 10, "duration": 1, "layers": [
      {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"}]}]}]})");
  const std::string bare = dir.file("bare.json");
  struct Case {
    std::string args, says;
  };
  const Case sees[] = {
      // 100 a second at 10 frames a second; at frame 3, those born in its first 0.3 s.
      {"births " + bare + " " + dir.file("b") + " --frames 2", dir.file("b/layer9_0002.csv") + " 10 births\n"},
      {"simulate " + bare + " " + dir.file("s") + " --frames 3",
       "layer 9 frame 3 row 0 (emitter 0, particle 0): direct, 30 particles"},
  };
  std::string out;
  for (const Case& c : sees) {
    EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " " + c.args, out), 0) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
  }
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " snapshot " + bare + " --frame 3 2>/dev/null", out), 0) << out;
  const nlohmann::json snapshot = nlohmann::json::parse(out);
  ASSERT_EQ(snapshot["systems"].size(), 1u);
  EXPECT_EQ(snapshot["systems"][0]["emitter"], 0);
  EXPECT_EQ(snapshot["nodes"]["emitters"].size(), 1u);
  EXPECT_EQ(snapshot["nodes"]["particles"].size(), 1u);
}

// A plug-in folder of the product's modules and the fixture effect, whose sequence set-up schedules
// a failing script when FL_FIXTURE_FAILING_SETUP is set, and a project with a main effect (on
// layer 9) and the fixture (on layer 8): the verbs that need a main effect have one, so a failing
// set-up is all that can fail them.
struct FailingSetUp {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp{"TMPDIR", dir.path()};
  std::string project = dir.file("p.json"), plugins = " --plugins " + dir.file("plugins");
  FailingSetUp() {
    std::filesystem::create_directory(dir.file("plugins"));
    for (const auto& module : std::filesystem::directory_iterator(fltest::pluginFolder()))
      if (module.path().extension() == ".so")
        std::filesystem::create_symlink(module.path(), dir.file("plugins/" + module.path().filename().string()));
    std::filesystem::create_symlink(fltest::testPluginPath("FixtureEffect"), dir.file("plugins/FixtureEffect.so"));
    fltest::writeText(project, R"({"version": 1, "items": [
      {"id": 2, "type": "solid", "name": "S", "width": 8, "height": 6, "color": [0, 0, 1, 1]},
      {"id": 4, "type": "comp", "name": "C", "width": 8, "height": 6, "frameRate": 25, "duration": 1, "layers": [
        {"id": 8, "name": "fixture", "source": 2, "effects": [{"matchName": "VXFL Fixture"}]},
        {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"}]}]}]})");
  }
  // The verb's command line, its output folder (if it takes one) `folder`.
  std::string command(const std::string& verb, const std::string& folder) const {
    const std::string args = verb == "snapshot"    ? " --frame 0"
                             : verb == "prerender" ? ""
                             : verb == "outlines"  ? " " + folder + " --frame 0"
                                                   : " " + folder;
    return fltest::hostTool() + " " + verb + " " + project + args + plugins;
  }
};

const char* const kVerbsThatSetUp[] = {"render", "births", "simulate", "snapshot", "prerender", "outlines"};
const std::string kSetUpFailed = "a script sequence set-up scheduled failed: Error: the fixture's set-up task";

// A set-up script that fails is said by each verb, which fails though it has done its work: each
// once answered 0, or never set the effects up.
TEST(FrameDriver, EveryVerbFailsOnAFailingSetUpScript) {
  const FailingSetUp s;
  std::string out;
  for (const char* verb : kVerbsThatSetUp) {
    SCOPED_TRACE(verb);
    const std::string command = s.command(verb, s.dir.file(std::string("o-") + verb));
    EXPECT_EQ(fltest::runCommand(command, out), 0) << out;
    EXPECT_EQ(out.find(kSetUpFailed), std::string::npos) << out;
    EXPECT_EQ(fltest::runCommand("FL_FIXTURE_FAILING_SETUP=1 " + command, out), 1) << out;
    EXPECT_NE(out.find(std::string("flarion-host ") + verb + ": " + kSetUpFailed), std::string::npos) << out;
  }
}

// An output folder that is there but takes no file is refused before the effects are set up (the
// failing set-up script is never run) and before anything is read or printed: it was found out
// file by file, once every frame had been worked out.
TEST(FrameDriver, AnOutputFolderThatTakesNoFileIsRefusedFirst) {
  const std::string reason = fltest::whyUnwritable();
  if (reason.empty()) GTEST_SKIP() << fltest::kUnwritableFolder << " takes files here";
  const FailingSetUp s;
  for (const char* verb : {"render", "births", "simulate", "outlines"}) {
    SCOPED_TRACE(verb);
    const std::string command = "FL_FIXTURE_FAILING_SETUP=1 " + s.command(verb, fltest::kUnwritableFolder);
    std::string said, printed;
    EXPECT_EQ(fltest::runCommand("{ " + command + " >/dev/null; }", said), 1) << said;
    EXPECT_EQ(said, "flarion-host: cannot write in the output folder \"" + fltest::kUnwritableFolder + "\": " + reason +
                        "\n");
    EXPECT_EQ(fltest::runCommand("{ " + command + " 2>/dev/null; }", printed), 1) << printed;
    EXPECT_EQ(printed, "");
  }
}

}  // namespace
