// The graph rules on small hand-made snapshots; every expected value is worked by hand.
#include "panel/graph_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "node_kinds.h"
#include "tables/node_kind.h"

namespace fl::panel {
namespace {

using namespace fltest::kinds;

GraphNode node(int32_t kind, int32_t index, int32_t id, int32_t input = 0, double x = -1, double y = -1,
               bool on = true) {
  GraphNode n;
  n.kind = kind;
  n.index = index;
  n.name = nodeKindName(kind);
  n.on = on;
  n.nodeId = id;
  n.inputId = input;
  n.panelX = x;
  n.panelY = y;
  return n;
}

GraphSnapshot graph(std::vector<GraphNode> nodes) {
  GraphSnapshot s;
  s.valid = true;
  s.compId = 3;
  s.layerId = 7;
  s.mainIndex = 1;
  s.nodes = std::move(nodes);
  return s;
}

TEST(GraphRecords, DefaultAndMovedFromSnapshotsAreInvalidAndEmpty) {
  GraphSnapshot a = graph({node(E, 2, 1)});
  a.compName = "Comp";
  a.selected = {2};
  a.firstSelected = 2;
  GraphSnapshot b = std::move(a);
  EXPECT_EQ(b.nodes.size(), 1u);
  GraphSnapshot c;
  c = std::move(b);
  const GraphSnapshot fresh;
  for (const GraphSnapshot* x : std::vector<const GraphSnapshot*>{&a, &b, &fresh}) {
    EXPECT_FALSE(x->valid);
    EXPECT_EQ(x->compId, 0);
    EXPECT_EQ(x->layerId, 0);
    EXPECT_EQ(x->mainIndex, 0);
    EXPECT_EQ(x->firstSelected, 0);
    EXPECT_TRUE(x->compName.empty() && x->layerName.empty() && x->nodes.empty() && x->selected.empty());
  }
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(c.compName, "Comp");
}

TEST(GraphRecords, MembersAreTheNodesAboveTheSecondMainEffect) {
  const int32_t M = int32_t(NodeKind::Main);
  struct Case {
    std::vector<int32_t> kinds;
    int32_t main;
    std::vector<int32_t> members;
  } cases[] = {
      {{E, M, P, M, F}, 2, {0, 2}},
      {{M, E, P, 0, F}, 1, {1, 2, 4}},  // 0: an effect of no node kind
      {{E, P}, 0, {0, 1}},
      {{M, M, E}, 1, {}},
  };
  for (const Case& c : cases) {
    const GraphMembers g = graphMembers(c.kinds);
    EXPECT_EQ(g.mainIndex, c.main);
    EXPECT_EQ(g.members, c.members);
  }
}

TEST(GraphRules, NodeIdsRepeatedOrMissingGetNewNumbersAboveEveryIdAndInput) {
  struct Case {
    std::vector<GraphNode> nodes;
    std::vector<int32_t> ids, listed;
  } cases[] = {
      {{node(E, 2, 5), node(E, 3, 5), node(P, 4, 7, 9)}, {5, 10, 7}, {1}},
      {{node(E, 2, 0), node(P, 3, -3), node(F, 4, 4)}, {5, 6, 4}, {0, 1}},
      {{}, {}, {}},
      // Nothing fits above the largest ID: the smallest number no node uses.
      {{node(E, 2, 2147483647), node(E, 3, 2147483647, 1), node(P, 4, 0, 3)}, {2147483647, 2, 4}, {1, 2}},
  };
  for (Case& c : cases) {
    GraphSnapshot s = graph(c.nodes);
    EXPECT_EQ(assignNodeIds(s), c.listed);
    std::vector<int32_t> ids;
    for (const GraphNode& n : s.nodes) ids.push_back(n.nodeId);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(GraphRules, ImplicitInputTakesTheNearestSwitchedOnSourceAbove) {
  // A switched-off Emitter, a switched-on Auxiliary, then the Particle: the Auxiliary.
  GraphSnapshot s = graph({node(E, 2, 1, 0, -1, -1, false), node(A, 3, 2, -1), node(P, 4, 3, 0)});
  EXPECT_EQ(resolveImplicitInputs(s), std::vector<int32_t>{2});
  EXPECT_EQ(s.nodes[2].inputId, 2);
  // Sources only below: stays 0, not listed.
  GraphSnapshot below = graph({node(P, 2, 1, 0), node(E, 3, 2), node(A, 4, 3, 5)});
  EXPECT_TRUE(resolveImplicitInputs(below).empty());
  EXPECT_EQ(below.nodes[0].inputId, 0);
  // An Auxiliary takes the nearest switched-on Particle above; a Force is never touched.
  GraphSnapshot aux = graph({node(P, 2, 4, -1), node(F, 3, 6, 0), node(A, 4, 9, 0)});
  EXPECT_EQ(resolveImplicitInputs(aux), std::vector<int32_t>{2});
  EXPECT_EQ(aux.nodes[2].inputId, 4);
  EXPECT_EQ(aux.nodes[1].inputId, 0);
}

TEST(GraphRules, LayoutPlacesUnplacedNodesBesideAndBelowTheirReferences) {
  // Emitter, Emitter under it, a Particle fed by the second, a Force acting on that Particle.
  GraphSnapshot s = graph({node(E, 2, 1), node(E, 3, 2), node(P, 4, 3, 2), node(F, 5, 4, 3)});
  EXPECT_EQ(layoutUnplacedNodes(s), (std::vector<int32_t>{0, 1, 2, 3}));
  const double want[4][2] = {{130, 92}, {130, 228}, {136, 364}, {346, 364}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.nodes[std::size_t(i)].panelX, want[i][0]) << i;
    EXPECT_EQ(s.nodes[std::size_t(i)].panelY, want[i][1]) << i;
  }

  // A Force on Particle (100, 100) starts at 310; 310, 520, 730 and 940 are taken: 310 + 840.
  GraphSnapshot blocked = graph({node(P, 2, 1, -1, 100, 100), node(E, 3, 2, 0, 310, 100), node(E, 4, 3, 0, 520, 110),
                                 node(E, 5, 4, 0, 730, 90), node(E, 6, 5, 0, 940, 100), node(F, 7, 6, 1)});
  layoutUnplacedNodes(blocked);
  EXPECT_EQ(blocked.nodes[5].panelX, 310 + 840);
  EXPECT_EQ(blocked.nodes[5].panelY, 100);

  // An Auxiliary under Particle (100, 100): row 236, columns 100..730 taken there and at 294:
  // it keeps x 100 and steps down to 352.
  GraphSnapshot aux = graph({node(P, 2, 1, -1, 100, 100), node(E, 3, 2, 0, 100, 236), node(E, 4, 3, 0, 310, 236),
                             node(E, 5, 4, 0, 520, 236), node(E, 6, 5, 0, 730, 236), node(E, 7, 6, 0, 100, 294),
                             node(A, 8, 7, 1)});
  layoutUnplacedNodes(aux);
  EXPECT_EQ(aux.nodes[6].panelX, 100);
  EXPECT_EQ(aux.nodes[6].panelY, 352);
}

TEST(GraphRules, LayoutBesideHugePositionsStaysInDoubles) {
  const double inf = std::numeric_limits<double>::infinity();
  GraphSnapshot s = graph({node(P, 2, 1, -1, 1e30, 5), node(F, 3, 2, 1), node(E, 4, 3, 0, inf, inf), node(E, 5, 4)});
  layoutUnplacedNodes(s);
  // 1e30 + 210 is 1e30: every column overlaps the Particle, so the row search moves it 58 down.
  EXPECT_EQ(s.nodes[1].panelX, 1e30);
  EXPECT_EQ(s.nodes[1].panelY, 63);
  EXPECT_EQ(s.nodes[3].panelX, inf);  // under a node at infinity
  EXPECT_EQ(s.nodes[3].panelY, inf);
  EXPECT_EQ(graphSignature(s).find("1e"), std::string::npos);  // "%.0f", no exponent form
}

TEST(GraphRules, ConnectionTable) {
  // 0 Emitter, 1 Particle, 2 Force, 3 Particle, 4 Auxiliary (from Particle 1), 5 Emitter, 6 Turbulence
  const GraphSnapshot s = graph({node(E, 2, 1, 0, 0, 0), node(P, 3, 2, 1, 0, 0), node(F, 4, 3, 0, 0, 0),
                                 node(P, 5, 4, -1, 0, 0), node(A, 6, 5, 2, 0, 0), node(E, 7, 6, 0, 0, 0),
                                 node(T, 8, 7, 0, 0, 0)});
  const std::string wiresGo =
      "Wires go Emitter > Particle > Auxiliary > Particle; a Force, a Turbulence, a Motion Path, a Transform or a "
      "Replica goes to a Particle.";
  const std::string hook = "Hook an Auxiliary to a Particle: it emits from that Particle's particles.";
  struct Case {
    int32_t a, b;
    bool ok;
    int32_t target, value;
    WireType type;
    std::string message;
  } cases[] = {
      {0, 3, true, 3, 1, WireType::SourceToParticle, ""},
      {3, 0, true, 3, 1, WireType::SourceToParticle, ""},
      {2, 3, true, 2, 4, WireType::ModifierToParticle, ""},
      {3, 6, true, 6, 4, WireType::ModifierToParticle, ""},
      {4, 1, true, 4, 2, WireType::ParticleToAuxiliary, ""},  // already emits from 1: again type 2
      {2, 0, false, -1, 0, WireType::SourceToParticle, "Wire a Force to a Particle: it acts on that system only."},
      {0, 6, false, -1, 0, WireType::SourceToParticle,
       "Wire a Turbulence to a Particle: it acts on that system only."},
      {1, 3, false, -1, 0, WireType::SourceToParticle, wiresGo},
      {0, 5, false, -1, 0, WireType::SourceToParticle, wiresGo},
      {4, 0, false, -1, 0, WireType::SourceToParticle, hook},
      {2, 4, false, -1, 0, WireType::SourceToParticle, hook},
      {1, 1, false, -1, 0, WireType::SourceToParticle, ""},
      {-1, 1, false, -1, 0, WireType::SourceToParticle, ""},
      {1, 7, false, -1, 0, WireType::SourceToParticle, ""},
  };
  for (const Case& c : cases) {
    const ConnectResult r = resolveConnection(s, c.a, c.b);
    SCOPED_TRACE(std::to_string(c.a) + " onto " + std::to_string(c.b));
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.wireType, c.type);
    EXPECT_EQ(r.message, c.message);
  }
}

TEST(GraphRules, AuxiliaryRuleFollowsSourcesAndDirectionAndRefusesLoops) {
  // 0 P shows 1 X2, X2 emits from 2 P4, P4 shows 3 X, X has no source.
  const GraphSnapshot loop =
      graph({node(P, 2, 1, 11), node(A, 3, 11, 3), node(P, 4, 3, 12), node(A, 5, 12, -1)});
  for (auto [a, b] : {std::pair{0, 3}, std::pair{3, 0}}) {
    const ConnectResult r = resolveConnection(loop, a, b);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "That would make a loop: the Particle shows what that Auxiliary emits.");
  }
  // Neither has a source: the direction decides.
  const GraphSnapshot free = graph({node(P, 2, 1, -1), node(A, 3, 2, -1)});
  EXPECT_EQ(resolveConnection(free, 0, 1).wireType, WireType::ParticleToAuxiliary);
  EXPECT_EQ(resolveConnection(free, 1, 0).wireType, WireType::SourceToParticle);
  EXPECT_EQ(resolveConnection(free, 1, 0).target, 0);
  // The Particle has a source and the Auxiliary none: the Auxiliary takes the Particle.
  const GraphSnapshot fed = graph({node(E, 2, 1), node(P, 3, 2, 1), node(A, 4, 3, -1)});
  EXPECT_EQ(resolveConnection(fed, 2, 1).target, 2);
  // Particle 0 shows Auxiliary 1 already, which emits from nothing; drop Particle 0 onto it:
  // X emitting from P would loop (P shows X): refused; P showing X is R == X, so P shows X again.
  const GraphSnapshot shows = graph({node(P, 2, 1, 2), node(A, 3, 2, -1)});
  const ConnectResult again = resolveConnection(shows, 0, 1);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.wireType, WireType::SourceToParticle);
  EXPECT_EQ(again.target, 0);
  // An Auxiliary emitting from P and P's Particle showing it: P shows X would loop.
  const GraphSnapshot back = graph({node(P, 2, 1, -1), node(A, 3, 2, 1), node(P, 4, 3, 2)});
  EXPECT_TRUE(back.feedsInto(&back.nodes[2], &back.nodes[0]));
}

