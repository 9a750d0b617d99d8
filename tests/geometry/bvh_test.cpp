// The triangle hierarchy: its shape on small cases worked out by hand, and its invariants on
// random meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <random>
#include <vector>

#include "geometry/mesh.h"
#include "support/support.h"

namespace {

using Tri = std::array<int32_t, 3>;

std::vector<Tri> triangles(const fl::Mesh& m) {
  std::vector<Tri> t;
  for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) t.push_back({m.indices[i], m.indices[i + 1], m.indices[i + 2]});
  return t;
}

// A mesh of separate triangles, each a small random triangle around a given centre.
fl::Mesh randomMesh(std::mt19937& rng, std::size_t count, float spread, float size) {
  std::uniform_real_distribution<float> centre(-spread, spread), offset(-size, size);
  fl::Mesh m;
  for (std::size_t t = 0; t < count; ++t) {
    const float c[3] = {centre(rng), centre(rng), centre(rng)};
    for (int k = 0; k < 3; ++k) {
      for (int a = 0; a < 3; ++a) m.positions.push_back(c[a] + offset(rng));
      m.indices.push_back(int32_t(t * 3 + k));
    }
  }
  return m;
}

struct TreeFacts {
  std::size_t leaves = 0;
  int maxDepth = 0;
  std::vector<std::array<int32_t, 2>> leafRanges;  // {left, count}, in the renderers' order
};

using CornerBits = std::array<uint32_t, 9>;

CornerBits cornerBits(const fl::Mesh& m, std::size_t t) {
  CornerBits c;
  for (std::size_t k = 0; k < 3; ++k)
    std::memcpy(&c[k * 3], &m.positions[std::size_t(m.indices[t * 3 + k]) * 3], 3 * sizeof(float));
  return c;
}

// Walks the tree as the renderers do (the second child first) and checks everything they rely on.
// A triangle in no leaf repeats, corner for corner, one before it that is in a leaf, which a ray
// meets at the same place and first.
TreeFacts checkTree(const fl::Mesh& m) {
  TreeFacts facts;
  const std::size_t n = m.indices.size() / 3;
  std::vector<int> covered(n, 0);
  std::vector<int> visited(m.bvhNodes.size(), 0);
  struct Item {
    int32_t node;
    int depth;
  };
  std::vector<Item> stack{{0, 0}};
  auto vertex = [&](int32_t index, int a) { return m.positions[std::size_t(index) * 3 + std::size_t(a)]; };
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    EXPECT_GE(item.node, 0);
    EXPECT_LT(std::size_t(item.node), m.bvhNodes.size());
    if (item.node < 0 || std::size_t(item.node) >= m.bvhNodes.size()) return facts;
    ++visited[std::size_t(item.node)];
    const FLBVHNode& node = m.bvhNodes[std::size_t(item.node)];
    facts.maxDepth = std::max(facts.maxDepth, item.depth);
    if (node.count > 0) {
      ++facts.leaves;
      facts.leafRanges.push_back({node.left, node.count});
      EXPECT_LE(item.depth, fl::kMaxBvhInnerDepth + 1);
      EXPECT_GE(node.left, 0);
      EXPECT_LE(std::size_t(node.left) + std::size_t(node.count), n);
      float clo[3] = {1e30f, 1e30f, 1e30f}, chi[3] = {-1e30f, -1e30f, -1e30f};
      for (int32_t t = node.left; t < node.left + node.count && std::size_t(t) < n; ++t) {
        ++covered[std::size_t(t)];
        for (int a = 0; a < 3; ++a) {
          float lo = 1e30f, hi = -1e30f;
          for (int k = 0; k < 3; ++k) {
            const float v = vertex(m.indices[std::size_t(t) * 3 + std::size_t(k)], a);
            EXPECT_GE(v, node.bmin[a]);
            EXPECT_LE(v, node.bmax[a]);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
          clo[a] = std::min(clo[a], (lo + hi) * 0.5f);
          chi[a] = std::max(chi[a], (lo + hi) * 0.5f);
        }
      }
      // More than four only at the depth limit of splits by position, or past the deepest split by
      // count.
      if (node.count > 4) {
        const float side = std::max({chi[0] - clo[0], chi[1] - clo[1], chi[2] - clo[2]});
        EXPECT_TRUE((item.depth == 40 && side > 1e-12f) || item.depth > fl::kMaxBvhInnerDepth)
            << "leaf of " << node.count << " at depth " << item.depth;
      }
    } else {
      EXPECT_EQ(node.count, 0);
      EXPECT_GT(node.left, item.node);  // children are appended after their parent
      for (int c = 0; c < 2; ++c) {
        const int32_t child = node.left + c;
        if (std::size_t(child) >= m.bvhNodes.size()) {
          ADD_FAILURE() << "child out of range";
          continue;
        }
        const FLBVHNode& ch = m.bvhNodes[std::size_t(child)];
        for (int a = 0; a < 3; ++a) {
          EXPECT_LE(node.bmin[a], ch.bmin[a]);
          EXPECT_GE(node.bmax[a], ch.bmax[a]);
        }
        stack.push_back({child, item.depth + 1});
      }
    }
  }
  std::map<CornerBits, std::size_t> firstInALeaf;
  for (std::size_t t = 0; t < n; ++t) {
    EXPECT_LE(covered[t], 1) << "triangle " << t;
    if (covered[t] == 1) {
      firstInALeaf.emplace(cornerBits(m, t), t);
    } else {
      const auto at = firstInALeaf.find(cornerBits(m, t));
      EXPECT_TRUE(at != firstInALeaf.end() && at->second < t) << "triangle " << t << " in no leaf";
    }
  }
  for (std::size_t i = 0; i < visited.size(); ++i) EXPECT_EQ(visited[i], 1) << "node " << i;
  EXPECT_EQ(m.bvhNodes.size(), 2 * facts.leaves - 1);
  return facts;
}

