/*
 * Turns host events on an editor into edits of the curve or gradient parameter. handleCurveUIEvent
 * reads the parameter into a working copy, takes the editor lock, rebuilds the layout and the
 * remembered selection, then passes the Editor to the click, drag or cursor step, or draws it. An
 * edit leaves the working copy only through commit(); selection, last click and label widths live
 * in the shared editor memory and need the lock. A click writes the drag words, and later drag
 * events start from those words and a freshly read parameter.
 */
#include "nodes/editor_events.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostapi/drawbot_suites.h"
#include "hostapi/suites.h"
#include "nodes/drag_continuation.h"
#include "nodes/editor_clipboard.h"
#include "nodes/editor_draw.h"
#include "nodes/editor_layout.h"
#include "nodes/editor_model.h"
#include "nodes/editor_state.h"
#include "platform/window.h"
#include "values/stored_forms.h"

namespace fl {
namespace {

constexpr float kHandleLength = 26;
constexpr float kNearSquared = 49;  // a handle, or a point under the cursor
const float kCursorLimit = std::nextafter(kNearSquared, 50.0f);  // pointAt's limit is exclusive
constexpr int32_t kMaxEntries = kMaxCurvePoints;
constexpr int32_t kMaxPresetNames = 16;

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
// Shift snaps to multiples of 0.05.
float snap(float v) { return std::round(v * 20.0f) / 20.0f; }
// Moves entries at..count-1 of each array up one place (callers keep count below the slots).
template <typename... T>
void openSlot(int32_t count, int32_t at, T*... arrays) {
  // Runs from the top down so nothing is overwritten before it is moved: with count 3 and at 1,
  // entry 2 goes to 3, then 1 to 2. Entry `at` keeps its old value until the caller fills it.
  for (int32_t j = count; j > at; --j) ((arrays[j] = arrays[j - 1]), ...);
}

float dist2(float ax, float ay, float bx, float by) { return (ax - bx) * (ax - bx) + (ay - by) * (ay - by); }

int64_t doubleClickNs() {
  uint32_t ms = desktopDoubleClickMs();
  // A desktop value outside 100 to 5000 ms, such as 0, is replaced by 500.
  if (ms < 100 || ms > 5000) ms = 500;
  return int64_t(ms) * 1000000;
}

// One event's view of the editor: the working copy and where everything is.
struct Editor {
  PF_InData* in;
  PF_EventExtra& ev;
  PF_ParamDef& param;
  bool curve;
  int32_t ordinal, index, stamp;
  PF_Rect frame;  // moved over the label column
  EditorLayout l;
  Curve c;
  Gradient g;
  int32_t selected = -1;

