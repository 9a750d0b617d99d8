// flarion-host simulate through the real modules on the example of two streams meeting: the
// direct road without the stand-in settings, the stepped road with them, the same hashes and
// drawn frames on one thread or up to four, and a frame alone in a new process from its saved state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "e2e/main_effects_project.h"
#include "e2e/png_image.h"
#include "sim/spawn.h"
#include "support/support.h"

namespace {

std::string simulationExample() { return fltest::sourcePath("examples/simulation.json"); }

// The lines of a frame, without what says where stepping began.
std::vector<std::string> linesOf(const std::string& out, const std::string& frame) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" frame " + frame + " ") == std::string::npos) continue;
    lines.push_back(line.substr(0, line.find(", from ")));
  }
  return lines;
}

// A copy of the example whose cache folder, chosen with Browse, is dir/cache.
std::string projectWithCacheFolder(const fltest::TempDir& dir) {
  const std::string project = dir.file("p.json");
  fltest::writeText(project, fltest::readText(simulationExample()));
  std::string out;
  EXPECT_EQ(
      fltest::runCommand(
          fltest::hostTool() + " press " + project + " --layer 1 --button browse --answer " + dir.file("cache"), out),
      0)
      << out;
  return project;
}

TEST(SimulateVerb, DirectWithoutTheStandInsSteppedWithThem) {
  fltest::TempDir dir;
  std::string out;
  ASSERT_EQ(fltest::runCommand(
                fltest::hostTool() + " simulate " + simulationExample() + " " + dir.file("d") + " --frames 3", out),
            0)
      << out;
  EXPECT_NE(out.find("frame 3 row 0 (emitter 0, particle 0): direct, 9 particles"), std::string::npos) << out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " simulate " + simulationExample() + " " + dir.file("s") +
                                   " --frames 0-3 --gravity 100",
                               out),
            0)
      << out;
  EXPECT_NE(out.find("frame 0 row 0 (emitter 0, particle 0): stepped, 0 particles"), std::string::npos) << out;
  EXPECT_NE(out.find("frame 3 row 1 (emitter 1, particle 1): stepped, 9 particles"), std::string::npos) << out;
  EXPECT_NE(out.find("from cache at frame 2, 1 frames stepped"), std::string::npos) << out;
  EXPECT_FALSE(fltest::readText(dir.file("s/frame_0003.json")).empty());
  for (const char* bad : {"nan", "inf", "1e999", "abc", ""}) {
    EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " simulate " + simulationExample() + " " + dir.file("x") +
                                     " --gravity '" + bad + "'",
                                 out),
              2)
        << bad;
  }
}

// Where the comp holds more than one main effect, each keeps its scene, named by its layer and its
// place in the stack, and its lines name the effect and the scene: every main effect once wrote
// frame_NNNN.json over the one before, the last one's left. A comp's one main effect keeps the
// names it had (frame_NNNN.json, its lines without the effect).
TEST(SimulateVerb, EachMainEffectKeepsItsScene) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("p.json"), fltest::threeMainEffectsProject());
  std::string out;
  ASSERT_EQ(fltest::runCommand(
                fltest::hostTool() + " simulate " + dir.file("p.json") + " " + dir.file("s") + " --frames 3", out),
            0)
      << out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("s/frame_0003.json")));
  for (const fltest::MainEffectOfComp& e : fltest::kThreeMainEffects) {
    const std::string who = "layer " + std::to_string(e.layer) + " effect " + std::to_string(e.effect);
    SCOPED_TRACE(who);
    const std::string scene =
        dir.file("s/layer" + std::to_string(e.layer) + "_e" + std::to_string(e.effect) + "_0003.json");
    // Those born before the frame, at (k + 0.5) / rate seconds, k from 0: the rate's 0.3 s.
    const std::size_t particles = std::size_t(e.rate) * 3 / 10;
    EXPECT_NE(
        out.find(who + " frame 3 row 0 (emitter 0, particle 0): direct, " + std::to_string(particles) + " particles"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find(who + " frame 3: scene " + scene + "\n"), std::string::npos) << out;
    const nlohmann::json drawn = nlohmann::json::parse(fltest::readText(scene));
    ASSERT_EQ(drawn["systems"].size(), 1u);
    EXPECT_EQ(drawn["systems"][0]["particles"].size(), particles);
  }

  // --layer narrows the walk, not the names: each main effect's scene and lines are named as
  // above, and hold the same (layer 2's one main effect was once written as frame_0003.json).
  for (const int layer : {1, 2}) {
    const std::string folder = dir.file("l" + std::to_string(layer));
    ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " simulate " + dir.file("p.json") + " " + folder +
                                     " --frames 3 --layer " + std::to_string(layer),
                                 out),
              0)
        << out;
    EXPECT_FALSE(std::filesystem::exists(folder + "/frame_0003.json"));
    for (const fltest::MainEffectOfComp& e : fltest::kThreeMainEffects) {
      if (e.layer != layer) continue;
      const std::string who = "layer " + std::to_string(e.layer) + " effect " + std::to_string(e.effect);
      const std::string name = "layer" + std::to_string(e.layer) + "_e" + std::to_string(e.effect) + "_0003.json";
      SCOPED_TRACE(name);
      EXPECT_NE(out.find(who + " frame 3 row 0 (emitter 0, particle 0): direct, "), std::string::npos) << out;
      EXPECT_NE(out.find(who + " frame 3: scene " + folder + "/" + name + "\n"), std::string::npos) << out;
      EXPECT_EQ(fltest::readText(folder + "/" + name), fltest::readText(dir.file("s/" + name)));
    }
  }
}