TEST(Bvh, OneTriangle) {
  fl::Mesh m;
  m.positions = {0, 0, 0, 1, 0.5f, 0, 0.25f, 1, -1};
  m.indices = {2, 0, 1};
  m.buildBvh();
  ASSERT_EQ(m.bvhNodes.size(), 1u);
  const FLBVHNode& leaf = m.bvhNodes[0];
  EXPECT_EQ(leaf.left, 0);
  EXPECT_EQ(leaf.count, 1);
  const float lo[3] = {0, 0, -1}, hi[3] = {1, 1, 0};
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(leaf.bmin[a], lo[a] - 1e-6f);
    EXPECT_EQ(leaf.bmax[a], hi[a] + 1e-6f);
  }
  EXPECT_EQ(m.indices, (std::vector<int32_t>{2, 0, 1}));
}

TEST(Bvh, NoTriangles) {
  fl::Mesh m;
  m.positions = {0, 0, 0, 1, 1, 1};
  m.indices = {0, 1};
  m.bvhNodes.resize(3);
  m.buildBvh();
  EXPECT_TRUE(m.bvhNodes.empty());
}

TEST(Bvh, NoHierarchyOverBadIndices) {
  // Three vertices (0 to 2); one bad corner anywhere leaves the mesh without a tree and its
  // triangles as they were, and the last vertex itself is read without reading past it.
  const std::vector<int32_t> cases[] = {{0, 1, 2, 2, 1, 3}, {0, 1, 2, -1, 0, 1}, {3, 1, 2, 0, 1, 2},
                                        {0, 1, 2, 0, 1, INT32_MIN}, {0, 1, 2, 0, INT32_MAX, 1}};
  for (const auto& indices : cases) {
    fl::Mesh m;
    m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    m.indices = indices;
    m.bvhNodes.resize(2);
    m.buildBvh();
    EXPECT_TRUE(m.bvhNodes.empty());
    EXPECT_EQ(m.indices, indices);
  }
  fl::Mesh m;
  m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  m.indices = {2, 2, 1};
  m.buildBvh();
  ASSERT_EQ(m.bvhNodes.size(), 1u);
  EXPECT_EQ(m.bvhNodes[0].bmax[1], 1 + 1e-6f);
}

