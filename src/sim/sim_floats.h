// The step-wise simulation's particles hold float triples; their arithmetic runs in double.
#pragma once
#include <cmath>

#include "geometry/vec.h"

namespace fl {

inline D3 toD3(const float v[3]) { return {v[0], v[1], v[2]}; }
inline D3 toD3(V3 v) { return {v.x, v.y, v.z}; }

inline void storeFloats(float out[3], D3 v) {
  out[0] = toFloat(v.x);
  out[1] = toFloat(v.y);
  out[2] = toFloat(v.z);
}

inline bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace fl
