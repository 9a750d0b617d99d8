// The view's reads and edits on AeHost over the headless host. A thin recorder between them
// notes the calls the view makes (and can make one throw); every call reaches the real host.
#include "panel/panel_view.h"

#include <limits>
#include <new>

#include "node_kinds.h"
#include "panel/graph_rules.h"
#include "panel_fixture.h"
#include "panel_recorder.h"

namespace fl::panel {
namespace {

using namespace fltest::kinds;

class PanelViewTest : public fltest::PanelHostFixture {
 protected:
  void SetUp() override {
    PanelHostFixture::SetUp();
    rec = std::make_unique<Recorder>(*ae);
    view = std::make_unique<PanelView>(rec.get());
    host::setSelected(h.project, layer(1), true);
  }
  void loaded() {
    view->reload();
    rec->log.clear();
    loadedProject = h.project;
  }
  int32_t nodeAt(int32_t effectIndex) const {
    for (std::size_t i = 0; i < view->snapshot.nodes.size(); ++i)
      if (view->snapshot.nodes[i].index == effectIndex) return int32_t(i);
    return -1;
  }
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const host::LayerEffect& e : layer(1).effects) out.push_back(e.matchName.substr(5));
    return out;
  }
  std::unique_ptr<Recorder> rec;
  std::unique_ptr<PanelView> view;
  host::Project loadedProject;
};

TEST_F(PanelViewTest, RepairsShowAtOnceAndLandInTheFirstEditsUndoStep) {
  addEffect(1, M);
  addEffect(1, E, {0, 0, -1, -1});
  addEffect(1, P, {0, 0, -1, -1});
  loaded();
  ASSERT_EQ(view->snapshot.nodes.size(), 2u);
  const GraphNode& em = view->snapshot.nodes[0];
  const GraphNode& pa = view->snapshot.nodes[1];
  EXPECT_EQ(em.nodeId, 1);
  EXPECT_EQ(pa.nodeId, 2);
  EXPECT_EQ(pa.inputId, 1);
  EXPECT_EQ(em.panelX, 130);
  EXPECT_EQ(em.panelY, 92);
  EXPECT_EQ(pa.panelX, 136);
  EXPECT_EQ(pa.panelY, 228);
  EXPECT_EQ(h.project, loadedProject);  // reading wrote nothing
  EXPECT_TRUE(h.undo.steps().empty());

  view->switchNode(1);
  EXPECT_FALSE(view->snapshot.nodes[1].on);
  EXPECT_TRUE(view->runPendingActions());
  EXPECT_EQ(h.undo.steps(), std::vector<std::string>{"Flarion: switch off Particle"});
  // The repairs first (Node IDs, Input IDs, positions X then Y), then the edit, in one group.
  EXPECT_EQ(rec->log, (std::vector<std::string>{"begin Flarion: switch off Particle", "param 2 0 1", "param 3 0 2",
                                                "param 3 1 1", "param 2 2 130", "param 2 3 92", "param 3 2 136",
                                                "param 3 3 228", "enable 3 off", "end"}));
  EXPECT_EQ(fltest::PanelHostFixture::wiring(layer(1).effects[2], int32_t(WiringParam::InputId)), 1);
  EXPECT_EQ(fltest::PanelHostFixture::wiring(layer(1).effects[2], int32_t(WiringParam::PanelX)), 136);
  EXPECT_FALSE(layer(1).effects[2].active);
  EXPECT_TRUE(view->pendingNodeIds.empty() && view->pendingInputIds.empty() && view->pendingPositions.empty());
  ASSERT_TRUE(h.undo.undo(h.project));
  EXPECT_EQ(h.project, loadedProject);
}

