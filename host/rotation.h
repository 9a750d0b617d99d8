// Rotations and frames the host's cameras, lights and layers share: 3 x 3 matrices for column
// vectors, angles in degrees.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace host::rot {

using V3 = std::array<double, 3>;
using M3 = std::array<V3, 3>;  // [row][column], for column vectors

inline M3 identity() { return M3{V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}}; }

inline M3 mul(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// Rz x Ry x Rx.
inline M3 rotation(double xDeg, double yDeg, double zDeg) {
  const double k = std::numbers::pi / 180;
  const double cx = std::cos(xDeg * k), sx = std::sin(xDeg * k);
  const double cy = std::cos(yDeg * k), sy = std::sin(yDeg * k);
  const double cz = std::cos(zDeg * k), sz = std::sin(zDeg * k);
  const M3 rx{V3{1, 0, 0}, V3{0, cx, -sx}, V3{0, sx, cx}};
  const M3 ry{V3{cy, 0, sy}, V3{0, 1, 0}, V3{-sy, 0, cy}};
  const M3 rz{V3{cz, -sz, 0}, V3{sz, cz, 0}, V3{0, 0, 1}};
  return mul(rz, mul(ry, rx));
}

// v at length 1, scaled first so that neither huge nor tiny numbers overflow; false for a
// zero or non-finite vector.
inline bool unit(V3& v) {
  const double m = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
  if (!(m > 0) || !std::isfinite(m)) return false;
  for (double& x : v) x /= m;
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (double& x : v) x /= len;
  return true;
}

inline V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Columns x, y, z of a frame whose z points from `from` to `to` and whose x stays level.
// Looking straight up or down, x is +x. Identity when the two points are the same.
inline M3 aim(const V3& from, const V3& to) {
  // Halves first, so the difference of two huge coordinates stays finite.
  V3 z{to[0] / 2 - from[0] / 2, to[1] / 2 - from[1] / 2, to[2] / 2 - from[2] / 2};
  if (!unit(z)) return identity();
  V3 x{z[2], 0, -z[0]};  // (0, 1, 0) x z
  if (!unit(x)) x = V3{1, 0, 0};
  const V3 y = cross(z, x);
  M3 r{};
  for (int i = 0; i < 3; ++i) {
    r[i][0] = x[i];
    r[i][1] = y[i];
    r[i][2] = z[i];
  }
  return r;
}

}  // namespace host::rot
