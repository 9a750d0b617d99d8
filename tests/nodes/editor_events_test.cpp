// The curve and gradient editor through the real node modules: clicks, drags, cursors and
// menus sent by the host in one window of the effect controls, the stored value read back
// as bytes, and what a draw paints read back from the host's call log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/arbitrary.h"
#include "host/custom_ui.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/module.h"
#include "host/user_changed.h"
#include "support/support.h"
#include "tables/force_table.h"
#include "tables/particle_table.h"

namespace {

constexpr int32_t kForceCurve = fl::paramIndex(fl::ForceParam::WindAndSpinOverLife);
constexpr int32_t kParticleGradient = fl::paramIndex(fl::ParticleParam::ColorGradient);
constexpr int32_t kParticleSize = fl::paramIndex(fl::ParticleParam::SizeOverLife);
constexpr PF_Rect kForceFrame{100, 10, 271, 160};
constexpr PF_Rect kGradientFrame{142, 10, 296, 160};
constexpr int32_t kShift = PF_Mod_SHIFT_KEY, kAlt = PF_Mod_OPT_ALT_KEY;

struct Point {
  float x, y, tangent = 0;
  bool hasTangent = false;
};

// The 528 stored bytes written out by hand: magic, version 1, count, linear, then four floats
// per entry and zeros after.
std::vector<uint8_t> storedBytes(const char* magic, int32_t linear, const std::vector<std::array<float, 4>>& entries) {
  std::vector<uint8_t> b(528, 0);
  std::memcpy(b.data(), magic, 4);
  const uint32_t head[3] = {1, uint32_t(entries.size()), uint32_t(linear)};
  std::memcpy(b.data() + 4, head, sizeof head);
  for (std::size_t i = 0; i < entries.size(); ++i) std::memcpy(b.data() + 16 + 16 * i, entries[i].data(), 16);
  return b;
}

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

class EditorEvents : public ::testing::Test {
 protected:
  EditorEvents() : tmp("TMPDIR", dir.path()) {}
  ~EditorEvents() override {
    effect.reset();
    EXPECT_EQ(h.leaks(), "");
  }

