// The desktop the editors see: a window of the host's own, a popup menu answered from a
// script that records what it showed and where, the pointer, a settable DPI and double-click
// time, and a virtual clock that moves only when told. Offered to the plug-ins through the
// exported entry of sdk/desktop_standin.h while a host exists.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop_standin.h"

namespace host {

// Message parameters as the windows read them: a client point (or size) as signed 16-bit x in
// the low and y in the high word, a wheel's signed delta in the high word beside the key state.
inline intptr_t pointParam(int32_t x, int32_t y) { return intptr_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }
inline uintptr_t wheelParam(int32_t delta, uintptr_t keys) { return (uintptr_t(uint16_t(delta)) << 16) | keys; }

class WindowStandIn {
 public:
  // One answer of the menu script: the chosen index, -1 dismissed, -2 the menu cannot be
  // made. `whileOpen` runs while the menu is up, so events can arrive meanwhile.
  struct MenuAnswer {
    int32_t answer = -1;
    std::function<void()> whileOpen;
  };
  struct MenuShown {
    std::vector<std::string> items;
    int32_t x, y;
  };

  bool hasWindow = true;  // false: neither an active nor a foreground window
  uint32_t dpi = 96;
  uint32_t doubleClickMs = 500;
  int32_t cursorX = 0, cursorY = 0;
  int64_t nowNs = 1000000000;

  void wait(int64_t ms) { nowNs += ms * 1000000; }
  // Answers are used in order; with none left a menu is dismissed.
  void answerMenu(MenuAnswer a) { answers_.push_back(std::move(a)); }
  const std::vector<MenuShown>& menus() const { return shown_; }
  int32_t trackMenu(const uint16_t* const* items, int32_t count, int32_t x, int32_t y);

  // Windows of the host's own (panel containers): numbered from 1, a number never used twice.
  struct Window {
    int32_t width = 0, height = 0;
    std::map<std::string, void*> properties;
    FL_WindowProc proc = nullptr;  // null: the default procedure
    bool invalid = false;
    bool painting = false;
    std::vector<uint32_t> frame;  // the last frame copied in, 32-bit top-down
    int32_t frameWidth = 0, frameHeight = 0;
    int32_t paints = 0;
    bool leaveTracked = false;  // asked for the leave message since the last one
  };
  bool perWindowDpi = true;  // false: the system has no per-window DPI call
  uint32_t deviceContextDpi = 96;
  uint32_t keys = 0;  // FL_KEY_* held now
  int32_t doubleClickWidth = 4, doubleClickHeight = 4;
  uint64_t capture = 0, focus = 0;
  int32_t cursor = FL_CURSOR_ARROW;  // the one set last
  int32_t leaveRequests = 0;
  // The window layer's own memory runs out: adding a window property throws std::bad_alloc, as
  // the stand-in's allocation would (a test's knob).
  bool propertiesOutOfMemory = false;

  uint64_t createWindow(int32_t width, int32_t height);
  // Sends the final destruction message, then the window is gone.
  void destroyWindow(uint64_t id);
  Window* findWindow(uint64_t id);
  size_t liveWindows() const { return windows_.size(); }
  // A message through the window's installed procedure (or the default one).
  intptr_t send(uint64_t id, uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);
  // Resizes the client area and sends the size message.
  void resize(uint64_t id, int32_t width, int32_t height);
  // Sends the paint message when the window is invalid (or always when forced).
  void paint(uint64_t id, bool force = false);
  // Takes the capture away from its window, which gets the capture-lost message.
  void loseCapture();
  // The pointer leaves the window: the leave message when the window asked for it.
  void pointerLeaves(uint64_t id);

 private:
  uint64_t nextWindow_ = 1;
  std::map<uint64_t, Window> windows_;
  std::deque<MenuAnswer> answers_;
  std::vector<MenuShown> shown_;
};

}  // namespace host