TEST(GraphRules, FeedsIntoGivesUpInAStoredLoop) {
  // An Auxiliary and a Particle naming each other; the Emitter outside is never reached.
  const GraphSnapshot s = graph({node(E, 2, 9), node(A, 3, 1, 2), node(P, 4, 2, 1)});
  EXPECT_FALSE(s.feedsInto(&s.nodes[2], &s.nodes[0]));
  EXPECT_TRUE(s.feedsInto(&s.nodes[2], &s.nodes[1]));
  EXPECT_TRUE(s.feedsInto(&s.nodes[0], &s.nodes[0]));
  EXPECT_FALSE(s.feedsInto(nullptr, &s.nodes[0]));
}

TEST(GraphRules, WireListsFollowSwitchesAndTheFirstMatch) {
  // Particle 2 names Emitter 5, which is off; a later switched-on Emitter also carries 5.
  // Force 4 acts on Particle 3 (switched off), Auxiliary 5 emits from Particle 2 (switched on).
  const GraphSnapshot s = graph({node(E, 2, 5, 0, 0, 0, false), node(P, 3, 2, 5), node(E, 4, 5), node(P, 5, 3, 5, 0, 0, false),
                                 node(F, 6, 4, 3), node(A, 7, 6, 2), node(P, 8, 7, 0)});
  const std::vector<Wire> w = allWires(s);
  // Types in order: Particle 6 takes the nearest switched-on source above (Auxiliary 5).
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ((std::vector<int32_t>{w[0].from, w[0].to, int32_t(w[0].type)}), (std::vector<int32_t>{5, 6, 0}));
  EXPECT_EQ((std::vector<int32_t>{w[1].from, w[1].to, int32_t(w[1].type)}), (std::vector<int32_t>{4, 3, 1}));
  EXPECT_EQ((std::vector<int32_t>{w[2].from, w[2].to, int32_t(w[2].type)}), (std::vector<int32_t>{1, 5, 2}));
}

TEST(GraphRules, KindNamesAndSignature) {
  EXPECT_EQ(nodeKindName(32), "Motion Path");
  EXPECT_EQ(nodeKindName(64), "Transform");
  EXPECT_EQ(nodeKindName(128), "Replica");
  EXPECT_EQ(nodeKindName(2), "Particle");
  EXPECT_EQ(nodeKindName(99), "Particle");
  GraphSnapshot s = graph({node(E, 1, 5, 0, 130.4, 92.6), node(P, 3, 6, 5, 136, 228, false)});
  s.mainIndex = 2;
  s.compName = "Comp";
  s.layerName = "Solid";
  s.nodes[1].name = "Dust";
  s.selected = {1, 3};
  s.firstSelected = 1;
  EXPECT_EQ(graphSignature(s), "1|3|7|2|1|Comp|Solid|1:1:1:5:0:130,93:Emitter|2:3:0:6:5:136,228:Dust");
}

}  // namespace
}  // namespace fl::panel
