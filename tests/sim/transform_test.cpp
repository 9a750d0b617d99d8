// Transform nodes through a scene's own nodes: node matrices about the anchor, chains in node
// order with a null layer's motion on top, factors on size and opacity, the sample each
// particle and face is carried by, and what leaves the float range. Expected values by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sim/transform_nodes.h"
#include "sim_fixture.h"
#include "tables/transform_table.h"

namespace {

using fl::NodeKind;
using fl::TransformParam;
using fltest::setStill;
using simtest::param;

struct TransformScene {
  fltest::SceneBuilder b = simtest::oneSystem();
  // Ids run from 10 up by the transforms already in the snapshot, so repeated calls give 10, 11,
  // 12 in chain order. The returned value is the node's index, which b.node takes to reach it
  // again. Parameters left out of the list keep their defaults.
  int32_t add(std::initializer_list<std::pair<TransformParam, std::initializer_list<double>>> values) {
    const int32_t n = b.add(NodeKind::Transform, 10 + int32_t(b.snapshot->transforms.size()), 0);
    for (const auto& [p, v] : values) setStill(b.node(NodeKind::Transform, n), param(p), v);
    return n;
  }
};

// Size 10 and opacity 0.5 are the bases that the factor tests multiply, so their expected values
// depend on these two numbers.
fl::RenderParticle particleAt(float x, float y, float z) {
  fl::RenderParticle p;
  p.position[0] = x;
  p.position[1] = y;
  p.position[2] = z;
  p.size = 10;
  p.opacity = 0.5f;
  return p;
}

// Makes a frame with a single system and leaves the shared position list empty. A test with more
// than one sample must itself append the positions and set firstSample and the masks before it
// calls carried.
fl::FrameParticles frameWith(std::vector<fl::RenderParticle> particles, int32_t samples = 1) {
  fl::FrameParticles f;
  f.sampleCount = samples;
  fl::ParticleSystem s;
  s.particles = std::move(particles);
  f.systems.push_back(std::move(s));
  return f;
}

// Applies the nodes in place to its own copy of the frame and checks the result's validity before
// returning it, so each test that goes through here also covers the frame's consistency.
fl::FrameParticles carried(fl::Snapshot& s, fl::FrameParticles f, const fl::MotionSamples& samples) {
  fl::applyTransformNodes(s, s.systems, samples, f);
  simtest::expectValidFrame(f);
  return f;
}

// Uses EXPECT, so a wrong x still lets y and z report. The tolerance absorbs rounding in the
// rotations; near 1e7 floats lie 1 apart, so there it asks for the exact value.
void expectAt(const float* p, float x, float y, float z, const char* what) {
  EXPECT_NEAR(p[0], x, 1e-3) << what;
  EXPECT_NEAR(p[1], y, 1e-3) << what;
  EXPECT_NEAR(p[2], z, 1e-3) << what;
}

// A point goes through scale, then rotation, both about the anchor, and then the move. Scale X 200
// gives 960 + (1 - 960) * 2 = -958. In the third case (1, 0, 0) becomes (3, 0, 0), turns to (0, 3,
// 0) and moves to (5, 3, 0); turning first would give (5, 1, 0). In the last, Position Z 1e300 is
// finite, so it is limited to 1e7 and not replaced by a default.
TEST(TransformNodes, OneNodeByTheTable) {
  const fl::MotionSamples one = simtest::samplesAt({0});
  const struct {
    const char* name;
    std::vector<std::pair<TransformParam, std::vector<double>>> values;
    float from[3], to[3];
  } cases[] = {
      {"Scale X 200 about the default anchor", {{TransformParam::ScaleX, {200}}}, {1, 0, 0}, {-958, 0, 0}},
      {"Rotation Z 90 about (960, 540, 0)", {{TransformParam::RotationZ, {90}}}, {1060, 540, 0}, {960, 640, 0}},
      {"Rotation Z 90, Scale X 300 about the origin, moved",
       {{TransformParam::RotationZ, {90}}, {TransformParam::ScaleX, {300}}, {TransformParam::AnchorXY, {0, 0}},
        {TransformParam::PositionX, {5}}},
       {1, 0, 0},
       {5, 3, 0}},
      {"non-finite values take the defaults",
       {{TransformParam::RotationZ, {std::nan("")}}, {TransformParam::ScaleY, {INFINITY}},
        {TransformParam::AnchorXY, {NAN, -INFINITY}}, {TransformParam::PositionZ, {1e300}}},
       {1, 2, 3},
       {1, 2, 1e7f + 3}},
  };
  for (const auto& c : cases) {
    TransformScene t;
    // Added directly because the table holds vectors, while TransformScene::add takes initializer
    // lists.
    const int32_t n = t.b.add(NodeKind::Transform, 10, 0);
    for (const auto& [p, v] : c.values) {
      fl::NodeSnapshot& node = t.b.node(NodeKind::Transform, n);
      // Two values mean an XY parameter, which must be set as one pair.
      if (v.size() == 2)
        setStill(node, param(p), {v[0], v[1]});
      else
        setStill(node, param(p), {v[0]});
    }
    fl::RenderParticle p = particleAt(c.from[0], c.from[1], c.from[2]);
    p.velocity[0] = 2;
    const fl::FrameParticles f = carried(t.b.finish(), frameWith({p}), one);
    // Stops the test here if the particle was dropped, since the next line indexes it.
    ASSERT_EQ(f.systems[0].particles.size(), 1u) << c.name;
    expectAt(f.systems[0].particles[0].position, c.to[0], c.to[1], c.to[2], c.name);
  }
}

// The velocity (2, 0, 0) is scaled to (6, 0, 0) and turned to (0, 6, 0). The recorded matrix holds
// the rotation alone: its entries stay 0 and 1 although Scale X is 300.
TEST(TransformNodes, VelocityAndTheRotationRecord) {
  TransformScene t;
  t.add({{TransformParam::RotationZ, {90}}, {TransformParam::ScaleX, {300}}, {TransformParam::AnchorXY, {0, 0}}});
  fl::RenderParticle p = particleAt(1, 0, 0);
  p.velocity[0] = 2;
  const fl::FrameParticles f = carried(t.b.finish(), frameWith({p}), simtest::samplesAt({0}));
  expectAt(f.systems[0].particles[0].velocity, 0, 6, 0, "velocity");
  ASSERT_EQ(f.systems[0].transforms.size(), 1u);
  const float turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(f.systems[0].transforms[0][size_t(i)], turn[i], 1e-6);
}

// Both blocks use steps whose order shows in the result. Moving first gives (101, 0, 0), then (0,
// 101, 0); turning first would give (100, 1, 0). With the layer on top, (1, 0, 0) turns to (0, 1,
// 0) and moves to (500, 1, 0); the other order would give (0, 501, 0).
TEST(TransformNodes, ChainsInNodeOrderWithTheNullLayerOnTop) {
  {
    TransformScene t;
    t.add({{TransformParam::PositionX, {100}}});
    t.add({{TransformParam::RotationZ, {90}}, {TransformParam::AnchorXY, {0, 0}}});
    const fl::FrameParticles f = carried(t.b.finish(), frameWith({particleAt(1, 0, 0)}), simtest::samplesAt({0}));
    expectAt(f.systems[0].particles[0].position, 0, 101, 0, "moved, then turned");
  }
  {
    TransformScene t;
    const int32_t n = t.add({{TransformParam::RotationZ, {90}}, {TransformParam::AnchorXY, {0, 0}}});
    fl::NodeSnapshot& node = t.b.node(NodeKind::Transform, n);
    node.transformLayerId = 7;
    fl::LayerSample moved;
    // Three rows of axes, here the identity, followed by the translation in the last three
    // numbers.
    const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 500, 0, 0};
    std::copy(m, m + 12, moved.matrix);
    // One layer matrix, to match the single motion sample used below.
    node.layerSamples.push_back(moved);
    const fl::FrameParticles f = carried(t.b.finish(), frameWith({particleAt(1, 0, 0)}), simtest::samplesAt({0}));
    expectAt(f.systems[0].particles[0].position, 500, 1, 0, "turned, then the layer's move");
  }
}

