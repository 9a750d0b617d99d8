// The OBJ model reader: statements, corners, fans, normals, limits, normalisation and hash.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "geometry/mesh.h"
#include "geometry/obj_reader.h"
#include "support/support.h"

namespace {

bool parse(const std::string& text, fl::Mesh& mesh, std::string& message) {
  // An exact-size copy without terminator: the reader must never look past the bytes.
  std::vector<char> bytes(text.begin(), text.end());
  return fl::parseObj(bytes.data(), int64_t(bytes.size()), mesh, &message);
}

void expectEmpty(const fl::Mesh& mesh) {
  EXPECT_TRUE(mesh.positions.empty());
  EXPECT_TRUE(mesh.normals.empty());
  EXPECT_TRUE(mesh.indices.empty());
  EXPECT_TRUE(mesh.bvhNodes.empty());
  EXPECT_EQ(mesh.modelHash, 0u);
}

// Output indices the reader must give for triangles in file numbering: outputs are numbered
// by first use, triangle by triangle, corner by corner.
std::vector<int32_t> firstUseNumbering(const std::vector<std::vector<int>>& triangles) {
  std::map<int, int32_t> number;
  std::vector<int32_t> out;
  for (const auto& t : triangles)
    for (int v : t) {
      auto it = number.find(v);
      if (it == number.end()) it = number.emplace(v, int32_t(number.size())).first;
      out.push_back(it->second);
    }
  return out;
}

const char* kFiveVertices = "v 0 0 0\nv 4 0 0\nv 4 4 0\nv 0 4 0\nv 0 0 4\n";

TEST(ObjParser, FaceStatements) {
  struct Case {
    const char* faces;
    std::vector<std::vector<int>> triangles;  // file numbering, 0-based; empty: fails
    const char* message;
  } cases[] = {
      {"f 1 2 3\n", {{0, 1, 2}}, ""},
      {"f 1 2 3 4\n", {{0, 1, 2}, {0, 2, 3}}, ""},
      {"f 1 2 3 4 5\n", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, ""},
      {"f -5 -4 -3\n", {{0, 1, 2}}, ""},
      {"f +2 -1 1\n", {{1, 4, 0}}, ""},
      {"f 1/1 2/2 3/3\n", {{0, 1, 2}}, ""},
      {"f 1/-1/ 2/+7/ 3/x\n", {{0, 1, 2}}, ""},
      {"f\t1\t2\t3\n", {{0, 1, 2}}, ""},
      {"   f 1 2 3\n", {{0, 1, 2}}, ""},
      {"f 1 2 3\r\n", {{0, 1, 2}}, ""},
      {"f 1 2 3", {{0, 1, 2}}, ""},
      {"f 1 2 3 # 4 5\n", {{0, 1, 2}}, ""},
      {"f 1 2 3 #4\n", {{0, 1, 2}}, ""},
      {"f 1x 2y 3z\n", {{0, 1, 2}}, ""},
      {"f 1 2\n", {}, "no usable faces"},
      {"f 1 2\nf 3 4\n", {}, "no usable faces"},
      {"f 1 2 9\n", {}, "no usable faces"},
      {"f 0 1 2\n", {}, "no usable faces"},
      {"f -6 1 2\n", {}, "no usable faces"},
      {"f a 1 2 3\n", {}, "no usable faces"},
      {"f 1 2 3 -\n", {}, "no usable faces"},
      {"f 1 2 - 3\n", {}, "no usable faces"},
      {"f 1 2 /3\n", {}, "no usable faces"},
      {"f 99999999999999999999999 1 2\n", {}, "no usable faces"},
      {"f 1 2 3 0\nf 2 3 4\n", {{1, 2, 3}}, ""},
      {"F 1 2 3\n", {}, "no faces (f) in the file"},
      {"f1 2 3\n", {}, "no faces (f) in the file"},
      {"# f 1 2 3\n", {}, "no faces (f) in the file"},
      {"f \n", {}, "no usable faces"},
      {"f\n", {}, "no faces (f) in the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    fl::Mesh mesh;
    std::string message;
    const bool ok = parse(std::string(kFiveVertices) + c.faces, mesh, message);
    if (c.triangles.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(message, c.message);
      expectEmpty(mesh);
      continue;
    }
    ASSERT_TRUE(ok) << message;
    EXPECT_EQ(mesh.indices, firstUseNumbering(c.triangles));  // at most 4 triangles: one leaf, no reordering
    EXPECT_TRUE(mesh.normals.empty());
    EXPECT_EQ(mesh.bvhNodes.size(), 1u);
  }
}

TEST(ObjParser, OnlyEarlierStatementsCount) {
  fl::Mesh mesh;
  std::string message;
  EXPECT_FALSE(parse("v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", mesh, message));
  EXPECT_EQ(message, "no usable faces");
  // Relative numbers count back from the statements read so far.
  ASSERT_TRUE(parse("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\nf -4 -3 -2\n", mesh, message)) << message;
  EXPECT_EQ(mesh.indices, (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(mesh.positions.size(), 9u);
}

TEST(ObjParser, EmptyAndDegenerateFiles) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "no faces (f) in the file"},
      {"\n\n# nothing\n", "no faces (f) in the file"},
      {"v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n", "the model has no size"},
      // The unused far vertex does not count towards the box.
      {"v 1 1 1\nv 1 1 1\nv 1 1 1\nv 9 9 9\nf 1 2 3\n", "the model has no size"},
  };
  for (const auto& c : cases) {
    fl::Mesh mesh;
    mesh.modelHash = 7;
    mesh.positions = {1, 2, 3};
    std::string message;
    EXPECT_FALSE(parse(c.text, mesh, message));
    EXPECT_EQ(message, c.message);
    expectEmpty(mesh);
  }
  fl::Mesh mesh;
  EXPECT_FALSE(fl::parseObj(nullptr, 0, mesh, nullptr));  // no message pointer: nothing stored
  EXPECT_FALSE(fl::parseObj("f 1 2 3", -5, mesh));
}

TEST(ObjParser, VertexStatementsKeepTheirNumbering) {
  // Raw file positions of the used vertices: a malformed statement still takes its number.
  struct Case {
    const char* first;
    float x, y, z;
  } cases[] = {
      {"v 1 2 3", 1, 2, 3},
      {"v 1 2 3 4", 1, 2, 3},
      {"v 1 2 3 0.5 0.25 1", 1, 2, 3},
      {"v 1 2", 0, 0, 0},
      {"v 1e400 2 3", 0, 0, 0},
      {"v 1 2e30 3", 0, 0, 0},
      {"v 1e 2 3", 0, 0, 0},
      {"v 1e2 .5 -3.", 100, 0.5f, -3},
      {"v 0e400 1E1 +2", 0, 10, 2},
      {"v\t-1\t-2\t-3\r", -1, -2, -3},
      {"v 1,5 2 3", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string text = std::string(c.first) + "\nv 7 0 0\nv 0 7 0\nf 1 2 3\n";
    fl::ObjTriangles tri;
    std::vector<char> bytes(text.begin(), text.end());
    ASSERT_TRUE(fl::readObjTriangles(bytes.data(), int64_t(bytes.size()), tri));
    ASSERT_EQ(tri.positions.size(), 9u);
    EXPECT_EQ(tri.positions[0], c.x);
    EXPECT_EQ(tri.positions[1], c.y);
    EXPECT_EQ(tri.positions[2], c.z);
    EXPECT_EQ(tri.positions[3], 7.0f);
  }
}

TEST(ObjParser, FloatReader) {
  struct Case {
    const char* text;
    bool ok;
    float value;
    int stop;  // where the position ends
  } cases[] = {
      {"1e2", true, 100, 3},     {".5", true, 0.5f, 2},       {"-3.", true, -3, 3},
      {"+2", true, 2, 2},        {"  7 8", true, 7, 3},       {"1E1", true, 10, 3},
      {"1e-2", true, 0.01f, 4},  {"2.5e+1x", true, 25, 6},    {"0e400", true, 0, 5},
      {"-0e99999", true, 0, 8},  {"1e-400", true, 0, 6},      {"1e30", true, 1e30f, 4},
      {"1e", true, 1, 1},        {"1e+ 3", true, 1, 1},       {"4.e", true, 4, 2},
      {"1e400", false, 0, 5},    {"2e30", false, 0, 4},       {"-", false, 0, 0},
      {"+", false, 0, 0},        {".", false, 0, 0},          {"-.", false, 0, 0},
      {"  abc", false, 0, 2},    {"", false, 0, 0},           {"   ", false, 0, 3},
      {"- 1", false, 0, 0},      {"1.5.5", true, 1.5f, 3},    {"\v\f\r9", true, 9, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::size_t n = std::strlen(c.text);
    std::vector<char> bytes(c.text, c.text + n);
    const char* pos = bytes.data();
    float value = -123.0f;
    EXPECT_EQ(fl::parseObjFloat(pos, bytes.data() + n, value), c.ok);
    if (c.ok) {
      EXPECT_FLOAT_EQ(value, c.value);
    }
    EXPECT_EQ(pos - bytes.data(), c.stop);
  }
  // A run of digits too long for a double: not finite, so it fails.
  const std::string longDigits(400, '9');
  const char* pos = longDigits.data();
  float value = 0;
  EXPECT_FALSE(fl::parseObjFloat(pos, longDigits.data() + longDigits.size(), value));
  // The line ends where the caller says, not at a terminator.
  const char* text = "12345";
  pos = text;
  EXPECT_TRUE(fl::parseObjFloat(pos, text + 2, value));
  EXPECT_EQ(value, 12.0f);
  EXPECT_EQ(pos, text + 2);
}

TEST(ObjParser, NormalisesIntoTheUnitCube) {
  // 10 long in X, 2 in Y and Z, from (5, 1, 3): centre (10, 2, 4), scale 2 / 10.
  fl::Mesh mesh;
  std::string message;
  ASSERT_TRUE(parse("v 5 1 3\nv 15 1 3\nv 15 3 5\nf 1 2 3\n", mesh, message)) << message;
  const std::vector<float> expected = {-1, 0.2f, 0.2f, 1, 0.2f, 0.2f, 1, -0.2f, -0.2f};
  ASSERT_EQ(mesh.positions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(mesh.positions[i], expected[i]) << i;
  EXPECT_EQ(mesh.indices, (std::vector<int32_t>{0, 1, 2}));
}

TEST(ObjParser, Normals) {
  const char* vertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  {
    // Unit length, Y and Z flipped with the positions; a zero normal becomes (0, 0, 1).
    fl::Mesh mesh;
    std::string message;
    ASSERT_TRUE(parse(std::string(vertices) + "vn 0 0 2\nvn 0 3 4\nvn 0 0 0\nf 1//1 2/5/2 3//-1\n", mesh, message));
    const std::vector<float> expected = {0, 0, -1, 0, -0.6f, -0.8f, 0, 0, 1};
    ASSERT_EQ(mesh.normals.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(mesh.normals[i], expected[i]) << i;
  }
  {
    // Long and tiny file normals: the length must not overflow or vanish on the way.
    fl::Mesh mesh;
    std::string message;
    ASSERT_TRUE(parse(std::string(vertices) + "vn 0 3e25 4e25\nvn 0 -1 1e24\nvn 3e-19 0 -4e-19\nf 1//1 2//2 3//3\n",
                      mesh, message));
    const std::vector<float> expected = {0, -0.6f, -0.8f, 0, 1e-24f, -1, 0.6f, 0, 0.8f};
    ASSERT_EQ(mesh.normals.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(mesh.normals[i], expected[i]) << i;
  }
  {
    // One vertex with two normals becomes two output vertices; shared corners stay shared.
    fl::Mesh mesh;
    std::string message;
    ASSERT_TRUE(parse(std::string(vertices) + "vn 1 0 0\nvn 0 1 0\nf 1//1 2//1 3//1\nf 1//2 2//1 3//1\n", mesh,
                      message));
    EXPECT_EQ(mesh.positions.size(), 12u);
    EXPECT_EQ(mesh.normals.size(), 12u);
    EXPECT_EQ(mesh.indices, (std::vector<int32_t>{0, 1, 2, 3, 1, 2}));
  }
  struct Case {
    const char* faces;
    std::size_t triangles;
  } withoutNormals[] = {
      {"f 1//1 2//1 3\n", 1},          // third corner without normal
      {"f 1//1 2//1 3//7\n", 1},       // a normal that does not exist is no normal
      {"f 1//1 2//1 3//0\n", 1},
      {"f 1//1 2//1 3//\n", 1},
      {"f 1//1 2//1 3//1\nf 1 2 3\n", 2},
  };
  for (const auto& c : withoutNormals) {
    SCOPED_TRACE(c.faces);
    fl::Mesh mesh;
    std::string message;
    ASSERT_TRUE(parse(std::string(vertices) + "vn 0 0 1\n" + c.faces, mesh, message)) << message;
    EXPECT_TRUE(mesh.normals.empty());
    EXPECT_EQ(mesh.indices.size(), c.triangles * 3);
  }
}

TEST(ObjParser, ContentHash) {
  // x in [0, 2], y in [0, 1], z 0: centre (1, 0.5, 0), scale 1; z becomes -0.
  const std::vector<float> positions = {-1, 0.5f, -0.0f, 1, 0.5f, -0.0f, -1, -0.5f, -0.0f};
  const std::vector<float> normals = {0, -0.0f, -1, 0, -0.0f, -1, 0, -0.0f, -1};  // -y / L of y = 0
  const std::vector<int32_t> indices = {0, 1, 2};
  const uint64_t basis = 0x14650fb0739d0383ull;
  {
    fl::Mesh mesh;
    std::string message;
    ASSERT_TRUE(parse("v 0 0 0\nv 2 0 0\nv 0 1 0\nf 1 2 3\n", mesh, message));
    uint64_t h = fltest::plainFnv1a(basis, positions.data(), positions.size() * 4);
    h = fltest::plainFnv1a(h, indices.data(), indices.size() * 4);
    EXPECT_EQ(mesh.modelHash, h);
    fl::Mesh again;
    ASSERT_TRUE(parse("v 0 0 0\nv 2 0 0\nv 0 1 0\nf 1 2 3\n", again, message));
    EXPECT_EQ(again.modelHash, mesh.modelHash);
    EXPECT_EQ(again.positions, mesh.positions);
  }
  {
    fl::Mesh mesh;
    std::string message;
    ASSERT_TRUE(parse("v 0 0 0\nv 2 0 0\nv 0 1 0\nvn 0 0 5\nf 1//1 2//1 3//1\n", mesh, message));
    uint64_t h = fltest::plainFnv1a(basis, positions.data(), positions.size() * 4);
    h = fltest::plainFnv1a(h, normals.data(), normals.size() * 4);
    h = fltest::plainFnv1a(h, indices.data(), indices.size() * 4);
    EXPECT_EQ(mesh.modelHash, h);
  }
}

TEST(ObjParser, ContentHashOfLargeModels) {
  // Large enough for every stage of the hierarchy build (ranges of thousands of triangles down
  // to single leaves), with and without normals, in a scattered order: the hash is FNV-1a over
  // the arrays the mesh ends with, however the build interleaves it with its own work.
  for (const bool withNormals : {false, true}) {
    SCOPED_TRACE(withNormals);
    std::string text;
    uint32_t state = 12345;
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    const int vertices = 30000;
    for (int i = 0; i < vertices; ++i)
      text += "v " + std::to_string(next() % 20000) + " " + std::to_string(next() % 1000) + " " +
              std::to_string(next() % 300) + "\n";
    if (withNormals) text += "vn 0 0 1\nvn 0 3 4\n";
    for (int f = 0; f < 25000; ++f) {
      text += "f";
      for (int k = 0; k < 3; ++k) {
        text += " " + std::to_string(next() % vertices + 1);
        if (withNormals) text += "//" + std::to_string(k % 2 + 1);
      }
      text += "\n";
    }
    fl::Mesh mesh;
    std::string message;
    ASSERT_TRUE(parse(text, mesh, message)) << message;
    ASSERT_EQ(mesh.normals.empty(), !withNormals);
    ASSERT_GT(mesh.bvhNodes.size(), 1000u);
    uint64_t h = fltest::plainFnv1a(0x14650fb0739d0383ull, mesh.positions.data(), mesh.positions.size() * 4);
    h = fltest::plainFnv1a(h, mesh.normals.data(), mesh.normals.size() * 4);
    h = fltest::plainFnv1a(h, mesh.indices.data(), mesh.indices.size() * 4);
    EXPECT_EQ(mesh.modelHash, h);
  }
}

std::string triangleFaces(std::size_t count) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  text.reserve(text.size() + count * 8);
  for (std::size_t i = 0; i < count; ++i) text += "f 1 2 3\n";
  return text;
}

TEST(ObjParser, FourMillionTrianglesAndNoMore) {
  fl::Mesh mesh;
  std::string message;
  ASSERT_TRUE(parse(triangleFaces(4000000), mesh, message)) << message;
  EXPECT_EQ(mesh.indices.size(), 12000000u);
  EXPECT_EQ(mesh.positions.size(), 9u);
  EXPECT_FALSE(parse(triangleFaces(4000001), mesh, message));
  EXPECT_EQ(message, "more than 4 million triangles");
  expectEmpty(mesh);
}

// The corners of one polygon, " 1 2 3 1 2 ...", two bytes each: the long lines below are cut
// from one such text rather than written corner by corner again.
std::string polygonCorners(std::size_t corners) {
  std::string text;
  text.reserve(corners * 2);
  for (std::size_t i = 0; i < corners; ++i) text += i % 3 == 0 ? " 1" : i % 3 == 1 ? " 2" : " 3";
  return text;
}

TEST(ObjParser, OneHugePolygonFailsEarly) {
  // A polygon of n corners makes n - 2 triangles; one more corner than the limit allows fails.
  const std::string corners = polygonCorners(6000000);
  auto polygon = [&](std::size_t made, std::size_t count) {
    std::string text = triangleFaces(made) + "f";
    text.reserve(text.size() + count * 2 + 1);
    text.append(corners, 0, count * 2) += "\n";
    return text;
  };
  fl::Mesh mesh;
  std::string message;
  ASSERT_TRUE(parse(polygon(10, 4000000 - 10 + 2), mesh, message)) << message;
  EXPECT_EQ(mesh.indices.size(), 12000000u);
  EXPECT_FALSE(parse(polygon(10, 4000000 - 10 + 3), mesh, message));
  EXPECT_EQ(message, "more than 4 million triangles");
  // Far past the limit on one line: the same answer, without holding every corner.
  EXPECT_FALSE(parse(polygon(0, 6000000), mesh, message));
  EXPECT_EQ(message, "more than 4 million triangles");
  expectEmpty(mesh);
}

// A face past the limit that a later corner discards adds nothing, so it cannot pass the limit.
TEST(ObjParser, DiscardedFacePastTheLimitIsNoFailure) {
  const std::string face = triangleFaces(10) + "f" + polygonCorners(4000000);
  for (const char* last : {" 0", " x", " -9", " 4"}) {
    SCOPED_TRACE(last);
    std::string text;
    text.reserve(face.size() + 4);
    text.append(face).append(last) += "\n";
    fl::Mesh mesh;
    std::string message;
    ASSERT_TRUE(parse(text, mesh, message)) << message;
    EXPECT_EQ(mesh.indices.size(), 30u);
  }
}

}  // namespace
