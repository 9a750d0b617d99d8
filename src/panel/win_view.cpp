/*
 * Attaches a panel to an existing window by replacing its window procedure. createWinView() stores
 * the WinView as a window property; panelWndProc() finds it there and handle() turns messages into
 * PanelView calls, in view units scaled by the window's DPI, repainting when the view reports a
 * change. Messages the panel does not use go on to the previous procedure. giveBack() undoes the
 * attachment, from the destructor or when the window is destroyed.
 */
#include "panel/win_view.h"

#include <cstdlib>

#include "desktop_standin.h"
#include "platform/window.h"

namespace fl::panel {
namespace {

constexpr float kWheelStep = 48.0f;  // pixels a notch
constexpr int32_t kPanBit = 8;

// The words are signed, because a captured pointer can be left of or above the window: 0xFFFF is
// -1, not 65535.
int16_t lowWord(uintptr_t v) { return int16_t(uint16_t(v & 0xFFFF)); }
int16_t highWord(uintptr_t v) { return int16_t(uint16_t((v >> 16) & 0xFFFF)); }

// Shift and Ctrl from the message's key state, Alt from the keyboard now.
int32_t pointerModifiers(const FL_WindowStandIn& d, uintptr_t wparam) {
  const uint32_t k = d.KeyState ? d.KeyState() : 0;
  return ((wparam & FL_MK_SHIFT) ? 1 : 0) | ((k & FL_KEY_ALT) ? 2 : 0) | ((wparam & FL_MK_CONTROL) ? 4 : 0);
}

// Prefers the procedure that was there before the panel, so the window keeps its own behaviour.
// The default one serves only when there is none.
intptr_t passOn(const FL_WindowStandIn& d, WinView* v, void* window, uint32_t m, uintptr_t w, intptr_t l) {
  if (v && v->previous) return v->previous(window, m, w, l);
  return d.DefaultWindowProc ? d.DefaultWindowProc(window, m, w, l) : 0;
}

void repaint(const FL_WindowStandIn& d, void* window) {
  if (d.InvalidateWindow) d.InvalidateWindow(window);
}

// Capture keeps moves and the button release coming while a drag is outside the window; focus
// brings the key messages here.
void takePointer(const FL_WindowStandIn& d, WinView& v) {
  if (d.SetCapture) d.SetCapture(v.window);
  if (d.FocusWindow && d.SetFocus && d.FocusWindow() != v.window) d.SetFocus(v.window);
}

// Releases the capture only if this window holds it, so that another window's is left alone.
void dropCapture(const FL_WindowStandIn& d, const WinView& v) {
  if (d.CaptureWindow && d.ReleaseCapture && d.CaptureWindow() == v.window) d.ReleaseCapture();
}

// The view's size in view units from the window's client size.
void sizeView(const FL_WindowStandIn& d, WinView& v, float s) {
  int32_t w = 0, h = 0;
  if (d.ClientSize && d.ClientSize(v.window, &w, &h)) {
    v.view->width = float(w) / s;
    v.view->height = float(h) / s;
  }
}

intptr_t handle(const FL_WindowStandIn& d, WinView& v, void* window, uint32_t m, uintptr_t wp, intptr_t lp) {
  const bool pointer = m == FL_MSG_SETCURSOR || (m >= FL_MSG_MOUSEMOVE && m <= FL_MSG_MBUTTONUP);
  const float s = v.dpiScale();
  const float ps = pointer ? s : 1.0f;
  const float x = float(lowWord(uintptr_t(lp))) / ps, y = float(highWord(uintptr_t(lp))) / ps;
  PanelView& view = *v.view;
  bool changed = false;
  switch (m) {
    case FL_MSG_SIZE:
      // The view is sized in view units at the window's scale, as painting and pointers are.
      sizeView(d, v, s);
      repaint(d, window);
      return passOn(d, &v, window, m, wp, lp);
    case FL_MSG_PAINT: {
      void* dc = d.BeginPaint ? d.BeginPaint(window) : nullptr;
      int32_t w = 0, h = 0;
      // The canvas has the window's pixels and the view the scaled size: 600 pixels at scale 1.5
      // are 400 units. An empty client area skips drawing, but EndPaint still follows.
      if (dc && d.ClientSize && d.ClientSize(window, &w, &h) && w >= 1 && h >= 1) {
        view.width = float(w) / s;
        view.height = float(h) / s;
        v.canvas.resize(w, h, s);
        view.paint(v.canvas);
        if (d.CopyPixels) d.CopyPixels(dc, v.canvas.pixels.data(), w, h);
      }
      if (d.EndPaint) d.EndPaint(window);
      return 0;
    }
    case FL_MSG_ERASE:
      // Reports the background as erased, since painting copies a picture of the full client area;
      // erasing first would flicker.
      return 1;
    case FL_MSG_SETCURSOR:
      if (lp != 1) return passOn(d, &v, window, m, wp, lp);
      if (d.SetCursor) {
        const int32_t c = view.cursor;
        d.SetCursor(c == FL_CURSOR_HAND || c == FL_CURSOR_MOVE || c == FL_CURSOR_CROSS ? c : FL_CURSOR_ARROW);
      }
      return 1;
    case FL_MSG_KEYDOWN: {
      const int32_t code = wp == FL_VK_DELETE || wp == FL_VK_BACKSPACE ? 2 : wp == FL_VK_ESCAPE ? 1 : 0;
      // A key the view has no use for is passed on, so the window's own handling still gets it.
      if (code && view.keyCommand(code)) {
        repaint(d, window);
        return 0;
      }
      return passOn(d, &v, window, m, wp, lp);
    }
    case FL_MSG_MOUSEMOVE:
      // Leave tracking ends with each leave message, so it is asked for again on the first move
      // afterwards. A failed request is retried on the next move.
      if (!v.tracking) v.tracking = d.TrackLeave && d.TrackLeave(window) != 0;
      changed = view.mouseMove(x, y, pointerModifiers(d, wp));
      break;
    case FL_MSG_LBUTTONDOWN:
    case FL_MSG_LBUTTONDBLCLK: {
      // Uses raw window pixels, not view units, to match the system's double-click distances.
      const int32_t count = v.clickCount(lowWord(uintptr_t(lp)), highWord(uintptr_t(lp)), d.TickCount ? d.TickCount() : 0,
                                         m == FL_MSG_LBUTTONDBLCLK);
      takePointer(d, v);
      sizeView(d, v, s);
      changed = view.mouseDown(x, y, pointerModifiers(d, wp), count);
      break;
    }
    case FL_MSG_LBUTTONUP:
      // The view finishes the gesture before the capture goes, because releasing it can bring a
      // capture-lost message, which cancels a gesture that is still active.
      changed = view.mouseUp(x, y, pointerModifiers(d, wp));
      dropCapture(d, v);
      break;
    case FL_MSG_RBUTTONDOWN:
    case FL_MSG_MBUTTONDOWN:
      takePointer(d, v);
      sizeView(d, v, s);
      changed = view.mouseDown(x, y, pointerModifiers(d, wp) | kPanBit, 1);
      break;
    case FL_MSG_RBUTTONUP:
    case FL_MSG_MBUTTONUP:
      changed = view.mouseUp(x, y, pointerModifiers(d, wp) | kPanBit);
      dropCapture(d, v);
      break;
    case FL_MSG_MOUSEWHEEL:
    case FL_MSG_MOUSEHWHEEL: {
      // A notch is 120, and finer wheels send fractions of it: -60 scrolls by -24.
      const float amount = float(highWord(wp)) / 120.0f * kWheelStep;
      if (m == FL_MSG_MOUSEHWHEEL)
        changed = view.scroll(-amount, 0);
      else
        changed = (wp & FL_MK_SHIFT) ? view.scroll(amount, 0) : view.scroll(0, amount);
      break;
    }
    case FL_MSG_CAPTURELOST:
      if (view.gesture.state != 0 && view.cancelGesture()) repaint(d, window);
      return passOn(d, &v, window, m, wp, lp);
    case FL_MSG_MOUSELEAVE:
      v.tracking = false;
      changed = view.mouseLeave();
      break;
    case FL_MSG_NCDESTROY:
      // Detaches while the WinView is still at hand. Its stored previous procedure stays set, so
      // this last message still reaches it.
      v.giveBack();
      return passOn(d, &v, window, m, wp, lp);
    default:
      return passOn(d, &v, window, m, wp, lp);
  }
  if (changed) repaint(d, window);
  return 0;
}

}  // namespace

WinView::WinView(void* window, PanelView* view) : window(window), view(view) {}

WinView::~WinView() { giveBack(); }

// Runs its work once, as the alive flag is cleared first; a later call from the destructor does
// nothing.
void WinView::giveBack() {
  if (!alive) return;
  alive = false;
  const FL_WindowStandIn* d = desktop();
  if (!d || !d->WindowExists || !d->WindowExists(window)) return;
  // The old procedure is put back only if the panel's is still the current one. Otherwise somebody
  // has replaced it since, and restoring would cut them out.
  if (d->GetWindowProc && d->SetWindowProc && d->GetWindowProc(window) == panelWndProc)
    d->SetWindowProc(window, previous);
  if (d->SetWindowProperty) d->SetWindowProperty(window, kWindowProperty, nullptr);
}

void WinView::invalidate() {
  const FL_WindowStandIn* d = desktop();
  // isAlive() has already established that d is not null.
  if (isAlive() && d->InvalidateWindow) d->InvalidateWindow(window);
}

bool WinView::isAlive() const {
  const FL_WindowStandIn* d = desktop();
  return alive && d && d->WindowExists && d->WindowExists(window);
}

float WinView::dpiScale() const {
  const FL_WindowStandIn* d = desktop();
  if (!d) return 1.0f;
  uint32_t dpi = d->WindowDpi ? d->WindowDpi(window) : 0;
  if (dpi == 0 && d->DeviceContextDpi) dpi = d->DeviceContextDpi(window);
  // 144 DPI gives 1.5. Values below 48, including 0 for unknown, count as unscaled, which also
  // keeps the divisions by the scale valid.
  return dpi >= 48 ? float(dpi) / 96.0f : 1.0f;
}

// Recognises double clicks itself when the window sends only plain presses. A third quick click
// counts as 1 again, because a pair needs a previous count of 1.
int32_t WinView::clickCount(int32_t x, int32_t y, uint32_t now, bool doubleClick) {
  int32_t count = 1;
  if (doubleClick) {
    count = 2;
  } else {
    const FL_WindowStandIn* d = desktop();
    const uint32_t time = d && d->DoubleClickTime ? d->DoubleClickTime() : 500;
    int32_t w = 4, h = 4;
    if (d && d->DoubleClickSize) d->DoubleClickSize(&w, &h);
    // The unsigned difference stays right when the tick counter wraps. A size of 4 allows 3 pixels
    // either way.
    if (now - lastClickTime <= time && std::abs(x - lastClickX) <= w / 2 + 1 && std::abs(y - lastClickY) <= h / 2 + 1 &&
        lastClickCount == 1)
      count = 2;
  }
  lastClickTime = now;
  lastClickX = x;
  lastClickY = y;
  lastClickCount = count;
  return count;
}

std::unique_ptr<PlatformView> createWinView(void* container, PanelView* view) {
  const FL_WindowStandIn* d = desktop();
  if (!container || !view || !d || !d->WindowExists || !d->WindowExists(container) || !d->SetWindowProc ||
      !d->SetWindowProperty)
    return nullptr;
  auto v = std::make_unique<WinView>(container, view);
  // The property is set before the procedure, so that the first message to reach panelWndProc()
  // already finds its WinView.
  d->SetWindowProperty(container, kWindowProperty, v.get());
  v->previous = d->SetWindowProc(container, panelWndProc);
  if (d->InvalidateWindow) d->InvalidateWindow(container);
  return v;
}

intptr_t panelWndProc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  const FL_WindowStandIn* d = desktop();
  if (!d) return 0;
  auto* v = d->GetWindowProperty ? static_cast<WinView*>(d->GetWindowProperty(window, kWindowProperty)) : nullptr;
  if (!v) return d->DefaultWindowProc ? d->DefaultWindowProc(window, message, wparam, lparam) : 0;
  // No exception may pass through the system's message dispatch. A message that fails is passed
  // on, and a failing destroy message still detaches the view.
  try {
    return handle(*d, *v, window, message, wparam, lparam);
  } catch (...) {
    if (message == FL_MSG_NCDESTROY) v->giveBack();
    return passOn(*d, v, window, message, wparam, lparam);
  }
}

}  // namespace fl::panel
