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

// The references were rendered by this renderer and looked at; the rule of diffImages holds
// on either device.
TEST(FlarionHostRender, ReplicaExampleMatchesItsReferences) {
  fltest::TempDir dir;
  for (const std::string device : {"", " --gpu opencl"})
    for (const char* frame : {"0", "30", "59"}) {
      SCOPED_TRACE(device + " frame " + frame);
      std::string out;
      const std::string folder = dir.file(device.empty() ? "cpu" : "opencl");
      ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " render " + fltest::sourcePath("examples/replica.json") + " " +
                                       folder + " --frames " + frame + device,
                                   out),
                0)
          << out;
      char name[32];
      std::snprintf(name, sizeof name, "frame_%04d.png", std::atoi(frame));
      int w, h;
      fltest::readImage(folder + "/" + name, w, h);
      ASSERT_EQ(w, 640);
      ASSERT_EQ(h, 360);
      const fltest::ImageDiff d = fltest::diffImages(folder + "/" + name, fltest::fixturePath(std::string("replica/") + name));
      EXPECT_TRUE(d.withinTolerance()) << d.beyond2 << " values off by more than 2, worst " << d.worst;
      if (std::string(frame) != "0") {
        EXPECT_GT(d.lit, size_t(w * h) / 100) << "copies are drawn";
      }
    }
}

}  // namespace
