// Sine, cosine and cube root of a float, worked out in plain IEEE double arithmetic (adds,
// multiplies, one division per cube-root step, no fused operations): the same bits on every
// machine and compiler. The C library's float functions differ between systems (and between
// the code paths one library picks by processor), so births that used them were not the same
// everywhere; these are within 1 ulp of the exact value and inline, so a birth loop keeps them
// in registers instead of calling out.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace fl {

namespace floatmath {
// pi / 2 in two parts: the first 33 bits, so that k x kPio2Hi is exact for |k| < 2^20, and the rest.
inline constexpr double kPio2Hi = 1.57079632673412561417e+00;
inline constexpr double kPio2Lo = 6.07710050650619224932e-11;
inline constexpr double kTwoOverPi = 0.63661977236758134308;
inline constexpr double kMaxAngle = 1048576.0;  // 2^20
// Added to and taken from a value below 2^51 in magnitude, it leaves the nearest integer (ties
// to even), and the sum holds that integer in its low bits.
inline constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 x 2^52

// sin(r) and cos(r) for |r| <= pi / 4 (a little more is fine): Taylor series, truncated where
// the next term is below 2e-10 of the result, far below the float's half ulp, in Estrin's
// order (pairs of terms first) so that a birth does not wait on a long chain of steps.
inline double sinKernel(double r) {
  const double z = r * r, z2 = z * z;
  const double p = ((-1.0 / 6.0 + z * (1.0 / 120.0)) + z2 * (-1.0 / 5040.0 + z * (1.0 / 362880.0))) +
                   (z2 * z2) * (-1.0 / 39916800.0);
  return r * (1.0 + z * p);  // keeps the sign of a zero r
}
inline double cosKernel(double r) {
  const double z = r * r, z2 = z * z;
  const double p = ((-0.5 + z * (1.0 / 24.0)) + z2 * (-1.0 / 720.0 + z * (1.0 / 40320.0))) +
                   (z2 * z2) * (-1.0 / 3628800.0);
  return 1.0 + z * p;
}
}  // namespace floatmath

// sin(x) and cos(x) for |x| <= 2^20 radians (the emitters pass angles in [0, 2 pi)); NaN
// beyond, and for a NaN or infinite x. No branch on the quadrant: with random angles one
// would be mispredicted most of the time.
[[gnu::always_inline]] inline void sinCosF(float x, float& sine, float& cosine) {
  using namespace floatmath;
  const double xd = x;
  if (!(std::fabs(xd) <= kMaxAngle)) {
    sine = cosine = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  // The nearest multiple k of pi / 2 and the rest r, |r| <= pi / 4: x - k x kPio2Hi is exact,
  // so r keeps the double's precision even next to a multiple.
  const double shifted = xd * kTwoOverPi + kRoundingShift;
  const double k = shifted - kRoundingShift;
  const auto quadrant = uint32_t(std::bit_cast<uint64_t>(shifted)) & 3u;
  const double r = (xd - k * kPio2Hi) - k * kPio2Lo;
  const uint64_t s = std::bit_cast<uint64_t>(sinKernel(r)), c = std::bit_cast<uint64_t>(cosKernel(r));
  // Quadrants 1 and 3 swap the two; sine is negated in quadrants 2 and 3, cosine in 1 and 2.
  const uint64_t swap = 0 - uint64_t(quadrant & 1u);
  const uint64_t sineBits = ((s & ~swap) | (c & swap)) ^ (uint64_t(quadrant >> 1) << 63);
  const uint64_t cosineBits = ((c & ~swap) | (s & swap)) ^ (uint64_t(((quadrant + 1) >> 1) & 1u) << 63);
  sine = float(std::bit_cast<double>(sineBits));
  cosine = float(std::bit_cast<double>(cosineBits));
}

// The cube root of x, for every float (0, infinity and NaN give themselves, negative values
// the negative root).
[[gnu::always_inline]] inline float cbrtF(float x) {
  const double a = std::fabs(double(x));
  if (!(a > 0) || !std::isfinite(a)) return x;  // zero, infinity, not a number
  // A first guess from the exponent bits (within 4%: the high word divided by 3 plus the bias
  // that keeps the exponent's offset), then two Halley steps, each cubing the error: 1e-13.
  // A float's magnitude is a normal double, so the bit guess always applies.
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  const auto high = uint32_t(bits >> 32);
  double y = std::bit_cast<double>(uint64_t(high / 3 + 715094163u) << 32);
  for (int i = 0; i < 2; ++i) {
    const double y3 = y * y * y;
    y = y * (y3 + 2.0 * a) / (2.0 * y3 + a);
  }
  return float(x < 0 ? -y : y);
}

}  // namespace fl
