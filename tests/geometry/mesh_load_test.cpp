// A whole model load from a file, against references written from the algorithms' own
// statements: the hierarchy as a plain build with the standard partition and median selection,
// the content hash as FNV-1a over the arrays, and the loaded mesh equal to one parse of the
// same bytes in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "geometry/mesh.h"
#include "geometry/mesh_cache.h"
#include "geometry/obj_reader.h"
#include "support/support.h"

namespace {

struct Tree {
  std::vector<FLBVHNode> nodes;
  std::vector<int32_t> indices;
};

// The hierarchy built step by step as described: per-triangle boxes and box centres, twelve
// bins along the longest centroid side, the cheapest split by half surface area (lowest split
// on a tie), the standard library's partition of the order, else the median by nth_element,
// children appended in pairs and the second child built first. A range of more than four whose
// centroid side is not above 1e-12 keeps its order: a triangle with the corners of an earlier
// one of the range is left out, the others' runs make leaves of up to four, and the leaves are
// halved by number (the first child the later half, built second) down to depth 60.
Tree referenceBuild(const std::vector<float>& positions, const std::vector<int32_t>& indices) {
  Tree tree;
  const std::size_t n = indices.size() / 3;
  using V3 = std::array<float, 3>;
  std::vector<V3> lo(n), hi(n), centre(n);
  for (std::size_t t = 0; t < n; ++t)
    for (std::size_t a = 0; a < 3; ++a) {
      const float v0 = positions[std::size_t(indices[t * 3]) * 3 + a];
      const float v1 = positions[std::size_t(indices[t * 3 + 1]) * 3 + a];
      const float v2 = positions[std::size_t(indices[t * 3 + 2]) * 3 + a];
      lo[t][a] = std::min(std::min(v0, v1), v2);
      hi[t][a] = std::max(std::max(v0, v1), v2);
      centre[t][a] = (lo[t][a] + hi[t][a]) * 0.5f;
    }
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  struct Item {
    int32_t node;
    uint32_t first, end;
    int32_t depth;
  };
  std::vector<Item> stack{{0, 0, uint32_t(n), 0}};
  tree.nodes.push_back(FLBVHNode{});
  auto halfArea = [](const V3& l, const V3& h) {
    const float dx = std::max(h[0] - l[0], 0.0f), dy = std::max(h[1] - l[1], 0.0f), dz = std::max(h[2] - l[2], 0.0f);
    return dx * dy + dy * dz + dz * dx;
  };
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    V3 blo{1e30f, 1e30f, 1e30f}, bhi{-1e30f, -1e30f, -1e30f}, clo = blo, chi = bhi;
    for (uint32_t i = item.first; i < item.end; ++i)
      for (std::size_t a = 0; a < 3; ++a) {
        const uint32_t t = order[i];
        blo[a] = std::min(blo[a], lo[t][a]);
        bhi[a] = std::max(bhi[a], hi[t][a]);
        clo[a] = std::min(clo[a], centre[t][a]);
        chi[a] = std::max(chi[a], centre[t][a]);
      }
    FLBVHNode& node = tree.nodes[std::size_t(item.node)];
    for (std::size_t a = 0; a < 3; ++a) {
      node.bmin[a] = blo[a] - 1e-6f;
      node.bmax[a] = bhi[a] + 1e-6f;
    }
    const float ex = chi[0] - clo[0], ey = chi[1] - clo[1], ez = chi[2] - clo[2];
    std::size_t axis = ey > ex ? 1 : 0;
    if (ez > (axis == 1 ? ey : ex)) axis = 2;
    const float side = chi[axis] - clo[axis];
    const uint32_t count = item.end - item.first;
    if (count > 4 && !(side > 1e-12f)) {
      auto sameCorners = [&](uint32_t a, uint32_t b) {
        for (std::size_t k = 0; k < 3; ++k)
          if (std::memcmp(&positions[std::size_t(indices[a * 3 + k]) * 3],
                          &positions[std::size_t(indices[b * 3 + k]) * 3], 3 * sizeof(float)) != 0)
            return false;
        return true;
      };
      std::vector<std::pair<uint32_t, uint32_t>> leaves;  // [first, end) of the order
      for (uint32_t i = item.first; i < item.end; ++i) {
        bool repeats = false;
        for (uint32_t j = item.first; j < i && !repeats; ++j) repeats = sameCorners(order[i], order[j]);
        if (repeats) continue;
        if (!leaves.empty() && leaves.back().second == i && i - leaves.back().first < 4)
          ++leaves.back().second;
        else
          leaves.push_back({i, i + 1});
      }
      std::function<void(int32_t, std::size_t, std::size_t, int32_t)> halve = [&](int32_t at, std::size_t from,
                                                                                  std::size_t to, int32_t depth) {
        const uint32_t first = leaves[from].first, end = leaves[to - 1].second;
        FLBVHNode& nd = tree.nodes[std::size_t(at)];
        for (std::size_t a = 0; a < 3; ++a) {
          float l = 1e30f, h = -1e30f;
          for (uint32_t i = first; i < end; ++i) {
            l = std::min(l, lo[order[i]][a]);
            h = std::max(h, hi[order[i]][a]);
          }
          nd.bmin[a] = l - 1e-6f;
          nd.bmax[a] = h + 1e-6f;
        }
        if (to - from == 1 || depth > 60) {
          nd.left = int32_t(first);
          nd.count = int32_t(end - first);
          return;
        }
        const int32_t c = int32_t(tree.nodes.size());
        tree.nodes[std::size_t(at)].left = c;
        tree.nodes.push_back(FLBVHNode{});
        tree.nodes.push_back(FLBVHNode{});
        const std::size_t mid = from + (to - from) / 2;
        halve(c + 1, from, mid, depth + 1);
        halve(c, mid, to, depth + 1);
      };
      halve(item.node, 0, leaves.size(), item.depth);
      continue;
    }
    if (count <= 4 || item.depth > 39) {
      node.left = int32_t(item.first);
      node.count = int32_t(count);
      continue;
    }
    auto binOf = [&](uint32_t t) {
      const float f = (centre[t][axis] - clo[axis]) / side * 12.0f;
      return !(f > 0.0f) ? 0 : f >= 11.0f ? 11 : int(f);
    };
    uint32_t binCount[12] = {};
    V3 binLo[12], binHi[12];
    std::fill(std::begin(binLo), std::end(binLo), V3{1e30f, 1e30f, 1e30f});
    std::fill(std::begin(binHi), std::end(binHi), V3{-1e30f, -1e30f, -1e30f});
    for (uint32_t i = item.first; i < item.end; ++i) {
      const uint32_t t = order[i];
      const int b = binOf(t);
      ++binCount[b];
      for (std::size_t a = 0; a < 3; ++a) {
        binLo[b][a] = std::min(binLo[b][a], lo[t][a]);
        binHi[b][a] = std::max(binHi[b][a], hi[t][a]);
      }
    }
    float bestCost = 1e30f;
    int best = -1;
    for (int m = 1; m < 12; ++m) {
      uint32_t countOf[2] = {0, 0};
      V3 sideLo[2] = {{1e30f, 1e30f, 1e30f}, {1e30f, 1e30f, 1e30f}}, sideHi[2] = {{-1e30f, -1e30f, -1e30f}, {-1e30f, -1e30f, -1e30f}};
      for (int b = 0; b < 12; ++b) {
        if (binCount[b] == 0) continue;
        const int s = b < m ? 0 : 1;
        countOf[s] += binCount[b];
        for (std::size_t a = 0; a < 3; ++a) {
          sideLo[s][a] = std::min(sideLo[s][a], binLo[b][a]);
          sideHi[s][a] = std::max(sideHi[s][a], binHi[b][a]);
        }
      }
      if (countOf[0] == 0 || countOf[1] == 0) continue;
      const float cost = float(countOf[0]) * halfArea(sideLo[0], sideHi[0]) + float(countOf[1]) * halfArea(sideLo[1], sideHi[1]);
      if (cost < bestCost) {
        bestCost = cost;
        best = m;
      }
    }
    const auto first = order.begin() + item.first, end = order.begin() + item.end;
    auto mid = first;
    if (best > 0) mid = std::partition(first, end, [&](uint32_t t) { return binOf(t) < best; });
    if (best <= 0 || mid == first || mid == end) {
      mid = first + count / 2;
      std::nth_element(first, mid, end, [&](uint32_t a, uint32_t b) { return centre[a][axis] < centre[b][axis]; });
    }
    const int32_t c = int32_t(tree.nodes.size());
    tree.nodes.push_back(FLBVHNode{});
    tree.nodes.push_back(FLBVHNode{});
    tree.nodes[std::size_t(item.node)].left = c;
    const uint32_t split = uint32_t(mid - order.begin());
    stack.push_back({c, item.first, split, item.depth + 1});
    stack.push_back({c + 1, split, item.end, item.depth + 1});
  }
  for (const uint32_t t : order)
    tree.indices.insert(tree.indices.end(), indices.begin() + t * 3, indices.begin() + t * 3 + 3);
  return tree;
}

