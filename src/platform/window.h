// What the editors ask of the desktop: a popup menu at the pointer, owned by the calling
// thread's window and placed by the window's DPI, the double-click time and a steady clock.
// On Linux these come from the window stand-in that the loading process may export
// (sdk/desktop_standin.h); without one there is no menu and the clock is the system's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FL_WindowStandIn;

namespace fl {

// The desktop the loading process offers, null when none (the windows there are its own).
const FL_WindowStandIn* desktop();

// Shows the items at the pointer moved by (dx, dy) panel pixels, scaled by the window's DPI
// (72..480, else 96) when both are finite and below 400 in size: the chosen index, -1 when
// the menu was dismissed, -2 when it could not be shown (no window of this thread, no menu).
int32_t showPopupMenu(const std::vector<std::string>& items, float dx, float dy);

// The desktop's double-click time in milliseconds, 0 when unknown.
uint32_t desktopDoubleClickMs();

// Nanoseconds of a clock that never goes back.
int64_t steadyNowNs();

}  // namespace fl