TEST_F(PanelViewTest, DeletingAParticleUnhooksWhatPointsAtItInOneStep) {
  addEffect(1, M);
  addEffect(1, E, {1, 0, 130, 92});
  addEffect(1, P, {2, 1, 136, 228}, true, "Sparks");
  addEffect(1, A, {3, 2, 136, 364});
  addEffect(1, F, {4, 2, 346, 228});
  loaded();
  view->deleteNodes({nodeAt(3)});
  EXPECT_EQ(view->snapshot.nodes[size_t(nodeAt(4))].inputId, -1);  // shown at once
  EXPECT_EQ(view->snapshot.nodes[size_t(nodeAt(5))].inputId, 0);
  view->runPendingActions();
  EXPECT_EQ(h.undo.steps(), std::vector<std::string>{"Flarion: delete Sparks"});
  EXPECT_EQ(kinds(), (std::vector<std::string>{"Flarion", "Emitter", "Auxiliary", "Force"}));
  EXPECT_EQ(wiring(layer(1).effects[2], int32_t(WiringParam::InputId)), -1);
  EXPECT_EQ(wiring(layer(1).effects[3], int32_t(WiringParam::InputId)), 0);
}

TEST_F(PanelViewTest, DeletingSeveralNodesDeletesTheHighestFirstInOneStep) {
  addEffect(1, M);
  for (int i = 1; i <= 6; ++i) addEffect(1, F, {double(i), 0, 130, 92.0 + 60 * i});
  loaded();
  view->deleteNodes({nodeAt(4), nodeAt(7), nodeAt(5)});
  view->runPendingActions();
  std::vector<std::string> deletes;
  for (const std::string& line : rec->log)
    if (line.rfind("delete", 0) == 0) deletes.push_back(line);
  EXPECT_EQ(deletes, (std::vector<std::string>{"delete 7", "delete 5", "delete 4"}));
  EXPECT_EQ(h.undo.steps(), std::vector<std::string>{"Flarion: delete 3 nodes"});
  std::vector<double> ids;
  for (host::LayerEffect& e : layer(1).effects)
    if (e.matchName == "VXFL Force") ids.push_back(wiring(e, 0));
  EXPECT_EQ(ids, (std::vector<double>{1, 2, 5}));
}

TEST_F(PanelViewTest, QueuedEditsActOnTheNodesTheUserChoseEvenAfterTheStackShifted) {
  // Alt-click Force A, then Force B, with no idle call between.
  addEffect(1, M);
  addEffect(1, E, {1, 0, 130, 92});
  addEffect(1, P, {2, 1, 136, 228});
  addEffect(1, F, {3, 2, 346, 228}, true, "A");
  addEffect(1, F, {4, 2, 556, 228}, true, "B");
  addEffect(1, F, {5, 2, 766, 228}, true, "C");
  loaded();
  view->deleteNodes({nodeAt(4)});
  view->deleteNodes({nodeAt(5)});
  view->runPendingActions();
  ASSERT_EQ(layer(1).effects.size(), 4u);
  EXPECT_EQ(layer(1).effects[3].name, "C");
  // A switch queued for a node the user then deleted in the host touches nothing.
  view->switchNode(nodeAt(4));
  layer(1).effects.erase(layer(1).effects.begin() + 3);
  const host::Project before = h.project;
  view->runPendingActions();
  EXPECT_EQ(h.project, before);
}

TEST_F(PanelViewTest, AddingPlacesTheNodeBelowItsReferenceAndSelectsItOutsideTheGroup) {
  addEffect(1, M);
  addEffect(1, E, {1, 0, 130, 92});
  loaded();
  view->addFromToolbar(P);
  EXPECT_TRUE(view->status.empty());
  view->runPendingActions();
  EXPECT_EQ(rec->log, (std::vector<std::string>{"begin Flarion: add Particle", "add 2 at 3 2 -1 136 228", "end",
                                                "select 3"}));
  EXPECT_EQ(view->selection, std::vector<int32_t>{2});
  EXPECT_EQ(view->anchor, 1);
  EXPECT_TRUE(layer(1).effects[2].selected);
  EXPECT_FALSE(layer(1).effects[1].selected);
}

