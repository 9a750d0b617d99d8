// AeHost over the headless host's suites: which layer a read shows, what it reads of each node
// effect, and the edits it makes, each checked in the project model.
#include <cmath>
#include <limits>

#include "node_kinds.h"
#include "panel/graph_rules.h"
#include "panel_fixture.h"

namespace fl::panel {
namespace {

using namespace fltest::kinds;

using fltest::Wiring;

// Builds small projects in the headless host, calls AeHost on them and compares the outcome with
// the project model, the undo steps and the recorded host calls. Tests place effects with
// addEffect; read() then takes a snapshot, while on() makes a bare one holding just the comp and
// layer ids that an edit needs. Edits name a node by its kind and its one-based place in the
// layer's effect list, so place 2 is effects[1] in the model. Faults set on the host make chosen
// calls fail.
class AeHostTest : public fltest::PanelHostFixture {
 protected:
  GraphSnapshot read(const LayerRef* locked = nullptr, const LayerRef* remembered = nullptr) {
    GraphSnapshot g;
    // Not an ASSERT, because the function returns a value: after a failed read the test goes on
    // with whatever the snapshot holds.
    EXPECT_EQ(ae->readGraph(locked, remembered, g), 0);
    return g;
  }
  void select(int32_t layerId, bool on = true) { host::setSelected(h.project, layer(layerId), on); }
  GraphSnapshot on(int32_t layerId) {
    GraphSnapshot g;
    g.compId = 1;
    g.layerId = layerId;
    return g;
  }
};

TEST_F(AeHostTest, ReadShowsTheLockedThenSelectedThenRememberedLayer) {
  addEffect(1, M);
  // The four numbers are node id, input id, panel x and panel y, in that order.
  addEffect(1, E, {1, 0, 10, 10});
  addEffect(2, M);
  addEffect(2, P, {4, 0, 10, 10});
  addEffect(3, E, {1, 0, 10, 10});  // no main effect: never shown
  // Comp id first, then layer id.
  const LayerRef l2{1, 2}, l3{1, 3}, far{5, 1};
  struct Case {
    const char* what;
    std::vector<int32_t> selectedLayers;
    const LayerRef* locked;
    const LayerRef* remembered;
    int32_t layerId;  // 0: nothing shown
  } cases[] = {
      {"the lock wins over the selection", {1}, &l2, nullptr, 2},
      {"the first selected layer with the main effect", {3, 2, 1}, nullptr, nullptr, 2},
      {"a lock on a layer without the main effect falls through", {1}, &l3, &l2, 1},
      {"nothing selected: the remembered layer", {}, nullptr, &l2, 2},
      {"a remembered layer outside the active comp is not shown", {}, nullptr, &far, 0},
      {"nothing at all", {3}, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Selection lives in the project and would carry over from the case before.
    for (int32_t id : {1, 2, 3}) select(id, false);
    for (int32_t id : c.selectedLayers) select(id);
    const GraphSnapshot g = read(c.locked, c.remembered);
    EXPECT_EQ(g.valid, c.layerId != 0);
    EXPECT_EQ(g.layerId, c.layerId);
    if (c.layerId) {
      EXPECT_EQ(g.compName, "Main Comp");
    }
  }
  // A lock on a layer in a comp that is not active is read all the same.
  addEffect(1, M, {}, true, "", 5);
  h.calls.clear();
  const GraphSnapshot g = read(&far);
  EXPECT_EQ(g.compId, 5);
  EXPECT_EQ(g.compName, "Other");
}

TEST_F(AeHostTest, AMissingSuiteReadsNothingAndCallsNothing) {
  addEffect(1, M);
  // With all suites present this layer would be shown, so the failure can only come from the
  // missing one.
  select(1);
  s.collection = nullptr;
  AeHost partial{s};
  GraphSnapshot g;
  // Set to true beforehand, to show that a failed read resets it instead of leaving an old
  // snapshot looking current.
  g.valid = true;
  EXPECT_NE(partial.readGraph(nullptr, nullptr, g), 0);
  EXPECT_FALSE(g.valid);
  // The suites must be checked before the first host call, not when one of them is needed.
  EXPECT_TRUE(h.calls.entries().empty());
}

TEST_F(AeHostTest, ReadsNodesAboveTheSecondMainEffectWithNamesSwitchesAndWiring) {
  const double inf = std::numeric_limits<double>::infinity();
  // The ids are rounded, 4.6 to 5 and -0.5 to -1, but the panel position is kept as it is, even
  // when it is infinite.
  addEffect(2, E, {4.6, -0.5, 1e30, inf}, false, "Dust");
  addEffect(2, M);
  addEffect(2, P, {7, 4, 130, 92});
  addEffect(2, M);
  // Stands below the second main effect, so it belongs to no node list here: two nodes are
  // expected, not three.
  addEffect(2, F, {9, 7, 1, 1});
  select(2);
  const GraphSnapshot g = read();
  ASSERT_TRUE(g.valid);
  EXPECT_EQ(g.layerName, "Dark Solid");  // the layer has no name of its own
  // One-based, and the first of the two main effects.
  EXPECT_EQ(g.mainIndex, 2);
  ASSERT_EQ(g.nodes.size(), 2u);
  EXPECT_EQ(g.nodes[0].index, 1);
  EXPECT_EQ(g.nodes[0].name, "Dust");
  EXPECT_FALSE(g.nodes[0].on);
  EXPECT_EQ(g.nodes[0].nodeId, 5);
  EXPECT_EQ(g.nodes[0].inputId, -1);  // halves away from zero
  EXPECT_EQ(g.nodes[0].panelX, 1e30);
  EXPECT_EQ(g.nodes[0].panelY, inf);
  EXPECT_EQ(g.nodes[1].index, 3);
  EXPECT_EQ(g.nodes[1].name, "Particle");
  EXPECT_TRUE(g.nodes[1].on);
  EXPECT_EQ(g.nodes[1].inputId, 4);
  EXPECT_TRUE(g.selected.empty());
  EXPECT_EQ(g.firstSelected, 0);

  // Unreadable flags count as on; unreadable wiring as 0.
  h.faults.failCall("AEGP_GetEffectFlags", A_Err_GENERIC);
  h.faults.failCall("AEGP_GetNewStreamValue", A_Err_GENERIC);
  const GraphSnapshot blind = read();
  ASSERT_EQ(blind.nodes.size(), 2u);
  EXPECT_TRUE(blind.nodes[0].on);
  EXPECT_EQ(blind.nodes[0].nodeId, 0);
  EXPECT_EQ(blind.nodes[0].inputId, 0);
  EXPECT_EQ(blind.nodes[0].panelX, 0);
}

TEST_F(AeHostTest, SelectedHoldsThisLayersEffectsOnlyOneBasedSortedWithoutRepeats) {
  addEffect(1, M);
  addEffect(1, E, {1});
  addEffect(1, P, {2});
  addEffect(2, M);
  select(1);
  // Selected out of order, third effect before first, with another layer's effect in between; the
  // snapshot must still give 1, 3.
  host::setSelected(h.project, layer(1).effects[2], true);
  host::setSelected(h.project, layer(2).effects[0], true);
  host::setSelected(h.project, layer(1).effects[0], true);
  const GraphSnapshot g = read();
  EXPECT_EQ(g.selected, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(g.firstSelected, 1);
}

TEST_F(AeHostTest, TheActiveCompIsFoundBeforeTheProjectWalk) {
  EXPECT_NE(ae->findCompByItemId(1), nullptr);
  // The active comp matches at once, so the walk over the project's items never starts.
  EXPECT_EQ(h.calls.count("AEGP_GetFirstProjItem"), 0);
  EXPECT_NE(ae->findCompByItemId(5), nullptr);
  EXPECT_EQ(h.calls.count("AEGP_GetFirstProjItem"), 1);
  EXPECT_EQ(ae->findCompByItemId(7), nullptr);  // a solid
  EXPECT_EQ(ae->findCompByItemId(99), nullptr);
}

TEST_F(AeHostTest, AFailedKindLookUpIsNotKept) {
  addEffect(1, M);
  addEffect(1, E, {1, 0, 5, 5});
  select(1);
  h.faults.failCall("AEGP_GetEffectMatchName", A_Err_GENERIC, 2);  // the Emitter's key, the first time
  // The failed look-up costs the node its place in this read only. Were the failure remembered,
  // the next read would miss the node as well.
  EXPECT_TRUE(read().nodes.empty());
  EXPECT_EQ(read().nodes.size(), 1u);
}

TEST_F(AeHostTest, SetNodeParamWritesOnlyAChangeAndUndoesWhole) {
  addEffect(1, M);
  addEffect(1, P, {3, -1, 10, 20});
  // A full copy, so the comparison after the undo covers the whole project and not just the edited
  // value.
  const host::Project before = h.project;
  const NodeRef p{P, 2};
  // Panel x is 10 already: the call succeeds, but nothing is written and no undo step appears.
  EXPECT_TRUE(ae->setNodeParam(on(1), p, int32_t(WiringParam::PanelX), 10));
  EXPECT_EQ(h.calls.count("AEGP_SetStreamValue"), 0);
  EXPECT_TRUE(h.undo.steps().empty());
  EXPECT_TRUE(ae->setNodeParam(on(1), p, int32_t(WiringParam::InputId), 6));
  EXPECT_EQ(wiring(layer(1).effects[1], int32_t(WiringParam::InputId)), 6);
  EXPECT_EQ(h.undo.steps().size(), 1u);
  ASSERT_TRUE(h.undo.undo(h.project));
  EXPECT_EQ(h.project, before);
  // A current value that is not a number is always written over.
  wiring(layer(1).effects[1], int32_t(WiringParam::PanelY)) = std::nan("");
  EXPECT_TRUE(ae->setNodeParam(on(1), p, int32_t(WiringParam::PanelY), 0));
  EXPECT_EQ(wiring(layer(1).effects[1], int32_t(WiringParam::PanelY)), 0);
}

TEST_F(AeHostTest, AStaleNodeRefChangesNothing) {
  struct Case {
    const char* what;
    void (*stale)(host::Layer&);
  } cases[] = {
      {"moved", [](host::Layer& l) { std::swap(l.effects[1], l.effects[2]); }},
      {"deleted", [](host::Layer& l) { l.effects.erase(l.effects.begin() + 1); }},
      {"replaced by another kind", [](host::Layer& l) { l.effects[1].matchName = "VXFL Emitter"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same three effects, whatever the last one did to them.
    layer(1).effects.clear();
    addEffect(1, M);
    addEffect(1, P, {3, -1, 10, 20});
    addEffect(1, F, {4, 3, 10, 20});
    c.stale(layer(1));
    // Taken after the list was disturbed, so only a change made by the three edits would show.
    const host::Project before = h.project;
    // In all three cases place 2 still holds an effect, but of another kind. Going by the index
    // alone would edit or delete the wrong effect, so the kind has to match as well.
    const NodeRef ref{P, 2};
    EXPECT_FALSE(ae->setNodeParam(on(1), ref, int32_t(WiringParam::InputId), 9));
    EXPECT_FALSE(ae->setNodeEnabled(on(1), ref, false));
    EXPECT_FALSE(ae->deleteNode(on(1), ref));
    EXPECT_EQ(h.project, before);
  }
}

TEST_F(AeHostTest, DeleteAndSwitchActOnTheNamedEffect) {
  addEffect(1, M);
  addEffect(1, P, {3});
  addEffect(1, F, {4});
  EXPECT_TRUE(ae->setNodeEnabled(on(1), {F, 3}, false));
  EXPECT_FALSE(layer(1).effects[2].active);
  // Deleting place 2 moves the effect from place 3 up, so a reference taken before the call no
  // longer fits.
  EXPECT_TRUE(ae->deleteNode(on(1), {P, 2}));
  ASSERT_EQ(layer(1).effects.size(), 2u);
  EXPECT_EQ(layer(1).effects[1].matchName, "VXFL Force");
}

TEST_F(AeHostTest, AddNodeClampsThePlaceAndReportsWhereTheNodeIs) {
  addEffect(1, M);
  addEffect(1, E, {1, 0, 0, 0});
  addEffect(1, P, {2, 1, 0, 0});
  const double values[4] = {7, -1, 136, 228};
  struct Case {
    // Three effects are present, so 0 is raised to 1 and 99 is lowered to 4, the place just after
    // the last.
    int32_t position, want;
  } cases[] = {{0, 1}, {2, 2}, {99, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const int32_t at = ae->addNode(on(1), P, c.position, values);
    EXPECT_EQ(at, c.want);
    host::LayerEffect& added = layer(1).effects[std::size_t(at - 1)];
    EXPECT_EQ(added.matchName, "VXFL Particle");
    for (int w = 0; w < 4; ++w) EXPECT_EQ(wiring(added, w), values[w]) << w;
    // Takes the added effect out again, so the next case also starts with three; the reference
    // above must not be used after this.
    layer(1).effects.erase(layer(1).effects.begin() + (at - 1));
  }
  // A new node effect has the module's defaults: not placed.
  const double unplaced[4] = {8, 0, -1, -1};
  const int32_t at = ae->addNode(on(1), F, 4, unplaced);
  EXPECT_EQ(at, 4);
  EXPECT_EQ(wiring(layer(1).effects[3], int32_t(WiringParam::PanelX)), -1);
}

// A node effect a script adds (as the main effect's set-up task does) holds every stream at its
// default, as one applied through the effect suite does, so the panel reads and writes it.
TEST_F(AeHostTest, AnEffectAScriptAddsHoldsItsDefaults) {
  addEffect(1, M);
  select(1);
  const host::ScriptOutcome o =
      h.scripts.run("app.project.itemByID(1).layer(1).property('ADBE Effect Parade').addProperty('VXFL Emitter')"
                    ".propertyIndex");
  ASSERT_TRUE(o.ok) << o.error;
  // Place 2, right after the main effect.
  EXPECT_EQ(o.result, "2");
  const GraphSnapshot g = read();
  ASSERT_EQ(g.nodes.size(), 1u);
  EXPECT_EQ(g.nodes[0].panelX, -1);  // not placed; an unreadable value would read 0
  EXPECT_EQ(g.nodes[0].panelY, -1);
  // The node just read serves directly as the reference for the edit.
  EXPECT_TRUE(ae->setNodeParam(on(1), g.nodes[0], int32_t(WiringParam::NodeId), 3));
  EXPECT_EQ(wiring(layer(1).effects[1], int32_t(WiringParam::NodeId)), 3);
}

TEST_F(AeHostTest, AddNodeOfAnUninstalledKindGivesZero) {
  addEffect(1, M);
  h.uninstallEffect("VXFL Replica");
  const double values[4] = {1, 0, 10, 10};
  EXPECT_EQ(ae->addNode(on(1), R, 2, values), 0);
  // A failed add must not leave a half-made effect behind.
  EXPECT_EQ(layer(1).effects.size(), 1u);
  EXPECT_EQ(ae->addNode(on(1), M, 2, values), 0);  // the main effect is no node
}

TEST_F(AeHostTest, AddNodeWithARepeatedNodeIdReportsTheOneNearestTheWantedPlace) {
  addEffect(1, M);
  addEffect(1, A, {5, -1, 0, 0});
  addEffect(1, E, {1, 0, 0, 0});
  addEffect(1, E, {2, 0, 0, 0});
  addEffect(1, A, {5, -1, 0, 0});
  const double values[4] = {5, -1, 0, 0};
  // No index among siblings: only the scan decides, and it takes the nearest to 4.
  h.faults.failCall("AEGP_GetStreamIndexInParent", A_Err_GENERIC);
  // Inserting at 4 pushes the last effect from 5 to 6, so node id 5 now stands at places 2, 4 and
  // 6. The distances to the wanted place are 2, 0 and 2, which gives 4.
  EXPECT_EQ(ae->addNode(on(1), A, 4, values), 4);
  EXPECT_EQ(layer(1).effects.size(), 6u);
  EXPECT_EQ(layer(1).effects[3].matchName, "VXFL Auxiliary");
}

TEST_F(AeHostTest, SelectNodesLeavesExactlyThoseEffectsSelected) {
  addEffect(1, M);
  addEffect(1, E, {1});
  addEffect(1, P, {2});
  addEffect(1, F, {3});
  // Places 1 and 2 start out selected and are not in the wanted list, so the call has to clear
  // them as well as add.
  host::setSelected(h.project, layer(1).effects[0], true);
  host::setSelected(h.project, layer(1).effects[1], true);
  GraphNode f;
  f.kind = F;
  f.index = 4;
  GraphNode p;
  p.kind = P;
  p.index = 3;
  // Passed in reverse order; the result depends on which nodes are given, not on their order.
  ae->selectNodes(on(1), {f, p});
  std::vector<bool> selected;
  for (const host::LayerEffect& e : layer(1).effects) selected.push_back(e.selected);
  EXPECT_EQ(selected, (std::vector<bool>{false, false, true, true}));
  EXPECT_NE(ae->lastSelectionScript().find("itemByID(1)"), std::string::npos);
  // One script does the whole change, not one for each effect.
  EXPECT_EQ(h.calls.count("AEGP_ExecuteScript"), 1);
}

TEST_F(AeHostTest, UndoGroupsFoldAndRequestsForIdleAreCounted) {
  addEffect(1, M);
  addEffect(1, P, {3, -1, 10, 20});
  const host::Project before = h.project;
  ae->beginUndo("Flarion: outer");
  ae->beginUndo("inner");
  EXPECT_TRUE(ae->setNodeParam(on(1), {P, 2}, int32_t(WiringParam::NodeId), 4));
  ae->endUndo();
  // Made after the inner group has ended but before the outer one has, so it still belongs to the
  // same step.
  EXPECT_TRUE(ae->setNodeEnabled(on(1), {P, 2}, false));
  ae->endUndo();
  EXPECT_EQ(h.undo.steps(), std::vector<std::string>{"Flarion: outer"});
  ae->requestIdle();
  EXPECT_EQ(h.idleRequests.load(), 1);
  // A single undo takes back both edits.
  ASSERT_TRUE(h.undo.undo(h.project));
  EXPECT_EQ(h.project, before);
}

}  // namespace
}  // namespace fl::panel
