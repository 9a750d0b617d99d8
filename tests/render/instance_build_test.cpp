// 3D instances in the render build: the instance hierarchy, models in the arena, Face and
// Model particles and Replica faces, built and rendered on the CPU. Expected values are worked
// by hand under the default camera of a 1920 x 1080 comp (zoom 2666.667 at z = -2666.667).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "render/cpu_renderer.h"
#include "render/instance_arena.h"
#include "render/particle_items.h"
#include "scene/camera.h"
#include "tools/flarion-host/parallel_for.h"

namespace {

// The particleType values that the tests below hand to Scene::add.
constexpr int kFace = 4, kModel = 5;

// ---- hierarchy ---------------------------------------------------------------------------

// Instances of radius r at the given centres, one transform each.
struct Insts {
  // FLInst::xf is an offset in floats, not a transform number, so the second instance added here
  // has xf 12.
  std::vector<FLInst> insts;
  // Twelve floats a transform: nine for the 3 x 3 part, then the centre at 9 to 11. The hierarchy
  // tests read the centre back from there.
  std::vector<float> xforms;
  void add(float x, float y, float z, float r = 0.5f) {
    FLInst in{};
    // Taken before the insert below, while the array's end is still where this instance's own
    // twelve floats will start.
    in.xf = int32_t(xforms.size());
    in.nxf = 1;
    in.wrad = r;
    insts.push_back(in);
    xforms.insert(xforms.end(), {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z});
  }
  fl::InstanceHierarchy build() const {
    fl::InstanceHierarchy h;
    // The 0 is the reference sample; with one transform an instance there is no other to pick.
    fl::buildInstanceHierarchy(insts, xforms, 0, h);
    return h;
  }
};

// The instances of a leaf in ascending order, since the order inside a leaf depends on how the
// median selection moved them. It is meant for leaves: an inner node has count 0, which gives an
// empty set, and its left is a node number.
std::vector<int32_t> leafSet(const fl::InstanceHierarchy& h, int node) {
  const FLBVHNode& n = h.nodes[size_t(node)];
  std::vector<int32_t> v(h.index.begin() + n.left, h.index.begin() + n.left + n.count);
  std::sort(v.begin(), v.end());
  return v;
}

TEST(InstanceHierarchy, LeavesAndSplits) {
  // Up to four instances stay in one leaf even when their centres are 10 apart; a fifth is needed
  // before the root can split.
  for (int n = 1; n <= 4; ++n) {
    Insts s;
    for (int i = 0; i < n; ++i) s.add(float(10 * i), 0, 0);
    const fl::InstanceHierarchy h = s.build();
    ASSERT_EQ(h.nodes.size(), 1u) << n;
    EXPECT_EQ(h.nodes[0].count, n);
    EXPECT_EQ(h.index.size(), size_t(n));
  }
  // Five would be enough to split, but equal centres have no spread on any axis, so the root stays
  // a leaf of five.
  Insts same;
  for (int i = 0; i < 5; ++i) same.add(3, 4, 5);
  const fl::InstanceHierarchy one = same.build();
  ASSERT_EQ(one.nodes.size(), 1u);
  EXPECT_EQ(one.nodes[0].count, 5);

  Insts line;  // along z, listed out of order
  for (float z : {40.0f, 0.0f, 30.0f, 10.0f, 20.0f}) line.add(0, 0, z);
  const fl::InstanceHierarchy l = line.build();
  // Five instances split at (0 + 5) / 2 = 2: by z, instances 1 and 3 (z 0 and 10) go to node 1,
  // and 4, 2 and 0 (z 20, 30, 40) to node 2. Both halves are below five, so the tree ends at three
  // nodes.
  ASSERT_EQ(l.nodes.size(), 3u);
  EXPECT_EQ(l.nodes[0].count, 0);
  EXPECT_EQ(l.nodes[0].left, 1);
  EXPECT_EQ(l.nodes[1].count, 2);
  EXPECT_EQ(l.nodes[2].count, 3);
  // The node stack is last in, first out and the right child is pushed last, so its leaf fills the
  // index list from 0 and the left child's leaf follows.
  EXPECT_EQ(l.nodes[2].left, 0);  // the right half first
  EXPECT_EQ(leafSet(l, 2), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(leafSet(l, 1), (std::vector<int32_t>{1, 3}));

  // Splits four and four. The root's box covers the spheres, not just the centres: x runs from 0 -
  // 0.5 to 7 + 0.5.
  Insts eight;
  for (int i = 0; i < 8; ++i) eight.add(float(i), 0, 0);
  const fl::InstanceHierarchy e = eight.build();
  ASSERT_EQ(e.nodes.size(), 3u);
  const float lo[3] = {-0.5f, -0.5f, -0.5f}, hi[3] = {7.5f, 0.5f, 0.5f};
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(e.nodes[0].bmin[a], lo[a]);
    EXPECT_EQ(e.nodes[0].bmax[a], hi[a]);
  }
  EXPECT_EQ(e.nodes[2].left, 0);
  EXPECT_EQ(leafSet(e, 2), (std::vector<int32_t>{4, 5, 6, 7}));
  EXPECT_EQ(e.nodes[1].left, 4);
  EXPECT_EQ(leafSet(e, 1), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(InstanceHierarchy, AnInstanceWithoutAFiniteCentreIsLeftOut) {
  Insts s;
  for (int i = 0; i < 10; ++i) s.add(float(i), float(i % 3), 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  s.add(nan, nan, nan);                                    // a face whose reference corners are not finite
  s.add(1, 2, 3, std::numeric_limits<float>::infinity());  // and a radius that is not
  const fl::InstanceHierarchy h = s.build();
  // The index list is a permutation set by the splits, so it is sorted before the comparison.
  // Instances 10 and 11 must be missing: the first has a NaN centre, the second a finite centre
  // but an infinite radius.
  std::vector<int32_t> idx = h.index;
  std::sort(idx.begin(), idx.end());
  EXPECT_EQ(idx, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // With no usable instance there is not even a root, so code that reads node 0 must first check
  // that the node list is not empty.
  Insts none;
  none.add(nan, 0, 0);
  EXPECT_TRUE(none.build().nodes.empty());
  EXPECT_TRUE(Insts().build().nodes.empty());
}

TEST(InstanceHierarchy, FourMillionInstancesTwentyLevelsDeep) {
  Insts s;
  const int n = 4000000;
  s.insts.reserve(n);
  s.xforms.reserve(12 * size_t(n));
  // A grid of 200 x 200 x 100 points, no two alike, so no range stops early for want of spread.
  for (int i = 0; i < n; ++i) s.add(float(i % 200), float((i / 200) % 200), float(i / 40000));
  const fl::InstanceHierarchy h = s.build();
  EXPECT_EQ(h.index.size(), size_t(n));
  int deepest = 0;
  // Pairs of node and depth, walked with an explicit stack from the root at depth 0.
  std::vector<std::pair<int, int>> stack{{0, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    const FLBVHNode& nd = h.nodes[size_t(node)];
    if (nd.count > 0) {
      deepest = std::max(deepest, depth);
      EXPECT_LT(nd.count, 5);
    } else {
      stack.push_back({nd.left, depth + 1});
      stack.push_back({nd.left + 1, depth + 1});
    }
  }
  // Halving 4,000,000 nineteen times leaves ranges of 7 or 8, which still split; the twentieth
  // leaves 3 or 4, which are leaves.
  EXPECT_EQ(deepest, 20);
}

// Of equal bounds the first in instance order stays, the sign of a zero included: one pass in
// order, however the build splits the work.
TEST(InstanceHierarchy, ABoundIsTheFirstOfItsEquals) {
  for (const bool negativeFirst : {false, true}) {
    Insts s;
    // Instance 0 gets one sign of zero and the next six the other. With radius 0 the sign survives
    // the subtraction of the radius, so the root's lower bound shows which of the equal values was
    // kept.
    for (int i = 0; i < 7; ++i) s.add((i == 0) == negativeFirst ? -0.0f : 0.0f, 0, 0, 0);
    s.add(1, 0, 0, 0);
    const fl::InstanceHierarchy h = s.build();
    ASSERT_FALSE(h.nodes.empty());
    // signbit is needed because 0.0f == -0.0f holds, so a plain comparison would pass with either
    // sign.
    EXPECT_EQ(std::signbit(h.nodes[0].bmin[0]), negativeFirst);
    EXPECT_EQ(h.nodes[0].bmax[0], 1.0f);
  }
}

// Ranges large enough for the selection's block partition, with ties on a coarse grid: every
// node's box is its spheres' box, and every inner node splits its instances at the median of
// its centres' widest axis, the first child holding the smaller half.
TEST(InstanceHierarchy, EveryInnerNodeSplitsAtTheMedianOfItsWidestAxis) {
  Insts s;
  uint32_t seed = 11;
  // The shift binds tighter than the mask, so this is (seed >> 8) & (m - 1): m must be a power of
  // two, and the result runs from 0 to m - 1. The shift drops the low bits, which repeat soonest
  // in such a generator.
  const auto next = [&seed](uint32_t m) { return (seed = seed * 1664525u + 1013904223u) >> 8 & (m - 1); };
  for (int i = 0; i < 3000; ++i)
    s.add(float(next(1024)) * 0.25f, float(next(64)), float(next(16)) * 2.0f, 0.5f + float(next(4)));
  const fl::InstanceHierarchy h = s.build();
  std::vector<int32_t> all = h.index;
  std::sort(all.begin(), all.end());
  // Sorted, the list must read 0, 1, 2 and so on: no instance lost and none listed twice.
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(all[size_t(i)], i);

  const auto centre = [&s](int32_t i, int a) { return s.xforms[size_t(s.insts[size_t(i)].xf) + 9 + size_t(a)]; };
  // The instances under a node, its box and split checked on the way.
  const std::function<std::vector<int32_t>(int)> under = [&](int node) {
    const FLBVHNode& nd = h.nodes[size_t(node)];
    // A leaf's instances are a run of the index list. For an inner node the count of 0 makes this
    // run empty, and v and r are then filled from the two children.
    std::vector<int32_t> v(h.index.begin() + nd.left, h.index.begin() + nd.left + nd.count), r;
    if (nd.count == 0) {
      v = under(nd.left);
      r = under(nd.left + 1);
      // The split point rounds down, so an odd range gives its extra instance to the second child:
      // 3000, 1500, 750, 375, then 187 and 188.
      EXPECT_EQ(v.size(), (v.size() + r.size()) / 2) << "node " << node;
    }
    float lo[3], hi[3], clo[3], chi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = clo[a] = 1e30f;
      hi[a] = chi[a] = -1e30f;
      for (const auto* part : {&v, &r})
        for (int32_t i : *part) {
          const float c = centre(i, a), rad = s.insts[size_t(i)].wrad;
          lo[a] = std::min(lo[a], c - rad), hi[a] = std::max(hi[a], c + rad);
          clo[a] = std::min(clo[a], c), chi[a] = std::max(chi[a], c);
        }
      // Compared exactly, not within a tolerance: the box must come from the same c - r and c + r
      // as here, with no padding.
      EXPECT_EQ(nd.bmin[a], lo[a]) << "node " << node;
      EXPECT_EQ(nd.bmax[a], hi[a]) << "node " << node;
    }
    if (nd.count == 0) {
      const float ex = chi[0] - clo[0], ey = chi[1] - clo[1], ez = chi[2] - clo[2];
      // The same choice as the build must make: z only when strictly wider than both others, y
      // only when strictly wider than x, else x. Equal spreads therefore go to x.
      const int axis = ez > std::max(ex, ey) ? 2 : ey > ex ? 1 : 0;
      float leftMax = -1e30f, rightMin = 1e30f;
      for (int32_t i : v) leftMax = std::max(leftMax, centre(i, axis));
      for (int32_t i : r) rightMin = std::min(rightMin, centre(i, axis));
      // Equal is allowed, because centres that tie with the median may end up on either side of
      // the split.
      EXPECT_LE(leftMax, rightMin) << "node " << node << " axis " << axis;
    } else {
      EXPECT_LT(nd.count, 5) << "node " << node;
    }
    v.insert(v.end(), r.begin(), r.end());
    return v;
  };
  EXPECT_EQ(under(0).size(), 3000u);
}

#if defined(__GLIBCXX__)
// The hierarchy as its steps read, step for step: 40-byte working records, std::nth_element,
// each node's box taken one record at a time when the node is popped. Instances without a
// finite centre and radius at their sample, or without that transform, are left out first.
fl::InstanceHierarchy referenceHierarchy(const std::vector<FLInst>& insts, const std::vector<float>& xforms,
                                         int32_t refSample) {
  struct Work {
    float lo[3], hi[3], c[3];
    int32_t inst;
  };
  std::vector<Work> w;
  for (size_t i = 0; i < insts.size(); ++i) {
    const FLInst& in = insts[i];
    // An instance with fewer transforms than samples uses its last one: nxf 1 at sample 3 gives k
    // 0, nxf 3 at sample 1 gives k 1. The outer max keeps k from going below 0.
    const int32_t k = std::max(std::min(in.nxf - 1, refSample), 0);
    // The offset of the centre: xf 24 and k 1 give 24 + 12 + 9 = 45.
    const size_t at = size_t(in.xf) + 12 * size_t(k) + 9;
    // The sign of xf is tested first because a negative offset has already wrapped around in the
    // unsigned `at`, so the size test alone could not be relied on.
    if (in.xf < 0 || at + 3 > xforms.size()) continue;
    const float *c = &xforms[at], r = in.wrad;
    // Only the centre and the radius must be finite. Their sum may still overflow, as 3e38 + 3e38
    // does, and such an instance stays in with an infinite bound.
    if (!(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(r))) continue;
    w.push_back({{c[0] - r, c[1] - r, c[2] - r}, {c[0] + r, c[1] + r, c[2] + r}, {c[0], c[1], c[2]}, int32_t(i)});
  }
  fl::InstanceHierarchy h;
  if (w.empty()) return h;
  h.nodes.push_back(FLBVHNode{});
  // Each entry is a node and the half-open range of w it covers. The ranges of waiting nodes do
  // not overlap, so reordering one leaves the others as they are.
  std::vector<std::array<int32_t, 3>> stack{{0, 0, int32_t(w.size())}};
  while (!stack.empty()) {
    const auto [node, start, end] = stack.back();
    stack.pop_back();
    // The start values take part in the result: a range whose bounds all lie above 1e30 keeps 1e30
    // as its lower bound, so a build that starts from the first record instead would differ here.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    float clo[3] = {1e30f, 1e30f, 1e30f}, chi[3] = {-1e30f, -1e30f, -1e30f};
    for (int32_t i = start; i < end; ++i)
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], w[size_t(i)].lo[a]);
        hi[a] = std::max(hi[a], w[size_t(i)].hi[a]);
        clo[a] = std::min(clo[a], w[size_t(i)].c[a]);
        chi[a] = std::max(chi[a], w[size_t(i)].c[a]);
      }
    FLBVHNode& nd = h.nodes[size_t(node)];
    std::memcpy(nd.bmin, lo, sizeof lo);
    std::memcpy(nd.bmax, hi, sizeof hi);
    const float ex = chi[0] - clo[0], ey = chi[1] - clo[1], ez = chi[2] - clo[2];
    // Fewer than five records, or centres within 1e-6 of each other on every axis, end the
    // splitting; a leaf can therefore hold more than four instances when they share a centre.
    if (end - start < 5 || std::max(ex, std::max(ey, ez)) <= 1e-6f) {
      nd.left = int32_t(h.index.size());
      nd.count = end - start;
      // Leaves append in the order they are popped, which fixes the index list that the comparison
      // below checks entry by entry.
      for (int32_t i = start; i < end; ++i) h.index.push_back(w[size_t(i)].inst);
      continue;
    }
    const int a = ez > std::max(ex, ey) ? 2 : ey > ex ? 1 : 0;
    const int32_t mid = (start + end) / 2;
    // This only separates the range: nothing before mid is greater on the axis than anything from
    // mid on. The order inside each half and the side a tie lands on depend on the library, so the
    // exact comparison is made under libstdc++ alone.
    std::nth_element(w.begin() + start, w.begin() + mid, w.begin() + end,
                     [a](const Work& x, const Work& y) { return x.c[a] < y.c[a]; });
    const int32_t left = int32_t(h.nodes.size());
    // nd refers into h.nodes, and the two push_backs below may move that storage. Its fields are
    // set before them, and nd is not used afterwards.
    nd.left = left;
    nd.count = 0;
    h.nodes.push_back(FLBVHNode{});
    h.nodes.push_back(FLBVHNode{});
    // The children sit side by side, so one number in left finds both. The right one is pushed
    // last and handled first, so its subtree takes the lower node numbers and index positions.
    stack.push_back({left, start, mid});
    stack.push_back({left + 1, mid, end});
  }
  return h;
}

// Node for node, bit for bit, and the same index list, on inputs made to find the places where
// a faster build could part from the steps: ties on coarse grids, signed zeros in centres and
// radii, centres and radii that are NaN or infinite, sums that overflow, spreads below 1e-6,
// missing transforms, several samples, and sizes on either side of the selection's blocks.
TEST(InstanceHierarchy, SameAsTheStepsOnHostileInputs) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Thirteen values, picked below by next(16) % 13. The pair 3e38 and 3e38 overflows when added,
  // 1e-40 is a denormal, and 2.5e-7 lies below the spread at which splitting stops.
  const float odd[] = {0.0f, -0.0f, 1.0f, -1.0f, nan, inf, -inf, 3e38f, -3e38f, 1e-40f, 1e30f, -1e30f, 2.5e-7f};
  uint32_t seed = 5;
  const auto next = [&seed](uint32_t m) { return (seed = seed * 1664525u + 1013904223u) >> 8 & (m - 1); };
  int cases = 0;
  for (const int n : {1, 4, 5, 6, 9, 64, 127, 128, 129, 200, 513, 3000})
    for (int kind = 0; kind < 5; ++kind)
      for (int round = 0; round < 4; ++round, ++cases) {
        std::vector<FLInst> insts(static_cast<size_t>(n));
        std::vector<float> xforms;
        for (FLInst& in : insts) {
          in.xf = int32_t(xforms.size());
          // next(4) % 3 gives 0, 1, 2 or 0, so an instance has one to three transforms.
          in.nxf = 1 + int32_t(next(4) % 3);
          for (int f = 0; f < 12 * in.nxf; ++f) {
            float v = 0;
            switch (kind) {
              case 0: v = float(next(8)); break;                                // few values
              case 1: v = next(2) ? 0.0f : -0.0f; break;                        // signed zeros
              case 2: v = odd[next(16) % 13]; break;                            // anything
              // Mostly quarter steps up to 255.75, with about one value in 64 taken from the odd
              // list, so a few bad instances sit among many good ones.
              case 3: v = next(64) == 0 ? odd[next(16) % 13] : float(next(1024)) * 0.25f; break;
              default: v = float(int(next(16)) - 8) * 1e-7f; break;           // spreads near 1e-6
            }
            xforms.push_back(v);
          }
          in.wrad = kind == 2 ? odd[next(16) % 13] : kind == 1 ? (next(2) ? 0.0f : -0.0f) : float(next(4)) * 0.5f;
          if (next(64) == 0) in.xf = next(2) ? -1 : int32_t(xforms.size());  // no transform there
        }
        // From 0 to 3, while an instance has at most three transforms: the reference sample can
        // lie past the last one and must be clamped.
        const int32_t ref = int32_t(next(4));
        fl::InstanceHierarchy got;
        fl::buildInstanceHierarchy(insts, xforms, ref, got);
        const fl::InstanceHierarchy want = referenceHierarchy(insts, xforms, ref);
        const std::string what = "n " + std::to_string(n) + ", kind " + std::to_string(kind) + ", round " +
                                 std::to_string(round);
        ASSERT_EQ(got.nodes.size(), want.nodes.size()) << what;
        ASSERT_EQ(got.index, want.index) << what;
        // Bytes are compared because == would accept 0.0f for -0.0f in a bound.
        for (size_t i = 0; i < want.nodes.size(); ++i)
          ASSERT_EQ(std::memcmp(&got.nodes[i], &want.nodes[i], sizeof(FLBVHNode)), 0) << what << ", node " << i;
      }
  // 12 sizes, 5 kinds and 4 rounds make 240, which shows that no combination was skipped.
  EXPECT_EQ(cases, 240);
}
#endif

// ---- models in the arena -----------------------------------------------------------------

fl::Mesh quadMesh(int normals) {
  fl::Mesh m;
  m.positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  // Four normals match the four corners one to one. Any other count cannot, and the mesh is then
  // packed without normals.
  for (int i = 0; i < normals; ++i) m.normals.insert(m.normals.end(), {0, 0, 1});
  m.indices = {0, 1, 2, 0, 2, 3};
  // One leaf node over both triangles: left 0, count 2.
  m.bvhNodes = {FLBVHNode{{-1, -1, 0}, {1, 1, 0}, 0, 2}};
  return m;
}

TEST(MeshArena, OffsetsAfterTheWordsBefore) {
  const fl::Mesh smooth = quadMesh(4), flat = quadMesh(3);
  // Word offsets from the mesh's start: one node of 8 words, two triangles of 3 (8 to 14), four
  // corners of 3 (14 to 26), then normals to 38 if there are any. The record comes last, at 38 or,
  // without normals, at 26.
  for (const auto& [mesh, norms, rec] : {std::tuple{&smooth, 26, 38}, std::tuple{&flat, -1, 26}}) {
    // The arena starts with 17 words already in it, so an offset counted from the mesh rather than
    // from the arena would show up in each check below.
    std::vector<uint32_t> arena(17, 7u);  // m = 17
    const std::vector<const fl::Mesh*> list{mesh};
    const int32_t at = fl::appendMeshes(list, arena);
    EXPECT_EQ(at, 17 + rec);
    EXPECT_EQ(uint64_t(arena.size()), 17 + fl::meshWords(list));
    FLMesh m;
    std::memcpy(&m, arena.data() + at, sizeof m);
    EXPECT_EQ(m.oNodes, 17);
    EXPECT_EQ(m.nNodes, 1);
    EXPECT_EQ(m.oTris, 17 + 8);
    EXPECT_EQ(m.nTris, 2);
    EXPECT_EQ(m.oVerts, 17 + 14);
    EXPECT_EQ(m.nVerts, 4);
    EXPECT_EQ(m.oNorms, norms < 0 ? -1 : 17 + norms);
    // The last index of the second triangle, still 3: vertex indices stay relative to their mesh
    // and are not moved by the arena offset.
    EXPECT_EQ(arena[size_t(m.oTris) + 5], 3u);
    // The arena holds 32-bit words, so a float is read back by its bits. Word 6 is the x of the
    // third corner, (1, 1, 0).
    float v;
    std::memcpy(&v, &arena[size_t(m.oVerts) + 6], 4);
    EXPECT_EQ(v, 1.0f);
  }
}

// ---- instances from particles ------------------------------------------------------------

struct Scene {
  fl::FrameParticles particles;
  fl::RenderInput in;

