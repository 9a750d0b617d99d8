// flarion-host objinfo: what the model reader makes of an OBJ file, run as a user would.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

TEST(FlarionHostObjinfo, DescribesAModel) {
  // The tetrahedron (0,0,0), (1.5,0,0), (0,0.75,0), (0,0,-3): longest side 3 along Z, centre
  // (0.75, 0.375, -1.5), scale 2/3, Y and Z negated; corners numbered by first use.
  const std::vector<float> positions = {-0.5f, 0.25f, -1, 0.5f, 0.25f, -1, -0.5f, -0.25f, -1, -0.5f, 0.25f, 1};
  const std::vector<int32_t> indices = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2};
  uint64_t h = fltest::plainFnv1a(0x14650fb0739d0383ull, positions.data(), positions.size() * 4);
  h = fltest::plainFnv1a(h, indices.data(), indices.size() * 4);
  char hash[64];
  std::snprintf(hash, sizeof hash, "hash        0x%016" PRIx64, h);

  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " objinfo " + fltest::fixturePath("obj/tetra_crlf.obj"), out), 0)
      << out;
  for (const std::string& expected : std::vector<std::string>{"vertices    4\n", "triangles   4\n", "normals     no\n", "box         (-0.5, -0.25, -1) to (0.5, 0.25, 1)\n",
        std::string(hash) + "\n", "bvh nodes   1\n", "bvh leaves  1\n", "bvh depth   0\n", "bvh repeats 0\n"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;

  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " objinfo " + fltest::fixturePath("obj/cube.obj"), out), 0) << out;
  // Six quads with one normal each: 12 triangles over 24 corners; a split root.
  for (const char* expected : {"vertices    24\n", "triangles   12\n", "normals     yes\n",
                               "box         (-1, -1, -1) to (1, 1, 1)\n", "bvh depth   "})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

TEST(FlarionHostObjinfo, RepeatedFacesLeftOutOfTheHierarchy) {
  // One triangle's face 100,000 times, then a wider triangle's around the same centre five times:
  // no split by position parts them, the first of each is a leaf of its own, the rest repeats.
  fltest::TempDir dir;
  const std::string path = dir.file("repeated.obj");
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 -1 0\nv 2 -1 0\nv -1 2 0\n";
  for (int i = 0; i < 100000; ++i) text += "f 1 2 3\n";
  for (int i = 0; i < 5; ++i) text += "f 4 5 6\n";
  fltest::writeText(path, text);
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " objinfo " + path, out), 0) << out;
  for (const char* expected : {"triangles   100005\n", "bvh nodes   3\n", "bvh leaves  2\n", "bvh repeats 100003\n"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

TEST(FlarionHostObjinfo, ReportsTheReason) {
  std::string out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " objinfo " + fltest::fixturePath("obj/unusable.obj"), out), 1);
  EXPECT_NE(out.find("no usable faces"), std::string::npos) << out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " objinfo " + fltest::fixturePath("obj/no_size.obj"), out), 1);
  EXPECT_NE(out.find("the model has no size"), std::string::npos) << out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " objinfo /nonexistent/model.obj", out), 1);
  EXPECT_NE(out.find("file not found"), std::string::npos) << out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " objinfo", out), 2);
}

}  // namespace
