// The panel's window view and idle hook, driven through the loaded module over the host's
// window layer: click counts, pans, wheels, DPI scale, keys, cursor, giving the window back,
// the timed re-read of the graph and the host's maximum sleep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/panel_geometry.h"
#include "panel_entry_fixture.h"

namespace fltest {
namespace {

class PanelWindowTest : public PanelWindowFixture {};

struct Press {
  int64_t afterMs;
  int32_t x, y;
  bool doubleClick = false;
};
struct ClickCase {
  const char* name;
  std::vector<Press> presses;
  std::vector<int32_t> counts;
};

TEST_F(PanelWindowTest, ClickCountsFollowTheDoubleClickTimeAndSize) {
  const std::vector<ClickCase> cases = {
      {"quick and near, then a third", {{0, 300, 400}, {300, 302, 400}, {100, 302, 400}}, {1, 2, 1}},
      {"501 ms apart", {{0, 300, 400}, {501, 300, 400}}, {1, 1}},
      {"500 ms apart", {{0, 300, 400}, {500, 300, 400}}, {1, 2}},
      {"3 px apart", {{0, 300, 400}, {100, 303, 400}}, {1, 2}},
      {"4 px apart", {{0, 300, 400}, {100, 304, 400}}, {1, 1}},
      {"4 px down", {{0, 300, 400}, {100, 300, 404}}, {1, 1}},
      {"a double-click message", {{0, 300, 400, true}}, {2}},
  };
  for (const ClickCase& c : cases) {
    h.window.wait(10000);  // far from any earlier press
    std::vector<int32_t> counts;
    for (const Press& p : c.presses) {
      h.window.wait(p.afterMs);
      send(p.doubleClick ? FL_MSG_LBUTTONDBLCLK : FL_MSG_LBUTTONDOWN, 0, at(p.x, p.y));
      counts.push_back(winView()->lastClickCount);
      send(FL_MSG_LBUTTONUP, 0, at(p.x, p.y));
    }
    EXPECT_EQ(counts, c.counts) << c.name;
  }
}

TEST_F(PanelWindowTest, TheCountedSecondPressReachesTheViewAsADoubleClick) {
  // Two quick presses on a node: the second, counted 2, switches the node off.
  const fl::panel::NodeBox b = fl::panel::screenBox(view().snapshot.nodes.at(1), view().pan);
  const int32_t nx = int32_t((b.left + b.right) / 2), ny = int32_t((b.top + b.bottom) / 2);
  ASSERT_EQ(view().nodeAt(nx, ny), 1);
  ASSERT_TRUE(view().snapshot.nodes.at(1).on);
  h.window.wait(10000);
  send(FL_MSG_LBUTTONDOWN, 0, at(nx, ny));
  send(FL_MSG_LBUTTONUP, 0, at(nx, ny));
  EXPECT_TRUE(view().snapshot.nodes.at(1).on);
  h.window.wait(200);
  send(FL_MSG_LBUTTONDOWN, 0, at(nx + 1, ny));
  send(FL_MSG_LBUTTONUP, 0, at(nx + 1, ny));
  EXPECT_FALSE(view().snapshot.nodes.at(1).on);
}

TEST_F(PanelWindowTest, RightDragPansHoldsTheCaptureAndLosingItCancels) {
  const fl::V2 start = view().pan;
  send(FL_MSG_RBUTTONDOWN, 0, at(300, 400));
  EXPECT_EQ(view().gesture.state, 2);  // pan
  EXPECT_EQ(h.window.capture, container);
  EXPECT_EQ(h.window.focus, container);
  send(FL_MSG_MOUSEMOVE, 0, at(310, 420));
  EXPECT_FLOAT_EQ(view().pan.x, start.x + 10);
  EXPECT_FLOAT_EQ(view().pan.y, start.y + 20);
  send(FL_MSG_RBUTTONUP, 0, at(310, 420));
  EXPECT_EQ(view().gesture.state, 0);
  EXPECT_EQ(h.window.capture, 0u);
  EXPECT_EQ(winView()->lastClickCount, 0);  // right presses leave the left click count alone

  // A second pan, then the capture goes elsewhere: cancelled and repainted.
  send(FL_MSG_RBUTTONDOWN, 0, at(300, 400));
  send(FL_MSG_MOUSEMOVE, 0, at(330, 400));
  h.window.paint(container);
  ASSERT_FALSE(h.window.findWindow(container)->invalid);
  h.window.loseCapture();
  EXPECT_EQ(view().gesture.state, 0);
  EXPECT_TRUE(h.window.findWindow(container)->invalid);
}

// The pan bit reaches the view with every right press: over a node's body (where a left press
// drags the node, a second quick one switches it) and over its bottom dot (where a left press
// starts a connection), at double-click timing after a left press there or after another right
// press. The count a right press carries does not matter to the view once the pan bit is set.
TEST_F(PanelWindowTest, RightPressesPanOverNodesAndDotsWhateverTheirTiming) {
  struct Spot {
    const char* name;
    int32_t x, y;
  };
  for (const Spot& spot : {Spot{"the Emitter's body", 200, 142}, Spot{"the Emitter's bottom dot", 245, 159}}) {
    SCOPED_TRACE(spot.name);
    h.window.wait(10000);
    send(FL_MSG_LBUTTONDOWN, 0, at(spot.x, spot.y));
    send(FL_MSG_LBUTTONUP, 0, at(spot.x, spot.y));
    const uint32_t leftTime = winView()->lastClickTime;
    host::idle(h, 30);  // the selection the left click made reaches the host
    for (int press = 0; press < 2; ++press) {
      h.window.wait(100);
      send(FL_MSG_RBUTTONDOWN, 0, at(spot.x, spot.y));
      EXPECT_EQ(view().gesture.state, 2) << press;  // a pan, not a node drag nor a connection
      send(FL_MSG_MOUSEMOVE, 0, at(spot.x + 5, spot.y));
      send(FL_MSG_RBUTTONUP, 0, at(spot.x + 5, spot.y));
    }
    EXPECT_TRUE(view().snapshot.nodes.at(0).on);  // no switch
    EXPECT_TRUE(view().pendingActions.empty());
    EXPECT_EQ(winView()->lastClickTime, leftTime);  // right presses leave the left click record alone
    EXPECT_EQ(winView()->lastClickCount, 1);
    view().pan = {0, 0};
  }
}

TEST_F(PanelWindowTest, WheelsScrollBy48PixelsANotch) {
  struct Row {
    uint32_t message;
    uintptr_t keys;
    fl::V2 by;
  };
  for (const Row& r : {Row{FL_MSG_MOUSEWHEEL, 0, {0, 48}}, Row{FL_MSG_MOUSEWHEEL, FL_MK_SHIFT, {48, 0}},
                       Row{FL_MSG_MOUSEHWHEEL, 0, {-48, 0}}}) {
    const fl::V2 before = view().pan;
    send(r.message, host::wheelParam(120, r.keys), at(200, 200));
    EXPECT_FLOAT_EQ(view().pan.x - before.x, r.by.x) << r.message << " " << r.keys;
    EXPECT_FLOAT_EQ(view().pan.y - before.y, r.by.y) << r.message << " " << r.keys;
  }
  // A notch down: the signed delta.
  const fl::V2 before = view().pan;
  send(FL_MSG_MOUSEWHEEL, host::wheelParam(-120, 0), at(200, 200));
  EXPECT_FLOAT_EQ(view().pan.y - before.y, -48);
}

TEST_F(PanelWindowTest, At144DpiTheViewIsInViewUnitsAndTheCanvasInDevicePixels) {
  h.window.dpi = 144;
  EXPECT_FLOAT_EQ(winView()->dpiScale(), 1.5f);
  h.window.resize(container, 690, 840);
  EXPECT_FLOAT_EQ(view().width, 460);
  EXPECT_FLOAT_EQ(view().height, 560);
  h.window.paint(container, true);
  EXPECT_EQ(winView()->canvas.width, 690);
  EXPECT_EQ(winView()->canvas.height, 840);
  EXPECT_FLOAT_EQ(winView()->canvas.scale, 1.5f);
  const auto& w = *h.window.findWindow(container);
  EXPECT_EQ(w.frameWidth, 690);
  EXPECT_EQ(w.frameHeight, 840);
  EXPECT_FLOAT_EQ(view().width, 460);

  send(FL_MSG_RBUTTONDOWN, 0, at(300, 150));
  EXPECT_FLOAT_EQ(view().gesture.pressPoint.x, 200);
  EXPECT_FLOAT_EQ(view().gesture.pressPoint.y, 100);
  send(FL_MSG_RBUTTONUP, 0, at(300, 150));

  // Without the per-window call the device context's DPI counts; below 48 the scale is 1.
  h.window.perWindowDpi = false;
  h.window.deviceContextDpi = 120;
  EXPECT_FLOAT_EQ(winView()->dpiScale(), 1.25f);
  h.window.deviceContextDpi = 40;
  EXPECT_FLOAT_EQ(winView()->dpiScale(), 1.0f);
  h.window.perWindowDpi = true;
  h.window.dpi = 40;
  EXPECT_FLOAT_EQ(winView()->dpiScale(), 1.0f);
  h.window.dpi = 48;
  EXPECT_FLOAT_EQ(winView()->dpiScale(), 0.5f);
}

TEST_F(PanelWindowTest, KeysEraseAndCursor) {
  // Escape closes the help card; Delete queues the deletion of the selection; others pass on.
  view().helpOpen = true;
  EXPECT_EQ(send(FL_MSG_KEYDOWN, FL_VK_ESCAPE), 0);
  EXPECT_FALSE(view().helpOpen);
  view().select({1}, false);
  ASSERT_TRUE(view().pendingActions.empty());
  send(FL_MSG_KEYDOWN, FL_VK_DELETE);
  EXPECT_EQ(view().pendingActions.size(), 1u);
  h.calls.clear();
  send(FL_MSG_KEYDOWN, 'A');
  EXPECT_EQ(h.calls.count("DefaultWindowProc " + std::to_string(FL_MSG_KEYDOWN)), 1);

  EXPECT_EQ(send(FL_MSG_ERASE), 1);
  EXPECT_EQ(h.calls.count("DefaultWindowProc " + std::to_string(FL_MSG_ERASE)), 0);

  for (const auto& [asked, shown] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 2}, {3, 3}, {7, 0}, {0, 0}}) {
    view().cursor = asked;
    h.window.cursor = -1;
    EXPECT_EQ(send(FL_MSG_SETCURSOR, 0, 1), 1);
    EXPECT_EQ(h.window.cursor, shown) << asked;
  }
  // Outside the client area the message passes on.
  h.window.cursor = -1;
  send(FL_MSG_SETCURSOR, 0, 0);
  EXPECT_EQ(h.window.cursor, -1);
}

