// flarion-host simulate through the real modules on the example of two streams meeting: the
// direct road without the stand-in settings, the stepped road with them, the same hashes and
// drawn frames on one thread or up to four, and a frame alone in a new process from its saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "e2e/png_image.h"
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

TEST(SimulateVerb, TheSameOnAnyThreadsAndFromSavedStates) {
  fltest::TempDir dir;
  const std::string project = dir.file("p.json");
  fltest::writeText(project, fltest::readText(simulationExample()));
  std::string out;
  ASSERT_EQ(
      fltest::runCommand(
          fltest::hostTool() + " press " + project + " --layer 1 --button browse --answer " + dir.file("cache"), out),
      0)
      << out;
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
