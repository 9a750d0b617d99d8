// Emission windows: how far back and ahead a particle system needs samples, worked by hand:
// lookBack = max(life, life - B + input lookBack), lookAhead = max(0, B + input lookAhead),
// with B = frame duration x the Auxiliary's time offset in frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/emission_window.h"
#include "tables/node_tables.h"
#include "support/scene_builder.h"

namespace {

using fl::NodeKind;
using fltest::SceneBuilder;
using fltest::setAnimated;
using fltest::setStill;

constexpr double kFps25 = 1.0 / 25.0;

struct Window {
  double back, ahead, life;
};

Window windowOf(const SceneBuilder& b, int32_t row, double referenceTime = 0, int32_t depth = 0) {
  Window w{-1, -1, -1};
  fl::emissionWindowRecursive(*b.snapshot, b.snapshot->systems, row, kFps25, referenceTime, &w.back, &w.ahead,
                              &w.life, depth);
  return w;
}

// E -> P1 (3 s) -> A ("Time Offset (Frames)" 10) -> P2 (2 s): rows {E, P1} and {A, P2}.
SceneBuilder chain() {
  SceneBuilder b;
  b.add(NodeKind::Emitter, 1);
  b.node(NodeKind::Particle, b.add(NodeKind::Particle, 2, 1)).maxLife = 3;
  setStill(b.node(NodeKind::Auxiliary, b.add(NodeKind::Auxiliary, 3, 2)), paramIndex(fl::AuxiliaryParam::TimeOffset), {10});
  b.node(NodeKind::Particle, b.add(NodeKind::Particle, 4, 3)).maxLife = 2;
  b.finish();
  return b;
}

SceneBuilder emitterFed(double life) {
  SceneBuilder b;
  b.add(NodeKind::Emitter, 1);
  b.node(NodeKind::Particle, b.add(NodeKind::Particle, 2, 1)).maxLife = life;
  b.finish();
  return b;
}

TEST(EmissionWindow, EmitterFedRowsLookBackTheirLife) {
  struct Case {
    double life, back;
  } cases[] = {{3, 3}, {2e5, 100000}, {-1, 0}, {NAN, 0}, {INFINITY, 0}};
  for (const Case& c : cases) {
    const Window w = windowOf(emitterFed(c.life), 0);
    EXPECT_EQ(w.back, c.back) << c.life;
    EXPECT_EQ(w.ahead, 0) << c.life;
    EXPECT_EQ(w.life, c.back) << c.life;
  }
}

TEST(EmissionWindow, RowsOutOfRangeOrTooDeepAreEmpty) {
  const SceneBuilder b = emitterFed(3);
  for (int32_t row : {-1, 1}) {
    const Window w = windowOf(b, row);
    EXPECT_EQ(w.back, 0);
    EXPECT_EQ(w.ahead, 0);
    EXPECT_EQ(w.life, 0);
  }
  EXPECT_EQ(windowOf(b, 0, 0, 9).back, 0);
  EXPECT_EQ(windowOf(b, 0, 0, 8).back, 3);
}

TEST(EmissionWindow, AuxiliaryChainsReachBehindTheirSourceAndAhead) {
  const SceneBuilder b = chain();
  ASSERT_EQ(b.snapshot->systems.size(), 2u);
  Window w = windowOf(b, 1);
  EXPECT_DOUBLE_EQ(w.ahead, 0.4);  // 10 frames at 25 per second
  EXPECT_DOUBLE_EQ(w.back, 4.6);   // 2 - 0.4 + 3
  EXPECT_EQ(w.life, 2);
  // The deepest row the recursion still reads: its source row would be one level too deep.
  w = windowOf(b, 1, 0, 8);
  EXPECT_DOUBLE_EQ(w.back, 2);
  EXPECT_DOUBLE_EQ(w.ahead, 0.4);

  double back = -1, ahead = -1;
  fl::emissionWindow(*b.snapshot, b.snapshot->systems, 1, kFps25, 0, &back, &ahead);
  EXPECT_DOUBLE_EQ(back, 4.6);
  EXPECT_DOUBLE_EQ(ahead, 0.4);
}

TEST(EmissionWindow, InheritedLifeAtTimeZeroOrAtTheFrame) {
  {
    SceneBuilder b = chain();
    setStill(b.node(NodeKind::Auxiliary, 0), paramIndex(fl::AuxiliaryParam::InheritLife), {50});
    const Window w = windowOf(b, 1);
    EXPECT_EQ(w.life, 3);
    EXPECT_DOUBLE_EQ(w.back, 5.6);  // 3 - 0.4 + 3
  }
  {
    // Keyed from 0 at time 0 to 50 from 0.04 s on: what the frame at 1 s inherits counts.
    SceneBuilder b = chain();
    setAnimated(b.node(NodeKind::Auxiliary, 0), paramIndex(fl::AuxiliaryParam::InheritLife), 0, {0, 50}, kFps25);
    EXPECT_DOUBLE_EQ(windowOf(b, 1, 1.0).back, 5.6);
    EXPECT_DOUBLE_EQ(windowOf(b, 1, 0.0).back, 4.6);
  }
  {
    // A source that lives less is not inherited.
    SceneBuilder b = chain();
    setStill(b.node(NodeKind::Auxiliary, 0), paramIndex(fl::AuxiliaryParam::InheritLife), {50});
    b.snapshot->particles[0].maxLife = 1;
    const Window w = windowOf(b, 1);
    EXPECT_EQ(w.life, 2);
    EXPECT_DOUBLE_EQ(w.back, 2.6);  // 2 - 0.4 + 1
  }
}

TEST(EmissionWindow, NegativeOffsetsLookFurtherBackAndHugeOnesAreClamped) {
  SceneBuilder b = chain();
  setStill(b.node(NodeKind::Auxiliary, 0), paramIndex(fl::AuxiliaryParam::TimeOffset), {-25});
  Window w = windowOf(b, 1);
  EXPECT_DOUBLE_EQ(w.back, 6);  // 2 + 1 + 3
  EXPECT_EQ(w.ahead, 0);
  setStill(b.node(NodeKind::Auxiliary, 0), paramIndex(fl::AuxiliaryParam::TimeOffset), {1e300});
  w = windowOf(b, 1);
  EXPECT_DOUBLE_EQ(w.ahead, 40000);  // 1,000,000 frames at 25 per second
  EXPECT_EQ(w.back, 2);
  setStill(b.node(NodeKind::Auxiliary, 0), paramIndex(fl::AuxiliaryParam::TimeOffset), {NAN});
  EXPECT_DOUBLE_EQ(windowOf(b, 1).back, 5);
}

}  // namespace