TEST_F(PanelWindowTest, DeleteAndBackspaceBothDeleteTheSelectionAndRepaint) {
  for (const uintptr_t key : {uintptr_t(FL_VK_DELETE), uintptr_t(FL_VK_BACKSPACE)}) {
    view().pendingActions.clear();
    view().select({1}, false);
    h.window.paint(container, true);
    ASSERT_FALSE(h.window.findWindow(container)->invalid);
    h.calls.clear();
    EXPECT_EQ(send(FL_MSG_KEYDOWN, key), 0) << key;
    EXPECT_EQ(view().pendingActions.size(), 1u) << key;
    EXPECT_TRUE(h.window.findWindow(container)->invalid) << key;
    EXPECT_EQ(h.calls.count("DefaultWindowProc " + std::to_string(FL_MSG_KEYDOWN)), 0) << key;
  }
  // Nothing to delete: the key passes on.
  view().pendingActions.clear();
  view().select({}, false);
  h.calls.clear();
  send(FL_MSG_KEYDOWN, FL_VK_BACKSPACE);
  EXPECT_TRUE(view().pendingActions.empty());
  EXPECT_EQ(h.calls.count("DefaultWindowProc " + std::to_string(FL_MSG_KEYDOWN)), 1);
}

TEST_F(PanelWindowTest, ShiftAndCtrlComeFromTheMessageAndAltFromTheKeyboard) {
  // An empty spot of the graph area: a press there starts a box selection, additive with Shift
  // or Ctrl.
  const int32_t ex = 380, ey = 480;
  ASSERT_LT(view().nodeAt(ex, ey), 0);
  ASSERT_LT(view().wireAt(ex, ey), 0);
  struct Row {
    uintptr_t messageKeys;
    uint32_t keyboard;
    bool additive;
  };
  for (const Row& r : {Row{0, 0, false}, Row{FL_MK_SHIFT, 0, true}, Row{FL_MK_CONTROL, 0, true},
                       Row{0, FL_KEY_SHIFT | FL_KEY_CTRL, false}}) {
    h.window.keys = r.keyboard;
    h.window.wait(1000);
    send(FL_MSG_LBUTTONDOWN, r.messageKeys, at(ex, ey));
    EXPECT_EQ(view().gesture.state, 5) << r.messageKeys << " " << r.keyboard;
    EXPECT_EQ(view().gesture.additive, r.additive) << r.messageKeys << " " << r.keyboard;
    send(FL_MSG_LBUTTONUP, r.messageKeys, at(ex, ey));
  }
  // Alt held on the keyboard: a press on a node deletes it.
  const fl::panel::NodeBox b = fl::panel::screenBox(view().snapshot.nodes.at(1), view().pan);
  const int32_t nx = int32_t((b.left + b.right) / 2), ny = int32_t((b.top + b.bottom) / 2);
  ASSERT_EQ(view().nodeAt(nx, ny), 1);
  h.window.keys = FL_KEY_ALT;
  h.window.wait(1000);
  view().pendingActions.clear();
  send(FL_MSG_LBUTTONDOWN, 0, at(nx, ny));
  EXPECT_EQ(view().pendingActions.size(), 1u);
  send(FL_MSG_LBUTTONUP, 0, at(nx, ny));
  h.window.keys = 0;
}

