// Graph wiring: particle systems from the Node ID and Input ID of stacked nodes, the modifier
// lists, and the closing of a captured graph.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/graph_wiring.h"
#include "tables/node_tables.h"
#include "support/scene_builder.h"

namespace {

using fl::NodeKind;
using fl::SystemWiring;
using fltest::SceneBuilder;

constexpr NodeKind E = NodeKind::Emitter, P = NodeKind::Particle, A = NodeKind::Auxiliary;

// One row of a stack, listed from top to bottom. An Input ID of 0 asks for the nearest active
// source above, while a positive one is looked up among the Node IDs of the whole stack.
struct Node {
  NodeKind kind;
  int32_t nodeId, inputId;
  bool active = true;
};

// Builds the stack in the given order and lets finish() do the wiring, so the rows hold each
// node's place among nodes of its own kind, switched-off ones counted too.
std::vector<SystemWiring> rowsOf(const std::vector<Node>& stack) {
  SceneBuilder b;
  for (const Node& n : stack) b.add(n.kind, n.nodeId, n.inputId, n.active);
  return b.finish().systems;
}

// E, then for i = 1..n an Auxiliary fed by the Particle above it and a Particle fed by it.
std::vector<Node> auxiliaryChain(int n) {
  std::vector<Node> stack = {{E, 1, 0}, {P, 100, 1}};
  for (int i = 1; i <= n; ++i) {
    // For i = 1, Auxiliary 201 reads Particle 100 and Particle 101 reads Auxiliary 201, so each
    // step makes the chain one Auxiliary longer.
    stack.push_back({A, 200 + i, 100 + i - 1});
    stack.push_back({P, 100 + i, 200 + i});
  }
  return stack;
}

TEST(GraphWiring, ParticleSystemsOfStacks) {
  struct Case {
    const char* name;
    std::vector<Node> stack;
    std::vector<SystemWiring> rows;
  };
  // A row reads Emitter, Particle, Auxiliary, and the Particle feeding that Auxiliary, with -1 for
  // none. In the first case Particle 0 comes from Emitter 0, and Particle 1 from Auxiliary 0,
  // which Particle 0 feeds.
  const std::vector<Case> cases = {
      {"E -> P1 -> A -> P2", {{E, 1, 0}, {P, 2, 1}, {A, 3, 2}, {P, 4, 3}}, {{0, 0, -1, -1}, {-1, 1, 0, 0}}},
      {"Input ID 0 takes the nearest source above", {{E, 0, 0}, {E, 0, 0}, {P, 0, 0}}, {{1, 0, -1, -1}}},
      {"Input ID 0 with nothing above", {{P, 0, 0}, {E, 0, 0}}, {}},
      {"Input ID 0 with only a switched-off source above", {{E, 0, 0, false}, {P, 0, 0}}, {}},
      {"below a switched-off Emitter: the next one up", {{E, 0, 0}, {E, 0, 0, false}, {P, 0, 0}}, {{0, 0, -1, -1}}},
      {"Input ID 0 may take an Auxiliary", {{E, 0, 0}, {P, 0, 0}, {A, 0, 0}, {P, 0, 0}},
       {{0, 0, -1, -1}, {-1, 1, 0, 0}}},
      {"an Input ID takes the topmost node with it", {{E, 5, 0}, {E, 5, 0}, {P, 0, 5}}, {{0, 0, -1, -1}}},
      {"an Input ID may point below", {{P, 0, 5}, {E, 5, 0}}, {{0, 0, -1, -1}}},
      {"the topmost with the ID is off", {{E, 5, 0, false}, {E, 5, 0}, {P, 0, 5}}, {}},
      {"no node with the ID", {{E, 5, 0}, {P, 0, 6}}, {}},
      {"negative Input ID", {{E, 0, 0}, {P, 0, -1}}, {}},
      {"switched-off Particle", {{E, 0, 0}, {P, 0, 0, false}}, {}},
      {"an Auxiliary fed by a switched-off Particle", {{E, 1, 0}, {P, 2, 1, false}, {A, 3, 2}, {P, 4, 3}}, {}},
      {"an Auxiliary with a negative Input ID", {{E, 1, 0}, {P, 2, 1}, {A, 3, -1}, {P, 4, 3}}, {{0, 0, -1, -1}}},
      {"a circle of Auxiliaries", {{A, 1, 4}, {P, 2, 1}, {A, 3, 2}, {P, 4, 3}}, {}},
      {"a Particle feeding its own Auxiliary", {{E, 9, 0}, {A, 1, 2}, {P, 2, 1}}, {}},
      {"Particles share an Emitter", {{E, 1, 0}, {P, 0, 1}, {P, 0, 1}}, {{0, 0, -1, -1}, {0, 1, -1, -1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(rowsOf(c.stack), c.rows) << c.name;
}

TEST(GraphWiring, AuxiliaryChainsEndAtEightNodes) {
  // Nine Particles: one fed by the Emitter and eight by Auxiliaries, all within the limit.
  const std::vector<SystemWiring> eight = rowsOf(auxiliaryChain(8));
  ASSERT_EQ(eight.size(), 9u);
  EXPECT_EQ(eight.back(), (SystemWiring{-1, 8, 7, 7}));  // fed by the 8th Auxiliary, from Particle 7
  const std::vector<SystemWiring> nine = rowsOf(auxiliaryChain(9));
  ASSERT_EQ(nine.size(), 9u);  // every Particle but the last
  EXPECT_EQ(nine.back().particle, 8);
}

TEST(GraphWiring, RowsFollowTheParticlesPlacesOnTheLayer) {
  SceneBuilder b;
  b.add(E, 1);
  b.add(E, 2);
  b.add(P, 3, 1);
  b.add(P, 7, 2);
  // Only the place on the layer changes. The Particle keeps index 0 in its array, so the order of
  // the keys and the array index now disagree.
  b.snapshot->particles[0].effectIndex = 9;  // Particle 0 (the lower Node ID) now sits below Particle 1
  const std::vector<fl::NodeKey> keys = fl::orderNodes(*b.snapshot);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys.back().kind, int32_t(P));
  EXPECT_EQ(keys.back().index, 0);
  // Particle 1 comes first with Emitter 1. Each Particle keeps the Emitter its Input ID names,
  // whatever the order.
  EXPECT_EQ(fl::resolveParticleSources(keys), (std::vector<SystemWiring>{{1, 1, -1, -1}, {0, 0, -1, -1}}));
}

TEST(GraphWiring, ModifierLists) {
  SceneBuilder b;
  b.add(P, 5, 0, false);  // a target may be switched off
  b.add(P, 6);
  b.add(P, 5);  // the first Particle with the ID is the target
  b.add(NodeKind::Force, 0, 5);
  b.add(NodeKind::Force, 0, 9);  // no Particle carries 9: every system
  // Switched off, so index 2 is left out of the active list, but the next Force still counts as 3.
  b.add(NodeKind::Force, 0, 6, false);
  // For a modifier an Input ID of 0 means every system (-1), not the nearest node above as it does
  // for a Particle.
  b.add(NodeKind::Force, 0, 0);
  b.add(NodeKind::Turbulence, 0, 6);
  b.add(NodeKind::MotionPath, 0, 6, false);
  b.add(NodeKind::MotionPath, 0, -4);
  b.add(NodeKind::Transform, 0, 5);
  b.add(NodeKind::Replica, 0, 6);
  const fl::Snapshot& s = b.finish();
  // The two lists run in parallel: entry i of the targets belongs to the node at entry i of the
  // active list.
  EXPECT_EQ(s.forceActive, (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(s.forceTargets, (std::vector<int32_t>{0, -1, -1}));
  EXPECT_EQ(s.turbulenceActive, (std::vector<int32_t>{0}));
  EXPECT_EQ(s.turbulenceTargets, (std::vector<int32_t>{1}));
  EXPECT_EQ(s.pathActive, (std::vector<int32_t>{1}));
  EXPECT_EQ(s.pathTargets, (std::vector<int32_t>{-1}));
  EXPECT_EQ(s.transformTargets, (std::vector<int32_t>{0}));
  EXPECT_EQ(s.replicaTargets, (std::vector<int32_t>{1}));
  EXPECT_EQ(s.forceTarget(0), 0);
  EXPECT_EQ(s.pathNodeTarget(0), -1);
}

TEST(GraphWiring, FinishGraphFillsGapsRewiresHashesAndEmptiesTheChain) {
  SceneBuilder b;
  const int32_t e = b.add(E, 1);
  // This reference into the snapshot is read again after finish(), so nothing added in between may
  // move the Emitter.
  fl::Track& t = b.node(E, e).tracks[paramIndex(fl::EmitterParam::ParticlesPerSecond)];
  t.animated = true;
  // Frames 1 to 3 are never stored and stay gaps until finish() fills them: frame 2 gets 10 + (30
  // - 10) * 2 / 4 = 20.
  t.resize(0, 4);
  const double v0 = 10, v4 = 30;
  t.store(0, &v0);
  t.store(4, &v4);
  b.add(NodeKind::Force);
  fl::Snapshot& s = b.finish();
  for (double v : t.samples) EXPECT_FALSE(std::isnan(v));
  EXPECT_EQ(t.samples[2], 20);  // halfway between the stored frames
  EXPECT_EQ(s.forceActive, (std::vector<int32_t>{0}));
  // Called only to put something in the hash chain; otherwise finding it empty later would prove
  // nothing.
  s.frameHash(5, {1.0 / 30.0, false, 0, 1}, 0);
  EXPECT_FALSE(s.hashChain.empty());
  s.forces[0].active = false;
  // Read after the Force is switched off but before the second finishGraph, so a different hash
  // can only come from that call.
  const uint64_t before = s.graphHash();
  fl::finishGraph(s);
  EXPECT_TRUE(s.hashChain.empty());
  EXPECT_TRUE(s.forceActive.empty());
  EXPECT_NE(s.graphHash(), before);
}

}  // namespace
