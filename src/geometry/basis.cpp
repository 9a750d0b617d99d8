/*
 * Builds 3 x 3 rotations by rows, one from a direction completed to a frame by two cross products,
 * one from three angles in closed form.
 */
#include "geometry/basis.h"

#include <cmath>

#include "geometry/vec.h"

namespace fl {

std::array<float, 9> basisFromDirection(const float d[3], int32_t axis) {
  V3 n{d[0], d[1], d[2]};
  const float len = length(n);
  n = std::isfinite(len) && len > 1e-12f ? V3{n.x / len, n.y / len, n.z / len} : V3{0, 0, 1};
  // The helper axis must not be parallel to n.
  const V3 h = std::fabs(n.y) < 0.95f ? V3{0, -1, 0} : V3{1, 0, 0};
  V3 a = cross(h, n);
  const float la = length(a);
  a = std::isfinite(la) && la > 1e-12f ? V3{a.x / la, a.y / la, a.z / la} : V3{1, 0, 0};
  // n and a are perpendicular unit vectors, so b has unit length without a division of its own.
  const V3 b = cross(n, a);
  // Column `axis` is n, the next one cyclically a, the one after b.
  const int32_t c = axis == 0 || axis == 1 ? axis : 2;
  const V3 cols[3] = {n, a, b};
  std::array<float, 9> m{};
  for (int32_t j = 0; j < 3; ++j) {
    // Adding 3 keeps the remainder from going negative: for c = 2 the columns 0, 1 and 2 take a, b
    // and n, a cyclic shift that preserves handedness.
    const V3& v = cols[(j - c + 3) % 3];
    m[size_t(j)] = v.x;
    m[size_t(3 + j)] = v.y;
    m[size_t(6 + j)] = v.z;
  }
  return m;
}

std::array<double, 9> eulerRotation(double x, double y, double z) {
  const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
               sz = std::sin(z);
  return {cz * cy,
          cz * sy * sx - sz * cx,
          cz * sy * cx + sz * sx,  //
          sz * cy,
          sz * sy * sx + cz * cx,
          sz * sy * cx - cz * sx,  //
          -sy,
          cy * sx,
          cy * cx};
}

}  // namespace fl
