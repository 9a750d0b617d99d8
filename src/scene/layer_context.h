// The effect layer as the particle computation sees it for one frame: the main effect fills it
// for every render; emitters, birth contexts and the emission graph read its size.
#pragma once

namespace fl {

struct LayerContext {
  float width = 0;   // pixels
  float height = 0;  // pixels
};

}  // namespace fl