void expectSameTree(const fl::Mesh& mesh, const Tree& expected) {
  ASSERT_EQ(mesh.bvhNodes.size(), expected.nodes.size());
  for (std::size_t i = 0; i < expected.nodes.size(); ++i)
    ASSERT_EQ(std::memcmp(&mesh.bvhNodes[i], &expected.nodes[i], sizeof(FLBVHNode)), 0) << "node " << i;
  EXPECT_EQ(mesh.indices, expected.indices);
}

TEST(MeshLoad, HierarchyEqualsThePlainBuild) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  struct Case {
    const char* name;
    std::size_t triangles;
    float spread;  // of the triangles' corners around their centre
    bool flat;
    bool coincident;  // every triangle around the same centre
  } cases[] = {
      {"one", 1, 0.1f, false, false},         {"four", 4, 0.1f, false, false},
      {"five", 5, 0.1f, false, false},        {"small", 37, 0.2f, false, false},
      {"scattered", 5000, 0.01f, false, false}, {"large triangles", 5000, 0.8f, false, false},
      {"flat", 3000, 0.05f, true, false},     {"same centre", 300, 0.5f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fl::Mesh mesh;
    for (std::size_t t = 0; t < c.triangles; ++t) {
      const float centre[3] = {c.coincident ? 0.0f : unit(rng), c.coincident ? 0.0f : unit(rng),
                               c.coincident || c.flat ? 0.0f : unit(rng)};
      for (int k = 0; k < 3; ++k) {
        for (int a = 0; a < 3; ++a) {
          // Mirrored corners keep the box centre on the triangle's centre.
          const float offset = c.coincident ? (k == 0 ? -c.spread : k == 1 ? c.spread : 0.0f) * float(t % 7 + 1) / 7.0f
                                            : unit(rng) * c.spread;
          mesh.positions.push_back(c.flat && a == 2 ? 0.0f : centre[a] + offset);
        }
        mesh.indices.push_back(int32_t(t * 3 + std::size_t(k)));
      }
    }
    const Tree expected = referenceBuild(mesh.positions, mesh.indices);
    mesh.buildBvh();
    expectSameTree(mesh, expected);
  }
}

