// Hit tests and gestures on AeHost over the headless host. Geometry worked by hand from the
// box rules (left = 38 + Panel X, top = 33 + Panel Y, 154 x 34, pan 0):
//   Emitter (130, 92):  box (168, 125)-(322, 159), dots (245, 125) (322, 142) (245, 159) (168, 142)
//   Particle (136, 228): box (174, 261)-(328, 295)
//   Force (346, 228):    box (384, 261)-(538, 295)
//   Auxiliary (340, 92): box (378, 125)-(532, 159)
// Wires in order: Emitter > Particle (245, 159)-(251, 261); Force > Particle (384, 278)-(328, 278);
// Particle > Auxiliary (251, 261)-(455, 159), leaving the Particle at its top like the first arrives.
#include <gtest/gtest.h>

#include <functional>

#include "node_kinds.h"
#include "panel/graph_rules.h"
#include "panel/panel_geometry.h"
#include "panel/panel_view.h"
#include "panel_fixture.h"
#include "panel_recorder.h"

namespace fl::panel {
namespace {

using namespace fltest::kinds;
// Drives the panel's view with mouse, key and wheel input and checks hit tests, selection, wiring
// values, undo steps and the calls that reach the host. A recorder sits between the view and
// AeHost, so edits land in the real headless project while their lines are logged. Table rows
// describe a gesture as a list of events; one parameterized test builds the graph, reloads the
// view, clears the log, plays the events, runs the queued actions and compares. That order
// matters, because the log must hold only what the gesture caused. Two further tests cover hit
// testing alone and a panel without a graph.
constexpr int32_t kShift = 1, kAlt = 2;

// One input step. The fields change meaning with the type: a wheel step carries its deltas in x
// and y, and a key step carries its command code in modifiers.
struct Event {
  char type;  // d down, m move, u up, k key, s scroll, l leave
  float x = 0, y = 0;
  int32_t modifiers = 0;
  int32_t clicks = 1;
};
Event down(float x, float y, int32_t mods = 0, int32_t clicks = 1) { return {'d', x, y, mods, clicks}; }
Event move(float x, float y) { return {'m', x, y}; }
Event up(float x, float y) { return {'u', x, y}; }
Event key(int32_t code) { return {'k', 0, 0, code}; }
Event wheel(float dx, float dy) { return {'s', dx, dy}; }
Event leave() { return {'l'}; }

// Puts a recorder and a view on top of the host fixture. Three numberings meet here: snapshot
// nodes count from 0, Node IDs from 1 and effects from 1. In the standard graph the Emitter is
// snapshot node 0, Node ID 1 and effect 2.
class PanelGestureTest : public fltest::PanelHostFixture {
 public:
  void SetUp() override {
    PanelHostFixture::SetUp();
    rec = std::make_unique<Recorder>(*ae);
    view = std::make_unique<PanelView>(rec.get());
    host::setSelected(h.project, layer(1), true);
    // Takes effect position 1, so the nodes added later start at effect 2. The numbers in the
    // expected "param" and "select" lines depend on this.
    addEffect(1, M);
  }
  // The second wiring value is the input's Node ID: 2 takes from 1, while 3 and 4 are both tied to
  // 2. Only the first node's X varies, so that a row can start it close to the left edge.
  void standardGraph(double emitterX = 130) {
    addEffect(1, E, {1, 0, emitterX, 92});
    addEffect(1, P, {2, 1, 136, 228});
    addEffect(1, F, {3, 2, 346, 228});
    addEffect(1, A, {4, 2, 340, 92});
  }
  // Adding effects changes the project behind the view's back, so the view has to reload before
  // any input. The log is cleared afterwards to drop whatever the reload recorded.
  void loaded() {
    view->reload();
    rec->log.clear();
  }
  // Feeds the steps to the view in order without running queued actions; the caller does that.
  // Modifiers reach the view only with a press, since moves and releases pass 0.
  void play(const std::vector<Event>& events) {
    for (const Event& e : events) {
      switch (e.type) {
        case 'd': view->mouseDown(e.x, e.y, e.modifiers, e.clicks); break;
        case 'm': view->mouseMove(e.x, e.y, 0); break;
        case 'u': view->mouseUp(e.x, e.y, 0); break;
        case 'k': view->keyCommand(e.modifiers); break;
        case 's': view->scroll(e.x, e.y); break;
        case 'l': view->mouseLeave(); break;
      }
    }
  }
  // Reads the value from the project, not from the view's snapshot, so it proves that an edit was
  // really written. The effect number counts from 1.
  double param(int32_t effect, WiringParam which) {
    return wiring(layer(1).effects[size_t(effect - 1)], int32_t(which));
  }
  // Declared before the view, which keeps a raw pointer to it: members are destroyed in reverse
  // order, so the view goes first.
  std::unique_ptr<Recorder> rec;
  std::unique_ptr<PanelView> view;
};

TEST_F(PanelGestureTest, HitTestsAgreeWithTheHandWorkedGeometry) {
  standardGraph();
  loaded();
  // The rows name wires by index, so a different number of wires would make them meaningless.
  ASSERT_EQ(allWires(view->snapshot).size(), 3u);
  // Expected answers for one point, with -1 for no hit. The node, dot and source fields are
  // snapshot indices. Sides run 0 top, 1 right, 2 bottom, 3 left.
  struct Hit {
    const char* what;
    float x, y;
    int32_t node, dot, side, source, wire;
  };
  // The first wire runs from (245, 159) to (251, 261), so at y 210 it is at x 248. Its slant
  // shortens a sideways step by 102 / 102.18: 4 px across is 3.99 px away and still hits, 5 px is
  // 4.99 and misses.
  const std::vector<Hit> hits = {
      {"box corner, edges included", 168, 125, 0, -1, -1, -1, -1},
      {"far box corner, in the output band", 322, 159, 0, -1, -1, 0, -1},
      {"on the first wire", 248, 210, -1, -1, -1, -1, 0},
      {"3.99 from it", 252, 210, -1, -1, -1, -1, 0},
      {"4.99 from it", 253, 210, -1, -1, -1, -1, -1},
      {"8 below the bottom dot, on the wire too", 245, 167, -1, 0, 2, 0, 0},
      {"9 below it", 245, 168, -1, -1, -1, -1, 0},
      {"the Emitter's output band starts at 150", 200, 150, 0, -1, -1, 0, -1},
      {"above the band", 200, 149.5f, 0, -1, -1, -1, -1},
      {"the Force's band ends at 393", 393, 270, 2, -1, -1, 2, -1},
      {"right of it", 394, 270, 2, -1, -1, -1, -1},
      {"a Particle's body never starts a drag", 300, 280, 1, -1, -1, -1, -1},
      {"a wire under a box hits the box", 251, 263, 1, 1, 0, 1, -1},
      {"the toolbar", 37.9f, 200, -1, -1, -1, -1, -1},
      {"the header", 245, 32.9f, -1, -1, -1, -1, -1},
  };
  for (const Hit& t : hits) {
    SCOPED_TRACE(t.what);
    int32_t side = -1;
    EXPECT_EQ(view->nodeAt(t.x, t.y), t.node);
    EXPECT_EQ(view->dotAt(t.x, t.y, &side), t.dot);
    // The side has a meaning only when a dot was hit, so it is compared only then.
    if (t.dot >= 0) {
      EXPECT_EQ(side, t.side);
    }
    EXPECT_EQ(view->dragSourceAt(t.x, t.y), t.source);
    EXPECT_EQ(view->wireAt(t.x, t.y), t.wire);
  }
  const WireSegment w = wireSegment(screenBox(view->snapshot.nodes[0], {}), screenBox(view->snapshot.nodes[1], {}));
  EXPECT_EQ(w.start.x, 245);
  EXPECT_EQ(w.start.y, 159);
  EXPECT_EQ(w.end.x, 251);
  EXPECT_EQ(w.end.y, 261);
}

// One row of the gesture table. An empty hostCalls list beside a non-empty undo list means that
// the calls are not compared, as in the delete and toolbar add rows.
struct GestureCase {
  const char* name;
  double emitterX;
  std::vector<int32_t> selectedAtStart;  // Node IDs
  std::vector<Event> events;
  std::vector<std::string> undo;          // after the queued actions ran
  std::vector<std::string> hostCalls;     // the recorder's lines, writes and selections
  // Optional extra checks, run last. The rows are built without a fixture, so the running test is
  // passed in.
  std::function<void(PanelGestureTest&)> check;
};

std::vector<GestureCase> gestureCases() {
  return {
      {"a press and release within 1.9 px on one of two selected nodes selects it alone", 130, {1, 2},
       {down(200, 140), move(201.9f, 141.9f), up(201.9f, 141.9f)}, {}, {"select 2"},
       [](PanelGestureTest& t) {
         EXPECT_EQ(t.view->selection, std::vector<int32_t>{1});
         // The small movement between press and release must not have shifted the node.
         EXPECT_EQ(t.view->snapshot.nodes[0].panelX, 130);
       }},
      {"two selected nodes dragged 30 left move 10, stopped at 0", 10, {1, 2},
       {down(250, 280), move(235, 280), move(220, 280), up(220, 280)},
       {"Flarion: move 2 nodes"},
       {"begin Flarion: move 2 nodes", "param 2 2 0", "param 2 3 92", "param 3 2 126", "param 3 3 228", "end"},
       [](PanelGestureTest& t) {
         // The Emitter starts at 10 and can go only 10 left, so the Particle also moves 10, from
         // 136 to 126, and the two keep their distance.
         EXPECT_EQ(t.param(2, WiringParam::PanelX), 0);
         EXPECT_EQ(t.param(3, WiringParam::PanelX), 126);
         EXPECT_EQ(t.param(3, WiringParam::PanelY), 228);
       }},
      {"a double-click on a dot starts no drag and switches the node", 130, {},
       {down(245, 125, 0, 2)}, {"Flarion: switch off Emitter"},
       {"begin Flarion: switch off Emitter", "enable 2 off", "end"},
       [](PanelGestureTest& t) { EXPECT_EQ(t.view->gesture.state, 0); }},
      {"a double-click on the body switches", 130, {},
       {down(300, 140, 0, 2), up(300, 140)}, {"Flarion: switch off Emitter"},
       {"begin Flarion: switch off Emitter", "enable 2 off", "end"}, nullptr},
      {"a connection released within 2.9 px selects its start node", 130, {},
       {down(200, 152), move(202.9f, 154.9f), up(202.9f, 154.9f)}, {}, {"select 2"},
       [](PanelGestureTest& t) { EXPECT_EQ(t.view->selection, std::vector<int32_t>{1}); }},
      {"a connection released on its start node after moving connects nothing", 130, {},
       {down(200, 152), move(260, 220), move(200, 155), up(200, 155)}, {}, {}, nullptr},
      {"a connection dropped on the Particle the Force already acts on writes nothing", 130, {},
       {down(390, 270), move(300, 285), up(300, 285)}, {}, {}, nullptr},
      {"a connection from a Force cut loose onto a Particle connects", 130, {},
       {down(384, 278, kAlt), up(384, 278), down(390, 270), move(300, 285), up(300, 285)},
       {"Flarion: disconnect Force", "Flarion: connect Force > Particle"},
       {"begin Flarion: disconnect Force", "param 4 1 0", "end", "begin Flarion: connect Force > Particle",
        "param 4 1 2", "end"},
       [](PanelGestureTest& t) { EXPECT_EQ(t.param(4, WiringParam::InputId), 2); }},
      {"Alt on a dot where one wire arrives and one leaves cuts both in one edit", 130, {},
       {down(251, 261, kAlt), up(251, 261)}, {"Flarion: disconnect Particle"},
       {"begin Flarion: disconnect Particle", "param 3 1 -1", "param 5 1 -1", "end"},
       [](PanelGestureTest& t) {
         // A wire is stored as the Input ID of the node it ends at. The arriving wire is therefore
         // cut in the Particle, effect 3, and the leaving one in the Auxiliary, effect 5.
         EXPECT_EQ(t.param(3, WiringParam::InputId), -1);
         EXPECT_EQ(t.param(5, WiringParam::InputId), -1);
         EXPECT_EQ(t.param(4, WiringParam::InputId), 2);  // the Force's wire is on the other side
       }},
      {"Alt on the body deletes", 130, {}, {down(300, 280, kAlt), up(300, 280)}, {"Flarion: delete Particle"},
       {}, nullptr},
      {"a plain click on a wire cuts it", 130, {}, {down(248, 210), up(248, 210)},
       {"Flarion: disconnect Emitter > Particle"}, {"begin Flarion: disconnect Emitter > Particle", "param 3 1 -1", "end"},
       nullptr},
      {"Shift box selection adds, the host told only at the release", 130, {3},
       {down(60, 60, kShift), move(250, 140)}, {}, {},
       [](PanelGestureTest& t) {
         // The box from (60, 60) to (250, 140) reaches only the Emitter, which is appended after
         // the node already selected.
         EXPECT_EQ(t.view->selection, (std::vector<int32_t>{3, 1}));
         EXPECT_TRUE(t.rec->log.empty());
         // The row leaves the button down so that the state during the drag can be checked. The
         // queue has to be run again here, because the test ran it before this release.
         t.view->mouseUp(250, 140, 0);
         t.view->runPendingActions();
         EXPECT_EQ(t.rec->log, std::vector<std::string>{"select 4 2"});
       }},
      {"a plain box replaces", 130, {3}, {down(60, 60), move(250, 140), up(250, 140)}, {}, {"select 2"},
       [](PanelGestureTest& t) { EXPECT_EQ(t.view->selection, std::vector<int32_t>{1}); }},
      {"a box of zero width adds nothing", 130, {3}, {down(60, 60, kShift), move(60, 300), up(60, 300)}, {},
       {"select 4"}, [](PanelGestureTest& t) { EXPECT_EQ(t.view->selection, std::vector<int32_t>{3}); }},
      {"Escape during a node drag puts the nodes back", 130, {},
       {down(300, 140), move(340, 200), key(1), up(340, 200)}, {}, {"select 2"},
       [](PanelGestureTest& t) {
         // The drag had moved by (40, 60), which would have left the node at (170, 152). The
         // release after Escape must not bring that back.
         EXPECT_EQ(t.view->snapshot.nodes[0].panelX, 130);
         EXPECT_EQ(t.view->snapshot.nodes[0].panelY, 92);
       }},
      {"Escape with a selection clears it in panel and host", 130, {1}, {key(1)}, {}, {"select"},
       [](PanelGestureTest& t) { EXPECT_TRUE(t.view->selection.empty()); }},
      {"Escape with the help card open only closes it", 130, {1}, {}, {}, {},
       [](PanelGestureTest& t) {
         // The card can't be opened by the row's events, so the key is sent from here, after the
         // empty undo and call lists were compared.
         t.view->helpOpen = true;
         EXPECT_TRUE(t.view->keyCommand(1));
         EXPECT_FALSE(t.view->helpOpen);
         EXPECT_EQ(t.view->selection, std::vector<int32_t>{1});
       }},
      {"the wheel pans, but not with the card open", 130, {}, {wheel(5, -3)}, {}, {},
       [](PanelGestureTest& t) {
         EXPECT_EQ(t.view->pan.x, 5);
         EXPECT_EQ(t.view->pan.y, -3);
         t.view->helpOpen = true;
         // A refused scroll returns false and leaves the pan as the first wheel step set it.
         EXPECT_FALSE(t.view->scroll(1, 1));
         EXPECT_EQ(t.view->pan.x, 5);
       }},
      {"a toolbar press released off its button adds nothing", 130, {},
       {down(10, 40), move(10, 80), up(10, 80)}, {}, {},
       [](PanelGestureTest& t) { EXPECT_EQ(t.view->hoveredButton, -1); }},
      {"a toolbar press cut by leaving the window adds nothing", 130, {}, {down(10, 40), leave(), up(10, 40)}, {},
       {}, [](PanelGestureTest& t) { EXPECT_EQ(t.view->gesture.state, 0); }},
      {"a toolbar press released on its button adds", 130, {}, {down(10, 40), up(10, 41)}, {"Flarion: add Emitter"},
       {}, nullptr},
  };
}

class PanelGestureSequence : public PanelGestureTest, public testing::WithParamInterface<GestureCase> {};

TEST_P(PanelGestureSequence, LeavesTheStateHostCallsAndUndoSteps) {
  const GestureCase& c = GetParam();
  SCOPED_TRACE(c.name);
  standardGraph(c.emitterX);
  loaded();
  // Must leave no line in the log: the first row starts with nodes 1 and 2 selected, yet expects
  // only "select 2", which comes from its click.
  view->select(c.selectedAtStart, false);
  play(c.events);
  // Edits and host selections wait in a queue, so the undo steps and the log are complete only
  // after this.
  view->runPendingActions();
  EXPECT_EQ(h.undo.steps(), c.undo);
  // Skips only rows that list undo steps but no calls. When both lists are empty the comparison
  // still runs, and proves that the gesture wrote and selected nothing.
  if (!c.hostCalls.empty() || c.undo.empty()) {
    std::vector<std::string> calls;
    for (const std::string& line : rec->log)
      if (line.rfind("param", 0) == 0 || line.rfind("select", 0) == 0 || line.rfind("enable", 0) == 0 ||
          line.rfind("begin", 0) == 0 || line == "end")
        calls.push_back(line);
    EXPECT_EQ(calls, c.hostCalls);
  }
  if (c.check) c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Rows, PanelGestureSequence, testing::ValuesIn(gestureCases()));

TEST_F(PanelGestureTest, WithoutAGraphTheWheelAndGraphPressesDoNothing) {
  // SetUp selected this layer. The change has to come before the reload, which is when the view
  // finds that there is no graph to show.
  host::setSelected(h.project, layer(1), false);
  loaded();
  ASSERT_FALSE(view->snapshot.valid);
  EXPECT_FALSE(view->scroll(3, 3));
  EXPECT_FALSE(view->mouseDown(200, 200, 0, 1));
  EXPECT_FALSE(view->mouseDown(200, 200, 8, 1));
  EXPECT_FALSE(view->mouseDown(10, 10, 0, 1));  // the lock needs a graph
  // Measured from the right edge, so the press follows the view's width.
  EXPECT_TRUE(view->mouseDown(view->width - 10, 10, 0, 1));  // Help opens
  EXPECT_TRUE(view->helpOpen);
  const RectF card = layoutHelpCard(*view);
  const RectF link = linkButton(card);
  EXPECT_TRUE(view->mouseDown(link.x + 1, link.y + 1, 0, 1));
  // Comparing the whole log also shows that none of the refused presses above reached the host.
  EXPECT_EQ(rec->log, std::vector<std::string>{std::string("open ") + kMakerAddress});
  const RectF ok = okButton(card);
  // Half a pixel inside the button's top right corner, so the hit area is tested close to its
  // edge.
  view->mouseDown(ok.x + ok.w - 0.5f, ok.y + 0.5f, 0, 1);
  EXPECT_FALSE(view->helpOpen);
}

}  // namespace
}  // namespace fl::panel