TEST_F(PanelWindowTest, TheMiddleButtonPansAsTheRightDoes) {
  const fl::V2 start = view().pan;
  send(FL_MSG_MBUTTONDOWN, 0, at(300, 400));
  EXPECT_EQ(view().gesture.state, 2);
  EXPECT_EQ(h.window.capture, container);
  send(FL_MSG_MOUSEMOVE, 0, at(290, 415));
  EXPECT_FLOAT_EQ(view().pan.x, start.x - 10);
  EXPECT_FLOAT_EQ(view().pan.y, start.y + 15);
  send(FL_MSG_MBUTTONUP, 0, at(290, 415));
  EXPECT_EQ(view().gesture.state, 0);
  EXPECT_EQ(h.window.capture, 0u);
}

TEST_F(PanelWindowTest, LeaveTrackingIsAskedOnceUntilThePointerLeaves) {
  send(FL_MSG_MOUSEMOVE, 0, at(10, 10));
  send(FL_MSG_MOUSEMOVE, 0, at(12, 10));
  EXPECT_EQ(h.window.leaveRequests, 1);
  EXPECT_TRUE(winView()->tracking);
  EXPECT_EQ(send(FL_MSG_MOUSELEAVE), 0);
  EXPECT_FALSE(winView()->tracking);
  send(FL_MSG_MOUSEMOVE, 0, at(14, 10));
  EXPECT_EQ(h.window.leaveRequests, 2);
}