TEST(Bvh, SplitsOnlyAboveFourTriangles) {
  std::mt19937 rng(5);
  {
    fl::Mesh m = randomMesh(rng, 4, 10, 0.1f);
    m.buildBvh();
    ASSERT_EQ(m.bvhNodes.size(), 1u);
    EXPECT_EQ(m.bvhNodes[0].count, 4);
  }
  {
    // Five triangles along X: the root splits, its children at nodes 1 and 2.
    fl::Mesh m;
    for (int t = 0; t < 5; ++t) {
      const float x = float(t * 3);
      m.positions.insert(m.positions.end(), {x, 0, 0, x + 1, 0, 0, x, 1, 0});
      m.indices.insert(m.indices.end(), {t * 3, t * 3 + 1, t * 3 + 2});
    }
    m.buildBvh();
    ASSERT_GE(m.bvhNodes.size(), 3u);
    EXPECT_EQ(m.bvhNodes[0].count, 0);
    EXPECT_EQ(m.bvhNodes[0].left, 1);
    // The root box: x 0 to 13, y 0 to 1, z 0, widened by 1e-6.
    EXPECT_EQ(m.bvhNodes[0].bmin[0], -1e-6f);
    EXPECT_EQ(m.bvhNodes[0].bmax[0], 13 + 1e-6f);
    EXPECT_EQ(m.bvhNodes[0].bmin[2], -1e-6f);
    EXPECT_EQ(m.bvhNodes[0].bmax[2], 1e-6f);
    checkTree(m);
  }
}

TEST(Bvh, SplitChoiceAndNodeOrder) {
  // Ten flat triangles t = 0..9 with boxes x in [3t, 3t + 1], y in [0, 1]: centroids 0.5 + 3t,
  // side 27 along X. Bins floor(3t / 27 x 12): 0 1 2 4 5 6 8 9 10 11. A split after k
  // triangles costs k (3k - 2) + (10 - k)(28 - 3k): 130 for k = 5 (m = 6), at least 136
  // otherwise. Each half then holds five triangles, centroid side 12, bins 0 3 6 9 11: costs
  // 41 (m 1..3), 29 (m 4..9), 41 (m 10, 11); the lowest m of the tie splits 2 | 3.
  fl::Mesh m;
  for (int t = 0; t < 10; ++t) {
    const float x = float(t * 3);
    m.positions.insert(m.positions.end(), {x, 0, 0, x + 1, 0, 0, x, 1, 0});
    m.indices.insert(m.indices.end(), {t * 3, t * 3 + 1, t * 3 + 2});
  }
  m.buildBvh();
  ASSERT_EQ(m.bvhNodes.size(), 7u);
  // The right-hand child is split first, so its children take slots 3 and 4.
  struct Expected {
    int32_t left, count;
    float x0, x1;
  } expected[] = {{1, 0, 0, 28}, {5, 0, 0, 13}, {3, 0, 15, 28}, {5, 2, 15, 19},
                  {7, 3, 21, 28}, {0, 2, 0, 4},  {2, 3, 6, 13}};
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const FLBVHNode& node = m.bvhNodes[i];
    EXPECT_EQ(node.left, expected[i].left);
    EXPECT_EQ(node.count, expected[i].count);
    EXPECT_EQ(node.bmin[0], expected[i].x0 - 1e-6f);
    EXPECT_EQ(node.bmax[0], expected[i].x1 + 1e-6f);
    EXPECT_EQ(node.bmin[1], -1e-6f);
    EXPECT_EQ(node.bmax[1], 1 + 1e-6f);
  }
  // Each leaf holds the triangles its box names: triangle t has corner indices 3t, 3t+1, 3t+2.
  const std::vector<std::vector<int>> leafTriangles = {{0, 1}, {2, 3, 4}, {5, 6}, {7, 8, 9}};
  const int leafStart[] = {0, 2, 5, 7};
  for (std::size_t l = 0; l < 4; ++l) {
    std::vector<int> got;
    for (std::size_t k = 0; k < leafTriangles[l].size(); ++k) {
      const std::size_t tri = std::size_t(leafStart[l]) + k;
      EXPECT_EQ(m.indices[tri * 3 + 1], m.indices[tri * 3] + 1);
      EXPECT_EQ(m.indices[tri * 3 + 2], m.indices[tri * 3] + 2);
      got.push_back(m.indices[tri * 3] / 3);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, leafTriangles[l]) << "leaf " << l;
  }
}

