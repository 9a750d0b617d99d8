#include "host/window_standin.h"

#include "desktop_standin.h"
#include "host/host.h"
#include "host/utf16.h"

namespace host {
namespace {

// The one window of the host; its address is all the plug-ins see of it.
const char gWindow = 0;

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
uint32_t dpiForWindow(void* window) { return window == &gWindow ? W().dpi : 0; }
int32_t trackPopupMenu(void* owner, const uint16_t* const* items, int32_t count, int32_t x, int32_t y) {
  if (owner != &gWindow || !items || count <= 0) return -1;
  return W().trackMenu(items, count, x, y);
}
uint32_t doubleClickTime() { return W().doubleClickMs; }
int64_t steadyNow() { return W().nowNs; }

const FL_WindowStandIn gTable{activeWindow,   foregroundWindow, cursorPosition, dpiForWindow,
                              trackPopupMenu, doubleClickTime,  steadyNow};

}  // namespace

int32_t WindowStandIn::trackMenu(const uint16_t* const* items, int32_t count, int32_t x, int32_t y) {
  MenuAnswer a;
  if (!answers_.empty()) {
    a = std::move(answers_.front());
    answers_.pop_front();
  }
  Host::current().calls.add("TrackPopupMenu " + std::to_string(count) + " at " + std::to_string(x) + "," +
                            std::to_string(y));
  if (a.answer == -2) return -1;
  MenuShown shown{{}, x, y};
  for (int32_t i = 0; i < count; ++i) shown.items.push_back(items[i] ? utf8Of(items[i]) : std::string());
  shown_.push_back(std::move(shown));
  if (a.whileOpen) a.whileOpen();
  return a.answer >= 0 && a.answer < count ? a.answer + 1 : 0;
}

uint64_t WindowStandIn::createWindow(int32_t width, int32_t height) {
  const uint64_t id = nextWindow_++;
  windows_[id] = Window{width, height};
  return id;
}

void WindowStandIn::destroyWindow(uint64_t id) { windows_.erase(id); }

WindowStandIn::Window* WindowStandIn::findWindow(uint64_t id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}

}  // namespace host

// The entry the plug-ins look up; nothing while no host exists.
extern "C" __attribute__((visibility("default"))) const FL_WindowStandIn* FlarionWindowStandIn() {
  return host::Host::exists() ? &host::gTable : nullptr;
}
