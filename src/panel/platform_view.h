// The window a panel view lives in, as the view's owner sees it.
#pragma once

namespace fl::panel {

class PlatformView {
 public:
  virtual ~PlatformView() = default;
  // Asks for a repaint of the whole view, when the window can still be used.
  virtual void invalidate() = 0;
  // The window still exists and the view still owns it.
  virtual bool isAlive() const = 0;
};

}  // namespace fl::panel