// Triangle t of a mesh: corners (cx - s, -s, -s), (cx + s, s, s), (cx + s, -s, 0) with s the
// t-th size, so that its box has its centre at (cx, 0, 0); reversed, the last two swapped.
fl::Mesh centredTriangles(const std::vector<float>& sizes, const std::vector<float>& centres = {},
                          const std::vector<bool>& reversed = {}) {
  fl::Mesh m;
  for (std::size_t t = 0; t < sizes.size(); ++t) {
    const float s = sizes[t], cx = centres.empty() ? 0.0f : centres[t];
    const int32_t b = int32_t(m.positions.size() / 3);
    m.positions.insert(m.positions.end(), {cx - s, -s, -s, cx + s, s, s, cx + s, -s, 0});
    if (!reversed.empty() && reversed[t])
      m.indices.insert(m.indices.end(), {b, b + 2, b + 1});
    else
      m.indices.insert(m.indices.end(), {b, b + 1, b + 2});
  }
  return m;
}

TEST(Bvh, CoincidentCentresSplitByCount) {
  // 50 triangles of different sizes whose boxes share one centre: no split by position parts
  // them, so they are halved by count in their order: 13 leaves of four (the last of two),
  // 25 nodes, the leaves 6 | 7, then 3 | 3 and 3 | 4, and so on, four levels deep.
  std::vector<float> sizes;
  for (int t = 0; t < 50; ++t) sizes.push_back(0.1f + float(t) * 0.01f);
  fl::Mesh m = centredTriangles(sizes);
  const std::vector<int32_t> before = m.indices;
  m.buildBvh();
  EXPECT_EQ(m.indices, before);  // the order kept, and with it the content hash
  ASSERT_EQ(m.bvhNodes.size(), 25u);
  const TreeFacts facts = checkTree(m);
  EXPECT_EQ(facts.maxDepth, 4);
  // The renderers meet the leaves in the triangles' order.
  ASSERT_EQ(facts.leafRanges.size(), 13u);
  for (std::size_t l = 0; l < 13; ++l) {
    EXPECT_EQ(facts.leafRanges[l][0], int32_t(l * 4)) << "leaf " << l;
    EXPECT_EQ(facts.leafRanges[l][1], l < 12 ? 4 : 2) << "leaf " << l;
  }
  // The root: the largest triangle's box. The first child holds the later leaves (triangles 24
  // to 49), the second the earlier ones (0 to 23).
  EXPECT_EQ(m.bvhNodes[0].bmin[0], -sizes[49] - 1e-6f);
  EXPECT_EQ(m.bvhNodes[0].bmax[1], sizes[49] + 1e-6f);
  EXPECT_EQ(m.bvhNodes[0].bmax[2], sizes[49] + 1e-6f);
  EXPECT_EQ(m.bvhNodes[0].left, 1);
  EXPECT_EQ(m.bvhNodes[1].bmin[0], -sizes[49] - 1e-6f);
  EXPECT_EQ(m.bvhNodes[2].bmin[0], -sizes[23] - 1e-6f);
}