// Inputs where a faster build could part from the plain one: equal costs between splits (a
// lattice of equal triangles), every cost zero (triangles that are points), runs of empty bins,
// and a chain of one-sided splits; coordinates of both zero signs.
TEST(MeshLoad, HierarchyEqualsThePlainBuildOnDegenerateInput) {
  auto lattice = [](fl::Mesh& mesh, int side, int dims, float size) {
    for (int z = 0; z < (dims > 2 ? side : 1); ++z)
      for (int y = 0; y < (dims > 1 ? side : 1); ++y)
        for (int x = 0; x < side; ++x) {
          const int32_t base = int32_t(mesh.positions.size() / 3);
          mesh.positions.insert(mesh.positions.end(), {float(x), float(y), float(z), float(x) + size, float(y),
                                                       float(z), float(x), float(y) + size, -0.0f * float(z)});
          mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2});
        }
  };
  auto chain = [](fl::Mesh& mesh) {
    // Centres at 3^k: each split cuts off the few farthest, a tree 32 deep over 60 triangles.
    for (int k = -30; k < 30; ++k) {
      const float x = std::pow(3.0f, float(k)), side = x * 1e-3f;
      const int32_t base = int32_t(mesh.positions.size() / 3);
      mesh.positions.insert(mesh.positions.end(), {x, 0.0f, 0.0f, x, side, -0.0f, x, 0.0f, side});
      mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2});
    }
  };
  struct Case {
    const char* name;
    std::function<void(fl::Mesh&)> make;
  } cases[] = {
      {"row of 25 equal triangles", [&](fl::Mesh& m) { lattice(m, 25, 1, 0.5f); }},
      {"13 x 13 equal triangles", [&](fl::Mesh& m) { lattice(m, 13, 2, 0.5f); }},
      {"12 x 12 x 12 equal triangles", [&](fl::Mesh& m) { lattice(m, 12, 3, 0.5f); }},
      {"7 x 7 x 7 points", [&](fl::Mesh& m) { lattice(m, 7, 3, 0.0f); }},
      {"24 x 24 segments", [&](fl::Mesh& m) { lattice(m, 24, 2, 0.0f); }},
      {"a chain of far-apart triangles", chain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fl::Mesh mesh;
    c.make(mesh);
    const Tree expected = referenceBuild(mesh.positions, mesh.indices);
    mesh.buildBvh();
    expectSameTree(mesh, expected);
  }
}

