// Sine, cosine and cube root of a float, worked out in plain IEEE double arithmetic (adds,
// multiplies, one division per cube-root step, no fused operations): the same bits on every
// machine and compiler. The C library's float functions differ between systems (and between
// the code paths one library picks by processor), so the Emitter's random sphere points and
// Uniform and cone directions that used them were not the same everywhere (the double-precision
// calls elsewhere in the births still are the library's); these are within 1 ulp of the exact
// value and inline, so a birth loop keeps them in registers instead of calling out.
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
template <class D>
[[gnu::always_inline]] inline D sinKernel(D r) {
  const D z = r * r, z2 = z * z;
  const D p = ((-1.0 / 6.0 + z * (1.0 / 120.0)) + z2 * (-1.0 / 5040.0 + z * (1.0 / 362880.0))) +
              (z2 * z2) * (-1.0 / 39916800.0);
  return r * (1.0 + z * p);  // keeps the sign of a zero r
}
template <class D>
[[gnu::always_inline]] inline D cosKernel(D r) {
  const D z = r * r, z2 = z * z;
  const D p = ((-0.5 + z * (1.0 / 24.0)) + z2 * (-1.0 / 720.0 + z * (1.0 / 40320.0))) + (z2 * z2) * (-1.0 / 3628800.0);
  return 1.0 + z * p;
}

// The steps of sinCosF on a double x, |x| <= 2^20, or lane by lane on a vector of them (B the
// unsigned integers of D's size). No branch on the quadrant: with random angles one would be
// mispredicted most of the time.
template <class D, class B>
[[gnu::always_inline]] inline void sinCosSteps(D x, D& sine, D& cosine) {
  // The nearest multiple k of pi / 2 and the rest r, |r| <= pi / 4: x - k x kPio2Hi is exact,
  // so r keeps the double's precision even next to a multiple.
  const D shifted = x * kTwoOverPi + kRoundingShift;
  const D k = shifted - kRoundingShift;
  const B quadrant = std::bit_cast<B>(shifted) & uint64_t(3);
  const D r = (x - k * kPio2Hi) - k * kPio2Lo;
  const B s = std::bit_cast<B>(sinKernel(r)), c = std::bit_cast<B>(cosKernel(r));
  // Quadrants 1 and 3 swap the two; sine is negated in quadrants 2 and 3, cosine in 1 and 2.
  const B swap = uint64_t(0) - (quadrant & uint64_t(1));
  sine = std::bit_cast<D>(((s & ~swap) | (c & swap)) ^ ((quadrant >> 1) << 63));
  cosine = std::bit_cast<D>(((c & ~swap) | (s & swap)) ^ ((((quadrant + uint64_t(1)) >> 1) & uint64_t(1)) << 63));
}

// Two doubles in one register where the processor has one (SSE2, NEON); elsewhere the compiler
// splits it. Each lane is plain IEEE arithmetic, the same as on a lone double.
typedef double Double2 __attribute__((vector_size(16)));
typedef uint64_t Bits2 __attribute__((vector_size(16)));
}  // namespace floatmath

// sin(x) and cos(x) for |x| <= 2^20 radians (the emitters pass angles in [0, 2 pi)); NaN
// beyond, and for a NaN or infinite x.
[[gnu::always_inline]] inline void sinCosF(float x, float& sine, float& cosine) {
  using namespace floatmath;
  if (!(std::fabs(x) <= float(kMaxAngle))) {
    sine = cosine = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  double s = 0, c = 0;
  sinCosSteps<double, uint64_t>(x, s, c);
  sine = float(s);
  cosine = float(c);
}

// sinCosF of two angles at once, with the same bits as two calls: half the steps where the
// processor holds two doubles in a register.
[[gnu::always_inline]] inline void sinCosF2(const float x[2], float sine[2], float cosine[2]) {
  using namespace floatmath;
  if (!(std::fabs(x[0]) <= float(kMaxAngle)) || !(std::fabs(x[1]) <= float(kMaxAngle))) {
    sinCosF(x[0], sine[0], cosine[0]);
    sinCosF(x[1], sine[1], cosine[1]);
    return;
  }
  Double2 s, c;
  sinCosSteps<Double2, Bits2>(Double2{x[0], x[1]}, s, c);
  sine[0] = float(s[0]), sine[1] = float(s[1]);
  cosine[0] = float(c[0]), cosine[1] = float(c[1]);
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