TEST(Bvh, RepeatedTrianglesLeftOutOfTheLeaves) {
  // Triangles that repeat an earlier one of their range corner for corner are in no leaf; the
  // others are cut into runs of up to four neighbours and halved by count. The leaves as the
  // renderers meet them, {first, count}.
  auto repeat = [](const std::vector<float>& pattern, std::size_t times) {
    std::vector<float> out;
    for (std::size_t k = 0; k < times; ++k) out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
  };
  // One triangle over three vertices, its face given 100,000 times.
  fl::Mesh sharedVertices;
  sharedVertices.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (int t = 0; t < 100000; ++t) sharedVertices.indices.insert(sharedVertices.indices.end(), {0, 1, 2});
  using Leaves = std::vector<std::array<int32_t, 2>>;
  struct Case {
    const char* name;
    fl::Mesh mesh;
    Leaves leaves;
  } cases[] = {
      {"100,000 faces over the same vertices", sharedVertices, {{0, 1}}},
      {"100,000 copies over vertices of their own", centredTriangles(std::vector<float>(100000, 0.5f)), {{0, 1}}},
      {"five copies", centredTriangles(std::vector<float>(5, 0.5f)), {{0, 1}}},
      {"two by turns", centredTriangles(repeat({0.5f, 0.25f}, 20)), {{0, 2}}},
      {"runs of three",
       centredTriangles({0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.3f, 0.3f, 0.3f}),
       {{0, 1}, {3, 1}, {6, 1}}},
      {"five kinds, three times", centredTriangles(repeat({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 3)), {{0, 4}, {4, 1}}},
      // A triangle and its reverse have other corners: both stay, once each.
      {"reversed by turns",
       centredTriangles(std::vector<float>(12, 0.5f), {}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}),
       {{0, 2}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int32_t> before = c.mesh.indices;
    c.mesh.buildBvh();
    EXPECT_EQ(c.mesh.indices, before);
    const TreeFacts facts = checkTree(c.mesh);
    EXPECT_EQ(facts.leafRanges, c.leaves);
  }
  // The leaf of one triangle has that triangle's box.
  fl::Mesh& shared = cases[0].mesh;
  ASSERT_EQ(shared.bvhNodes.size(), 1u);
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 0};
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(shared.bvhNodes[0].bmin[a], lo[a] - 1e-6f);
    EXPECT_EQ(shared.bvhNodes[0].bmax[a], hi[a] + 1e-6f);
  }
}

TEST(Bvh, CentresTooCloseToTellApart) {
  // Eight triangles a few 1e-9 wide, centres at x = 0 (the even ones) and at x = gap (the odd
  // ones). A gap of 1e-13 is no side above 1e-12: the range is halved by count, in its order. At
  // 1e-11 a split by position parts the two centres; its lower side (the even ones) takes the
  // first child, which the renderers meet second.
  for (const float gap : {1e-13f, 1e-11f}) {
    SCOPED_TRACE(gap);
    std::vector<float> sizes, centres;
    for (int t = 0; t < 8; ++t) {
      sizes.push_back(1e-9f * float(1 + t));
      centres.push_back(t % 2 ? gap : 0.0f);
    }
    fl::Mesh m = centredTriangles(sizes, centres);
    m.buildBvh();
    const TreeFacts facts = checkTree(m);
    ASSERT_EQ(facts.leafRanges.size(), 2u);
    ASSERT_EQ(facts.leafRanges[1][1], 4);
    std::vector<int> second;
    for (int k = 0; k < 4; ++k) second.push_back(m.indices[std::size_t(facts.leafRanges[1][0] + k) * 3] / 3);
    std::sort(second.begin(), second.end());
    EXPECT_EQ(second, gap < 1e-12f ? std::vector<int>({4, 5, 6, 7}) : std::vector<int>({0, 2, 4, 6}));
  }
}

TEST(Bvh, CopiesAmongOrdinaryTriangles) {
  // 3,000 copies of one of 2,000 ordinary triangles spread among them: the 3,001 alike end in one
  // leaf, as the first of them; every leaf holds at most four.
  std::mt19937 rng(99);
  fl::Mesh m = randomMesh(rng, 2000, 1, 0.05f);
  std::vector<int32_t> withCopies;
  std::uniform_int_distribution<int> coin(0, 4);
  std::size_t ordinary = 0, copies = 0;
  while (ordinary < 2000 || copies < 3000) {
    if (copies < 3000 && (ordinary == 2000 || coin(rng) < 3)) {
      withCopies.insert(withCopies.end(), {0, 1, 2});  // triangle 0's corners
      ++copies;
    } else {
      withCopies.insert(withCopies.end(), m.indices.begin() + std::ptrdiff_t(ordinary * 3),
                        m.indices.begin() + std::ptrdiff_t(ordinary * 3 + 3));
      ++ordinary;
    }
  }
  m.indices = withCopies;
  m.buildBvh();
  const TreeFacts facts = checkTree(m);
  std::size_t inLeaves = 0;
  for (const auto& leaf : facts.leafRanges) {
    EXPECT_LE(leaf[1], 4);
    inLeaves += std::size_t(leaf[1]);
  }
  EXPECT_EQ(inLeaves, 2000u);  // the 3,001 alike triangles once
}

