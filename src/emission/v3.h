#pragma once

namespace fl {

struct V3 {
  float x, y, z;
};

}  // namespace fl
