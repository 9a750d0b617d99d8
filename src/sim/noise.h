// 4D simplex noise with its analytic gradient, and its sum over octaves. Turbulence nodes and
// Replica Flow read the same field, so the arithmetic is fixed to the last bit (doubles, no
// contraction) and every lattice coordinate is defined for any input.
#pragma once
#include <cstdint>

namespace fl {

// Noise in about [-1, 1] at (x, y, z, w); `gradient` (may be null) gets the four partial
// derivatives.
double simplexNoise4(double x, double y, double z, double w, uint32_t seed, double* gradient);

// The low 32 bits of floor(v), defined for every double: no conversion out of an integer's
// range (far positions wrap the lattice instead); a value that is not finite gives 0.
int32_t latticeFloor(double v);

inline constexpr int32_t kMaxOctaves = 8;

struct Octaves {
  int32_t count = 1;                 // 1 to 8
  double weight[kMaxOctaves] = {1};  // before the 0.5^i falloff
};

// The octaves of a Noise Levels value (clamped to 1..8, 3 when not finite): floor(levels) of
// weight 1, and one more of the fraction when it is above 1e-6.
Octaves octavesOf(double levels);

// Octave sums at (x, y, z) and time coordinate w: the scalar, normalised by the weights; and
// the spatial gradient (x, y, z parts) of the same sum.
double fbm4(const double p[3], double w, uint32_t seed, const Octaves& octaves);
void fbmGradient4(const double p[3], double w, uint32_t seed, const Octaves& octaves, double out[3]);

// Both for three seeds at one point, each out[k] to the bit that of seeds[k] alone: the lattice
// cell, offsets and falloffs are the same for every seed, so they are worked out once.
void fbm4x3(const double p[3], double w, const uint32_t seeds[3], const Octaves& octaves, double out[3]);
void fbmGradient4x3(const double p[3], double w, const uint32_t seeds[3], const Octaves& octaves, double out[3][3]);

}  // namespace fl
