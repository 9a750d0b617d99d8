// flarion-host render of the Replica example, as a user runs it: Grid copies on the Particle, an
// Offset spiral on every system and a Transform following a moving null, on the CPU and on the
// host's OpenCL device, against reference frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/png_image.h"
#include "support/support.h"

namespace {

std::string tool() { return fltest::binaryPath("tools/flarion-host/flarion-host"); }

std::vector<int> channels(const std::string& path, int& w, int& h) {
  std::vector<int> out;
  for (const uint32_t p : fltest::readImage(path, w, h))
    for (int shift : {16, 8, 0, 24}) out.push_back(int((p >> shift) & 0xFF));
  return out;
}

// The references were rendered by this renderer and looked at. A channel may be off by 2 of 255
// in at most 0.1 % of the values and by 8 nowhere, on either device.
TEST(FlarionHostRender, ReplicaExampleMatchesItsReferences) {
  fltest::TempDir dir;
  for (const std::string device : {"", " --gpu opencl"})
    for (const char* frame : {"0", "30", "59"}) {
      SCOPED_TRACE(device + " frame " + frame);
      std::string out;
      const std::string folder = dir.file(device.empty() ? "cpu" : "opencl");
      ASSERT_EQ(fltest::runCommand(tool() + " render " + std::string(FL_SOURCE_DIR) + "/examples/replica.json " +
                                       folder + " --frames " + frame + device,
                                   out),
                0)
          << out;
      char name[32];
      std::snprintf(name, sizeof name, "frame_%04d.png", std::atoi(frame));
      int w, h, rw, rh;
      const std::vector<int> got = channels(folder + "/" + name, w, h);
      const std::vector<int> want = channels(fltest::fixturePath(std::string("replica/") + name), rw, rh);
      ASSERT_EQ(w, 640);
      ASSERT_EQ(h, 360);
      ASSERT_EQ(rw, w);
      ASSERT_EQ(rh, h);
      size_t off = 0, lit = 0;
      int worst = 0;
      for (size_t i = 0; i < got.size(); ++i) {
        const int d = std::abs(got[i] - want[i]);
        off += d > 2;
        worst = std::max(worst, d);
        lit += i % 4 == 3 && got[i] > 0;
      }
      EXPECT_LE(off, got.size() / 1000);
      EXPECT_LE(worst, 8);
      if (std::string(frame) != "0") {
        EXPECT_GT(lit, size_t(w * h) / 100) << "copies are drawn";
      }
    }
}

}  // namespace
