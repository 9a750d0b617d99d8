// The main effect's frames end to end through flarion-host render and the real modules: the same
// bytes at 1, 2 and 8 threads and in any frame order, the OpenCL device's frames against the
// CPU's, and a bare main effect given its first nodes by the script of its sequence set-up.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/png_image.h"
#include "support/support.h"

namespace {

std::string tool() { return fltest::binaryPath("tools/flarion-host/flarion-host"); }
std::string example(const std::string& name) { return std::string(FL_SOURCE_DIR) + "/examples/" + name; }

std::vector<char> bytesOf(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

const char* kProjects[] = {"main-effect.json", "scene.json", "node-graph.json"};

TEST(FrameDriver, SameFramesAtAnyThreadCountAndInAnyOrder) {
  fltest::TempDir dir;
  std::string out;
  for (const char* project : kProjects) {
    SCOPED_TRACE(project);
    const std::string base = tool() + " render " + example(project) + " ";
    ASSERT_EQ(fltest::runCommand(base + dir.file("t1") + " --frames 0-1 --threads 1", out), 0) << out;
    struct Run {
      std::string folder, options;
    } runs[] = {{"t2", "--frames 0-1 --threads 2"},
                {"t8", processors() >= 8 ? "--frames 0-1 --threads 8" : "--frames 0-1"},
                {"r1", "--frames 1"},  // each frame alone, the later first
                {"r0", "--frames 0"}};
    for (const Run& r : runs) ASSERT_EQ(fltest::runCommand(base + dir.file(r.folder) + " " + r.options, out), 0) << out;
    for (int f = 0; f < 2; ++f) {
      const std::string name = "/frame_000" + std::to_string(f) + ".png";
      const std::vector<char> reference = bytesOf(dir.file("t1") + name);
      ASSERT_FALSE(reference.empty());
      EXPECT_EQ(bytesOf(dir.file("t2") + name), reference) << f;
      EXPECT_EQ(bytesOf(dir.file("t8") + name), reference) << f;
      EXPECT_EQ(bytesOf(dir.file("r" + std::to_string(f)) + name), reference) << f;
    }
  }
}

// The OpenCL device's frames against the CPU's: 8-bit channels within one level on 99.9 % of
// them and none more than 13 levels (0.05) apart.
TEST(FrameDriver, OpenClFramesMatchTheCpu) {
  fltest::TempDir dir;
  std::string out;
  for (const char* project : kProjects) {
    SCOPED_TRACE(project);
    const std::string base = tool() + " render " + example(project) + " ";
    ASSERT_EQ(fltest::runCommand(base + dir.file("cpu") + " --frames 0-1", out), 0) << out;
    ASSERT_EQ(fltest::runCommand(base + dir.file("gpu") + " --frames 0-1 --gpu opencl", out), 0) << out;
    for (int f = 0; f < 2; ++f) {
      const std::string name = "/frame_000" + std::to_string(f) + ".png";
      int w = 0, h = 0;
      const auto cpu = fltest::readImage(dir.file("cpu") + name, w, h), gpu = fltest::readImage(dir.file("gpu") + name, w, h);
      ASSERT_EQ(cpu.size(), gpu.size());
      ASSERT_FALSE(cpu.empty());
      std::size_t off = 0;
      int worst = 0;
      for (std::size_t i = 0; i < cpu.size(); ++i)
        for (int c = 0; c < 32; c += 8) {
          const int d = std::abs(int((cpu[i] >> c) & 0xFF) - int((gpu[i] >> c) & 0xFF));
          off += d > 1;
          worst = std::max(worst, d);
        }
      EXPECT_LE(double(off), 0.001 * double(cpu.size() * 4)) << f;
      EXPECT_LE(worst, 13) << f;
    }
  }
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
  ASSERT_EQ(fltest::runCommand(tool() + " render " + dir.file("p.json") + " " + dir.file("out"), out), 0) << out;
  EXPECT_FALSE(bytesOf(dir.file("out") + "/frame_0000.png").empty());
}

}  // namespace