// A model as exporters write it, large enough to be read in several pieces: a wavy sheet of
// polygons with 3 to 6 corners, normals (one vertex row with a second normal), texture
// references, CRLF on some lines, comments, a comment line of 3 MiB and no final line feed.
std::string sheetModel(int side) {
  std::string text = "# generated sheet\r\no sheet\n";
  char line[128];
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      const double x = c * 0.01, y = r * 0.01, z = 0.05 * std::sin(x * 7.0) * std::cos(y * 5.0);
      text += std::string(line, std::size_t(std::snprintf(line, sizeof line, "v %.6f %.6f %.6f%s\n", x, y, z,
                                                           (r + c) % 5 == 0 ? "\r" : "")));
    }
  text += "# " + std::string(3 << 20, 'x') + "\n";
  for (int r = 0; r < side; ++r) {
    text += std::string(line, std::size_t(std::snprintf(line, sizeof line, "vn %.4f 0.8 %.4f\n", std::sin(r * 0.07), std::cos(r * 0.05))));
    text += "vt 0.5 0.5\n";
  }
  text += "vn 0 0 1\n";  // the second normal of row 3
  int k = 3;
  for (int r = 0; r + 1 < side; ++r) {
    const int n0 = r + 1, n1 = r == 2 ? side + 1 : r + 2;  // row 3's vertices with both normals
    for (int c = 0; c + 2 < side; c += 2) {
      const int a = r * side + c + 1;
      int corners[6] = {a, a + 1, a + 2, a + side + 2, a + side + 1, a + side};
      text += "f";
      for (int i = 0; i < k; ++i) {
        const int v = corners[i];
        const int normal = v > (r + 1) * side ? n1 : n0;
        text += std::string(line, std::size_t(std::snprintf(line, sizeof line, " %d/%d/%d", v, r + 1, normal)));
      }
      text += k == 4 ? " # a quad\n" : "\n";
      k = k == 6 ? 3 : k + 1;
    }
  }
  text += "f 1 2 " + std::to_string(side + 1);  // the last face, without normals or line feed
  return text;
}

