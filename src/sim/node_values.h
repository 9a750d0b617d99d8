// How Replica and Transform nodes make a raw node value usable: a NaN or infinity takes the
// value's default, then the value is clamped; rotations from three angles in degrees.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "geometry/vec.h"

namespace fl {

inline double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

inline double finiteClamped(double v, double fallback, double lo, double hi) {
  return std::clamp(finiteOr(v, fallback), lo, hi);
}

// A scale in percent as a factor: below -1e6 percent the factor -1e4, else min(v, 1e6) / 100.
inline double scaleFactorOf(double percent) {
  const double v = finiteOr(percent, 100);
  return v < -1e6 ? -1e4 : std::min(v, 1e6) / 100;
}

// Rounded to the nearest whole number, halves away from zero (finite input).
inline double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// Rz x Ry x Rx of three angles in degrees, by rows: turns about X first, then Y, then Z.
// Sines and cosines in double, stored as float.
inline void rotationFromDegrees(double ax, double ay, double az, float out[9]) {
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  const double cx = std::cos(ax * kRad), sx = std::sin(ax * kRad), cy = std::cos(ay * kRad),
               sy = std::sin(ay * kRad), cz = std::cos(az * kRad), sz = std::sin(az * kRad);
  const double r[9] = {cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz,
                       cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz,
                       -sy,     sx * cy,                cx * cy};
  for (int i = 0; i < 9; ++i) out[i] = float(r[i]);
}

// 3 x 3 matrices by rows: a x v, and a x b into out (which may be a or b).
inline V3 mulMat3(const float m[9], V3 v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

inline void mulMat3(const float a[9], const float b[9], float out[9]) {
  float r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  for (int i = 0; i < 9; ++i) out[i] = r[i];
}

inline bool finite3(V3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The motion sample a particle or face is shown at: the reference sample when `mask` has it,
// else the set sample nearest to it (the lower on a tie), else the reference sample.
inline int32_t displaySampleOf(uint64_t mask, int32_t reference, int32_t count) {
  if (reference >= 0 && reference < 64 && (mask >> reference) & 1u) return reference;
  for (int32_t d = 1; d < count; ++d) {
    if (reference - d >= 0 && reference - d < 64 && (mask >> (reference - d)) & 1u) return reference - d;
    if (reference + d < count && reference + d < 64 && (mask >> (reference + d)) & 1u) return reference + d;
  }
  return reference;
}

}  // namespace fl