// --gravity and --collisions send a frame down the step-wise road only where the main effect's
// Simulation setting is On; where it is Off (its default) the effect is named with the frames the
// options did not reach: they once changed nothing without a word. The frames are made all the
// same, directly.
TEST(SimulateVerb, OptionsTheSimulationSettingKeepsOutAreSaid) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("p.json"), fltest::threeMainEffectsProject());
  const std::string note = "its Simulation setting is Off";
  struct Case {
    std::string project, options, said;  // said: empty when nothing is to be said
  };
  const Case cases[] = {
      {dir.file("p.json"), " --layer 2 --gravity 500 --collisions",
       "flarion-host simulate: layer 2 effect 0: its Simulation setting is Off at 3 of its 3 frames, where --gravity "
       "500 and --collisions did not apply (they apply only where it is On)\n"},
      {dir.file("p.json"), " --layer 1 --collisions",
       "flarion-host simulate: layer 1 effect 3: its Simulation setting is Off at 3 of its 3 frames, where "
       "--collisions did not apply"},
      // A gravity of 0 asks for nothing the effect does not do.
      {dir.file("p.json"), " --layer 2 --gravity 0", ""},
      // The example's Simulation setting is On: the options reach every frame.
      {simulationExample(), " --gravity 100", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string out;
    ASSERT_EQ(
        fltest::runCommand(
            fltest::hostTool() + " simulate " + c.project + " " + dir.file("s") + " --frames 1-3" + c.options, out),
        0)
        << out;
    if (c.said.empty()) {
      EXPECT_EQ(out.find(note), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find(c.said), std::string::npos) << out;
      EXPECT_EQ(out.find("stepped"), std::string::npos) << out;
    }
  }
}

TEST(SimulateVerb, TheSameOnAnyThreadsAndFromSavedStates) {
  fltest::TempDir dir;
  const std::string project = projectWithCacheFolder(dir);
  std::string out;
  const std::string stepped = " --gravity 100 --collisions";
  // Four workers where the machine has them: flarion-host refuses more than it may use.
  const std::string threads = std::to_string(std::min(fltest::usableProcessors(), 4));
  std::string one, four;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " simulate " + project + " " + dir.file("one") +
                                   " --frames 0-24 --threads 1 --save-states" + stepped,
                               one),
            0)
      << one;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " simulate " + project + " " + dir.file("four") +
                                   " --frames 0-24 --threads " + threads + stepped,
                               four),
            0)
      << four;
  EXPECT_NE(one.find("24 states saved, 0 failed"), std::string::npos) << one;
  for (int f = 0; f <= 24; ++f) EXPECT_EQ(linesOf(one, std::to_string(f)), linesOf(four, std::to_string(f))) << f;
  ASSERT_EQ(fltest::runCommand(
                fltest::hostTool() + " draw " + dir.file("one/frame_0024.json") + " " + dir.file("one.png"), out),
            0);
  ASSERT_EQ(fltest::runCommand(
                fltest::hostTool() + " draw " + dir.file("four/frame_0024.json") + " " + dir.file("four.png"), out),
            0);
  EXPECT_EQ(fltest::readText(dir.file("one.png")), fltest::readText(dir.file("four.png")));

  std::string again;
  ASSERT_EQ(
      fltest::runCommand(
          fltest::hostTool() + " simulate " + project + " " + dir.file("again") + " --frames 24" + stepped, again),
      0);
  EXPECT_NE(again.find("from saved file at frame 24, 0 frames stepped"), std::string::npos) << again;
  EXPECT_EQ(linesOf(again, "24"), linesOf(one, "24"));
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " press " + project + " --layer 1 --button clear", out), 0) << out;
  ASSERT_EQ(fltest::runCommand(
                fltest::hostTool() + " simulate " + project + " " + dir.file("cold") + " --frames 24" + stepped, again),
            0);
  EXPECT_NE(again.find("from start at frame 0, 24 frames stepped"), std::string::npos) << again;
  EXPECT_EQ(linesOf(again, "24"), linesOf(one, "24")) << "alone, stepped from the start";
}

