// Host doubles as the floats the scene records hold.
#pragma once
#include <cfloat>
#include <cmath>

namespace fl {

// True with the float when `v` is finite and within the float range (converting anything else
// is undefined or gives an infinity).
inline bool finiteFloat(double v, float& out) {
  if (!(std::fabs(v) <= FLT_MAX)) return false;
  out = float(v);
  return true;
}

}  // namespace fl
