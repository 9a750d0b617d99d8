// Motion Path nodes through the real snapshot: the hand-worked offsets and velocities on a
// straight three-point path, a curve of 0, a step curve, and a node with a broken point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/path_nodes.h"
#include "sim_fixture.h"

namespace {

using fl::NodeKind;
using fl::V3;

// A Motion Path node on (0,0,0), (100,0,0), (200,0,0): the path runs P(u) = (200 u, 0, 0).
fl::PathNodeSet straightPath(int32_t startsAtEmitter, void (*curve)(fl::Curve&),
                             std::vector<V3> points = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}) {
  fltest::SceneBuilder b = simtest::oneSystem();
  const int32_t m = b.add(NodeKind::MotionPath, 3);
  fl::NodeSnapshot& node = b.node(NodeKind::MotionPath, m);
  // "Particles Start" is a popup: 1 "On the Path", 2 "At the Emitter".
  fltest::setStill(node, simtest::param(fl::MotionPathParam::ParticlesStart), {startsAtEmitter ? 2.0 : 1.0});
  node.pathShape.points = std::make_shared<std::vector<V3>>(std::move(points));
  curve(node.pathShape.followOverLife);
  fl::Snapshot& s = b.finish();
  fl::PathNodeSet set;
  set.build(s, fl::pathNodesFor(s, 0), 0);
  return set;
}

void constant1(fl::Curve& c) { fl::setCurveConstant(c, 1); }
void constant0(fl::Curve& c) { fl::setCurveConstant(c, 0); }
// 0 for the first half of life, 1 after.
void step(fl::Curve& c) {
  c.count = 4;
  c.linear = 1;
  const float x[4] = {0, 0.5f, 0.5001f, 1}, y[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    c.x[i] = x[i];
    c.y[i] = y[i];
  }
}

TEST(PathNodes, HandWorkedOffsetsOnAStraightPath) {
  struct Case {
    const char* name;
    int32_t atEmitter;
    void (*curve)(fl::Curve&);
    double age;
    V3 offset, velocity;
  };
  // Life 2 s, anchor (10, 0, 0). Velocity = curve * dP/du / life = 200 / 2 on the constant curve.
  const Case cases[] = {
      {"on the path, half life", 0, constant1, 0.5, {90, 0, 0}, {100, 0, 0}},
      {"at the emitter, half life", 1, constant1, 0.5, {100, 0, 0}, {100, 0, 0}},
      {"on the path at birth jumps onto the first point", 0, constant1, 0, {-10, 0, 0}, {100, 0, 0}},
      {"curve 0 does nothing, not even the jump", 0, constant0, 0.5, {0, 0, 0}, {0, 0, 0}},
      {"step curve waits in the first half", 1, step, 0.25, {0, 0, 0}, {0, 0, 0}},
      {"step curve follows from P(0.5) in the second half", 1, step, 0.75, {50, 0, 0}, {100, 0, 0}},
      {"step curve at the end", 1, step, 1, {100, 0, 0}, {100, 0, 0}},
  };
  for (const Case& c : cases) {
    const fl::PathNodeSet set = straightPath(c.atEmitter, c.curve);
    ASSERT_EQ(set.tracks.size(), 1u) << c.name;
    V3 velocity;
    const V3 offset = fl::pathNodeOffset(set, c.age, 2.0, {10, 0, 0}, &velocity);
    EXPECT_NEAR(offset.x, c.offset.x, 1e-3) << c.name;
    EXPECT_EQ(offset.y, 0) << c.name;
    EXPECT_NEAR(velocity.x, c.velocity.x, 1e-3) << c.name;
  }
}

TEST(PathNodes, ANodeWithANonFinitePointOrNoPointsIsLeftOut) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(straightPath(0, constant1, {{0, 0, 0}, {nan, 0, 0}, {200, 0, 0}}).tracks.empty());
  EXPECT_TRUE(straightPath(0, constant1, {}).tracks.empty());
  // One point: nothing along the path, but "On the Path" still moves onto it.
  const fl::PathNodeSet one = straightPath(0, constant1, {{5, 6, 7}});
  ASSERT_EQ(one.tracks.size(), 1u);
  const V3 offset = fl::pathNodeOffset(one, 0.7, 2.0, {1, 1, 1}, nullptr);
  EXPECT_EQ(offset.x, 4);
  EXPECT_EQ(offset.y, 5);
  EXPECT_EQ(offset.z, 6);
}

TEST(PathNodes, CatmullRomThroughThePointsWithPhantomEnds) {
  const std::vector<V3> points{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
  V3 d;
  // At a point the curve passes through it; at u = 0 the phantom point 2 P0 - P1 = (-100, 0, 0)
  // gives dP/ds = (P1 - P_phantom) / 2 = (100, 0, 0), times n - 1 = 2.
  const V3 start = fl::pathPointAt(points, 0, &d);
  EXPECT_EQ(start.x, 0);
  EXPECT_EQ(d.x, 200);
  EXPECT_EQ(d.y, 0);
  const V3 middle = fl::pathPointAt(points, 0.5, nullptr);
  EXPECT_EQ(middle.x, 100);
  EXPECT_EQ(middle.y, 0);
  const V3 end = fl::pathPointAt(points, 7, nullptr);  // clamped to 1
  EXPECT_EQ(end.y, 100);
}

}  // namespace