TEST(Bvh, FlatModel) {
  std::mt19937 rng(11);
  fl::Mesh m = randomMesh(rng, 300, 1, 0.05f);
  for (std::size_t i = 2; i < m.positions.size(); i += 3) m.positions[i] = 0.25f;
  m.buildBvh();
  for (const FLBVHNode& node : m.bvhNodes) {
    EXPECT_EQ(node.bmin[2], 0.25f - 1e-6f);
    EXPECT_EQ(node.bmax[2], 0.25f + 1e-6f);
  }
  checkTree(m);
}

TEST(Bvh, InvariantsOnRandomMeshes) {
  std::mt19937 rng(1234);
  struct Case {
    std::size_t count;
    float spread, size;
  } cases[] = {{5, 1, 0.5f}, {17, 1, 0.1f}, {100, 10, 2}, {1000, 1, 0.001f}, {20000, 100, 0.5f}, {5000, 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    fl::Mesh m = randomMesh(rng, c.count, c.spread, c.size);
    std::vector<Tri> before = triangles(m);
    m.buildBvh();
    checkTree(m);
    // Only the order changes; every triangle keeps its corner order.
    std::vector<Tri> after = triangles(m);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    // The same input builds the same tree.
    fl::Mesh again = randomMesh(rng, 0, 1, 1);
    again.positions = m.positions;
    again.indices = m.indices;
    fl::Mesh third = again;
    again.buildBvh();
    third.buildBvh();
    EXPECT_EQ(again.indices, third.indices);
    ASSERT_EQ(again.bvhNodes.size(), third.bvhNodes.size());
    EXPECT_EQ(0, std::memcmp(again.bvhNodes.data(), third.bvhNodes.data(), again.bvhNodes.size() * sizeof(FLBVHNode)));
  }
}

TEST(Bvh, ContentHashTakenOnTheWay) {
  // The hash taken during the build equals FNV-1a over positions, normals and the indices the
  // build leaves, whichever loops of the build it rides on, and the build is the plain one.
  std::mt19937 rng(77);
  auto withNormals = [&rng](fl::Mesh m) {
    std::uniform_real_distribution<float> d(-1, 1);
    m.normals.resize(m.positions.size());
    for (float& v : m.normals) v = d(rng);
    return m;
  };
  // Many triangles over few vertices: the binning takes more bytes than positions and normals
  // hold, so the hash runs from positions into normals and past their end inside one loop.
  auto fewVertices = [&rng](std::size_t vertices, std::size_t count) {
    std::uniform_real_distribution<float> d(-1, 1);
    std::uniform_int_distribution<int32_t> pick(0, int32_t(vertices) - 1);
    fl::Mesh m;
    for (std::size_t i = 0; i < vertices * 3; ++i) m.positions.push_back(d(rng));
    for (std::size_t i = 0; i < count * 3; ++i) m.indices.push_back(pick(rng));
    return m;
  };
  // Triangles whose boxes all have their centre at the origin: one leaf, no binning at all.
  fl::Mesh sameCentre;
  for (int t = 0; t < 5000; ++t) {
    const float s = 0.1f + float(t % 97) * 0.005f;
    sameCentre.positions.insert(sameCentre.positions.end(), {-s, -s, -s, s, s, s, s, -s, 0});
    sameCentre.indices.insert(sameCentre.indices.end(), {t * 3, t * 3 + 1, t * 3 + 2});
  }
  fl::Mesh partial = randomMesh(rng, 3, 1, 0.5f);
  partial.indices.push_back(0);  // a partial triangle, dropped by the build
  fl::Mesh badIndex = randomMesh(rng, 40, 1, 0.5f);
  badIndex.indices[70] = -2;
  struct Case {
    const char* name;
    fl::Mesh mesh;
  } cases[] = {
      {"1", randomMesh(rng, 1, 1, 0.5f)},
      {"1 with normals", withNormals(randomMesh(rng, 1, 1, 0.5f))},
      {"2", randomMesh(rng, 2, 1, 0.5f)},
      {"5 with normals", withNormals(randomMesh(rng, 5, 1, 0.1f))},
      {"17", randomMesh(rng, 17, 1, 0.1f)},
      {"17 with normals", withNormals(randomMesh(rng, 17, 1, 0.1f))},
      {"18 with normals", withNormals(randomMesh(rng, 18, 1, 0.1f))},
      {"5000 same centre", sameCentre},
      {"5000 same centre with normals", withNormals(sameCentre)},
      {"20000 over 150 vertices", fewVertices(150, 20000)},
      {"20000 over 150 vertices with normals", withNormals(fewVertices(150, 20000))},
      {"3000 over 1000 vertices with normals", withNormals(fewVertices(1000, 3000))},
      {"partial triangle", withNormals(partial)},
      {"bad index", withNormals(badIndex)},
      {"no triangles", withNormals(randomMesh(rng, 0, 1, 1))},
  };
  const uint64_t seed = 0x14650fb0739d0383ull;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fl::Mesh plain = c.mesh, hashed = c.mesh;
    plain.buildBvh();
    const uint64_t hash = hashed.buildBvhAndHash(seed);
    EXPECT_EQ(hashed.indices, plain.indices);
    ASSERT_EQ(hashed.bvhNodes.size(), plain.bvhNodes.size());
    if (!plain.bvhNodes.empty()) {
      EXPECT_EQ(0, std::memcmp(hashed.bvhNodes.data(), plain.bvhNodes.data(), plain.bvhNodes.size() * sizeof(FLBVHNode)));
    }
    uint64_t h = fltest::plainFnv1a(seed, hashed.positions.data(), hashed.positions.size() * sizeof(float));
    h = fltest::plainFnv1a(h, hashed.normals.data(), hashed.normals.size() * sizeof(float));
    h = fltest::plainFnv1a(h, hashed.indices.data(), hashed.indices.size() * sizeof(int32_t));
    EXPECT_EQ(hash, h);
  }
}

