// The panel's window view: takes over the host's panel container window by installing its own
// window procedure, turns the window's messages into calls on the view (pointer positions in
// view units: device pixels over the window's DPI scale), paints the view into a software canvas
// at the device size and copies it to the window, and gives the window back when it goes.
#pragma once
#include <cstdint>
#include <memory>

#include "panel/canvas.h"
#include "panel/panel_view.h"
#include "panel/platform_view.h"

namespace fl::panel {

// The window property that holds the view while the takeover lasts.
inline constexpr const char* kWindowProperty = "VXFL_FlarionPanel";

class WinView : public PlatformView {
 public:
  WinView(void* window, PanelView* view);
  ~WinView() override;
  WinView(const WinView&) = delete;
  WinView& operator=(const WinView&) = delete;

  void invalidate() override;
  bool isAlive() const override;
  float dpiScale() const;

  // Puts the previous procedure back (when ours is still installed) and removes the property.
  void giveBack();
  // Click count of a left press at client pixel (x, y) at tick `now`; stores the press.
  int32_t clickCount(int32_t x, int32_t y, uint32_t now, bool doubleClick);

  void* window;
  PanelView* view;
  intptr_t (*previous)(void*, uint32_t, uintptr_t, intptr_t) = nullptr;
  bool alive = true;
  bool tracking = false;
  Canvas canvas;
  uint32_t lastClickTime = 0;
  int32_t lastClickX = -1000, lastClickY = -1000;
  int32_t lastClickCount = 0;
};

// Null unless both are given and the window exists.
std::unique_ptr<PlatformView> createWinView(void* container, PanelView* view);

intptr_t panelWndProc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

}  // namespace fl::panel