  explicit Scene(int samples = 1) {
    // This points into the Scene itself, so a copied or moved Scene would still refer to the
    // particles of the old one.
    in.particles = &particles;
    in.outW = 1920;
    in.outH = 1080;
    in.compW = 1920;
    in.compH = 1080;
    in.settings.quality = 0;  // Draft: one ray a pixel
    in.settings.fogOn = false;
    in.settings.clipMinDistance = 0;
    in.settings.clipMinFade = 0;
    in.sampleCount = samples;
    // The middle sample: 0 of 1, 1 of 3, 2 of 5.
    in.referenceIndex = (samples - 1) / 2;
    for (int k = 0; k < samples; ++k) {
      in.cameras.push_back(fl::defaultCamera(1920, 1080));
      in.simTimes.push_back(0.1 * k);
    }
    particles.sampleCount = samples;
    particles.systems.emplace_back();
  }
  fl::ParticleSystem& sys() { return particles.systems[0]; }
  fl::RenderParticle& add(int type, float x, float y, float z, float size) {
    // The type belongs to the system, not to the particle, so adding a particle of another type
    // changes the earlier ones too.
    sys().particle.particleType = type;
    fl::RenderParticle p;
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.size = size;
    p.opacity = 1;
    p.life = 1;
    p.color[0] = 1;
    p.color[1] = 0.5f;
    p.color[2] = 0.25f;
    sys().particles.push_back(p);
    // The reference is good until the next add, which may move the vector; tests set sample fields
    // through it straight away.
    return sys().particles.back();
  }
  // What the particle loops add, on the frame the build sets up.
  fl::ItemSink sink() const {
    // buildRender runs first because addFrameParticles needs the frame it sets up. The particles
    // then go into a fresh sink, where a test can look at them before they are packed.
    fl::RenderBuild b;
    fl::buildRender(in, b);
    fl::ItemSink s;
    fl::addFrameParticles(in, b.frame, 1000, s);
    return s;
  }
  // BGRA straight, 4 floats a pixel.
  std::vector<float> render() const {
    fl::RenderBuild b;
    fl::buildRender(in, b);
    // White ambient light alone: shading gives every hit its item's colour.
    b.frame.ambient[0] = b.frame.ambient[1] = b.frame.ambient[2] = 1.0f;
    b.frame.hdri = b.frame.defaultLight = b.frame.nLights = 0;
    // Filled with -1 so that a pixel the renderer did not write differs from one it wrote as
    // empty.
    std::vector<float> out(size_t(4) * 1920 * 1080, -1.0f);
    // std::ref below passes this object by reference, so the render uses it rather than a copy.
    flhost::ThreadedParallelFor pf(4);
    fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(), std::ref(pf));
    return out;
  }
};