// The moves differ per sample, so each result tells which sample was used. A particle alive at all
// three is shown at the middle one, 150; without the middle sample, the particle takes sample 0,
// and the face its only sample, 2.
TEST(TransformNodes, MotionSamplesAndTheDisplaySample) {
  TransformScene t;
  const int32_t n = t.b.add(NodeKind::Transform, 10, 0);
  fltest::setAnimated(t.b.node(NodeKind::Transform, n), param(TransformParam::PositionX), 0, {100, 150, 200}, 0.5);
  fl::FrameParticles f = frameWith({particleAt(0, 0, 0), particleAt(0, 0, 0)}, 3);
  f.systems[0].particles[0].aliveMask = 0b111;
  f.systems[0].particles[1].aliveMask = 0b101;  // alive at samples 0 and 2: carried by sample 0
  for (int32_t i = 0; i < 2; ++i) {
    // Taken before the pushes, so it points at the first of this particle's three entries: 0, then
    // 3.
    f.systems[0].particles[size_t(i)].firstSample = int32_t(f.positions.size());
    for (int k = 0; k < 3; ++k) f.positions.push_back({0, 0, 0});
  }
  fl::ReplicaQuad q;
  q.sampleMask = 0b100;  // carried by sample 2
  q.firstSample = int32_t(f.positions.size());
  // Three points for each of three samples, starting at entry 6. That is why the check below reads
  // moves[k / 3].
  for (int k = 0; k < 9; ++k) f.positions.push_back({0, 0, 0});
  f.systems[0].quads.push_back(q);
  // Samples at 0, 0.5 and 1 s, simulated elsewhere: the nodes read the output times.
  fl::MotionSamples samples = simtest::samplesAt({0, 0.5, 1});
  for (double& r : samples.remappedTimes) r += 10;
  f = carried(t.b.finish(), std::move(f), samples);
  EXPECT_FLOAT_EQ(f.systems[0].particles[0].position[0], 150);
  EXPECT_FLOAT_EQ(f.systems[0].particles[1].position[0], 100);
  EXPECT_FLOAT_EQ(f.systems[0].quads[0].vertices[0][0], 200);
  const float moves[3] = {100, 150, 200};
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(f.positions[size_t(k)].x, moves[k]);
  for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(f.positions[size_t(6 + k)].x, moves[k / 3]);
  EXPECT_EQ(f.systems[0].transforms.size(), 3u);
}

