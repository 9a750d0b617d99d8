// The panel's window view: takes over the host's panel container window, turns its messages
// into calls on the view and paints the view into it.
#pragma once
#include <memory>

#include "panel/panel_view.h"
#include "panel/platform_view.h"

namespace fl::panel {

// Null unless both are given and the window exists.
std::unique_ptr<PlatformView> createWinView(void* container, PanelView* view);

}  // namespace fl::panel