TEST_F(PanelWindowTest, SizeMessagesPassOnAndAnEmptyClientAreaPaintsNothing) {
  h.calls.clear();
  h.window.resize(container, 300, 200);
  EXPECT_EQ(h.calls.count("DefaultWindowProc " + std::to_string(FL_MSG_SIZE)), 1);
  EXPECT_FLOAT_EQ(view().width, 300);
  EXPECT_FLOAT_EQ(view().height, 200);
  h.window.paint(container, true);
  const int32_t paints = h.window.findWindow(container)->paints;
  for (const auto& [w, hgt] : std::vector<std::pair<int32_t, int32_t>>{{0, 200}, {300, 0}}) {
    h.window.resize(container, w, hgt);
    EXPECT_EQ(send(FL_MSG_PAINT), 0);
    EXPECT_EQ(h.window.findWindow(container)->paints, paints) << w << "x" << hgt;
    EXPECT_FALSE(h.window.findWindow(container)->painting);  // painting still ended
  }
}

TEST_F(PanelWindowTest, TheLeaveMessageComesOnceAfterTheWindowAskedForIt) {
  // Not asked yet: the pointer leaving sends nothing, so the hover stays.
  view().hoveredNode = 0;
  h.window.pointerLeaves(container);
  EXPECT_EQ(view().hoveredNode, 0);

  send(FL_MSG_MOUSEMOVE, 0, at(200, 142));  // over the Emitter: asks for the leave message
  EXPECT_TRUE(winView()->tracking);
  EXPECT_EQ(h.window.leaveRequests, 1);
  h.window.pointerLeaves(container);
  EXPECT_EQ(view().hoveredNode, -1);
  EXPECT_FALSE(winView()->tracking);
  view().hoveredNode = 0;
  h.window.pointerLeaves(container);  // once per request
  EXPECT_EQ(view().hoveredNode, 0);
  send(FL_MSG_MOUSEMOVE, 0, at(200, 142));
  EXPECT_EQ(h.window.leaveRequests, 2);
}