  void open(const char* file, int32_t index, PF_Rect f) {
    std::string error;
    module = host::Module::load(fltest::pluginPath(file), error);
    ASSERT_TRUE(module) << error;
    effect = std::make_unique<host::Effect>(h, *module);
    ASSERT_EQ(effect->call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    ASSERT_EQ(effect->call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    param = index;
    frame = f;
    h.window.wait(10000);  // no click of an earlier test counts towards a double click
  }

  // Sends the event in the window and checks that it left nothing live: no suite, checkout,
  // drawing object or state, handle lock (the parameters' own handles stay with the host).
  // An event sent while a menu is up finds the outer event's checkouts still out.
  PF_EventExtra send(PF_EventExtra e, host::Canvas* canvas = nullptr) {
    ++depth;
    EXPECT_EQ(host::sendParamEvent(*effect, e, window, canvas), PF_Err_NONE);
    if (--depth > 0) return e;
    for (const char* kind : {"suite", "checkout", "drawbot-object", "drawbot-state", "unmatched-release"})
      EXPECT_EQ(h.counts.live(kind), 0) << kind;
    EXPECT_EQ(h.memory.openLocks(), 0);
    return e;
  }
  PF_EventExtra click(int x, int y, int mods = 0, int clicks = 1) {
    PF_EventExtra e = host::makeClick(param, frame, PF_Point{x, y});
    e.u.do_click.modifiers = mods;
    e.u.do_click.num_clicks = clicks;
    return send(e);
  }
  // A drag continuing `from`; the host names another row, the words name the editor's.
  PF_EventExtra drag(const PF_EventExtra& from, int x, int y, int mods = 0, bool last = false) {
    PF_EventExtra e = host::makeEvent(PF_Event_DRAG, 1, PF_Rect{0, 0, 10, 10});
    std::memcpy(e.u.do_click.continue_refcon, from.u.do_click.continue_refcon, sizeof e.u.do_click.continue_refcon);
    e.u.do_click.screen_point = PF_Point{x, y};
    e.u.do_click.modifiers = mods;
    e.u.do_click.last_time = last ? 1 : 0;
    e.u.do_click.send_drag = 1;
    return send(e);
  }
  int32_t cursor(int x, int y, int mods = 0) {
    PF_EventExtra e = host::makeCursor(param, frame, PF_Point{x, y});
    e.u.adjust_cursor.modifiers = mods;
    e = send(e);
    EXPECT_TRUE(e.evt_out_flags & PF_EO_HANDLED_EVENT);
    return e.u.adjust_cursor.set_cursor;
  }
  // A draw on a canvas that holds the whole row; its calls stay in the log.
  PF_EventExtra draw(std::optional<int32_t> clipLeft = std::nullopt) {
    h.ui.clipLeft = clipLeft;
    host::Canvas canvas(320, 180, 1, h.ui.background.red, h.ui.background.green, h.ui.background.blue);
    h.calls.clear();
    PF_EventExtra e = send(host::makeEvent(PF_Event_DRAW, param, frame), &canvas);
    h.ui.clipLeft.reset();
    return e;
  }
  std::vector<uint8_t> bytes() {
    const PF_ParamDef& d = effect->params().at(param).def;
    std::vector<uint8_t> b;
    EXPECT_EQ(host::arb::flatten(*effect, d.u.arb_d.id, effect->params().arbValue(param), b), PF_Err_NONE);
    return b;
  }
  float word(std::size_t byteOffset) {
    float f;
    const std::vector<uint8_t> b = bytes();
    std::memcpy(&f, b.data() + byteOffset, 4);
    return f;
  }
  float curveX(int i) { return word(16 + 16 * std::size_t(i)); }
  float curveY(int i) { return word(20 + 16 * std::size_t(i)); }
  float tangent(int i) { return word(24 + 16 * std::size_t(i)); }
  float hasTangent(int i) { return word(28 + 16 * std::size_t(i)); }
  uint32_t count() {
    const std::vector<uint8_t> b = bytes();
    uint32_t n;
    std::memcpy(&n, b.data() + 8, 4);
    return n;
  }
  void setValue(const std::string& text) { ASSERT_EQ(host::scanParamValue(*effect, param, text), PF_Err_NONE); }
  std::string value() {
    std::string t;
    EXPECT_EQ(host::printParamValue(*effect, param, t), PF_Err_NONE);
    return t;
  }
  // Log entries of draw calls that start with the prefix.
  std::vector<std::string> drawn(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : h.calls.entries())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  bool drew(const std::string& entry) {
    for (const std::string& c : h.calls.entries())
      if (c == entry) return true;
    return false;
  }

  fltest::TempDir dir;
  fltest::ScopedEnv tmp;
  host::Host h;
  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::Effect> effect;
  host::UiWindow window;
  int32_t param = 0;
  PF_Rect frame{};
  int depth = 0;
};

// Force's curve row at {100, 10, 271, 160}: the label column is 25 wide, so the editor starts
// at 75, its plot is 111 wide (271 - 85 - 75) and the inner plot maps x 0..1 to 80..180 and
// y 1..0 to 22..111.
TEST_F(EditorEvents, LayoutFollowsTheDrawsClip) {
  open("Force", kForceCurve, kForceFrame);
  draw(0);
  EXPECT_TRUE(drew("DRAWBOT PaintRect 45 45 45 1 rect 75 17 111 99"));  // plot
  EXPECT_TRUE(drew("DRAWBOT PaintRect 42 42 42 1 rect 80 22 100 89"));  // inner plot
  for (const char* button : {"rect 196 17 61 21", "rect 196 42 61 21", "rect 196 96 21 21", "rect 221 96 21 21",
                             "rect 75 126 50 21", "rect 133 126 50 21", "rect 191 126 50 21"})
    EXPECT_TRUE(drew(std::string("DRAWBOT PaintRect 45 45 45 1 ") + button)) << button;
  EXPECT_NE(drawn("DRAWBOT DrawString \"Life: -\"").at(0).find(" at 197 76 "), std::string::npos);
  EXPECT_NE(drawn("DRAWBOT DrawString \"Value: -\"").at(0).find(" at 197 90 "), std::string::npos);

  // The stored width places the clicks: the Flip button at (196, 42) answers.
  PF_EventExtra e = click(200, 45);
  EXPECT_EQ(e.evt_out_flags, PF_EO_HANDLED_EVENT | PF_EO_UPDATE_NOW);
  EXPECT_EQ(h.ui.invalidations, 1);  // the whole window
  EXPECT_EQ(h.calls.count("PF_InvalidateRect whole"), 1);
  // Without the clip's bounds the column keeps its default width, clip or not.
  h.faults.failCall("GetClipBounds", kDRAWBOT_Err_GENERIC);
  draw(90);
  EXPECT_TRUE(drew("DRAWBOT PaintRect 45 45 45 1 rect 75 17 111 99"));
  h.faults.clear();

  struct Case {
    const char* file;
    int32_t index;
    PF_Rect frame;
    std::optional<int32_t> clipLeft;
    const char* plot;
    const char* copy;
  };
  const Case cases[] = {
      // The clip starts at 90: only 9 pixels of label column are there to take.
      {"Force", kForceCurve, kForceFrame, 90, "rect 91 17 95 99", "rect 91 126 50 21"},
      // A narrow control keeps a plot 80 wide and buttons 50 wide.
      {"Force", kForceCurve, PF_Rect{100, 10, 150, 160}, 0, "rect 75 17 80 99", "rect 75 126 50 21"},
      // Particle's gradient lies inside one group: the column is 42 wide.
      {"Particle", kParticleGradient, kGradientFrame, 0, nullptr, "rect 100 126 50 21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    effect.reset();
    open(c.file, c.index, c.frame);
    draw(c.clipLeft);
    if (c.plot) {
      EXPECT_TRUE(drew(std::string("DRAWBOT PaintRect 45 45 45 1 ") + c.plot));
    }
    EXPECT_TRUE(drew(std::string("DRAWBOT PaintRect 45 45 45 1 ") + c.copy));
  }
}

constexpr const char* kThreePoints = "FL-CURVE 1 0 3 0 1 0 0 0.5 0.5 0 0 1 1 0 0";

TEST_F(EditorEvents, CurvePointSession) {
  open("Force", kForceCurve, kForceFrame);
  draw(0);
  // Shift snaps y 0.506 to 0.5; the new point takes index 1 and starts a point drag.
  const PF_EventExtra add = click(130, 66, kShift);
  EXPECT_EQ(bytes(), storedBytes("FLCV", 0, {{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}, {1, 1, 0, 0}}));
  EXPECT_EQ(add.u.do_click.continue_refcon[0], 0x464C0011u);
  EXPECT_EQ(add.u.do_click.continue_refcon[1], 1u);
  EXPECT_EQ(add.u.do_click.continue_refcon[2], 3u);
  EXPECT_EQ(add.u.do_click.continue_refcon[3], 0x00A0010F000A004Bu);  // {75, 10, 271, 160}
  EXPECT_TRUE(add.u.do_click.send_drag);

  // x 0.7 and y 0.753, snapped by Shift.
  const PF_EventExtra moved = drag(add, 150, 44, kShift, true);
  EXPECT_EQ(moved.evt_out_flags, PF_EO_HANDLED_EVENT | PF_EO_UPDATE_NOW);
  EXPECT_EQ(bitsOf(curveX(1)), 0x3F333333u);
  EXPECT_EQ(bitsOf(curveY(1)), 0x3F400000u);
  draw(0);
  EXPECT_EQ(drawn("DRAWBOT DrawString \"Life: 70\"").size(), 1u);
  EXPECT_EQ(drawn("DRAWBOT DrawString \"Value: 75\"").size(), 1u);
  // An interior point stops 0.005 short of its neighbour.
  drag(add, 200, 44);
  EXPECT_EQ(curveX(1), 1.0f - 0.005f);
  EXPECT_EQ(count(), 3u);
}

// Each window keeps its selection in its own state word; a new window first shows the last
// selection made in any window for this node kind and row.
TEST_F(EditorEvents, SelectionPerWindow) {
  open("Force", kForceCurve, kForceFrame);
  draw(0);
  setValue(kThreePoints);
  click(130, 66);  // point 1 in this window
  const uint64_t stamp = window.context.plugin_state[0];
  EXPECT_EQ(stamp >> 32, 0x464C4358u);  // "FLCX"
  host::UiWindow other;
  std::swap(window.context.plugin_state, other.context.plugin_state);  // `window` is new now
  draw(0);
  EXPECT_EQ(drawn("DRAWBOT DrawString \"Life: 50\"").size(), 1u);
  EXPECT_NE(window.context.plugin_state[0], stamp);
  h.window.wait(1000);
  click(80, 22);  // point 0 in the new window
  std::swap(window.context.plugin_state, other.context.plugin_state);  // back in the first
  draw(0);
  EXPECT_EQ(drawn("DRAWBOT DrawString \"Life: 50\"").size(), 1u);
  // A word that lost its tag is a new window again.
  window.context.plugin_state[0] = stamp & 0xFFFFFFFFu;
  draw(0);
  EXPECT_EQ(drawn("DRAWBOT DrawString \"Life: 0\"").size(), 1u);
  EXPECT_EQ(window.context.plugin_state[0] >> 32, 0x464C4358u);
}

// Two clicks on one spot are a double click within the desktop's double-click time, which
// counts only from 100 to 5000 ms (else 500).
TEST_F(EditorEvents, DoubleClickTime) {
  open("Force", kForceCurve, kForceFrame);
  draw(0);
  struct Case {
    uint32_t desktopMs;
    int64_t gapMs;
    uint32_t count;  // after the second click on point 1: 2 when it deleted the point
  };
  const Case cases[] = {{500, 400, 2}, {500, 600, 3}, {200, 300, 3}, {50, 400, 2}, {9000, 600, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktopMs);
    setValue(kThreePoints);
    h.window.doubleClickMs = c.desktopMs;
    h.window.wait(10000);
    click(130, 66);
    h.window.wait(c.gapMs);
    click(131, 67);
    EXPECT_EQ(count(), c.count);
  }
}

TEST_F(EditorEvents, TangentHandles) {
  open("Force", kForceCurve, kForceFrame);
  draw(0);
  setValue(kThreePoints);
  click(130, 66);  // selects point 1 at (130, 66.5); its handles lie 26 to each side
  const PF_EventExtra right = click(156, 66);
  EXPECT_EQ(right.u.do_click.continue_refcon[0], 0x464C0022u);
  EXPECT_EQ(right.u.do_click.continue_refcon[1], 1u);
  drag(right, 180, 22);  // dx 50 of 100, dy 44.5 of 89
  EXPECT_EQ(tangent(1), 1.0f);
  EXPECT_EQ(hasTangent(1), 1.0f);

  struct Case {
    int x, mods;
    float tangent;
  };
  // Left of the point the left handle's dx counts as 1 pixel: -0.5 * 100, clamped; Shift flattens.
  for (const Case& c : {Case{140, 0, -50}, Case{140, kShift, 0}}) {
    setValue(kThreePoints);
    h.window.wait(1000);
    const PF_EventExtra left = click(104, 66);
    EXPECT_EQ(left.u.do_click.continue_refcon[0], 0x464C0002u);
    drag(left, c.x, 22, c.mods);
    EXPECT_EQ(tangent(1), c.tangent);
    EXPECT_EQ(hasTangent(1), 1.0f);
  }

  // Words that outlived an edit: an index past the points (even past the 32 slots), or a
  // curve made linear since, only redraw.
  for (const char* text : {kThreePoints, "FL-CURVE 1 1 3 0 1 0 0 0.5 0.5 0 0 1 1 0 0"}) {
    for (uint64_t index : {uint64_t(3), uint64_t(40), uint64_t(1)}) {
      if (index == 1 && text == kThreePoints) continue;
      setValue(text);
      const std::vector<uint8_t> before = bytes();
      PF_EventExtra stale = right;
      stale.u.do_click.continue_refcon[1] = index;
      const PF_EventExtra e = drag(stale, 180, 22);
      EXPECT_EQ(bytes(), before) << index;
      EXPECT_EQ(e.evt_out_flags, PF_EO_HANDLED_EVENT | PF_EO_UPDATE_NOW);
    }
  }

  // Alt, or a double click, on a handle gives the point its automatic slope back.
  for (int clicks : {1, 2}) {
    setValue("FL-CURVE 1 0 3 0 1 0 0 0.5 0.5 0 1 1 1 0 0");
    h.window.wait(1000);
    click(156, 66, clicks == 1 ? kAlt : 0, clicks);
    EXPECT_EQ(hasTangent(1), 0.0f) << clicks;
    EXPECT_EQ(count(), 3u);
  }
}

TEST_F(EditorEvents, PointClicks) {
  open("Force", kForceCurve, kForceFrame);
  draw(0);
  struct Case {
    const char* what;
    int x, y, mods, clicks;
    uint32_t count;
    int64_t dragged;  // -1: no drag started
  };
  const Case cases[] = {
      {"within 0.01 of point 1 drags it", 130, 30, 0, 1, 3, 1},
      {"0.02 away adds a point", 132, 30, 0, 1, 4, 2},
      {"Alt on an end point selects it", 80, 22, kAlt, 1, 3, 0},
      {"Alt on an interior point deletes it", 130, 66, kAlt, 1, 2, -1},
      {"a double click on an interior point deletes it", 130, 66, 0, 2, 2, -1},
      {"Alt on empty plot adds nothing", 150, 30, kAlt, 1, 3, -1},
      {"outside the plot nothing", 60, 66, 0, 1, 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setValue(kThreePoints);
    h.window.wait(1000);
    const PF_EventExtra e = click(c.x, c.y, c.mods, c.clicks);
    EXPECT_EQ(count(), c.count);
    if (c.dragged >= 0) {
      EXPECT_EQ(e.u.do_click.continue_refcon[0], 0x464C0011u);
      EXPECT_EQ(e.u.do_click.continue_refcon[1], uint64_t(c.dragged));
    } else {
      EXPECT_FALSE(e.u.do_click.send_drag);
    }
  }

  // A double click on empty plot adds one point and then drags it.
  setValue(kThreePoints);
  h.window.wait(1000);
  click(150, 40);
  const PF_EventExtra second = click(150, 40, 0, 2);
  EXPECT_EQ(count(), 4u);
  EXPECT_EQ(second.u.do_click.continue_refcon[1], 2u);

  // With 32 points a click on empty plot deselects, and the cursor there is the default one.
  std::string full = "FL-CURVE 1 0 32";
  for (int i = 0; i < 32; ++i) full += " " + std::to_string(i / 31.0) + " 0.5 0 0";
  setValue(full);
  h.window.wait(1000);
  click(80, 66);  // selects point 0
  const PF_EventExtra none = click(150, 25);
  EXPECT_FALSE(none.u.do_click.send_drag);
  EXPECT_EQ(count(), 32u);
  draw(0);
  EXPECT_EQ(drawn("DRAWBOT DrawString \"Life: -\"").size(), 1u);
  EXPECT_EQ(cursor(150, 25), PF_Cursor_HOST_DEFAULT);
}

TEST_F(EditorEvents, Cursor) {
  open("Force", kForceCurve, kForceFrame);
  draw(0);
  setValue(kThreePoints);
  struct Case {
    int x, y, mods;
    int32_t cursor;
  };
  const Case cases[] = {
      {150, 30, 0, PF_Cursor_PEN_ADD},       {150, 30, kAlt, PF_Cursor_HOST_DEFAULT},
      {130, 66, kAlt, PF_Cursor_PEN_DELETE}, {130, 66, 0, PF_Cursor_HOST_DEFAULT},
      {200, 45, 0, PF_Cursor_HOST_DEFAULT},  {60, 66, 0, PF_Cursor_HOST_DEFAULT},
  };
  for (const Case& c : cases) EXPECT_EQ(cursor(c.x, c.y, c.mods), c.cursor) << c.x << "," << c.y;
}

// Which preset a curve holds, by its points.
int presetOf(const std::string& text) {
  const char* presets[] = {"FL-CURVE 1 0 2 0 1 0 0 1 1 0 0",           "FL-CURVE 1 0 2 0 0 1 1 1 1 1 1",
                           "FL-CURVE 1 0 2 0 1 -1 1 1 0 -1 1",         "FL-CURVE 1 0 2 0 0 0 0 1 1 0 0",
                           "FL-CURVE 1 0 3 0 0 0 0 0.5 1 0 0 1 0 0 0", "FL-CURVE 1 0 3 0 1 0 0 0.65 0.85 0 0 1 0 0 0"};
  for (int i = 0; i < 6; ++i)
    if (text == presets[i]) return i;
  return -1;
}

TEST_F(EditorEvents, PresetMenu) {
  open("Force", kForceCurve, kForceFrame);
  draw(0);
  setValue(kThreePoints);
  // The menu opens below the Presets button: the pointer moved by (191 - 200, 126 + 21 + 1 - 130).
  h.window.answerMenu({4, nullptr});
  click(200, 130);
  ASSERT_EQ(h.window.menus().size(), 1u);
  EXPECT_EQ(h.window.menus()[0].items,
            (std::vector<std::string>{"Flat", "Ramp up", "Ramp down", "Ease in-out", "Bell", "Fade out"}));
  EXPECT_EQ(h.window.menus()[0].x, 191);
  EXPECT_EQ(h.window.menus()[0].y, 148);
  EXPECT_EQ(presetOf(value()), 4);

  // Within the double-click time of the menu's closing, a click on Presets does nothing.
  const std::string bell = value();
  click(230, 140);
  EXPECT_EQ(h.window.menus().size(), 1u);

  // At 144 DPI the move is 1.5 times as far; a dismissed menu changes nothing.
  h.window.dpi = 144;
  h.window.wait(1000);
  h.window.answerMenu({-1, nullptr});
  click(200, 130);
  ASSERT_EQ(h.window.menus().size(), 2u);
  EXPECT_EQ(h.window.menus()[1].x, 200 - 14);
  EXPECT_EQ(h.window.menus()[1].y, 130 + 27);
  EXPECT_EQ(value(), bell);

  // While the menu is up a click elsewhere is only marked handled; a draw still draws.
  h.window.wait(1000);
  PF_EventExtra inner{};
  PF_EventExtra innerDraw{};
  h.window.answerMenu({-1, [&] {
                         inner = click(150, 30);
                         innerDraw = draw(0);
                       }});
  click(200, 130);
  EXPECT_EQ(inner.evt_out_flags, PF_EO_HANDLED_EVENT);
  EXPECT_FALSE(inner.u.do_click.send_drag);
  EXPECT_TRUE(innerDraw.evt_out_flags & PF_EO_HANDLED_EVENT);
  EXPECT_EQ(value(), bell);

  // Without a menu each click applies the next preset in turn.
  h.window.wait(1000);
  h.window.answerMenu({-2, nullptr});
  click(200, 130);
  const int first = presetOf(value());
  ASSERT_GE(first, 0);
  h.window.wait(1000);
  h.window.answerMenu({-2, nullptr});
  click(200, 130);
  EXPECT_EQ(presetOf(value()), (first + 1) % 6);
  EXPECT_EQ(h.window.menus().size(), 3u);
  // Two clicks at once are a double click: the second does nothing.
  const std::string now = value();
  h.window.wait(1000);
  h.window.answerMenu({-2, nullptr});
  h.window.answerMenu({-2, nullptr});
  click(200, 130);
  const std::string once = value();
  click(200, 130);
  EXPECT_NE(once, now);
  EXPECT_EQ(value(), once);
}

// A menu that ends in an exception (memory running out while it is up) still gives the editor
// lock back: later clicks are answered, not taken for clicks arriving during a menu.
TEST_F(EditorEvents, MenuEndingInAnException) {
  open("Force", kForceCurve, kForceFrame);
  draw(0);
  setValue(kThreePoints);
  h.window.answerMenu({4, [] { throw std::bad_alloc(); }});
  PF_EventExtra e = host::makeClick(param, frame, PF_Point{200, 130});
  EXPECT_EQ(host::sendParamEvent(*effect, e, window), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(value(), kThreePoints);
  h.window.wait(1000);
  click(150, 30);  // empty plot: a new point
  EXPECT_EQ(count(), 4u);
  // The colour picker too.
  effect.reset();
  open("Particle", kParticleGradient, kGradientFrame);
  draw(0);
  setValue("FL-GRADIENT 1 1 3 0 0 0 0 0.5 0.5 0.5 0.5 1 1 1 1");
  h.ui.answerPicker({true, 1, 0, 0, [] { throw std::bad_alloc(); }});
  PF_EventExtra twice = host::makeClick(param, frame, PF_Point{155, 90});
  twice.u.do_click.num_clicks = 2;
  EXPECT_EQ(host::sendParamEvent(*effect, twice, window), PF_Err_OUT_OF_MEMORY);
  h.window.wait(1000);
  click(120, 50);  // empty plot: a new stop
  EXPECT_EQ(count(), 4u);
}

TEST_F(EditorEvents, PresetMenuWithoutAWindow) {
  open("Force", kForceCurve, kForceFrame);
  draw(0);
  setValue(kThreePoints);
  h.window.hasWindow = false;
  h.window.answerMenu({4, nullptr});
  click(200, 130);
  EXPECT_TRUE(h.window.menus().empty());
  EXPECT_GE(presetOf(value()), 0);  // a preset applied all the same
}

TEST_F(EditorEvents, GradientSession) {
  open("Particle", kParticleGradient, kGradientFrame);
  draw(0);
  // The inner plot spans 105..205; a click above the markers adds a stop in the gradient's colour.
  const PF_EventExtra add = click(155, 50);
  EXPECT_EQ(bytes(), storedBytes("FLGR", 1, {{0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1}}));
  // Released 30 pixels under the plot (its bottom is 116) the stop stays, 31 removes it.
  drag(add, 155, 146, 0, true);
  EXPECT_EQ(count(), 3u);
  drag(add, 155, 147, 0, true);
  EXPECT_EQ(count(), 2u);

  setValue("FL-GRADIENT 1 1 3 0 0 0 0 0.5 0.5 0.5 0.5 1 1 1 1");
  h.window.wait(1000);
  h.ui.answerPicker({true, 1, 0, 0, nullptr});
  click(155, 90, 0, 2);
  ASSERT_EQ(h.ui.pickers.size(), 1u);
  EXPECT_EQ(h.ui.pickers[0].title, "Gradient Color");
  EXPECT_EQ(h.ui.pickers[0].sample.red, 0.5f);
  EXPECT_EQ(h.ui.pickers[0].sample.green, 0.5f);
  EXPECT_EQ(h.ui.pickers[0].sample.blue, 0.5f);
  EXPECT_EQ(h.ui.pickers[0].sample.alpha, 1.0f);
  EXPECT_EQ(bytes(), storedBytes("FLGR", 1, {{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 1, 1, 1}}));
  // A picker that answers with an error changes nothing.
  const std::vector<uint8_t> red = bytes();
  h.window.wait(1000);
  h.ui.answerPicker({false, 0, 1, 0, nullptr});
  click(155, 90, 0, 2);
  EXPECT_EQ(h.ui.pickers.size(), 2u);
  EXPECT_EQ(bytes(), red);

  // While the picker is up a click is only marked handled.
  h.window.wait(1000);
  PF_EventExtra inner{};
  h.ui.answerPicker({false, 0, 0, 0, [&] { inner = click(120, 50); }});
  click(155, 90, 0, 2);
  EXPECT_EQ(inner.evt_out_flags, PF_EO_HANDLED_EVENT);
  EXPECT_EQ(bytes(), red);

  // Alt removes a stop only while more than two are left.
  h.window.wait(1000);
  click(155, 90, kAlt);
  EXPECT_EQ(count(), 2u);
  h.window.wait(1000);
  const PF_EventExtra kept = click(105, 90, kAlt);
  EXPECT_EQ(count(), 2u);
  EXPECT_EQ(kept.u.do_click.continue_refcon[0], 0x464C0013u);
}

TEST_F(EditorEvents, ClipboardBetweenNodes) {
  open("Force", kForceCurve, kForceFrame);
  draw(0);
  setValue("FL-CURVE 1 0 3 0 0 0 0 0.5 1 0 0 1 0 0 0");
  click(80, 130);  // Copy
  const std::vector<uint8_t> copied = bytes();

  // Paste in the Particle's "Size": its label column clipped to 9, so Paste sits at 91 + 58.
  effect.reset();
  open("Particle", kParticleSize, PF_Rect{100, 10, 271, 160});
  draw(90);
  EXPECT_TRUE(drew("DRAWBOT DrawString \"Paste\" 199 199 199 1 at 174 141 size=11 align=1 trunc=0 0"));
  click(150, 130);
  EXPECT_EQ(bytes(), copied);

  // A curve's text is not a gradient: Paste is greyed and does nothing.
  effect.reset();
  open("Particle", kParticleGradient, kGradientFrame);
  draw(0);
  EXPECT_TRUE(drew("DRAWBOT DrawString \"Paste\" 105 105 105 1 at 183 141 size=11 align=1 trunc=0 0"));
  const std::vector<uint8_t> gradient = bytes();
  click(160, 130);
  EXPECT_EQ(bytes(), gradient);
}

TEST_F(EditorEvents, ClipboardFileLimits) {
  open("Force", kForceCurve, kForceFrame);
  const std::string path = dir.path() + "/Veltrix_Flarion_clipboard.txt";
  struct Case {
    std::size_t size;
    bool fifo;
    bool enabled;
  };
  for (const Case& c : {Case{65536, false, true}, Case{65537, false, false}, Case{0, true, false}}) {
    SCOPED_TRACE(c.size);
    std::remove(path.c_str());
    if (c.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      std::string text = "FL-CURVE 1 0 2 0 1 0 0 1 1 0 0";
      text.resize(c.size, ' ');
      std::ofstream(path, std::ios::binary) << text;
    }
    draw(0);
    EXPECT_EQ(drawn("DRAWBOT DrawString \"Paste\" 199").size(), c.enabled ? 1u : 0u);
  }
  std::remove(path.c_str());
}

TEST_F(EditorEvents, DrawingOrder) {
  open("Force", kForceCurve, kForceFrame);
  setValue(kThreePoints);
  draw(0);
  click(130, 66);  // select point 1
  draw(0);
  const std::vector<std::string> calls = h.calls.entries();
  auto at = [&](const std::string& prefix) {
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind(prefix, 0) == 0) return int(i);
    ADD_FAILURE() << "not drawn: " << prefix;
    return -1;
  };
  const int steps[] = {
      at("DRAWBOT PaintRect 45 45 45 1 rect 75 17 111 99"),
      at("DRAWBOT PaintRect 42 42 42 1 rect 80 22 100 89"),
      at("DRAWBOT PaintRect 73 73 73 1 rect 80 22 1 90"),
      at("DRAWBOT PaintRect 73 73 73 1 rect 180 22 1 90"),
      at("DRAWBOT PaintRect 73 73 73 1 rect 80 22 100 1"),
      at("DRAWBOT PaintRect 73 73 73 1 rect 80 111 101 1"),
      at("DRAWBOT PaintRect 65 65 65 1 rect 81 67 99 1"),
      at("DRAWBOT StrokePath 128 128 128 1 width=1 path M 75.5 17.5"),
      at("DRAWBOT PushStateStack"),
      at("DRAWBOT Clip 76 18 109 97"),
      at("DRAWBOT StrokePath 230 230 230 1 width=1.25"),
      at("DRAWBOT StrokePath 64 150 243 0.8 width=1"),  // the left handle's line
      at("DRAWBOT FillPath 64 150 243 1"),
      at("DRAWBOT FillPath 230 230 230 1"),  // the selected point
      at("DRAWBOT StrokePath 203 203 203 1 width=1.2 path A 130 66.5 5 0 360"),
      at("DRAWBOT PopStateStack"),
      at("DRAWBOT PaintRect 45 45 45 1 rect 196 17 61 21"),  // the first button
      at("DRAWBOT DrawString \"Linear\""),
      at("DRAWBOT DrawString \"Flip\""),
      at("DRAWBOT DrawString \"Copy\""),
      at("DRAWBOT DrawString \"Paste\""),
      at("DRAWBOT DrawString \"Presets\""),
      at("DRAWBOT DrawString \"Life: 50\""),
      at("DRAWBOT DrawString \"Value: 50\""),
  };
  for (std::size_t i = 1; i < std::size(steps); ++i) EXPECT_LT(steps[i - 1], steps[i]) << i;
  // The curve's path goes with the clip, before the buttons are drawn.
  const std::size_t pop = std::size_t(at("DRAWBOT PopStateStack"));
  ASSERT_LT(pop + 1, calls.size());
  EXPECT_EQ(calls[pop + 1], "DRAWBOT ReleaseObject");
  const std::string polyline = calls[std::size_t(at("DRAWBOT StrokePath 230 230 230 1 width=1.25"))];
  EXPECT_EQ(std::count(polyline.begin(), polyline.end(), 'M') + std::count(polyline.begin(), polyline.end(), 'L'), 101);
  EXPECT_EQ(drawn("DRAWBOT FillPath 64 150 243 1").size(), 2u);  // both handles
}

TEST_F(EditorEvents, ToggleLabelsAndMarkers) {
  open("Force", kForceCurve, kForceFrame);
  draw(0);
  EXPECT_EQ(drawn("DRAWBOT DrawString \"Linear\"").size(), 1u);  // smooth: offers Linear
  click(200, 20);
  draw(0);
  EXPECT_EQ(drawn("DRAWBOT DrawString \"Smooth\"").size(), 1u);
  EXPECT_EQ(drawn("DRAWBOT StrokePath 64 150 243").size(), 0u);  // no handles on a linear curve

  effect.reset();
  open("Particle", kParticleGradient, kGradientFrame);
  setValue("FL-GRADIENT 1 0 3 0 0 0 0 0.5 0.5 0.5 0.5 1 1 1 1");
  draw(0);
  EXPECT_EQ(drawn("DRAWBOT DrawString \"Smooth\"").size(), 1u);  // a smooth gradient says so
  h.window.wait(1000);
  click(155, 90);  // selects stop 1
  draw(0);
  const std::vector<std::string> markers = drawn("DRAWBOT PaintRect");
  std::vector<std::string> bodies;
  for (const std::string& m : markers)
    if (m.find(" 11 30") != std::string::npos) bodies.push_back(m);
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0], "DRAWBOT PaintRect 0 0 0 1 rect 100 81 11 30");
  EXPECT_EQ(bodies[2], "DRAWBOT PaintRect 127.5 127.5 127.5 1 rect 150 81 11 30");
}

TEST_F(EditorEvents, TextColourAndFontSize) {
  open("Force", kForceCurve, kForceFrame);
  struct Case {
    host::Theme theme;
    uint16_t text;
    bool refuseColor;
    const char* drawnIn;
  };
  const Case cases[] = {
      {host::Theme::Dark, 0xC2C2, false, "194 194 194 1"},  // the host's own text colour
      {host::Theme::Dark, 0x2828, false, "176 176 176 1"},  // too near the dark background
      {host::Theme::Light, 0xE0E0, false, "40 40 40 1"},    // too near the light one
      {host::Theme::Light, 0x0000, true, "40 40 40 1"},     // no colour: by the theme
      {host::Theme::Dark, 0x0000, true, "176 176 176 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawnIn);
    h.ui.setTheme(c.theme);
    h.ui.textColor = PF_App_Color{c.text, c.text, c.text};
    h.faults.clear();
    if (c.refuseColor) h.faults.failCall("PF_AppGetColor", PF_Err_INTERNAL_STRUCT_DAMAGED);
    draw(0);
    const std::vector<std::string> life = drawn("DRAWBOT DrawString \"Life: -\"");
    ASSERT_EQ(life.size(), 1u);
    EXPECT_NE(life[0].find(c.drawnIn), std::string::npos) << life[0];
  }
  h.faults.clear();
  h.ui.setTheme(host::Theme::Dark);
  for (float size : {0.0f, 1.0f, 100.0f, NAN, 11.0f}) {
    h.ui.defaultFontSize = size;
    draw(0);
    EXPECT_EQ(drawn(size == 11.0f ? "DRAWBOT NewDefaultFont 11" : "DRAWBOT NewDefaultFont 12").size(),
              drawn("DRAWBOT NewDefaultFont").size())
        << size;
  }
}

TEST_F(EditorEvents, OnlyCurveAndGradientRows) {
  open("Force", kForceCurve, kForceFrame);
  for (int32_t index : {0, 1, 15, -1}) {
    h.calls.clear();
    PF_EventExtra e = host::makeEvent(PF_Event_DRAW, index, kForceFrame);
    host::Canvas canvas(320, 180, 1, 0, 0, 0);
    host::EventContext context(&canvas, &window);
    e.contextH = context.handle();
    EXPECT_EQ(effect->call(PF_Cmd_EVENT, &e), PF_Err_NONE);
    EXPECT_EQ(e.evt_out_flags, 0) << index;
    EXPECT_EQ(drawn("DRAWBOT").size(), 0u) << index;
  }
  // Without drawing suites nothing is drawn and the event is left unhandled.
  h.faults.refuseSuite(kDRAWBOT_SurfaceSuite);
  EXPECT_EQ(draw(0).evt_out_flags, 0);
}

}  // namespace