  int32_t count() const { return curve ? c.count : g.count; }
  // Also writes the shared memory, so the editor lock must be held; the field alone would be
  // forgotten at the next event.
  void select(int32_t i) {
    selected = i;
    rememberSelection(editorMemory(), stamp, ordinal, index, i);
  }
  void commit() {
    if (curve)
      commitEdit(in, param, c);
    else
      commitEdit(in, param, g);
  }
  // Stores the widened frame, so the drag events lay the editor out as the click did.
  void startDrag(DragPart part, int32_t i, DragSide side = DragSide::None) {
    encodeDrag(ev, part, i, side, index, frame);
  }
  float pointX(int32_t i) const { return l.innerX + c.x[i] * l.innerW; }
  float pointY(int32_t i) const { return l.innerY + (1 - c.y[i]) * l.innerH; }
  float stopX(int32_t i) const { return std::round(g.pos[i] * l.innerW + l.innerX); }
  bool inPlot(float x, float y) const {
    return x >= l.plotX && y >= l.plotY && x < l.plotX + l.plotW && y < l.plotY + l.plotH;
  }
  float curveX(float px) const { return clamp01((px - l.innerX) / l.innerW); }
  float curveY(float py) const { return clamp01(1 - (py - l.innerY) / l.innerH); }
};

// The end of the selected point's tangent handle on one side; false when it has none there.
bool handleEnd(const Editor& e, DragSide side, float& hx, float& hy) {
  const int32_t i = e.selected;
  if (!e.curve || e.c.linear || i < 0 || i >= e.c.count) return false;
  if ((side == DragSide::Left && i == 0) || (side == DragSide::Right && i == e.c.count - 1)) return false;
  // Must give the same end as drawHandles, or the handle would be drawn in one place and grabbed
  // in another.
  const float f = -curveSlopeAt(e.c, i) * e.l.innerH / std::max(e.l.innerW, 1.0f);
  const float len = std::sqrt(f * f + 1);
  if (!std::isnormal(len)) return false;
  const float s = side == DragSide::Left ? -1.0f : 1.0f;
  hx = e.pointX(i) + s * kHandleLength / len;
  hy = e.pointY(i) + s * f * kHandleLength / len;
  return true;
}

// The handle under the pointer, None when neither.
DragSide handleAt(const Editor& e, float x, float y) {
  for (DragSide side : {DragSide::Left, DragSide::Right}) {
    float hx, hy;
    if (handleEnd(e, side, hx, hy) && dist2(x, y, hx, hy) <= kNearSquared) return side;
  }
  return DragSide::None;
}

// The nearest point closer than `limit` (squared), the lower index on a tie; -1 when none.
int32_t pointAt(const Editor& e, float x, float y, float limit) {
  int32_t best = -1;
  float bestD = 0;
  for (int32_t i = 0; i < e.c.count; ++i) {
    const float d = dist2(x, y, e.pointX(i), e.pointY(i));
    if (d < limit && (best < 0 || d < bestD)) best = i, bestD = d;
  }
  return best;
}

bool inMarker(const Editor& e, int32_t i, float x, float y) {
  // The drawn marker, 11 by 30, with 2 more pixels on each side.
  const float sx = e.stopX(i), top = e.l.plotY + e.l.plotH - 37;
  return x >= sx - 7 && x < sx + 8 && y >= top && y < top + 34;
}

// The selected stop first, then the others from the last.
int32_t markerAt(const Editor& e, float x, float y) {
  if (e.selected >= 0 && inMarker(e, e.selected, x, y)) return e.selected;
  for (int32_t i = e.g.count - 1; i >= 0; --i)
    if (i != e.selected && inMarker(e, i, x, y)) return i;
  return -1;
}

const ButtonBox* buttonAt(const EditorLayout& l, float x, float y) {
  for (int32_t i = 0; i < l.buttonCount; ++i)
    if (l.buttons[i].holds(x, y)) return &l.buttons[i];
  return nullptr;
}

void applyPreset(Editor& e, int32_t choice) {
  if (e.curve ? choice < 0 || choice >= curvePresetCount() : choice < 0 || choice >= gradientPresetCount()) return;
  if (e.curve)
    makeCurvePreset(choice, e.c);
  else
    setGradientPreset(choice, e.g);
  e.select(-1);
  e.commit();
}

void presetsClicked(Editor& e, const ButtonBox& b, float x, float y, bool doubleClick) {
  EditorMemory& m = editorMemory();
  // Only a menu closed that recently counts: before the first, a young clock proves nothing.
  const int64_t closed = lastModalCloseNs();
  if (doubleClick || (closed != 0 && steadyNowNs() - closed < doubleClickNs())) return;
  // Capped at the size of `names`, which the loop below fills.
  const int32_t count = std::min(e.curve ? curvePresetCount() : gradientPresetCount(), kMaxPresetNames);
  const char* names[kMaxPresetNames];
  for (int32_t i = 0; i < count; ++i) names[i] = e.curve ? curvePresetName(i) : gradientPresetName(i);
  int32_t choice;
  {
    ModalWait wait;
    // The offset runs from the pointer to one pixel below the button: a button at 40, 100 and 20
    // high, clicked at 50, 110, gives -10 and 11.
    choice = showPresetMenu(names, count, b.x - x, b.y + b.height + 1 - y);
    // -2 means no menu came up, and the wait is told so.
    wait.shown = choice != -2;
  }
  // Without a menu each click applies the next preset.
  if (choice == -2) choice = count > 0 ? int32_t(m.presetCycle++ % uint32_t(count)) : -1;
  applyPreset(e, choice);
}

void buttonClicked(Editor& e, const ButtonBox& b, float x, float y, bool doubleClick) {
  const int32_t n = e.count();
  switch (b.kind) {
    case EditorButton::Toggle:
      if (e.curve)
        e.c.linear = e.c.linear ? 0 : 1;
      else
        e.g.linear = e.g.linear ? 0 : 1;
      e.commit();
      break;
    case EditorButton::Flip:
      if (e.curve)
        flipCurve(e.c);
      else
        flipGradient(e.g);
      // The selection is mirrored along with the entries: with 5 of them, index 1 becomes 3.
      if (e.selected >= 0) e.select(n - 1 - e.selected);
      e.commit();
      break;
    case EditorButton::Copy: writeClipboardFile(e.curve ? printCurve(e.c) : printGradient(e.g)); break;
    case EditorButton::Paste: {
      const std::string text = readClipboardFile();
      const bool ok = e.curve ? scanCurve(text, e.c) : scanGradient(text, e.g);
      // Text that doesn't parse is never committed, and the selection stays.
      if (ok) {
        e.select(-1);
        e.commit();
      }
      break;
    }
    case EditorButton::Presets: presetsClicked(e, b, x, y, doubleClick); break;
    case EditorButton::Previous: e.select(e.selected <= 0 ? n - 1 : e.selected - 1); break;
    case EditorButton::Next: e.select(e.selected < 0 || e.selected >= n - 1 ? 0 : e.selected + 1); break;
  }
  requestRedraw(e.ev, e.in);
}

void curveClicked(Editor& e, float x, float y, bool alt, bool shift, bool doubleClick, int32_t lastAdded) {
  if (const DragSide side = handleAt(e, x, y); side != DragSide::None) {
    if (alt || doubleClick) {
      e.c.hasTangent[e.selected] = 0;
      e.commit();
    } else {
      e.startDrag(DragPart::Tangent, e.selected, side);
    }
    requestRedraw(e.ev, e.in);
    return;
  }
  if (const int32_t hit = pointAt(e, x, y, 50); hit >= 0) {
    const bool interior = hit > 0 && hit < e.c.count - 1;
    // End points can't be removed here. A point added by the previous click is spared, so
    // double-clicking an empty spot adds a point and doesn't delete it again at once.
    if ((alt || doubleClick) && interior && hit != lastAdded) {
      removeCurvePoint(e.c, hit);
      e.select(-1);
      e.commit();
    } else {
      e.select(hit);
      e.startDrag(DragPart::CurvePoint, hit);
    }
    requestRedraw(e.ev, e.in);
    return;
  }
  if (!e.inPlot(x, y)) return;
  // A full curve takes no more points; this test is what keeps openSlot inside the arrays.
  if (alt || e.c.count >= kMaxEntries) {
    e.select(-1);
    requestRedraw(e.ev, e.in);
    return;
  }
  // Kept off 0 and 1, so a new point isn't placed on an end point's x.
  const float nx = std::min(0.995f, std::max(0.005f, e.curveX(x)));
  const float ny = shift ? snap(e.curveY(y)) : e.curveY(y);
  // Starting at 1 means nothing is ever inserted before the first point. With points at 0, 0.5 and
  // 1, a click at 0.3 gives g = 1, and the point at 0.5 moves to index 2.
  int32_t g = 1;
  while (g < e.c.count && e.c.x[g] < nx) ++g;
  // A point within 0.01 in x is picked instead of adding a second one: in that curve 0.495 selects
  // the point at 0.5, whatever the height of the click.
  int32_t near = -1;
  if (std::fabs(e.c.x[g - 1] - nx) <= 0.01f)
    near = g - 1;
  else if (g < e.c.count && std::fabs(e.c.x[g] - nx) <= 0.01f)
    near = g;
  if (near < 0) {
    openSlot(e.c.count, g, e.c.x, e.c.y, e.c.tangent, e.c.hasTangent);
    e.c.x[g] = nx;
    e.c.y[g] = ny;
    e.c.tangent[g] = 0;
    e.c.hasTangent[g] = 0;
    ++e.c.count;
    e.commit();
    // clicked() has already reset `added` to -1 for this click, so it is set afterwards for the
    // next one to see.
    editorMemory().lastClick.added = g;
    near = g;
  }
  e.select(near);
  e.startDrag(DragPart::CurvePoint, near);
  requestRedraw(e.ev, e.in);
}

// The host's colour picker on stop h, with the editor lock let go while it is up.
void pickStopColor(Editor& e, int32_t h) {
  ScopedSuite<PFAppSuite1> app(e.in, kPFAppSuite, kPFAppSuiteVersion1);
  if (!app || !app->PF_AppColorPickerDialog) return;
  const PF_PixelFloat sample{1.0f, e.g.r[h], e.g.g[h], e.g.b[h]};
  PF_PixelFloat picked{};
  PF_Err err;
  {
    ModalWait wait;
    wait.shown = true;
    err = app->PF_AppColorPickerDialog("Gradient Color", &sample, 0, &picked);
  }
  if (err != PF_Err_NONE || h >= e.g.count) return;
  e.g.r[h] = clamp01(picked.red);
  e.g.g[h] = clamp01(picked.green);
  e.g.b[h] = clamp01(picked.blue);
  e.commit();
}

void gradientClicked(Editor& e, float x, float y, bool alt, bool doubleClick, int32_t lastAdded) {
  if (const int32_t h = markerAt(e, x, y); h >= 0) {
    // Two stops are the minimum; with alt on one of two, the branches below treat it like a click
    // without alt.
    if (alt && e.g.count > 2) {
      removeGradientStop(e.g, h);
      e.select(-1);
      e.commit();
    } else if (!doubleClick || h == lastAdded) {
      // A double click on a stop the previous click added lands here too, so adding a stop by
      // double click doesn't open the picker.
      e.select(h);
      e.startDrag(DragPart::GradientStop, h);
    } else {
      e.select(h);
      pickStopColor(e, h);
    }
    requestRedraw(e.ev, e.in);
    return;
  }
  if (!e.inPlot(x, y)) return;
  if (alt || e.g.count >= kMaxEntries) {
    e.select(-1);
    requestRedraw(e.ev, e.in);
    return;
  }
  const float p = e.curveX(x);
  float r, gr, b;
  // Taken before the insert, so the new stop starts with the colour the gradient already has at
  // that place.
  evalGradient(e.g, p, r, gr, b);
  // Lands behind stops at the same position: with stops at 0, 0.5 and 1, p = 0.5 gives at = 2.
  int32_t at = 0;
  while (at < e.g.count && e.g.pos[at] <= p) ++at;
  openSlot(e.g.count, at, e.g.pos, e.g.r, e.g.g, e.g.b);
  e.g.pos[at] = p;
  e.g.r[at] = r;
  e.g.g[at] = gr;
  e.g.b[at] = b;
  ++e.g.count;
  e.commit();
  e.select(at);
  editorMemory().lastClick.added = at;
  e.startDrag(DragPart::GradientStop, at);
  requestRedraw(e.ev, e.in);
}

void clicked(Editor& e) {
  const PF_DoClickEventInfo& click = e.ev.u.do_click;
  const int32_t px = click.screen_point.h, py = click.screen_point.v;
  const float x = float(px), y = float(py);
  ClickMemory& prev = editorMemory().lastClick;
  const int64_t now = steadyNowNs();
  int32_t clicks = std::max(click.num_clicks, 1), lastAdded = -1;
  if (prev.valid && prev.ordinal == e.ordinal && prev.param == e.index && now - prev.timeNs < doubleClickNs()) {
    const bool near = std::abs(int64_t(px) - prev.x) <= 5 && std::abs(int64_t(py) - prev.y) <= 5;
    // Either count is enough: the host's num_clicks, or this one, which allows 5 pixels of
    // movement each way.
    clicks = std::max(click.num_clicks, near ? 2 : 1);
    lastAdded = prev.added;
  }
  // Overwritten only now, after the old time, place and `added` have been read.
  prev = ClickMemory{now, e.ordinal, e.index, px, py, true, -1};
  const bool doubleClick = clicks > 1;
  const bool alt = (click.modifiers & PF_Mod_OPT_ALT_KEY) != 0;
  const bool shift = (click.modifiers & PF_Mod_SHIFT_KEY) != 0;
  if (const ButtonBox* b = buttonAt(e.l, x, y)) {
    buttonClicked(e, *b, x, y, doubleClick);
  } else if (e.curve) {
    curveClicked(e, x, y, alt, shift, doubleClick, lastAdded);
  } else {
    gradientClicked(e, x, y, alt, doubleClick, lastAdded);
  }
}

void dragged(Editor& e, const DragState& d) {
  const PF_DoClickEventInfo& click = e.ev.u.do_click;
  const float x = float(click.screen_point.h), y = float(click.screen_point.v);
  const bool shift = (click.modifiers & PF_Mod_SHIFT_KEY) != 0;
  const int32_t i = d.index;
  if (d.part == DragPart::CurvePoint && e.curve && i >= 0 && i < e.c.count) {
    const float ny = shift ? snap(e.curveY(y)) : e.curveY(y);
    float nx = e.c.x[i];
    // End points move only in height; their x stays where it is.
    if (i > 0 && i < e.c.count - 1) {
      nx = shift ? snap(e.curveX(x)) : e.curveX(x);
      // Stops 0.005 short of the right neighbour, then of the left one, whose limit wins if both
      // can't hold. Between 0.4 and 0.6, a drag to 0.7 gives 0.595.
      nx = std::min(nx, e.c.x[i + 1] - 0.005f);
      nx = std::max(nx, e.c.x[i - 1] + 0.005f);
    }
    if (nx != e.c.x[i] || ny != e.c.y[i]) {
      e.c.x[i] = nx;
      e.c.y[i] = ny;
      e.commit();
    }
  } else if (d.part == DragPart::Tangent && e.curve && !e.c.linear && i >= 0 && i < e.c.count) {
    // The index comes from words that outlive edits made since (an undo, another view), so it
    // is checked like the other parts before it is used.
    float t = 0;
    if (!shift) {
      const float s = d.side == DragSide::Left ? -1.0f : 1.0f;
      // dx is measured towards the handle's own side and is at least 1 pixel, so dragging across
      // the point can't flip the handle over. For a right handle in a 200 by 100 box, 40 right and
      // 10 up gives (10 / 100) / (40 / 200) = 0.5.
      const float dx = std::max(1.0f, s * (x - e.pointX(i)));
      const float dy = s * (e.pointY(i) - y);
      t = (dy / e.l.innerH) / (dx / e.l.innerW);
      t = std::min(50.0f, std::max(-50.0f, t));
    }
    e.c.tangent[i] = t;
    e.c.hasTangent[i] = 1;
    e.commit();
  } else if (d.part == DragPart::GradientStop && !e.curve && i >= 0 && i < e.g.count) {
    // Pulled more than 30 below the plot, a stop is removed, but only on the drag's last event, so
    // it can still be brought back before.
    if (click.last_time && e.g.count > 2 && y > e.l.plotY + e.l.plotH + 30) {
      removeGradientStop(e.g, i);
      e.select(-1);
    } else {
      float p = shift ? snap(e.curveX(x)) : e.curveX(x);
      // Stops may share a position but are held between their neighbours, which keeps index i on
      // the same stop through the drag.
      p = std::min(p, i < e.g.count - 1 ? e.g.pos[i + 1] : 1.0f);
      p = std::max(p, i > 0 ? e.g.pos[i - 1] : 0.0f);
      e.g.pos[i] = p;
    }
    e.commit();
  }
  requestRedraw(e.ev, e.in);
}

void adjustCursor(Editor& e) {
  const PF_AdjustCursorEventInfo& a = e.ev.u.adjust_cursor;
  const float x = float(a.screen_point.h), y = float(a.screen_point.v);
  const bool alt = (a.modifiers & PF_Mod_OPT_ALT_KEY) != 0;
  PF_CursorType cursor = PF_Cursor_HOST_DEFAULT;
  if (!buttonAt(e.l, x, y) && e.inPlot(x, y)) {
    const bool onEntry = e.curve ? handleAt(e, x, y) != DragSide::None || pointAt(e, x, y, kCursorLimit) >= 0
                                 : markerAt(e, x, y) >= 0;
    if (onEntry)
      cursor = alt ? PF_Cursor_PEN_DELETE : PF_Cursor_HOST_DEFAULT;
    else if (e.count() < kMaxEntries && !alt)
      cursor = PF_Cursor_PEN_ADD;
  }
  e.ev.u.adjust_cursor.set_cursor = cursor;
  e.ev.evt_out_flags |= PF_EO_HANDLED_EVENT;
}

// The surface suite at version 2 when the host gives it, else 1.
std::unique_ptr<DrawbotSuites> drawingSuites(PF_InData* in, PF_ContextH context) {
  auto suites = std::make_unique<DrawbotSuites>(in, context, kDRAWBOT_SurfaceSuite_Version2);
  if (suites->valid) return suites;
  suites = std::make_unique<DrawbotSuites>(in, context, kDRAWBOT_SurfaceSuite_Version1);
  return suites->valid ? std::move(suites) : nullptr;
}

// The label column's width from the draw's clip: the part of it left of the frame.
float labelWidthFromClip(const DrawbotSuites& s, const PF_Rect& frame, float fallback) {
  DRAWBOT_Rect32 clip{};
  if (!s.surface->GetClipBounds || s.surface->GetClipBounds(s.surfaceRef, &clip) != kDRAWBOT_Err_NONE) return fallback;
  // Used only when the clip overlaps the frame sideways. With frame.left 200 and clip.left 90 the
  // result is the smaller of the fallback and 109; 64-bit sums avoid overflow.
  if (clip.width > 0 && clip.height > 0 && clip.left < frame.right && int64_t(clip.left) + clip.width > frame.left)
    return std::min(fallback, float(std::max<int64_t>(0, int64_t(frame.left) - clip.left - 1)));
  return fallback;
}

}  // namespace

int32_t showPresetMenu(const char* const* names, int32_t count, float dx, float dy) {
  if (!names || count <= 0) return -2;
  const std::vector<std::string> items(names, names + count);
  return showPopupMenu(items, dx, dy);
}

void requestRedraw(PF_EventExtra& event, PF_InData* in) {
  event.evt_out_flags = PF_EO_HANDLED_EVENT;
  ScopedSuite<PFAppSuite1> app(in, kPFAppSuite, kPFAppSuiteVersion1);
  if (app && app->PF_InvalidateRect) app->PF_InvalidateRect(event.contextH, nullptr);
  event.evt_out_flags |= PF_EO_UPDATE_NOW;
}

PF_Err handleCurveUIEvent(PF_InData* in, PF_OutData*, PF_ParamDef* params[], PF_EventExtra* event, const ParamSpec& row,
                          int32_t ordinal, const char* axisLabel, int32_t depth) {
  if (!event) return PF_Err_NONE;
  const PF_EventType type = event->e_type;
  if (type != PF_Event_DO_CLICK && type != PF_Event_DRAG && type != PF_Event_DRAW && type != PF_Event_ADJUST_CURSOR)
    return PF_Err_NONE;
  DragState drag{};
  int32_t index;
  PF_Rect frame;
  if (type == PF_Event_DRAG) {
    if (!decodeDrag(event->u.do_click, drag)) return PF_Err_NONE;
    index = drag.param;
    // This frame already includes the label column, so it is not widened again below.
    frame = drag.frame;
  } else {
    if (event->effect_win.area != PF_EA_CONTROL) return PF_Err_NONE;
    index = event->effect_win.index;
    frame = event->effect_win.current_frame;
    if (frame.right <= frame.left || frame.bottom <= frame.top) return PF_Err_NONE;
  }
  if (!params || index <= 0 || !params[index] || params[index]->param_type != PF_Param_ARBITRARY_DATA)
    return PF_Err_NONE;
  // While a menu or picker is up, clicks and drags are swallowed as handled, before the lock, so a
  // nested event can't edit the same parameter.
  if ((type == PF_Event_DO_CLICK || type == PF_Event_DRAG) && modalWaits() > 0) {
    event->evt_out_flags = PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
  }
  PF_ParamDef& param = *params[index];
  const bool curve = row.kind == kParamCurve;
  Editor e{in, *event, param, curve, ordinal, index, 0, frame, {}, {}, {}};
  // Unreadable data shows a default in the working copy; the parameter itself changes only with
  // the next commit.
  if (curve && !readCurveParam(in, param.u.arb_d.value, e.c)) setCurveConstant(e.c, row.extra[0]);
  if (!curve && !readGradientParam(in, param.u.arb_d.value, e.g)) setGradientPreset(0, e.g);

  const std::lock_guard<std::mutex> lock(editorMutex());
  EditorMemory& m = editorMemory();
  const float fallback = defaultLabelWidth(depth);
  std::unique_ptr<DrawbotSuites> suites;
  float width = fallback;
  if (type == PF_Event_DRAW) {
    suites = drawingSuites(in, event->contextH);
    if (!suites) return PF_Err_NONE;
    width = labelWidthFromClip(*suites, frame, fallback);
    // Only a draw has a clip to measure, so the width is kept for later clicks and cursor moves,
    // which need the layout that was drawn.
    labelWidthFor(m, ordinal, index) = width;
  } else if (const auto it = m.labelWidths.find({ordinal, index}); it != m.labelWidths.end()) {
    width = it->second;
  }
  // With frame.left 200 and width 120 the editor starts at 80.
  if (type != PF_Event_DRAG) e.frame.left = frame.left - int32_t(std::lround(std::max(width, 0.0f)));
  e.l = layoutEditor(float(e.frame.left), float(e.frame.top), float(e.frame.right), curve);

  uint64_t spare = 0;
  uint64_t& word = event->contextH ? event->contextH->plugin_state[0] : spare;
  bool fresh = false;
  e.stamp = contextStamp(m, word, fresh);
  e.selected = selectedIndex(m, e.stamp, ordinal, index, fresh);
  // The remembered index may be older than an undo or another edit, so it is checked against the
  // current count; the indexing later relies on this.
  if (e.selected < 0 || e.selected >= e.count()) e.selected = -1;

  switch (type) {
    case PF_Event_DO_CLICK: clicked(e); break;
    case PF_Event_DRAG: dragged(e, drag); break;
    case PF_Event_ADJUST_CURSOR: adjustCursor(e); break;
    default: {
      // rfind with position 0 tests just the start of the text, which is enough to light Paste;
      // the full parse happens on the click.
      const bool pasteOk = readClipboardFile().rfind(curve ? "FL-CURVE" : "FL-GRADIENT", 0) == 0;
      if (curve)
        drawCurveEditor(*suites, e.l, e.c, e.selected, pasteOk, axisLabel, hostUIColors(in));
      else
        drawGradientEditor(*suites, e.l, e.g, e.selected, pasteOk);
      event->evt_out_flags |= PF_EO_HANDLED_EVENT;
    }
  }
  return PF_Err_NONE;
}

}  // namespace fl