// Row by row, four floats a pixel, at the fixed width of 1920: pixel (960, 540) starts at float 4
// * (540 * 1920 + 960) = 4,151,040.
const float* px(const std::vector<float>& img, int x, int y) { return img.data() + 4 * (size_t(y) * 1920 + size_t(x)); }

// Pixels of alpha above 0.
std::vector<std::pair<int, int>> covered(const std::vector<float>& img) {
  std::vector<std::pair<int, int>> v;
  // Rows on the outside, so the first entry is the leftmost pixel of the top covered row and the
  // last the rightmost of the bottom one.
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x)
      if (px(img, x, y)[3] > 0) v.push_back({x, y});
  return v;
}

TEST(ParticleInstances, FaceAtRest) {
  Scene s;
  s.add(kFace, 960, 540, 0, 20);
  const fl::ItemSink k = s.sink();
  ASSERT_EQ(k.insts.size(), 1u);
  EXPECT_TRUE(k.anyInst);
  // The 3 x 3 part maps the world to the unit face: half of size 20 is 10, so its scale is 1 / 10.
  // The last three floats are the centre.
  const float xf[12] = {0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f, 960, 540, 0};
  ASSERT_EQ(k.xforms.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(k.xforms[size_t(i)], xf[i]) << i;
  const FLInst& in = k.insts[0];
  EXPECT_EQ(in.kind, FL_IT_QUAD);
  // The half diagonal of a 20 x 20 face, 10 * sqrt(2) = 14.142, with very little on top.
  EXPECT_NEAR(in.wrad, 14.143f, 1e-3f);
  const fl::BuildItem& it = k.items[0];
  EXPECT_NEAR(it.minX, 950 - 2, 1e-3f);  // the box, grown by 2 px
  EXPECT_NEAR(it.minY, 530 - 2, 1e-3f);
  EXPECT_NEAR(it.maxX, 970 + 2, 1e-3f);
  EXPECT_NEAR(it.maxY, 550 + 2, 1e-3f);
  EXPECT_EQ(it.item.inst, 0);

  const std::vector<float> img = s.render();
  const std::vector<std::pair<int, int>> c = covered(img);
  // At z = 0 one unit is one pixel, so a face from 950 to 970 covers the 20 pixel centres 950.5 to
  // 969.5 each way: 20 * 20 = 400.
  ASSERT_EQ(c.size(), 400u);
  EXPECT_EQ(c.front(), (std::pair<int, int>{950, 530}));
  EXPECT_EQ(c.back(), (std::pair<int, int>{969, 549}));
  const float* p = px(img, 960, 540);
  EXPECT_FLOAT_EQ(p[0], 0.25f);  // blue, green, red, alpha
  EXPECT_FLOAT_EQ(p[1], 0.5f);
  EXPECT_FLOAT_EQ(p[2], 1.0f);
  EXPECT_FLOAT_EQ(p[3], 1.0f);
}

TEST(ParticleInstances, ModelCubeOnItsCornerAnchor) {
  Scene s;
  s.sys().particle.modelSource = 0;
  s.sys().particle.primitive = 1;
  s.sys().particle.anchor = {0, 0};
  s.add(kModel, 960, 540, 0, 20);
  const fl::ItemSink k = s.sink();
  ASSERT_EQ(k.insts.size(), 1u);
  const FLInst& in = k.insts[0];
  EXPECT_EQ(in.kind, FL_IT_CUBE);
  // An anchor of (0, 0) puts the cube's corner on the particle, so the centre moves by half the
  // size in x and y: 960 + 10 and 540 + 10.
  EXPECT_FLOAT_EQ(in.cx, 970);
  EXPECT_FLOAT_EQ(in.cy, 550);
  EXPECT_FLOAT_EQ(in.cz, 0);
  // Half the cube's space diagonal: 10 * sqrt(3) = 17.321.
  EXPECT_NEAR(in.wrad, 17.321f, 1e-3f);
  const fl::BuildItem& it = k.items[0];
  EXPECT_NEAR(it.minX + 2, 960, 1e-3f);
  EXPECT_NEAR(it.minY + 2, 540, 1e-3f);
  // The near side, at z = -10, is magnified by 2666.667 / 2656.667 = 1.003764, so the edge 20
  // right of the comp's centre lands 20.0753 right of it. The edge at 960 lies on the view axis
  // and does not move.
  EXPECT_NEAR(it.maxX - 2, 980.0753f, 1e-3f);
  EXPECT_NEAR(it.maxY - 2, 560.0753f, 1e-3f);
  EXPECT_NEAR(it.item.rad, 10.0376f, 1e-3f);
  EXPECT_FLOAT_EQ(it.item.wrad, 10);
  EXPECT_NEAR(it.item.depth, 2666.667f, 1e-2f);
  EXPECT_EQ(it.item.dof, 0.0f);
}

TEST(ParticleInstances, PrimitivesAndModelsByChoice) {
  fl::Mesh tri;
  tri.positions = {-1, -1, 0, 1, -1, 0, -1, 1, 0};
  tri.indices = {0, 1, 2};
  tri.bvhNodes = {FLBVHNode{{-1, -1, 0}, {1, 1, 0}, 0, 1}};
  const fl::Mesh empty;
  // Source 0 takes the primitive, and so does the unknown source 9; an unknown primitive, 7,
  // becomes a cube. Sources 1 and 2 take the mesh, with a cube standing in when source 2 has a
  // null or empty one.
  struct Case {
    int source, primitive;
    const fl::Mesh* mesh;
    int kind;
  } cases[] = {{0, 0, nullptr, FL_IT_SPHERE},  {0, 1, nullptr, FL_IT_CUBE}, {0, 2, nullptr, FL_IT_CYLINDER},
               {0, 3, nullptr, FL_IT_PYRAMID}, {0, 7, nullptr, FL_IT_CUBE}, {9, 0, nullptr, FL_IT_SPHERE},
               {1, 0, &tri, FL_IT_MESH},       {2, 0, &tri, FL_IT_MESH},    {2, 0, &empty, FL_IT_CUBE},
               {2, 0, nullptr, FL_IT_CUBE}};
  for (const Case& c : cases) {
    Scene s;
    s.sys().particle.modelSource = c.source;
    s.sys().particle.primitive = c.primitive;
    s.in.particleMeshes = {c.mesh};
    s.add(kModel, 960, 540, 0, 20);
    const fl::ItemSink k = s.sink();
    ASSERT_EQ(k.insts.size(), 1u);
    EXPECT_EQ(k.insts[0].kind, c.kind) << c.source << " " << c.primitive;
    // An index into the sink's own mesh list, or -1 for a shape that needs no mesh.
    EXPECT_EQ(k.insts[0].mesh, c.kind == FL_IT_MESH ? 0 : -1);
    EXPECT_EQ(k.meshes.size(), c.kind == FL_IT_MESH ? 1u : 0u);
  }
  // Two Particle nodes on one model list it once, and the build packs it once.
  Scene two;
  two.particles.systems.emplace_back();
  for (int i = 0; i < 2; ++i) {
    two.particles.systems[size_t(i)].particleIndex = i;
    two.particles.systems[size_t(i)].particle.modelSource = 2;
  }
  two.in.particleMeshes = {&tri, &tri};
  two.add(kModel, 960, 540, 0, 20);
  fl::RenderBuild b;
  fl::buildRender(two.in, b);
  EXPECT_EQ(b.frame.nMesh, 1);
  EXPECT_EQ(b.frame.nBvh, 1);
}

TEST(ParticleInstances, MotionSamples) {
  Scene s(5);
  s.sys().particle.modelSource = 0;
  s.sys().particle.primitive = 1;
  fl::RenderParticle& p = s.add(kModel, 1160, 540, 0, 20);
  p.firstSample = 0;
  // Bit k stands for sample k, so this particle is alive at samples 1, 2 and 3 of 0 to 4.
  p.aliveMask = 0b01110;
  for (int k = 0; k < 5; ++k) s.particles.positions.push_back({960.0f + 100.0f * float(k), 540, 0});
  const fl::ItemSink k = s.sink();
  ASSERT_EQ(k.insts.size(), 1u);
  // The transforms of all five samples are stored, dead ones included, so sample k stays at float
  // 12 * k.
  EXPECT_EQ(k.insts[0].nxf, 5);
  ASSERT_EQ(k.xforms.size(), 60u);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(k.xforms[size_t(12 * i + 9)], 960.0f + 100.0f * float(i));
  // Samples 1 to 3 only: the far corner at x 1050 and the near one at x 1270.
  EXPECT_NEAR(k.items[0].minX + 2, 1049.6638f, 1e-3f);
  // Both ends follow from the perspective about x 960. The left edge at 1050 reaches furthest left
  // on the far side: 90 * 2666.667 / 2676.667 = 89.6638. The right edge at 1270 reaches furthest
  // right on the near side: 310 * 1.003764 = 311.1669.
  EXPECT_NEAR(k.items[0].maxX - 2, 1271.1669f, 1e-3f);
  EXPECT_EQ(k.items[0].item.aliveLo, 0b01110u);

  // A still Face alive at 1 to 3 of 5: three rays of five hit; Gain 25 raises 0.6 to its root.
  for (const auto& [gain, want] : {std::pair{0.0, 0.6f}, std::pair{25.0, 0.7746f}}) {
    Scene f(5);
    f.in.settings.motionBlurGain = gain;
    fl::RenderParticle& q = f.add(kFace, 960, 540, 0, 20);
    q.firstSample = 0;
    q.aliveMask = 0b01110;
    // The same place at each sample, so the mask alone lowers the alpha.
    for (int i = 0; i < 5; ++i) f.particles.positions.push_back({960, 540, 0});
    const std::vector<float> img = f.render();
    EXPECT_NEAR(px(img, 960, 540)[3], want, 1e-4f) << gain;
  }
}

TEST(ParticleInstances, ZDepthOfASphere) {
  Scene s;
  s.in.settings.renderOutput = FL_OUT_ZDEPTH;
  s.in.settings.zMapBlack = 2700;
  s.in.settings.zMapWhite = 2500;
  s.sys().particle.modelSource = 0;
  s.sys().particle.primitive = 0;
  s.add(kModel, 960, 540, 0, 200);
  const std::vector<float> img = s.render();
  // The sphere's radius is 100, so its front is at depth 2566.667, and (2700 - 2566.667) / (2700 -
  // 2500) = 0.6667.
  EXPECT_NEAR(px(img, 960, 540)[0], 0.6667f, 1e-3f);
  EXPECT_FLOAT_EQ(px(img, 960, 540)[3], 1.0f);
}

TEST(ParticleInstances, ATooSmallModelDrawsNothing) {
  for (int primitive = 0; primitive < 4; ++primitive) {
    Scene s;
    s.sys().particle.modelSource = 0;
    s.sys().particle.primitive = primitive;
    s.add(kModel, 960, 540, 0, 1e-7f);
    const fl::ItemSink k = s.sink();
    ASSERT_EQ(k.insts.size(), 1u);  // it is listed, with an all-zero map
    // A map to a unit shape would need a scale of about 2e7 here; with zeros in its place no ray
    // can hit the model.
    EXPECT_EQ(k.xforms[0], 0.0f);
    EXPECT_TRUE(covered(s.render()).empty()) << primitive;
  }
}

// The error's text, or "" when the build succeeds.
std::string buildError(const fl::RenderInput& in, const fl::RenderLimits& limits) {
  fl::RenderBuild b;
  try {
    // Only std::length_error becomes text; any other exception passes through and fails the test.
    fl::buildRender(in, b, limits);
  } catch (const std::length_error& e) {
    return e.what();
  }
  return "";
}

TEST(ParticleInstances, TransformsBeyondTheWordLimitAreALengthError) {
  fl::RenderLimits small;
  Scene s;
  s.in.outW = s.in.outH = 16;                                    // a work buffer well within the limit
  for (int i = 0; i < 8333; ++i) s.add(kFace, 960, 540, 0, 20);  // 99,996 floats of transforms
  small.maxWords = 100000;  // the transforms fit; with the instances and items the arena does not
  EXPECT_EQ(buildError(s.in, small), "render build: arena beyond 32-bit offsets");
  // One less than the 8333 * 12 = 99,996 floats needed, so the last transform crosses the limit.
  small.maxWords = 99995;  // the transforms alone do not: stopped while they grow
  EXPECT_EQ(buildError(s.in, small), "render build: instance transforms beyond 32-bit offsets");
  small.maxWords = 0x7FFFFFFFu;
  EXPECT_EQ(buildError(s.in, small), "");
}

// ---- Replica faces -----------------------------------------------------------------------

fl::ReplicaQuad face(std::initializer_list<std::array<float, 3>> corners) {
  fl::ReplicaQuad q;
  int i = 0;
  for (const auto& c : corners) std::memcpy(q.vertices[i++], c.data(), sizeof q.vertices[0]);
  q.color[0] = 0.2f;
  q.color[1] = 0.4f;
  q.color[2] = 0.8f;
  q.opacity = 1;
  return q;
}

TEST(ReplicaFaces, TriangleInstance) {
  Scene s;
  s.sys().quads.push_back(face({{950, 530, 0}, {970, 530, 0}, {950, 550, 0}}));
  const fl::ItemSink k = s.sink();
  ASSERT_EQ(k.insts.size(), 1u);
  EXPECT_TRUE(k.anyInst);
  // The centre is the midpoint of the second and third corners, (960, 540), not the centroid. The
  // edges of 20 from the first corner are halved to 10, hence the scale 0.1; the normal's row
  // keeps length 1.
  const float xf[12] = {0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 1, 960, 540, 0};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(k.xforms[size_t(i)], xf[i], 1e-6f) << i;
  const FLInst& in = k.insts[0];
  EXPECT_EQ(in.kind, FL_IT_TRI);
  EXPECT_FLOAT_EQ(in.cx, 960);
  EXPECT_FLOAT_EQ(in.cy, 540);
  EXPECT_NEAR(in.wrad, 14.142136f, 1e-5f);
  // The item's own point is the centroid: (950 + 970 + 950) / 3 = 956.6667 and (530 + 530 + 550) /
  // 3 = 536.6667.
  EXPECT_NEAR(k.items[0].item.x, 956.6667f, 1e-3f);
  EXPECT_NEAR(k.items[0].item.y, 536.6667f, 1e-3f);

  const std::vector<float> img = s.render();
  EXPECT_FLOAT_EQ(px(img, 955, 535)[3], 1.0f);
  EXPECT_FLOAT_EQ(px(img, 955, 535)[2], 0.2f);
  // Inside the triangle's bounding box but past its slanted edge: the pixel centre is 15.5 + 15.5
  // = 31 from the corner at (950, 530) along the two sides, where the edge lies at 20.
  EXPECT_EQ(px(img, 965, 545)[3], 0.0f);

  // Fogged even with 2D Shading off: half way into a fog from 2166.667 to 3166.667.
  s.in.settings.fogOn = true;
  s.in.settings.fog2dShading = false;
  s.in.settings.fogStart = 2166.667;
  s.in.settings.fogEnd = 3166.667;
  s.in.settings.fogOpacity = 100;
  s.in.settings.fogColor[0] = 1;
  s.in.settings.fogColor[1] = 1;
  s.in.settings.fogColor[2] = 1;
  const std::vector<float> fogged = s.render();
  EXPECT_NEAR(px(fogged, 955, 535)[2], 0.6f, 1e-3f);  // red 0.2 half way to 1
}

TEST(ReplicaFaces, SkippedAndDegenerateFaces) {
  Scene s;
  // Its corners are sound, so the opacity of 0 alone keeps it off the list.
  fl::ReplicaQuad clear = face({{950, 530, 0}, {970, 530, 0}, {950, 550, 0}});
  clear.opacity = 0;
  s.sys().quads.push_back(clear);
  s.sys().quads.push_back(face({{900, 500, 0}, {1000, 500, 0}, {1100, 500, 0}}));  // a line
  const fl::ItemSink k = s.sink();
  EXPECT_EQ(k.insts.size(), 1u);  // the line is listed, never hit
  // Corners on one line span no area, so the 3 x 3 part has no inverse and is stored as zeros.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(k.xforms[size_t(i)], 0.0f);
  EXPECT_TRUE(covered(s.render()).empty());
}

TEST(ReplicaFaces, ARunPastThePositionsIsDrawnFromItsDisplayCorners) {
  Scene s(3);
  fl::ReplicaQuad q = face({{950, 530, 0}, {970, 530, 0}, {950, 550, 0}});
  q.firstSample = 4;  // 4 + 9 > the 10 positions
  q.sampleMask = 0b111;
  // The stored positions all lie at the origin, so a centre read from them would not be the 960 or
  // 900 expected below.
  s.particles.positions.assign(10, fl::V3{0, 0, 0});
  s.sys().quads.push_back(q);
  fl::RenderParticle& p = s.add(kFace, 900, 500, 0, 20);
  p.firstSample = 8;  // 8 + 3 > 10
  const fl::ItemSink k = s.sink();
  ASSERT_EQ(k.insts.size(), 2u);
  // One transform instead of three: a run that does not fit is dropped whole, and the face or
  // particle is drawn as if still.
  for (const FLInst& in : k.insts) EXPECT_EQ(in.nxf, 1);
  // Particles are listed before the faces of their system, so the face is instance 1 although it
  // was pushed first.
  EXPECT_FLOAT_EQ(k.insts[1].cx, 960);
  EXPECT_FLOAT_EQ(k.insts[0].cx, 900);
}

TEST(ReplicaFaces, NonFiniteReferenceCornersBuildSafely) {
  // Ten Models and a face whose display corners are finite but whose reference-sample corners
  // are not: its centre is NaN, and the hierarchy leaves it out.
  Scene s(3);
  s.sys().particle.modelSource = 0;
  for (int i = 0; i < 10; ++i) s.add(kModel, 900.0f + 10.0f * float(i), 540, 0, 8);
  fl::ReplicaQuad q = face({{950, 530, 0}, {970, 530, 0}, {950, 550, 0}});
  q.firstSample = 0;
  // The face is alive at samples 0 and 2, where its corners are finite. Sample 1, the reference of
  // three, is the one the hierarchy takes centres from.
  q.sampleMask = 0b101;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Positions run sample by sample with three corners each: corner c at sample k is entry 3 * k +
  // c.
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c)
      s.particles.positions.push_back(k == 1 ? fl::V3{nan, nan, nan} : fl::V3{q.vertices[c][0], q.vertices[c][1], 0});
  s.sys().quads.push_back(q);
  fl::RenderBuild b;
  fl::buildRender(s.in, b);
  // The face still counts as an instance; it is missing from the hierarchy's index list alone.
  EXPECT_EQ(b.instanceCount, 11);
  std::vector<int32_t> idx(b.arena.begin() + b.frame.oBvhIdx, b.arena.begin() + b.frame.oBvhIdx + 10);
  // The ten Models are instances 0 to 9 and the face is 10, so an index of 10 would mean that it
  // got in.
  for (int32_t i : idx) EXPECT_LT(i, 10);
  EXPECT_EQ(b.frame.oVol - b.frame.oBvhIdx, 10);  // the index list holds the ten
}

}  // namespace