FL_WindowProc gPanelProc = nullptr;  // the module's procedure, which the subclass calls on
intptr_t laterSubclass(void* window, uint32_t message, uintptr_t w, intptr_t l) {
  return gPanelProc(window, message, w, l);
}

TEST_F(PanelWindowTest, GivingTheWindowBackLeavesALaterSubclassAlone) {
  auto& w = *h.window.findWindow(container);
  gPanelProc = w.proc;
  ASSERT_NE(gPanelProc, nullptr);
  w.proc = laterSubclass;
  send(FL_MSG_MOUSEMOVE, 0, at(10, 10));  // still reaches the view through the subclass
  EXPECT_EQ(h.window.leaveRequests, 1);
  panelHost()->window.reset();
  EXPECT_EQ(w.proc, &laterSubclass);
  EXPECT_EQ(w.properties.count(fl::panel::kWindowProperty), 0u);

  // Reopening makes a new window view on a new window; the first goes with its window.
  ASSERT_TRUE(host::chooseCommand(h, h.panels.windowMenu.at(0).command));
  ASSERT_TRUE(host::chooseCommand(h, h.panels.windowMenu.at(0).command));
  container = panel().container;
  auto& again = *h.window.findWindow(container);
  EXPECT_EQ(again.proc, gPanelProc);
  panelHost()->window.reset();
  EXPECT_EQ(again.proc, nullptr);  // the default procedure, as before
}

TEST_F(PanelWindowTest, ReopeningKeepsTheHostSideAndItsStateWithANewWindowView) {
  fl::panel::AeHost* first = panelHost();
  view().locked = true;
  view().select({2}, false);
  view().pan = {12, -7};
  ASSERT_TRUE(host::chooseCommand(h, h.panels.windowMenu.at(0).command));  // closed
  ASSERT_TRUE(host::chooseCommand(h, h.panels.windowMenu.at(0).command));  // opened again
  container = panel().container;
  EXPECT_EQ(panelHost(), first);
  EXPECT_TRUE(view().locked);
  EXPECT_EQ(view().selection, std::vector<int32_t>{2});
  EXPECT_FLOAT_EQ(view().pan.x, 12);
  EXPECT_NE(winView(), nullptr);
  EXPECT_EQ(panel().title, "Flarion");
  int opened = 0;
  for (const std::string& l : loaded.lines())
    if (l.rfind("panel opened (container 0x", 0) == 0 && l.find(", view made)") != std::string::npos) ++opened;
  EXPECT_EQ(opened, 2);
}

TEST_F(PanelWindowTest, AWindowTheHostDestroysIsFreedAtTheNextIdle) {
  host::destroyPanelWindow(h, kPanelMatchName);
  ASSERT_NE(panelHost()->window, nullptr);
  EXPECT_FALSE(panelHost()->window->isAlive());
  host::idle(h, 30);
  EXPECT_EQ(panelHost()->window, nullptr);
}

TEST_F(PanelWindowTest, IdleReReadsOnItsPeriodOnlyWhenShownAndNotDragging) {
  host::idle(h, 30);  // the first read after opening
  const auto nameNow = [&] { return view().snapshot.nodes.at(0).name; };
  int renames = 0;
  const auto rename = [&] { layer(1).effects[1].name = "Renamed " + std::to_string(++renames); };

  rename();
  h.window.nowNs += 119999999;
  host::idle(h, 30);
  EXPECT_NE(nameNow(), "Renamed 1");
  h.window.nowNs += 1;
  host::idle(h, 30);
  EXPECT_EQ(nameNow(), "Renamed 1");

  // Behind other panels: 400 ms.
  host::setPanelFrontmost(h, kPanelMatchName, false);
  rename();
  h.window.nowNs += 399999999;
  host::idle(h, 30);
  EXPECT_NE(nameNow(), "Renamed 2");
  h.window.nowNs += 1;
  host::idle(h, 30);
  EXPECT_EQ(nameNow(), "Renamed 2");

  // During a drag: no read however long.
  host::setPanelFrontmost(h, kPanelMatchName, true);
  send(FL_MSG_RBUTTONDOWN, 0, at(300, 400));
  rename();
  h.window.wait(5000);
  host::idle(h, 30);
  EXPECT_NE(nameNow(), "Renamed 3");
  send(FL_MSG_RBUTTONUP, 0, at(300, 400));
  host::idle(h, 30);
  EXPECT_EQ(nameNow(), "Renamed 3");

  // Hidden (closed): no read, and the view keeps what it had.
  ASSERT_TRUE(host::chooseCommand(h, h.panels.windowMenu.at(0).command));
  rename();
  h.window.wait(5000);
  host::idle(h, 30);
  EXPECT_EQ(nameNow(), "Renamed 3");

  int called = 0;
  for (const std::string& l : loaded.lines()) called += l == "idle hook called";
  EXPECT_EQ(called, 1);
}