TEST(MeshLoad, FileLoadEqualsParseWithHashAndTree) {
  fltest::TempDir dir;
  const std::string path = dir.file("sheet.obj");
  const std::string text = sheetModel(400);
  ASSERT_GT(text.size(), std::size_t(6) << 20);
  fltest::writeText(path, text);

  fl::MeshCache cache;
  std::string message;
  const auto loaded = fl::loadMesh(cache, path, &message);
  ASSERT_TRUE(loaded) << message;

  const std::vector<char> bytes(text.begin(), text.end());
  fl::Mesh parsed;
  ASSERT_TRUE(fl::parseObj(bytes.data(), int64_t(bytes.size()), parsed, &message)) << message;
  EXPECT_EQ(loaded->positions, parsed.positions);
  EXPECT_EQ(loaded->normals, parsed.normals);
  EXPECT_EQ(loaded->indices, parsed.indices);
  ASSERT_EQ(loaded->bvhNodes.size(), parsed.bvhNodes.size());
  EXPECT_EQ(std::memcmp(loaded->bvhNodes.data(), parsed.bvhNodes.data(), parsed.bvhNodes.size() * sizeof(FLBVHNode)), 0);
  EXPECT_EQ(loaded->modelHash, parsed.modelHash);

  // The last face has no normals: the model is shaded flat. Polygons of 3 to 6 corners fan into
  // 1 to 4 triangles; 199 row pairs hold 199 polygons each, plus the last face.
  EXPECT_TRUE(loaded->normals.empty());
  std::size_t triangles = 1;
  for (int polygon = 0, k = 3; polygon < 399 * 199; ++polygon, k = k == 6 ? 3 : k + 1) triangles += std::size_t(k - 2);
  EXPECT_EQ(loaded->indices.size(), triangles * 3);

  uint64_t hash = fltest::plainFnv1a(0x14650fb0739d0383ull, loaded->positions.data(), loaded->positions.size() * sizeof(float));
  hash = fltest::plainFnv1a(hash, loaded->indices.data(), loaded->indices.size() * sizeof(int32_t));
  EXPECT_EQ(loaded->modelHash, hash);

  // The tree over the triangles in the file's order, as the plain build makes it.
  fl::ObjTriangles fileOrder;
  ASSERT_TRUE(fl::readObjTriangles(bytes.data(), int64_t(bytes.size()), fileOrder));
  expectSameTree(*loaded, referenceBuild(loaded->positions, fileOrder.indices));
}

TEST(MeshLoad, NormalsSurviveAPieceWiseRead) {
  // Every corner with a normal, and lines split across the pieces the file is read in.
  fltest::TempDir dir;
  const std::string path = dir.file("normals.obj");
  std::string text = sheetModel(300);
  text.resize(text.rfind("f 1 2"));
  fltest::writeText(path, text);
  fl::MeshCache cache;
  std::string message;
  const auto loaded = fl::loadMesh(cache, path, &message);
  ASSERT_TRUE(loaded) << message;
  const std::vector<char> bytes(text.begin(), text.end());
  fl::Mesh parsed;
  ASSERT_TRUE(fl::parseObj(bytes.data(), int64_t(bytes.size()), parsed, &message)) << message;
  ASSERT_FALSE(loaded->normals.empty());
  EXPECT_EQ(loaded->normals.size(), loaded->positions.size());
  EXPECT_EQ(loaded->positions, parsed.positions);
  EXPECT_EQ(loaded->normals, parsed.normals);
  EXPECT_EQ(loaded->indices, parsed.indices);
  uint64_t hash = fltest::plainFnv1a(0x14650fb0739d0383ull, loaded->positions.data(), loaded->positions.size() * sizeof(float));
  hash = fltest::plainFnv1a(hash, loaded->normals.data(), loaded->normals.size() * sizeof(float));
  hash = fltest::plainFnv1a(hash, loaded->indices.data(), loaded->indices.size() * sizeof(int32_t));
  EXPECT_EQ(loaded->modelHash, hash);
}

}  // namespace