// The add edit, like the others, writes the repairs of the project as it is when it runs: a
// repair read before the host's stack changed must not land on the effect now in that place.
TEST_F(PanelViewTest, AnAddAfterTheStackChangedWritesNoRepairOntoAnotherEffect) {
  addEffect(1, M);
  addEffect(1, P, {0, -1, 130, 92}, true, "First");  // shown with Node ID 8, still to be written
  addEffect(1, P, {7, -1, 130, 228}, true, "Second");
  loaded();
  ASSERT_EQ(view->pendingNodeIds, std::vector<int32_t>{0});
  layer(1).effects.erase(layer(1).effects.begin() + 1);  // the user deletes First in the host
  view->addFromToolbar(F);
  view->runPendingActions();
  EXPECT_EQ(layer(1).effects[1].name, "Second");
  EXPECT_EQ(wiring(layer(1).effects[1], int32_t(WiringParam::NodeId)), 7);
  ASSERT_EQ(layer(1).effects.size(), 3u);
  EXPECT_EQ(layer(1).effects[2].matchName, "VXFL Force");
  EXPECT_EQ(wiring(layer(1).effects[2], int32_t(WiringParam::NodeId)), 8);  // above every ID read now
}

TEST_F(PanelViewTest, AnAuxiliaryTakesTheLastParticleAsItsReference) {
  addEffect(1, M);
  addEffect(1, E, {1, 0, 130, 92});
  addEffect(1, P, {2, 1, 136, 228});
  addEffect(1, F, {3, 2, 346, 228});
  loaded();
  view->addFromToolbar(A);
  view->runPendingActions();
  ASSERT_GE(rec->log.size(), 2u);
  EXPECT_EQ(rec->log[1], "add 8 at 5 4 -1 136 364");
}

TEST_F(PanelViewTest, AddingBesideAHugePositionStaysInDoubles) {
  const double inf = std::numeric_limits<double>::infinity();
  addEffect(1, M);
  addEffect(1, E, {1, 0, 1e30, 92});
  addEffect(1, P, {2, 1, inf, inf});
  loaded();
  view->select({1}, false);
  view->addFromToolbar(F);
  view->runPendingActions();
  // 1e30 + 210 is 1e30: the Force overlaps its Emitter in every column, so it goes 58 down.
  EXPECT_EQ(rec->log[1], "add 4 at 4 3 0 1e+30 150");
  view->moveNodes({{nodeAt(3), 0, 0}});
  view->runPendingActions();
  EXPECT_EQ(wiring(layer(1).effects[2], int32_t(WiringParam::PanelX)), inf);
}

TEST_F(PanelViewTest, AddRefusalsSetTheStatus) {
  view->reload();
  view->addFromToolbar(E);
  EXPECT_EQ(view->status, "Select a layer with Flarion first (Effect > Veltrix > Flarion).");
  EXPECT_TRUE(view->pendingActions.empty());

  addEffect(1, M);
  loaded();
  h.uninstallEffect("VXFL Emitter");
  view->addFromToolbar(E);
  view->runPendingActions();
  EXPECT_EQ(view->status, "Could not add the node effect (is the effect installed?).");
  EXPECT_EQ(h.undo.openGroups(), 0);
}

TEST_F(PanelViewTest, AConnectThatChangesNothingQueuesNothing) {
  addEffect(1, M);
  addEffect(1, E, {1, 0, 130, 92});
  addEffect(1, P, {2, 1, 136, 228});
  loaded();
  view->status = "";
  view->connect(0, 1);
  EXPECT_TRUE(view->pendingActions.empty());
  EXPECT_TRUE(view->status.empty());
  view->connect(1, 1);  // onto itself: no text either
  EXPECT_TRUE(view->status.empty());
  view->cutWire(0);
  EXPECT_EQ(view->snapshot.nodes[1].inputId, -1);
  view->runPendingActions();
  EXPECT_EQ(h.undo.steps(), std::vector<std::string>{"Flarion: disconnect Emitter > Particle"});
}