// Whether the graph is read shows in the host's call log: a read asks for the active item first.
TEST_F(PanelWindowTest, IdleReadsNothingWhileHiddenOrDuringANodeDrag) {
  const auto idleCalls = [&] {
    h.calls.clear();
    h.window.wait(5000);  // far past either period
    host::idle(h, 30);
    return h.calls.entries();
  };
  host::idle(h, 30);  // the first read after opening
  ASSERT_GT(idleCalls().size(), 1u);  // a read when shown with nothing in progress

  // A press on the Emitter's body starts a node drag; its selection reaches the host at the next
  // idle call. From then on only the question whether the panel is shown.
  send(FL_MSG_LBUTTONDOWN, 0, at(200, 142));
  ASSERT_EQ(view().gesture.state, 1);
  host::idle(h, 30);
  EXPECT_EQ(idleCalls(), std::vector<std::string>{"AEGP_IsShown"});
  send(FL_MSG_MOUSEMOVE, 0, at(220, 150));
  EXPECT_EQ(idleCalls(), std::vector<std::string>{"AEGP_IsShown"});
  send(FL_MSG_KEYDOWN, FL_VK_ESCAPE);
  ASSERT_EQ(view().gesture.state, 0);
  EXPECT_GT(idleCalls().size(), 1u);

  // Hidden with its window kept (a tab behind another): asked, not read.
  panel().shown = false;
  EXPECT_EQ(idleCalls(), std::vector<std::string>{"AEGP_IsShown"});
  panel().shown = true;
  EXPECT_GT(idleCalls().size(), 1u);

  // Closed: the window view goes at the next idle call, then nothing is asked at all.
  ASSERT_TRUE(host::chooseCommand(h, h.panels.windowMenu.at(0).command));
  host::idle(h, 30);
  EXPECT_EQ(idleCalls(), std::vector<std::string>{});
}

TEST_F(PanelWindowTest, IdleLowersTheMaximumSleep) {
  EXPECT_EQ(host::idle(h, 30), 6);
  EXPECT_EQ(host::idle(h, 3), 3);
  host::setPanelFrontmost(h, kPanelMatchName, false);
  EXPECT_EQ(host::idle(h, 30), 24);
  EXPECT_EQ(host::idle(h, 20), 20);

  // A tab the host keeps but does not show (its window alive): no re-read and the sleep alone.
  panel().shown = false;
  layer(1).effects[1].name = "Unseen";
  h.window.wait(5000);
  h.calls.clear();
  EXPECT_EQ(host::idle(h, 30), 30);
  EXPECT_NE(view().snapshot.nodes.at(0).name, "Unseen");
  EXPECT_EQ(h.calls.count("AEGP_Get"), 0);  // nothing of the project read
}

TEST_F(PanelWindowTest, QueuedEditsRunAtIdleThenTheWindowRepaints) {
  host::idle(h, 30);  // the timed re-read after opening
  view().select({1}, false);
  send(FL_MSG_KEYDOWN, FL_VK_DELETE);
  ASSERT_EQ(layer(1).effects.size(), 3u);
  h.window.paint(container);
  h.window.wait(7);
  host::idle(h, 30);
  EXPECT_EQ(panelHost()->lastRefreshNs, h.window.nowNs);  // the edit's own re-read counts
  EXPECT_EQ(layer(1).effects.size(), 2u);  // the Emitter went, in one undo step
  EXPECT_TRUE(h.window.findWindow(container)->invalid);
  EXPECT_TRUE(view().pendingActions.empty());
}

}  // namespace
}  // namespace fltest
