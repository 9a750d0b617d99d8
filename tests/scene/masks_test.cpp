// Clip masks and outline sampling read from inside a real module bound to the masked layer of
// the outlines fixture (layer 40: a 250 px square, an open line, a mask of mode none and a
// circle of radius 100 with path id 40; its clock runs 1 s behind the comp).
#include <cmath>
#include <limits>
#include <optional>

#include "scene/masks.h"
#include "support/bound_fixture.h"
#include "support/support.h"

namespace {

using fltest::kNaN;

host::Mask polygonMask(uint32_t id, std::vector<std::pair<double, double>> points, bool closed = true) {
  host::Mask m;
  m.id = id;
  m.outline.closed = closed;
  for (auto [x, y] : points) m.outline.vertices.push_back(host::MaskVertex{x, y, 0, 0, 0, 0});
  return m;
}

class MasksTest : public fltest::BoundFixture {
 protected:
  void SetUp() override { load("projects/outlines.json", 1, 40); }
  host::Layer& masked() { return layer(40); }

  // Samples path `pathId` `repeat` times into one set from `budget`.
  fl::PathSet sample(int32_t pathId, uint64_t& budget, int32_t repeat = 1, double seconds = 0,
                     std::optional<double> scale = std::nullopt) {
    fl::PathSet set;
    fixture::Request r;
    r.op = fixture::kSampleOutline;
    r.pathId = pathId;
    r.budget = budget;
    r.repeat = repeat;
    r.seconds = seconds;
    r.scale = scale;
    r.paths = &set;
    budget = ask(r).budget;
    return set;
  }
  std::vector<fl::Mask> readMasks(std::vector<int32_t> excluded = {}, bool skip = false, double seconds = 0) {
    std::vector<fl::Mask> out{fl::Mask{}};  // replaced, never appended to
    fixture::Request r;
    r.op = fixture::kMasks;
    r.excluded = excluded;
    r.skip = skip;
    r.seconds = seconds;
    r.masks = &out;
    ask(r);
    return out;
  }
};

TEST(PathCallTime, ClampedToTheHostRangeBeforeConversion) {
  struct Case {
    double seconds;
    uint32_t scale;
    int32_t want;
  } cases[] = {
      {1, 2400000, 2400000},
      {-0.5, 2400000, -1200000},
      {894.7848, 2400000, 2147483520},     // 2,147,483,520 fits
      {1000, 2400000, 2147483647},         // 2.4e9: clamped high
      {-100000, 2400000, -2147483647 - 1}, // a schedule far back: clamped low, still negative
      {1e300, 4000000000u, 2147483647},
      {kNaN, 2400000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fl::pathCallTime(c.seconds, c.scale), c.want) << c.seconds;
}

TEST(DownsampleScale, UnusableFactorsCountAsOne) {
  EXPECT_EQ(fl::downsampleScale({1, 2}), 2.0);
  EXPECT_EQ(fl::downsampleScale({1, 1}), 1.0);
  EXPECT_EQ(fl::downsampleScale({3, 4}), 4.0 / 3.0);
  EXPECT_EQ(fl::downsampleScale({1, 0}), 1.0);
  EXPECT_EQ(fl::downsampleScale({0, 2}), 1.0);
  EXPECT_EQ(fl::downsampleScale({-1, 2}), 1.0);
}

// Spacing 0.75 and the full budget. A 250 px side gives m = ceil(250 / 0.75) = 334 steps, so
// 335 samples a side; the three shared corners and the closing repeat are dropped.
TEST_F(MasksTest, SquareOfTwoHundredFiftyPixels) {
  uint64_t budget = fl::kOutlinePointBudget;
  const fl::PathSet set = sample(1, budget);
  ASSERT_EQ(set.paths.size(), 1u);
  const auto& p = set.paths[0];
  ASSERT_EQ(p.size(), 1336u);
  EXPECT_EQ(set.closed[0], 1);
  EXPECT_EQ(budget, 2000000u - 1336u);
  EXPECT_FLOAT_EQ(p[0].x, 100);
  EXPECT_FLOAT_EQ(p[0].y, 100);
  EXPECT_NEAR(p[1].x, 100 + 250.0 / 334, 1e-4);  // evenly spread along the first side
  EXPECT_FLOAT_EQ(p[334].x, 350);                  // the first corner
  EXPECT_FLOAT_EQ(p[334].y, 100);
  EXPECT_FLOAT_EQ(p[668].y, 350);                  // the second
  EXPECT_NEAR(p[1335].y, 100 + 250.0 / 334, 1e-4);  // the last sample before the closing repeat
  EXPECT_FLOAT_EQ(p[1335].x, 100);
  for (const fl::V3& v : p) EXPECT_EQ(v.z, 0.0f);
}

// The host hands out a 125 px square at half resolution; the sampler scales by 2 and widens
// the measure by 2, so the count and the full-resolution points are the same.
TEST_F(MasksTest, HalfResolutionGivesFullResolutionPoints) {
  struct Case {
    PF_RationalScale x, y;
  } cases[] = {{{1, 2}, {1, 2}}, {{1, 0}, {1, 1}}, {{0, 1}, {-1, 2}}};  // the last two count as 1
  for (const Case& c : cases) {
    instance->effect().inData().downsample_x = c.x;
    instance->effect().inData().downsample_y = c.y;
    uint64_t budget = fl::kOutlinePointBudget;
    const fl::PathSet set = sample(1, budget);
    ASSERT_EQ(set.paths.size(), 1u);
    ASSERT_EQ(set.paths[0].size(), 1336u) << c.x.num << "/" << c.x.den;
    EXPECT_FLOAT_EQ(set.paths[0][334].x, 350);
    EXPECT_FLOAT_EQ(set.paths[0][668].y, 350);
  }
}

// Four Bezier arcs with handles 4 (sqrt 2 - 1) / 3 r: each 157.1017 long, so
// ceil(157.1017 / 0.75) = 210 steps and 211 samples an arc, less 4 shared points.
TEST_F(MasksTest, CircleOfFourArcs) {
  uint64_t budget = fl::kOutlinePointBudget;
  const fl::PathSet set = sample(40, budget);
  ASSERT_EQ(set.paths.size(), 1u);
  EXPECT_EQ(set.paths[0].size(), 840u);
  for (const fl::V3& v : set.paths[0]) EXPECT_NEAR(std::hypot(v.x - 600, v.y - 500), 100, 0.03);
}

TEST_F(MasksTest, OutlineLimits) {
  // A 250,000 px square: total 1,000,000 over 400,000 points gives a step of 2.5, so 100,000
  // steps a side: 4 x 100,001 - 4 points, the cap of one outline.
  masked().masks.push_back(polygonMask(50, {{0, 0}, {250000, 0}, {250000, 250000}, {0, 250000}}));
  uint64_t budget = fl::kOutlinePointBudget;
  fl::PathSet set = sample(50, budget);
  ASSERT_EQ(set.paths.size(), 1u);
  EXPECT_EQ(set.paths[0].size(), 400000u);
  EXPECT_EQ(budget, 1600000u);

  // 100,001 vertices closed are 100,001 segments: nothing; open they are 100,000: sampled.
  std::vector<std::pair<double, double>> many;
  for (int i = 0; i < 100001; ++i) many.push_back({double(i % 1000), double(i / 1000)});
  masked().masks.push_back(polygonMask(51, many, true));
  masked().masks.push_back(polygonMask(52, many, false));
  budget = fl::kOutlinePointBudget;
  EXPECT_TRUE(sample(51, budget).paths.empty());
  EXPECT_EQ(budget, fl::kOutlinePointBudget);
  EXPECT_EQ(sample(52, budget).paths.size(), 1u);
}

// A scale without a finite size still measures every segment at a frequency the host takes:
// both passes read all three lengths, the empty segment's too (its length times an infinite
// scale is NaN). No point is finite, so nothing is appended.
TEST_F(MasksTest, NonFiniteScalesMeasureEverySegment) {
  masked().masks.push_back(polygonMask(80, {{0, 0}, {0, 0}, {100, 0}}));
  for (double scale : {std::numeric_limits<double>::infinity(), kNaN}) {
    h.calls.clear();
    uint64_t budget = fl::kOutlinePointBudget;
    EXPECT_TRUE(sample(80, budget, 1, 0, scale).paths.empty()) << scale;
    EXPECT_EQ(budget, fl::kOutlinePointBudget) << scale;
    EXPECT_EQ(h.calls.count("PF_PathGetSegLength"), 6) << scale;
  }
}

// Samples closer than 0.0001 in x and y are one point: a 0.00005 px first segment adds nothing
// to the 135 samples (ceil(100 / 0.75) = 134 steps) of the 100 px line after it.
TEST_F(MasksTest, NearSamplesAreOnePoint) {
  masked().masks.push_back(polygonMask(60, {{0, 0}, {0.00005, 0}, {100, 0}}, false));
  masked().masks.push_back(polygonMask(61, {{0, 0}, {100, 0}}, false));
  uint64_t budget = fl::kOutlinePointBudget;
  const fl::PathSet withTiny = sample(60, budget);
  const fl::PathSet plain = sample(61, budget);
  ASSERT_EQ(withTiny.paths.size(), 1u);
  ASSERT_EQ(plain.paths.size(), 1u);
  EXPECT_EQ(withTiny.paths[0].size(), 135u);
  EXPECT_EQ(plain.paths[0].size(), 135u);
  EXPECT_EQ(withTiny.closed[0], 0);
}

// One budget over the outlines of a call: the second outline gets what the first left.
TEST_F(MasksTest, BudgetSharedByTheOutlinesOfACall) {
  struct Case {
    uint64_t budget;
    int32_t repeat;
    std::vector<std::size_t> counts;
    uint64_t left;
  } cases[] = {
      // 1336 from 1340 leaves 4: three corners of the square (step 1000 / 3), then the budget stops.
      {1340, 2, {1336, 3}, 1},
      // Budget 3: step 500, one step a side; two points fit.
      {3, 1, {2}, 1},
      // Fewer than 2 points left: nothing, the budget unchanged.
      {1, 1, {}, 1},
  };
  for (const Case& c : cases) {
    uint64_t budget = c.budget;
    const fl::PathSet set = sample(1, budget, c.repeat);
    ASSERT_EQ(set.paths.size(), c.counts.size()) << c.budget;
    for (std::size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(set.paths[i].size(), c.counts[i]) << c.budget;
    EXPECT_EQ(budget, c.left) << c.budget;
  }
}

// A keyed outline read far from its keys: the path time is clamped, not wrapped, so 1000 s
// holds the last key and -1000 s the first.
TEST_F(MasksTest, FarTimesClampToTheKeysAtEitherEnd) {
  host::Mask m = polygonMask(70, {});
  host::OutlineKey early{0, {{0, 0, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 0}, {0, 100, 0, 0, 0, 0}}};
  host::OutlineKey late{10, {{500, 0, 0, 0, 0, 0}, {600, 0, 0, 0, 0, 0}, {500, 100, 0, 0, 0, 0}}};
  m.outline.keys = {early, late};
  masked().masks.push_back(m);
  for (double seconds : {1000.0, -1000.0, 100000.0}) {
    uint64_t budget = fl::kOutlinePointBudget;
    const fl::PathSet set = sample(70, budget, 1, seconds);
    ASSERT_EQ(set.paths.size(), 1u);
    EXPECT_FLOAT_EQ(set.paths[0][0].x, seconds > 0 ? 500 : 0) << seconds;
  }
}

// Masks 1 (square) and 4 (circle) clip; 2 is open and 3 has mode none.
TEST_F(MasksTest, ClipMasksAndTheirStreams) {
  const std::vector<fl::Mask> masks = readMasks({}, false, 1);
  ASSERT_EQ(masks.size(), 2u);
  const fl::Mask& square = masks[0];
  EXPECT_EQ(square.points.size(), 1336u);
  EXPECT_EQ(square.mode, 1);
  EXPECT_FALSE(square.inverted);
  EXPECT_EQ(square.opacity, 1.0f);
  EXPECT_EQ(square.feather.x, 0.0f);
  EXPECT_EQ(square.expansion, 0.0f);
  EXPECT_FALSE(square.linearFeather);
  const fl::Mask& circle = masks[1];
  EXPECT_EQ(circle.points.size(), 840u);
  EXPECT_EQ(circle.mode, 2);
  EXPECT_TRUE(circle.inverted);
  EXPECT_TRUE(circle.linearFeather);
  // Opacity keys 0 at 0 s and 100 at 2 s of the layer's clock: 50 at layer time 1 (comp time 2 would give 100).
  EXPECT_FLOAT_EQ(circle.opacity, 0.5f);
  EXPECT_EQ(circle.feather.x, 3.0f);
  EXPECT_EQ(circle.feather.y, 4.0f);
  EXPECT_EQ(circle.expansion, -2.0f);
}

TEST_F(MasksTest, MasksLeftOut) {
  auto ids = [](const std::vector<fl::Mask>& ms) {
    std::vector<std::size_t> sizes;
    for (const fl::Mask& m : ms) sizes.push_back(m.points.size());
    return sizes;
  };
  EXPECT_EQ(ids(readMasks({1})), std::vector<std::size_t>{840});    // the square emits
  EXPECT_EQ(ids(readMasks({4, 9})), std::vector<std::size_t>{1336});
  EXPECT_TRUE(readMasks({}, true).empty());                          // skip
  for (const char* suite : {"AEGP Layer Mask Suite", "PF Path Query Suite", "PF Path Data Suite"}) {
    h.faults.refuseSuite(suite);
    EXPECT_TRUE(readMasks().empty()) << suite;
    h.faults.clear();
  }
  h.faults.failCall("AEGP_GetEffectLayer", A_Err_GENERIC);  // no layer
  EXPECT_TRUE(readMasks().empty());
  h.faults.clear();
  h.faults.failCall("AEGP_GetMaskMode", A_Err_GENERIC, 1);  // the first mask cannot be told apart
  EXPECT_EQ(ids(readMasks()), std::vector<std::size_t>{840});
}

// Only the first 1024 masks are examined (the path lookup alone would also stop there).
TEST_F(MasksTest, AtMostSoManyMasks) {
  masked().masks.clear();
  for (uint32_t id = 1; id <= 1030; ++id) {
    const double y = 2 * id;
    masked().masks.push_back(polygonMask(id, {{0, y}, {1, y}, {0, y + 1}}));
  }
  h.calls.clear();
  h.calls.setCapacity(std::size_t(1) << 20);  // the path lookups of 1024 masks are counted too
  const std::vector<fl::Mask> masks = readMasks();
  ASSERT_EQ(masks.size(), 1024u);
  EXPECT_FLOAT_EQ(masks.back().points[0].y, 2 * 1024);
  EXPECT_EQ(h.calls.count("AEGP_GetMaskMode"), 1024);
}

TEST_F(MasksTest, StreamValuesTakenOnlyWhenFinite) {
  host::Mask& circle = masked().masks[3];
  circle.opacity.keys.clear();
  circle.opacity.value[0] = kNaN;
  circle.feather.value = {3, kNaN, 0, 0};
  circle.expansion.value[0] = 1e300;  // beyond the float range
  std::vector<fl::Mask> masks = readMasks();
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks[1].opacity, 1.0f);
  EXPECT_EQ(masks[1].feather.x, 0.0f);
  EXPECT_EQ(masks[1].feather.y, 0.0f);
  EXPECT_EQ(masks[1].expansion, 0.0f);

  h.faults.failCall("AEGP_GetNewMaskStream", A_Err_GENERIC);
  circle.expansion.value[0] = -2;
  masks = readMasks();
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks[1].expansion, 0.0f);
}

TEST_F(MasksTest, HostWithoutFeatherFalloff) {
  host::offerMaskFeatherFalloff(h, false);
  const std::vector<fl::Mask> masks = readMasks();
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_FALSE(masks[1].linearFeather);
  EXPECT_EQ(h.calls.count("AEGP_GetMaskFeatherFalloff"), 0);
}

// Path ids are 1, 2, 3 and 40 (mask 4 has a path id of its own).
TEST_F(MasksTest, PathIdForMask) {
  struct Case {
    int32_t id, pathCount, want;
  } cases[] = {
      {40, 4, 40},  // a path id
      {1, 4, 1},    // path id and mask id alike
      {4, 4, 40},   // mask id 4: its index 3 gives path 40
      {4, 3, 0},    // ... but index 3 is not below 3 paths
      {40, 3, 0},   // path 40 is not among the first 3, and no mask has id 40
      {99, 4, 0},
      {0, 4, 0},
  };
  for (const Case& c : cases) {
    fixture::Request r;
    r.op = fixture::kPathIdForMask;
    r.pathId = c.id;
    r.pathCount = c.pathCount;
    EXPECT_EQ(ask(r).resultId, c.want) << c.id << " of " << c.pathCount;
  }
}

}  // namespace