TEST_F(PanelViewTest, ReloadDuringANodeDragKeepsDraggedPositionsOnTheSameLayerOnly) {
  addEffect(1, M);
  addEffect(1, E, {1, 0, 130, 92});
  addEffect(2, M);
  loaded();
  view->gesture.state = 1;
  view->gesture.index = 0;
  view->gesture.moved = true;
  view->gesture.dragRecords = {{0, 130, 92}};
  view->snapshot.nodes[0].panelX = 400;
  view->reload();
  EXPECT_EQ(view->snapshot.nodes[0].panelX, 400);
  EXPECT_EQ(view->gesture.state, 1);
  host::setSelected(h.project, layer(1), false);
  host::setSelected(h.project, layer(2), true);
  view->reload();
  EXPECT_EQ(view->snapshot.layerId, 2);
  EXPECT_EQ(view->gesture.state, 0);
  EXPECT_EQ(view->gesture.index, -1);
}

TEST_F(PanelViewTest, TheHostsSelectionIsFollowedAndRefreshSeesIt) {
  addEffect(1, M);
  addEffect(1, E, {1, 0, 130, 92});
  addEffect(1, P, {2, 1, 136, 228});
  addEffect(1, F, {3, 2, 346, 228});
  addEffect(2, M);
  addEffect(2, E, {1, 0, 130, 92});
  loaded();
  host::setSelected(h.project, layer(1).effects[1], true);
  EXPECT_TRUE(view->refresh());
  EXPECT_EQ(view->selection, std::vector<int32_t>{1});
  // The host adds an effect below the primary one: selected, the old primary kept last.
  host::setSelected(h.project, layer(1).effects[3], true);
  EXPECT_TRUE(view->refresh());
  EXPECT_EQ(view->selection, (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(view->anchor, 0);
  // The host clears its selection: ours stays on the same layer...
  host::setSelected(h.project, layer(1).effects[1], false);
  host::setSelected(h.project, layer(1).effects[3], false);
  view->refresh();
  EXPECT_EQ(view->selection, (std::vector<int32_t>{3, 1}));
  // Shown in the host from the panel: the primary one last, outside any undo group.
  view->select({3, 1}, true);
  view->runPendingActions();
  EXPECT_EQ(rec->log.back(), "select 4 2");
  EXPECT_TRUE(layer(1).effects[1].selected && layer(1).effects[3].selected);
  EXPECT_TRUE(h.undo.steps().empty());
  // ...and goes with the layer.
  host::setSelected(h.project, layer(1), false);
  host::setSelected(h.project, layer(2), true);
  view->refresh();
  EXPECT_TRUE(view->selection.empty());
}

TEST_F(PanelViewTest, AThrowingActionEndsItsGroupDropsTheRestAndReachesTheCaller) {
  addEffect(1, M);
  addEffect(1, E, {1, 0, 130, 92});
  addEffect(1, P, {2, 1, 136, 228});
  loaded();
  rec->throwOn = "enable";
  view->switchNode(0);
  view->switchNode(1);
  EXPECT_THROW(view->runPendingActions(), std::bad_alloc);
  EXPECT_EQ(h.undo.openGroups(), 0);
  EXPECT_TRUE(view->pendingActions.empty());
  EXPECT_EQ(std::count(rec->log.begin(), rec->log.end(), "end"), 1);

  // The add edit ends its group too.
  rec->throwOn = "add";
  view->addFromToolbar(F);
  EXPECT_THROW(view->runPendingActions(), std::bad_alloc);
  EXPECT_EQ(h.undo.openGroups(), 0);
  EXPECT_EQ(rec->log.back(), "end");
}

}  // namespace
}  // namespace fl::panel
