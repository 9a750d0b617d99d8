#include "panel/win_view.h"

namespace fl::panel {

// Without a window layer on this platform no window view is made.
std::unique_ptr<PlatformView> createWinView(void*, PanelView*) { return nullptr; }

}  // namespace fl::panel
