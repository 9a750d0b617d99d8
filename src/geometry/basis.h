// Rotations as particles and emitters are turned: the orthonormal frame built around one direction
// (particle orientation turns cards and models with it, the Replica nodes orient their copies
// along a path with it) and the rotation of three Euler angles.
#pragma once
#include <array>
#include <cstdint>

namespace fl {

// A right-handed rotation, by rows (element (r, c) at 3r + c), whose column `axis` (0, 1 or 2;
// anything else reads as 2) is `d` normalised; the next column cyclically is a horizontal-ish
// axis a = normalise((0, -1, 0) x n) (or (1, 0, 0) x n when n is close to the y axis), the one
// after it n x a. A zero, tiny or non-finite `d` points along z.
std::array<float, 9> basisFromDirection(const float d[3], int32_t axis);

// Rz(z) Ry(y) Rx(x) by rows, the angles in radians: x is applied first.
std::array<double, 9> eulerRotation(double x, double y, double z);

}  // namespace fl