// What another user may have left at an output file's name (a link to a file of theirs, a FIFO)
// is replaced by the new file: never written through, never waited on.
TEST(SimulateVerb, OutputFilesReplaceLinksAndFifos) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  fltest::writeText(dir.file("theirs"), "theirs");
  struct Case {
    const char* verb;
    const char* name;
  };
  for (const Case& c : {Case{"simulate", "frame_0000.json"}, Case{"births", "layer1_0000.csv"}})
    for (const std::string kind : {"link", "fifo"}) {
      SCOPED_TRACE(std::string(c.verb) + " over a " + kind);
      const std::string out = dir.file(c.verb + kind), file = out + "/" + c.name;
      std::filesystem::create_directory(out);
      if (kind == "fifo")
        ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
      else
        std::filesystem::create_symlink(dir.file("theirs"), file);
      std::string log;
      EXPECT_EQ(fltest::runCommand("timeout 60 " + fltest::hostTool() + " " + c.verb + " " + simulationExample() + " " +
                                       out + " --frames 0",
                                   log),
                0)
          << log;
      ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
      EXPECT_FALSE(fltest::readText(file).empty());
    }
  EXPECT_EQ(fltest::readText(dir.file("theirs")), "theirs");
}

// The default cache folder's name in the shared temporary folder taken first by a link, or, in a
// default folder an older version left open to all, the instance's name inside it: nothing is
// saved through the link, the run says where nothing was saved, and states planted where it leads
// are not loaded.
TEST(SimulateVerb, DefaultCacheFolderThatIsALinkTakesNoStates) {
  namespace fs = std::filesystem;
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  // Sound states of the example's instance, saved in a folder chosen with Browse: what is planted.
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " simulate " + projectWithCacheFolder(dir) + " " +
                                   dir.file("chosen") + " --frames 0-5 --gravity 100 --save-states",
                               out),
            0)
      << out;
  const fs::path saved = fs::directory_iterator(dir.file("cache"))->path();  // the instance's folder
  const std::string key = saved.filename().string(), cache = dir.file("Veltrix_Flarion_Cache");
  struct Layout {
    std::string link, to, planted;
  };
  const Layout layouts[] = {{cache, dir.file("theirs"), dir.file("theirs/" + key)},
                            {cache + "/" + key, dir.file("theirs"), dir.file("theirs")}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.link);
    fs::remove_all(cache);
    fs::remove_all(l.to);
    fs::create_directory(l.to);
    if (l.link != cache) {
      fs::create_directory(cache);
      fs::permissions(cache, fs::perms::all);
    }
    fs::create_directory_symlink(l.to, l.link);
    ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " simulate " + simulationExample() + " " + dir.file("s") +
                                     " --frames 0-3 --gravity 100 --save-states",
                                 out),
              1)
        << out;
    EXPECT_NE(out.find("layer 1: 0 states saved, 3 failed, in no cache folder"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty(l.to));
    EXPECT_NE(fltest::readText(dir.file("Flarion.log")).find("cache folder: " + l.link + " is a symbolic link"),
              std::string::npos);

    fs::copy(saved, l.planted, fs::copy_options::recursive);
    ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " simulate " + simulationExample() + " " + dir.file("s") +
                                     " --frames 5 --gravity 100",
                                 out),
              0)
        << out;
    EXPECT_EQ(out.find("from saved file"), std::string::npos) << out;
    EXPECT_NE(out.find("from start at frame 0, 5 frames stepped"), std::string::npos) << out;
  }
}

