/*
 * Forwards menu, double-click and clock requests to a table of functions that the process may
 * export. The table is fetched anew for each request, and each entry is checked for null before it
 * is called. A missing table or entry leads to a fallback value, the system clock or, for the
 * menu, a failure code.
 */
#include "platform/window.h"

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include "desktop_standin.h"
#include "platform/text.h"

namespace fl {
namespace {

// The entry is looked up once per process; the table it answers is asked on every call, so
// a process may offer it only while it has windows.
const FL_WindowStandIn* standIn() {
  static const FL_WindowStandInEntry entry = [] {
    return reinterpret_cast<FL_WindowStandInEntry>(dlsym(RTLD_DEFAULT, FL_WINDOW_STAND_IN_ENTRY));
  }();
  return entry ? entry() : nullptr;
}

// Prefers the active window; the foreground window counts only when the call sets own to nonzero.
void* ownerWindow(const FL_WindowStandIn& w) {
  if (w.ActiveWindow)
    if (void* active = w.ActiveWindow()) return active;
  int32_t own = 0;
  void* front = w.ForegroundWindow ? w.ForegroundWindow(&own) : nullptr;
  return front && own ? front : nullptr;
}

}  // namespace

const FL_WindowStandIn* desktop() { return standIn(); }

int32_t showPopupMenu(const std::vector<std::string>& items, float dx, float dy) {
  const FL_WindowStandIn* w = standIn();
  if (!w || !w->TrackPopupMenu || items.empty()) return -2;
  void* owner = ownerWindow(*w);
  if (!owner) return -2;
  std::vector<std::u16string> texts;
  std::vector<const uint16_t*> ptrs;
  texts.reserve(items.size());
  for (const std::string& s : items) texts.push_back(toUtf16(s));
  // Pointers are taken only once texts is complete, and texts must outlive the menu call, since
  // ptrs refers to its strings' storage.
  for (const std::u16string& t : texts) ptrs.push_back(reinterpret_cast<const uint16_t*>(t.c_str()));
  int32_t x = 0, y = 0;
  if (w->CursorPosition) w->CursorPosition(&x, &y);
  const uint32_t dpi = w->DpiForWindow ? w->DpiForWindow(owner) : 0;
  // At 144 dpi the scale is 1.5, so a dx of 10 moves the menu 15 pixels.
  const float scale = dpi >= 72 && dpi <= 480 ? float(dpi) / 96.0f : 1.0f;
  if (std::isfinite(dx) && std::isfinite(dy) && std::fabs(dx) < 400 && std::fabs(dy) < 400) {
    x += int32_t(std::lroundf(dx * scale));
    y += int32_t(std::lroundf(dy * scale));
  }
  const int32_t id = w->TrackPopupMenu(owner, ptrs.data(), int32_t(ptrs.size()), x, y);
  if (id < 0) return -2;
  // Menu ids count from 1: with three items, id 3 returns index 2, while 0 or 4 returns -1.
  return id >= 1 && id <= int32_t(items.size()) ? id - 1 : -1;
}

uint32_t desktopDoubleClickMs() {
  const FL_WindowStandIn* w = standIn();
  return w && w->DoubleClickTime ? w->DoubleClickTime() : 0;
}

int64_t steadyNowNs() {
  const FL_WindowStandIn* w = standIn();
  if (w && w->SteadyNow) return w->SteadyNow();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace fl
