// One clip mask of the effect's own layer at one time.
#pragma once
#include <cstdint>
#include <vector>

#include "geometry/vec.h"

namespace fl {

struct Mask {
  std::vector<V3> points;  // closed outline, full-resolution layer pixels, z = 0, not repeated at the end
  int32_t mode = 1;        // the host's mask mode 1..7; "none" is never stored
  bool inverted = false;
  float opacity = 1.0f;
  V2 feather{0.0f, 0.0f};  // pixels
  float expansion = 0.0f;
  bool linearFeather = false;
};

}  // namespace fl