// A saved state with a particle no simulation can go on from (a NaN colour, a tint amount that
// overflows a colour) is passed over whole, with a log line naming its file: the frame is the one
// computed without it, and its scene is JSON that draw reads. One that passes but whose colours
// overflow in the tint's blend (3e38 towards -3e38, as extreme colour streams could give too)
// makes a frame with no finite colour: no scene is written for it.
TEST(SimulateVerb, UnsoundSavedStatesArePassedOverAndScenesStayJson) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string project = projectWithCacheFolder(dir);
  std::string out;
  const std::string stepped = " --gravity 100 --collisions";
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " simulate " + project + " " + dir.file("saved") +
                                   " --frames 0-20 --save-states" + stepped,
                               out),
            0)
      << out;
  std::string state;  // the state of frame 20
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("cache")))
    if (entry.path().string().ends_with("_20.fls")) state = entry.path().string();
  ASSERT_FALSE(state.empty());
  const std::string clean = fltest::readText(state);
  std::string cold;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " simulate " + simulationExample() + " " + dir.file("cold") +
                                   " --frames 21" + stepped,
                               cold),
            0)
      << cold;

  // Particle 0's fields, by their place in the file.
  const auto at = [](std::size_t field) { return 32 + field; };
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, float>> values;
    const char* logged;  // null: loaded, and its frame has no scene
  };
  const Case cases[] = {
      {"NaN colour", {{offsetof(fl::Spawn, color), NAN}}, "a number that is not finite"},
      {"tint amount 3e38",
       {{offsetof(fl::Spawn, tintAmount), 3e38f}, {offsetof(fl::Spawn, tint), 3}},
       "a tint amount outside 0 to 1"},
      {"tint 3e38 over colour -3e38",
       {{offsetof(fl::Spawn, tint), 3e38f},
        {offsetof(fl::Spawn, color), -3e38f},
        {offsetof(fl::Spawn, tintAmount), 0.5f}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = clean;
    for (const auto& [field, value] : c.values) std::memcpy(&bytes[at(field)], &value, sizeof value);
    fltest::writeText(state, bytes);
    std::filesystem::remove(dir.file("Flarion.log"));
    const std::string scene = dir.file("again/frame_0021.json");
    std::filesystem::remove(scene);
    const int status = fltest::runCommand(
        fltest::hostTool() + " simulate " + project + " " + dir.file("again") + " --frames 21" + stepped, out);
    const std::string log = fltest::readText(dir.file("Flarion.log"));
    if (c.logged) {
      ASSERT_EQ(status, 0) << out;
      EXPECT_NE(log.find("saved states: " + state + " holds " + c.logged + " in particle 0; passed over"),
                std::string::npos)
          << log;
      EXPECT_NE(out.find("from saved file at frame 19, 2 frames stepped"), std::string::npos) << out;
      EXPECT_EQ(linesOf(out, "21"), linesOf(cold, "21"));
      EXPECT_TRUE(fltest::readText(scene) == fltest::readText(dir.file("cold/frame_0021.json")))
          << "the scene of frame 21 is not the one computed without saved states";
      EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " draw " + scene + " " + dir.file("again.png"), out), 0) << out;
    } else {
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find("flarion-host simulate: frame 21: particle 0 of system 0 has a colour that is not a finite "
                         "number; " +
                         scene + " not written"),
                std::string::npos)
          << out;
      EXPECT_FALSE(std::filesystem::exists(scene));
    }
  }
}

// Frames 0, 30 and 59 of the example, stepped and drawn on the CPU and on the host's OpenCL
// device, against references drawn by this renderer and looked at, by the draw tests' rule.
TEST(SimulateVerb, ExampleFramesMatchTheirReferences) {
  fltest::TempDir dir;
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " simulate " + simulationExample() + " " + dir.file("f") +
                                   " --frames 0-59 --gravity 100 --collisions",
                               out),
            0)
      << out;
  for (const std::string device : {"", " --gpu opencl"})
    for (const char* frame : {"0000", "0030", "0059"}) {
      const std::string png = dir.file(std::string("f/") + frame + ".png");
      ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " draw " + dir.file(std::string("f/frame_") + frame + ".json") +
                                       " " + png + device,
                                   out),
                0)
          << out;
      int w, h;
      fltest::readImage(png, w, h);
      EXPECT_EQ(w, 1920);
      const fltest::ImageDiff d =
          fltest::diffImages(png, fltest::fixturePath(std::string("simulate/frame_") + frame + ".png"));
      EXPECT_TRUE(d.withinTolerance()) << frame << device << ": " << d.beyond2 << " values off by more than 2, worst "
                                       << d.worst;
    }
}

}  // namespace
