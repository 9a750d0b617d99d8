// Path sets: arc lengths, orientation, point lookups, smoothing and the strip fill, on shapes
// whose answers are worked out by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "geometry/path_set.h"

namespace {

using fl::V3;

fl::PathSet square(bool counterClockwise, float x0 = 0, float y0 = 0, float side = 1) {
  fl::PathSet s;
  if (counterClockwise)
    s.paths.push_back({{x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0}, {x0, y0 + side, 0}});
  else
    s.paths.push_back({{x0, y0, 0}, {x0, y0 + side, 0}, {x0 + side, y0 + side, 0}, {x0 + side, y0, 0}});
  s.closed.push_back(1);
  return s;
}

void expectV3(const V3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST(PathSet, SquareLengthsAndOrientation) {
  fl::PathSet s = square(true);
  EXPECT_EQ(s.cellSize, 1.0f);
  s.updateDerived(true);
  ASSERT_EQ(s.cumLengths.size(), 1u);
  EXPECT_EQ(s.cumLengths[0], (std::vector<float>{0, 1, 2, 3, 4}));
  EXPECT_EQ(s.totalLength, 4.0);
  EXPECT_EQ(s.pathStart, (std::vector<double>{0.0}));
  EXPECT_EQ(s.orientation, (std::vector<int8_t>{-1}));
  V3 p, t, n;
  ASSERT_TRUE(s.pointAtFraction(0.125, p, t, n));  // middle of the bottom edge
  expectV3(p, 0.5f, 0, 0);
  expectV3(t, 1, 0, 0);
  expectV3(n, 0, -1, 0);  // out of the square

  fl::PathSet cw = square(false);
  cw.updateDerived(true);
  EXPECT_EQ(cw.orientation, (std::vector<int8_t>{1}));
  ASSERT_TRUE(cw.pointAtFraction(0.125, p, t, n));  // middle of the left edge
  expectV3(p, 0, 0.5f, 0);
  expectV3(n, -1, 0, 0);

  // Without computing it, the writer's orientation stays.
  fl::PathSet kept = square(true);
  kept.orientation = {1};
  kept.updateDerived(false);
  EXPECT_EQ(kept.orientation, (std::vector<int8_t>{1}));
}

TEST(PathSet, DerivedDataPerPath) {
  fl::PathSet s;
  s.paths = {{{0, 0, 0}, {3, 4, 0}, {3, 4, 12}}, {{1, 1, 1}}, {}, {{0, 0, 0}, {0, 2, 0}}};
  s.closed = {0, 0};  // the others count as open
  s.orientation = {-1};
  s.updateDerived(true);
  EXPECT_EQ(s.closed, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(s.orientation, (std::vector<int8_t>{-1, 1, 1, 1}));
  ASSERT_EQ(s.cumLengths.size(), 4u);
  EXPECT_EQ(s.cumLengths[0], (std::vector<float>{0, 5, 17}));  // three-dimensional lengths
  EXPECT_EQ(s.cumLengths[1], (std::vector<float>{0}));
  EXPECT_EQ(s.cumLengths[2], (std::vector<float>{0}));
  EXPECT_EQ(s.cumLengths[3], (std::vector<float>{0, 2}));
  EXPECT_EQ(s.pathStart, (std::vector<double>{0, 17, 17, 17}));
  EXPECT_EQ(s.totalLength, 19.0);
  // A fraction that lands on the single-point paths moves on to the next usable path.
  V3 p, t, n;
  ASSERT_TRUE(s.pointAtFraction(18.0 / 19.0, p, t, n));
  expectV3(p, 0, 1, 0);
  expectV3(n, -1, 0, 0);
  // Arrays never shrink.
  s.paths.pop_back();
  s.updateDerived(false);
  EXPECT_EQ(s.closed.size(), 4u);
  EXPECT_EQ(s.cumLengths.size(), 3u);
}

TEST(PathSet, FractionsWrap) {
  fl::PathSet s = square(true, 0, 0, 2);
  s.updateDerived(true);
  const double pairs[][2] = {{1.25, 0.25}, {-0.25, 0.75}, {3.5, 0.5}, {1.0, 0.0}};
  for (const auto& pr : pairs) {
    V3 a, ta, na, b, tb, nb;
    ASSERT_TRUE(s.pointAtFraction(pr[0], a, ta, na));
    ASSERT_TRUE(s.pointAtFraction(pr[1], b, tb, nb));
    expectV3(a, b.x, b.y, b.z);
    expectV3(na, nb.x, nb.y, nb.z);
  }
  V3 p, t, n;
  ASSERT_TRUE(s.pointAtFraction(0.625, p, t, n));  // 5 of 8 along: the top edge, going left
  expectV3(p, 1, 2, 0);
  expectV3(t, -1, 0, 0);
  expectV3(n, 0, 1, 0);
}

TEST(PathSet, PointOnPath) {
  fl::PathSet s;
  s.paths = {{{0, 0, 0}, {4, 0, 0}, {4, 2, 0}}, square(true).paths[0], {{5, 5, 5}}};
  s.closed = {0, 1, 0};
  s.updateDerived(true);
  V3 p, t, n;
  ASSERT_TRUE(s.pointOnPath(0, 1.5, p, t, n));  // clamped: the last point
  expectV3(p, 4, 2, 0);
  expectV3(t, 0, 1, 0);
  ASSERT_TRUE(s.pointOnPath(0, -3, p, t, n));
  expectV3(p, 0, 0, 0);
  ASSERT_TRUE(s.pointOnPath(0, NAN, p, t, n));  // counts as 0
  expectV3(p, 0, 0, 0);
  ASSERT_TRUE(s.pointOnPath(1, 1.5, p, t, n));  // wraps: half-way round the square
  expectV3(p, 1, 1, 0);
  expectV3(t, -1, 0, 0);
  expectV3(n, 0, 1, 0);
  EXPECT_FALSE(s.pointOnPath(2, 0.5, p, t, n));   // a single point has no length
  EXPECT_FALSE(s.pointOnPath(3, 0.5, p, t, n));
  EXPECT_FALSE(s.pointOnPath(-1, 0.5, p, t, n));
}

TEST(PathSet, QueriesOnUnusableSets) {
  fl::PathSet empty;
  empty.updateDerived(true);
  V3 p, t, n;
  EXPECT_FALSE(empty.pointAtFraction(0.5, p, t, n));
  EXPECT_FALSE(empty.pointOnPath(0, 0.5, p, t, n));
  fl::PathSet dot;
  dot.paths = {{{1, 1, 1}, {1, 1, 1}}};
  dot.updateDerived(true);
  EXPECT_FALSE(dot.pointAtFraction(0.5, p, t, n));
  // Points written after the last update: the stale lengths are not trusted past the points.
  fl::PathSet stale = square(true);
  stale.updateDerived(true);
  stale.paths[0].resize(1);
  EXPECT_FALSE(stale.pointAtFraction(0.5, p, t, n));
  EXPECT_FALSE(stale.pointOnPath(0, 0.5, p, t, n));
}

TEST(PathSet, DegenerateSegmentsGiveADefaultTangent) {
  fl::PathSet s;
  s.paths = {{{0, 0, 0}, {0, 0, 0}, {2, 0, 0}}};
  s.updateDerived(true);
  V3 p, t, n;
  ASSERT_TRUE(s.pointOnPath(0, 0.0, p, t, n));
  expectV3(p, 0, 0, 0);
  expectV3(t, 1, 0, 0);
}

TEST(SmoothPolyline, SampleCountsAndControlPoints) {
  fl::PathSet s;
  const std::vector<V3> control = {{0, 0, 0}, {1, 2, 0}, {3, 1, 1}};
  fl::smoothPolyline(control, s);
  ASSERT_EQ(s.paths.size(), 1u);
  ASSERT_EQ(s.paths[0].size(), 97u);
  EXPECT_EQ(s.closed, (std::vector<uint8_t>{0}));
  EXPECT_EQ(s.orientation, (std::vector<int8_t>{1}));
  for (int k = 0; k < 3; ++k) {
    const V3& q = s.paths[0][std::size_t(k * 48)];
    expectV3(q, control[std::size_t(k)].x, control[std::size_t(k)].y, control[std::size_t(k)].z);
  }
  EXPECT_GT(s.totalLength, 0.0);
  ASSERT_EQ(s.cumLengths.size(), 1u);
  EXPECT_EQ(s.cumLengths[0].size(), 97u);

  // Two points: 49 evenly spaced points on the straight segment.
  fl::smoothPolyline({{1, 1, 1}, {5, 1, -3}}, s);
  ASSERT_EQ(s.paths[0].size(), 49u);
  for (int j = 0; j <= 48; ++j) expectV3(s.paths[0][std::size_t(j)], 1 + 4 * j / 48.0f, 1, 1 - 4 * j / 48.0f);

  for (const auto& few : {std::vector<V3>{{1, 2, 3}}, std::vector<V3>{}}) {
    fl::PathSet t = square(true);
    t.cellSize = 3;
    t.updateDerived(true);
    fl::smoothPolyline(few, t);
    EXPECT_TRUE(t.paths.empty());
    EXPECT_EQ(t.cellSize, 1.0f);
    V3 p, tg, n;
    EXPECT_FALSE(t.pointAtFraction(0.5, p, tg, n));
  }
}

TEST(SmoothPolyline, MidSamplesOfUnitSteps) {
  // Control points (0,0), (1,0), (1,1): every distance is 1, so the knots are 0, 1, 2, 3 and
  // the middle sample (t = 1.5) is (-P0 + 9 P1 + 9 P2 - P3) / 16. First segment: P0 = (-1, 0)
  // (mirrored), P3 = (1, 1): (9/16, -1/16). Second: P0 = (0, 0), P3 = (1, 2) (mirrored):
  // (17/16, 7/16).
  fl::PathSet s;
  fl::smoothPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, s);
  ASSERT_EQ(s.paths[0].size(), 97u);
  expectV3(s.paths[0][24], 9.0f / 16, -1.0f / 16, 0);
  expectV3(s.paths[0][72], 17.0f / 16, 7.0f / 16, 0);
}

TEST(SmoothPolyline, CoincidentControlPointsStayFinite) {
  fl::PathSet s;
  fl::smoothPolyline({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, s);
  ASSERT_EQ(s.paths[0].size(), 145u);
  for (const V3& q : s.paths[0]) EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
  expectV3(s.paths[0].back(), 1, 0, 0);
}

std::vector<std::pair<float, float>> spansOf(const fl::PathFill& f, int bucket) {
  std::vector<std::pair<float, float>> out;
  for (uint32_t i = f.bucketStart[std::size_t(bucket)]; i < f.bucketStart[std::size_t(bucket) + 1]; ++i)
    out.push_back({f.spans[i * 2], f.spans[i * 2 + 1]});
  return out;
}

TEST(PathFill, SquareWithHole) {
  for (bool holeOpposite : {true, false}) {
    SCOPED_TRACE(holeOpposite);
    fl::PathSet s = square(true, 0, 0, 10);
    s.paths.push_back(square(!holeOpposite, 4, 4, 2).paths[0]);
    s.closed.push_back(1);
    s.updateDerived(true);
    const auto fill = s.fill();
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->bucketCount, 10);
    EXPECT_EQ(fill->bucketWidth, 1.0f);
    EXPECT_EQ(fill->minX, 0.0f);
    EXPECT_EQ(fill->maxY, 10.0f);
    ASSERT_EQ(fill->bucketStart.size(), 11u);
    ASSERT_EQ(fill->bucketLength.size(), 10u);
    using Spans = std::vector<std::pair<float, float>>;
    for (int k = 0; k < 10; ++k) {
      const bool acrossHole = holeOpposite && (k == 4 || k == 5);
      EXPECT_EQ(spansOf(*fill, k), acrossHole ? (Spans{{0, 4}, {6, 10}}) : (Spans{{0, 10}})) << k;
      EXPECT_EQ(fill->bucketLength[std::size_t(k)], acrossHole ? 8.0f : 10.0f);
    }
    EXPECT_EQ(fill->area, holeOpposite ? 96.0 : 100.0);
    EXPECT_EQ(s.fill().get(), fill.get());  // built once
  }
}

TEST(PathFill, EmptyFills) {
  std::vector<fl::PathSet> sets;
  sets.emplace_back();                      // nothing
  sets.push_back(square(true));             // open: the closed flag cleared
  sets.back().closed = {0};
  sets.emplace_back();                      // flat in Y
  sets.back().paths = {{{0, 1, 0}, {5, 1, 0}, {2, 1, 0}}};
  sets.back().closed = {1};
  sets.emplace_back();                      // flat in X
  sets.back().paths = {{{1, 0, 0}, {1, 5, 0}, {1, 2, 0}}};
  sets.back().closed = {1};
  sets.emplace_back();                      // two points do not enclose anything
  sets.back().paths = {{{0, 0, 0}, {5, 5, 0}}};
  sets.back().closed = {1};
  sets.emplace_back();                      // only non-finite points
  sets.back().paths = {{{NAN, 0, 0}, {INFINITY, 1, 0}, {2, NAN, 0}}};
  sets.back().closed = {1};
  for (auto& s : sets) {
    s.updateDerived(true);
    const auto f = s.fill();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bucketCount, 0);
    EXPECT_EQ(f->area, 0.0);
    EXPECT_EQ(f->bucketWidth, 1.0f);
    EXPECT_TRUE(f->spans.empty());
  }
}

TEST(PathFill, BucketCounts) {
  struct Case {
    float width, cellSize;
    int32_t buckets;
  } cases[] = {{100000, 1, 4096}, {10, 0.01f, 10}, {10, 0.5f, 20},
               // The float nearest 0.05 is 0.0500000007, above 0.05: 10 / 0.05 strips.
               {10, 0.05f, 200}, {10, NAN, 10}, {10, -2, 10},
               {10, 3, 4},        {0.5f, 1, 1},    {10, 1e30f, 1},
               // 1e38 strips of the fallback width 1 do not fit an int32: counted as one.
               {1e38f, 1e-3f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    SCOPED_TRACE(c.cellSize);
    fl::PathSet s = square(true);
    s.paths[0] = {{0, 0, 0}, {c.width, 0, 0}, {c.width, 1, 0}, {0, 1, 0}};
    s.cellSize = c.cellSize;
    s.updateDerived(false);
    const auto f = s.fill();
    EXPECT_EQ(f->bucketCount, c.buckets);
    EXPECT_FLOAT_EQ(f->bucketWidth, c.width / float(c.buckets));
    EXPECT_EQ(f->bucketStart.back(), uint32_t(c.buckets));  // one span per strip
  }
}

TEST(PathFill, VerticesOnCentreLines) {
  // Strips of width 1 with centre lines x = 0.5 and 1.5. The vertex (0.5, 3) lies on a centre
  // line where the outline passes over it: counted once. The vertex (0.5, 1.5) is where a notch
  // touches the line and turns back: counted twice with opposite directions.
  fl::PathSet s;
  s.paths = {{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0.5f, 1.5f, 0}, {2, 2, 0}, {2, 2.5f, 0}, {0.5f, 3, 0}, {0, 2.5f, 0}}};
  s.closed = {1};
  s.updateDerived(true);
  const auto f = s.fill();
  ASSERT_EQ(f->bucketCount, 2);
  EXPECT_FLOAT_EQ(f->bucketLength[0], 3.0f);
  // Centre 1.5: the notch edges (2, 1)-(0.5, 1.5) and (0.5, 1.5)-(2, 2) cross it at 1 + 0.5 / 3
  // and 1.5 + 1 / 3; the top edge (2, 2.5)-(0.5, 3) at 2.5 + 0.5 / 3.
  const auto spans = spansOf(*f, 1);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_FLOAT_EQ(spans[0].first, 0.0f);
  EXPECT_FLOAT_EQ(spans[0].second, 1.0f + 0.5f / 3.0f);
  EXPECT_FLOAT_EQ(spans[1].first, 1.5f + 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(spans[1].second, 2.5f + 0.5f / 3.0f);
  EXPECT_NEAR(f->area, 3.0 + 7.0 / 6.0 + 5.0 / 6.0, 1e-5);
}

TEST(PathFill, ConcurrentFirstCallsShareOneFill) {
  for (int round = 0; round < 20; ++round) {
    fl::PathSet s = square(true, 0, 0, 50);
    s.updateDerived(true);
    std::atomic<int> ready{0};
    const fl::PathFill* got[2] = {nullptr, nullptr};
    std::thread a([&] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      got[0] = s.fill().get();
    });
    std::thread b([&] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      got[1] = s.fill().get();
    });
    a.join();
    b.join();
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0], s.fill().get());
  }
}

TEST(PathSet, UpdateDropsTheFill) {
  fl::PathSet s = square(true, 0, 0, 4);
  s.updateDerived(true);
  const auto old = s.fill();
  s.paths[0][1].x = 8;
  s.paths[0][2].x = 8;
  s.updateDerived(true);
  EXPECT_FALSE(s.cachedFill);
  const auto fresh = s.fill();
  EXPECT_NE(fresh.get(), old.get());
  EXPECT_EQ(old->area, 16.0);  // the holder's fill is untouched
  EXPECT_EQ(fresh->area, 32.0);
  // Moving a set moves its fill with it.
  fl::PathSet moved;
  moved = std::move(s);
  EXPECT_EQ(moved.cachedFill.get(), fresh.get());
}

}  // namespace
