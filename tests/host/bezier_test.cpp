// Segments measured by true arc length. Golden lengths and points were computed with 30-digit
// quadrature and root finding (mpmath) from the control points below.
#include <gtest/gtest.h>

#include <cmath>

#include "host/bezier.h"

namespace {

host::Cubic quarterCircle(double handle) {
  const double r = 100;
  return host::Cubic{{r, r, handle, 0}, {0, handle, r, r}};
}

TEST(BezierMeasure, ArcLengthsWithinAMillionth) {
  const double exactHandle = 4 * (std::sqrt(2.0) - 1) / 3 * 100;
  struct Case {
    host::Cubic c;
    double length;
  } cases[] = {
      {quarterCircle(exactHandle), 157.1016698073855651},
      {quarterCircle(55.23), 157.1023320187503675},
      {{{0, 30, 90, 100}, {0, 80, -40, 20}}, 131.7734797294159906},
  };
  for (const Case& c : cases) EXPECT_NEAR(host::measure(c.c).length, c.length, 1e-6);
}

TEST(BezierMeasure, PointsAtArcLengths) {
  const host::Cubic c{{0, 30, 90, 100}, {0, 80, -40, 20}};
  const host::SegmentMeasure m = host::measure(c);
  double x = 0, y = 0;
  host::pointAtLength(m, 60, x, y);
  EXPECT_NEAR(x, 44.93757612976166, 1e-4);
  EXPECT_NEAR(y, 24.47844248646650, 1e-4);
  // The ends exactly, also beyond them.
  for (double s : {0.0, -5.0}) {
    host::pointAtLength(m, s, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
  }
  for (double s : {m.length, m.length + 1}) {
    host::pointAtLength(m, s, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 20);
  }
  // Half of a symmetric quarter circle is at 45 degrees.
  const host::SegmentMeasure q = host::measure(quarterCircle(4 * (std::sqrt(2.0) - 1) / 3 * 100));
  host::pointAtLength(q, q.length / 2, x, y);
  EXPECT_NEAR(x, 100 / std::sqrt(2.0), 1e-4);
  EXPECT_NEAR(y, 100 / std::sqrt(2.0), 1e-4);
}

TEST(BezierMeasure, StraightSegmentsAreExact) {
  const host::SegmentMeasure m = host::measure(host::Cubic{{0, 0, 300, 300}, {0, 0, 400, 400}});
  EXPECT_TRUE(m.straight);
  EXPECT_EQ(m.length, 500);
  double x = 0, y = 0;
  host::pointAtLength(m, 100, x, y);
  EXPECT_EQ(x, 60);
  EXPECT_EQ(y, 80);
}

TEST(BezierMeasure, UnmeasurableSegments) {
  const double inf = INFINITY;
  EXPECT_TRUE(std::isnan(host::measure(host::Cubic{{0, 1, 2, NAN}, {0, 0, 0, 0}}).length));
  EXPECT_TRUE(std::isnan(host::measure(host::Cubic{{0, inf, 2, 3}, {0, 0, 0, 0}}).length));
  EXPECT_EQ(host::measure(host::Cubic{{5, 5, 5, 5}, {7, 7, 7, 7}}).length, 0);
}

// Segments of an outline, and a keyed outline between its keys.
TEST(BezierOutline, SegmentsAndKeys) {
  host::MaskOutline m;
  m.keys = {{0, {{0, 0, 0, 0, 10, 0}, {100, 0, -10, 0, 0, 0}}}, {2, {{0, 100, 0, 0, 10, 0}, {100, 100, -10, 0, 0, 0}}},
            {4, {{0, 0, 0, 0, 0, 0}}}};
  const host::PathOutline mid = host::outlineAt(m, 1, 2, 0.5);  // halfway, then scaled
  ASSERT_EQ(mid.vertices.size(), 2u);
  EXPECT_EQ(mid.vertices[1].x, 200);
  EXPECT_EQ(mid.vertices[1].y, 25);
  EXPECT_EQ(mid.vertices[1].inX, -20);
  EXPECT_EQ(host::segmentCount(mid), 2);  // closed: back to the first vertex
  const host::Cubic c = host::segmentOf(mid, 0);
  EXPECT_EQ(c.x[1], 20);
  EXPECT_EQ(c.x[2], 180);
  EXPECT_EQ(host::outlineAt(m, 3, 1, 1).vertices.size(), 2u);  // unequal counts hold the earlier key
  EXPECT_EQ(host::outlineAt(m, 5, 1, 1).vertices.size(), 1u);
  m.closed = false;
  EXPECT_EQ(host::segmentCount(host::outlineAt(m, 1, 1, 1)), 1);
}

}  // namespace