// Factors multiply along the chain and the result is limited. Unlimited, the first case would be
// 10 * 20000 * 20000 = 4e9, not 1e9. Opacity 0.5 * 3 = 1.5 stops at 1, a negative scale gives size
// 0, and non-finite values act as 100 percent.
TEST(TransformNodes, SizeAndOpacityFactors) {
  const struct {
    const char* name;
    double scale1, scale2, opacity;
    float size, opacityOut;
  } cases[] = {
      {"Particles Scale 2e6 percent twice", 2e6, 2e6, 100, 1e9f, 0.5f},
      {"Particles Opacity 300 percent", 100, 100, 300, 10, 1},
      {"Particles Scale -50 percent", -50, 100, 100, 0, 0.5f},
      {"a non-finite Particles Scale", std::nan(""), 100, NAN, 10, 0.5f},
  };
  for (const auto& c : cases) {
    TransformScene t;
    t.add({{TransformParam::ParticlesScale, {c.scale1}}, {TransformParam::ParticlesOpacity, {c.opacity}}});
    t.add({{TransformParam::ParticlesScale, {c.scale2}}});
    const fl::FrameParticles f = carried(t.b.finish(), frameWith({particleAt(0, 0, 0)}), simtest::samplesAt({0}));
    EXPECT_FLOAT_EQ(f.systems[0].particles[0].size, c.size) << c.name;
    EXPECT_FLOAT_EQ(f.systems[0].particles[0].opacity, c.opacityOut) << c.name;
  }
}

// Each node scales by 1e4, so ten make 1e40, beyond the float maximum of about 3.4e38. Particles
// and faces must then be removed, not kept with infinite positions.
TEST(TransformNodes, OverflowingChainLeavesNothing) {
  TransformScene t;
  for (int i = 0; i < 10; ++i) t.add({{TransformParam::ScaleX, {1e6}}, {TransformParam::ScaleY, {1e6}}});
  fl::FrameParticles f = frameWith({particleAt(1000, 600, 0), particleAt(-5, 7, 0)}, 3);
  for (fl::RenderParticle& p : f.systems[0].particles) {
    p.aliveMask = 0b111;
    p.firstSample = int32_t(f.positions.size());
    for (int k = 0; k < 3; ++k) f.positions.push_back({p.position[0], p.position[1], 0});
  }
  fl::ReplicaQuad q;
  q.sampleMask = 1;
  q.vertices[0][0] = 3;
  f.systems[0].quads.push_back(q);
  f = carried(t.b.finish(), std::move(f), simtest::samplesAt({0, 0.1, 0.2}));
  EXPECT_TRUE(f.systems[0].particles.empty());
  EXPECT_TRUE(f.systems[0].quads.empty());
}

TEST(TransformNodes, NodesOfASystemFollowTheAuxiliaryChain) {
  fltest::SceneBuilder b;
  b.add(NodeKind::Emitter, 1);
  b.add(NodeKind::Particle, 2, 1);
  b.add(NodeKind::Auxiliary, 3, 2);
  b.add(NodeKind::Particle, 4, 3);
  b.add(NodeKind::Transform, 10, 0);  // every system
  b.add(NodeKind::Transform, 11, 2);  // the first Particle
  b.add(NodeKind::Transform, 12, 4);  // the second
  fl::Snapshot& s = b.finish();
  ASSERT_EQ(s.systems.size(), 2u);
  // The lists hold indices into the transforms, not node ids, and run from the system's own nodes
  // outward to the shared one. The second system starts with 2, then inherits 1 from the Particle
  // that feeds its Auxiliary, then 0.
  EXPECT_EQ(fl::transformNodesFor(s, s.systems, 0), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(fl::transformNodesFor(s, s.systems, 1), (std::vector<int32_t>{2, 1, 0}));
  // An index past the last system gives an empty list.
  EXPECT_TRUE(fl::transformNodesFor(s, s.systems, 2).empty());
}

}  // namespace