TEST(Bvh, DeepTreesKeepTheirLimits) {
  // Centres on a geometric sequence over most of the float range: each split peels a few
  // triangles off the far end, giving a deep tree whose smallest ranges can no longer be told
  // apart (centroid side not above 1e-12) and so are halved by count: no leaf holds more than four.
  fl::Mesh m;
  for (int t = 0; t < 200; ++t) {
    const float x = std::pow(1.5f, float(t - 100));
    const float s = x * 1e-6f;
    m.positions.insert(m.positions.end(), {x, 0, 0, x + s, 0, 0, x, s, 0});
    m.indices.insert(m.indices.end(), {t * 3, t * 3 + 1, t * 3 + 2});
  }
  m.buildBvh();
  const TreeFacts facts = checkTree(m);
  EXPECT_GT(facts.maxDepth, 20);
  EXPECT_LE(facts.maxDepth, 40);
  bool largeLeaf = false;
  for (const FLBVHNode& node : m.bvhNodes) largeLeaf |= node.count > 4;
  EXPECT_FALSE(largeLeaf);
}

TEST(Bvh, ParsedMeshesCarryTheirTree) {
  std::string text;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 30; ++j) text += "v " + std::to_string(i) + " " + std::to_string(j) + " " + std::to_string((i * j) % 7) + "\n";
  for (int i = 0; i + 1 < 30; ++i)
    for (int j = 0; j + 1 < 30; ++j) {
      const int a = i * 30 + j + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 31) + " " +
              std::to_string(a + 30) + "\n";
    }
  fl::Mesh m;
  std::string message;
  ASSERT_TRUE(fl::parseObj(text.data(), int64_t(text.size()), m, &message)) << message;
  EXPECT_EQ(m.indices.size(), 29u * 29u * 2u * 3u);
  const TreeFacts facts = checkTree(m);
  EXPECT_GT(facts.leaves, 29u * 29u * 2u / 4u - 1u);
}

}  // namespace
