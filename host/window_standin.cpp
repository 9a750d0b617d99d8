/*
 * Plays the desktop for plug-ins through a table of plain functions that work on the current
 * host's WindowStandIn. Calls from a plug-in come in through the table and read or change that
 * state; the class methods go the other way and drive a window by sending messages to its
 * procedure, which may call back into the table. Handles of the numbered windows are their numbers
 * cast to pointers and looked up at each use, so the handle of a destroyed window finds nothing.
 * Time, pointer and menu answers come from fields set beforehand.
 */
#include "host/window_standin.h"

#include <new>

#include "desktop_standin.h"
#include "host/host.h"
#include "host/utf16.h"

namespace host {
namespace {

// The one window of the host; its address is all the plug-ins see of it.
const char gWindow = 0;

// The table's functions carry no context argument, so each call finds the state through the
// current host, which must exist.
WindowStandIn& W() { return Host::current().window; }

void* activeWindow() { return W().hasWindow ? const_cast<char*>(&gWindow) : nullptr; }
void* foregroundWindow(int32_t* own) {
  if (own) *own = W().hasWindow ? 1 : 0;
  return activeWindow();
}
int32_t cursorPosition(int32_t* x, int32_t* y) {
  if (!x || !y) return 0;
  *x = W().cursorX;
  *y = W().cursorY;
  return 1;
}
// Knows only the host's main window; the numbered windows get their DPI from windowDpi.
uint32_t dpiForWindow(void* window) { return window == &gWindow ? W().dpi : 0; }
// Gives -1 when no menu can be made, 0 when it is dismissed, else the chosen index plus one.
int32_t trackPopupMenu(void* owner, const uint16_t* const* items, int32_t count, int32_t x, int32_t y) {
  if (owner != &gWindow || !items || count <= 0) return -1;
  return W().trackMenu(items, count, x, y);
}
uint32_t doubleClickTime() { return W().doubleClickMs; }
int64_t steadyNow() { return W().nowNs; }

uint64_t idOf(void* window) { return reinterpret_cast<uintptr_t>(window); }
WindowStandIn::Window* find(void* window) { return W().findWindow(idOf(window)); }

int32_t windowExists(void* window) { return find(window) ? 1 : 0; }
void* getProperty(void* window, const char* name) {
  WindowStandIn::Window* w = find(window);
  if (!w || !name) return nullptr;
  auto it = w->properties.find(name);
  return it == w->properties.end() ? nullptr : it->second;
}
int32_t setProperty(void* window, const char* name, void* value) {
  WindowStandIn::Window* w = find(window);
  if (!w || !name) return 0;
  if (value && W().propertiesOutOfMemory && !w->properties.count(name)) throw std::bad_alloc();
  if (value)
    w->properties[name] = value;
  else
    w->properties.erase(name);
  return 1;
}
FL_WindowProc getProc(void* window) {
  WindowStandIn::Window* w = find(window);
  return w ? w->proc : nullptr;
}
FL_WindowProc setProc(void* window, FL_WindowProc proc) {
  WindowStandIn::Window* w = find(window);
  if (!w) return nullptr;
  FL_WindowProc old = w->proc;
  w->proc = proc;
  return old;
}
intptr_t defaultProc(void* window, uint32_t message, uintptr_t, intptr_t) {
  Host::current().calls.add("DefaultWindowProc " + std::to_string(message));
  if (message == FL_MSG_PAINT) {
    // Marks the window painted, or paint would send the message again on its next call.
    if (WindowStandIn::Window* w = find(window)) w->invalid = false;
    return 0;
  }
  if (message == FL_MSG_ERASE) {
    if (WindowStandIn::Window* w = find(window)) w->invalid = true;
    return 1;
  }
  return 0;
}
int32_t clientSize(void* window, int32_t* width, int32_t* height) {
  WindowStandIn::Window* w = find(window);
  if (!w || !width || !height) return 0;
  *width = w->width;
  *height = w->height;
  return 1;
}
uint32_t windowDpi(void* window) { return find(window) ? W().dpi : 0; }
uint32_t deviceContextDpi(void* window) { return find(window) ? W().deviceContextDpi : 0; }
void invalidateWindow(void* window) {
  if (WindowStandIn::Window* w = find(window)) w->invalid = true;
}
void* beginPaint(void* window) {
  WindowStandIn::Window* w = find(window);
  if (!w) return nullptr;
  w->invalid = false;
  w->painting = true;
  // The window doubles as its device context, which is why copyPixels can look up dc as a window.
  return window;
}
void copyPixels(void* dc, const uint32_t* pixels, int32_t width, int32_t height) {
  WindowStandIn::Window* w = find(dc);
  // Pixels count only between beginPaint and endPaint; they are read as width times height units
  // with no gap between rows.
  if (!w || !w->painting || !pixels || width <= 0 || height <= 0) return;
  w->frame.assign(pixels, pixels + std::size_t(width) * std::size_t(height));
  w->frameWidth = width;
  w->frameHeight = height;
  ++w->paints;
}
void endPaint(void* window) {
  if (WindowStandIn::Window* w = find(window)) w->painting = false;
}
int32_t trackLeave(void* window) {
  WindowStandIn::Window* w = find(window);
  if (!w) return 0;
  w->leaveTracked = true;
  ++W().leaveRequests;
  return 1;
}
void setCapture(void* window) {
  if (find(window)) W().capture = idOf(window);
}
void releaseCapture() { W().capture = 0; }
void* captureWindow() { return reinterpret_cast<void*>(uintptr_t(W().capture)); }
void* focusWindow() { return reinterpret_cast<void*>(uintptr_t(W().focus)); }
void setFocus(void* window) {
  if (find(window)) W().focus = idOf(window);
}
uint32_t keyState() { return W().keys; }
void doubleClickSize(int32_t* width, int32_t* height) {
  if (width) *width = W().doubleClickWidth;
  if (height) *height = W().doubleClickHeight;
}
// Milliseconds from the virtual clock, 1000 at its initial 1000000000 ns, wrapping at 32 bits.
uint32_t tickCount() { return uint32_t(uint64_t(W().nowNs / 1000000)); }
void setCursor(int32_t cursor) { W().cursor = cursor; }

// The entries are matched by position, so their order must follow the fields of FL_WindowStandIn.
// Without per-window DPI that entry is null.
FL_WindowStandIn makeTable(bool perWindowDpi) {
  return FL_WindowStandIn{activeWindow,  foregroundWindow, cursorPosition, dpiForWindow, trackPopupMenu,
                          doubleClickTime, steadyNow,      windowExists,   getProperty,  setProperty,
                          getProc,       setProc,          defaultProc,    clientSize,
                          perWindowDpi ? windowDpi : nullptr,
                          deviceContextDpi, invalidateWindow, beginPaint, copyPixels, endPaint,
                          trackLeave,    setCapture,       releaseCapture, captureWindow, focusWindow,
                          setFocus,      keyState,         doubleClickSize, tickCount,  setCursor};
}
const FL_WindowStandIn gTable = makeTable(true);
const FL_WindowStandIn gTableNoWindowDpi = makeTable(false);

}  // namespace

int32_t WindowStandIn::trackMenu(const uint16_t* const* items, int32_t count, int32_t x, int32_t y) {
  MenuAnswer a;
  if (!answers_.empty()) {
    // Taken off the queue before whileOpen runs, so a menu opened meanwhile gets the next answer.
    a = std::move(answers_.front());
    answers_.pop_front();
  }
  Host::current().calls.add("TrackPopupMenu " + std::to_string(count) + " at " + std::to_string(x) + "," +
                            std::to_string(y));
  if (a.answer == -2) return -1;
  MenuShown shown{{}, x, y};
  for (int32_t i = 0; i < count; ++i) shown.items.push_back(items[i] ? utf8Of(items[i]) : std::string());
  // Recorded before whileOpen, so the callback already finds this menu in menus().
  shown_.push_back(std::move(shown));
  if (a.whileOpen) a.whileOpen();
  // Index 2 of 5 returns 3; -1 or an index past the end returns 0.
  return a.answer >= 0 && a.answer < count ? a.answer + 1 : 0;
}

uint64_t WindowStandIn::createWindow(int32_t width, int32_t height) {
  const uint64_t id = nextWindow_++;
  Window& w = windows_[id];
  w.width = width;
  w.height = height;
  return id;
}

void WindowStandIn::destroyWindow(uint64_t id) {
  if (!findWindow(id)) return;
  // Sent while the window can still be found, so its procedure can still read and remove its
  // properties.
  send(id, FL_MSG_NCDESTROY);
  if (capture == id) capture = 0;
  if (focus == id) focus = 0;
  windows_.erase(id);
}

intptr_t WindowStandIn::send(uint64_t id, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Window* w = findWindow(id);
  if (!w) return 0;
  void* handle = reinterpret_cast<void*>(uintptr_t(id));
  // Nothing of w is used after the call, so the procedure may replace itself or have the window
  // destroyed.
  FL_WindowProc proc = w->proc ? w->proc : defaultProc;
  return proc(handle, message, wparam, lparam);
}

void WindowStandIn::resize(uint64_t id, int32_t width, int32_t height) {
  Window* w = findWindow(id);
  if (!w) return;
  // Stored before the message, so clientSize already gives the new size in the handler.
  w->width = width;
  w->height = height;
  send(id, FL_MSG_SIZE, 0, pointParam(width, height));
}

void WindowStandIn::paint(uint64_t id, bool force) {
  Window* w = findWindow(id);
  if (w && (w->invalid || force)) send(id, FL_MSG_PAINT);
}

void WindowStandIn::loseCapture() {
  const uint64_t id = capture;
  // Cleared first, so the handler sees no capture and one it sets itself is kept.
  capture = 0;
  if (id) send(id, FL_MSG_CAPTURELOST);
}

void WindowStandIn::pointerLeaves(uint64_t id) {
  Window* w = findWindow(id);
  if (!w || !w->leaveTracked) return;
  // Each request earns one message; cleared before sending, so the handler can ask again.
  w->leaveTracked = false;
  send(id, FL_MSG_MOUSELEAVE);
}

WindowStandIn::Window* WindowStandIn::findWindow(uint64_t id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}

}  // namespace host

// The entry the plug-ins look up; nothing while no host exists.
extern "C" __attribute__((visibility("default"))) const FL_WindowStandIn* FlarionWindowStandIn() {
  if (!host::Host::exists()) return nullptr;
  // A plug-in that keeps this pointer does not follow later changes of perWindowDpi.
  return host::Host::current().window.perWindowDpi ? &host::gTable : &host::gTableNoWindowDpi;
}
