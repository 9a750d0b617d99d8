#include "sim/noise.h"

#include <algorithm>
#include <cmath>

namespace fl {
namespace {

constexpr double kSkew = 0.30901699437494745;   // (sqrt(5) - 1) / 4
constexpr double kUnskew = 0.1381966011250105;  // (5 - sqrt(5)) / 20
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo62 = 4611686018427387904.0;

// The 32 gradients: one zero component (x, y, z, w in turn), the other three +-1 with the sign
// patterns (+,+,+), (+,+,-), ..., (-,-,-).
struct Gradients {
  double g[32][4];
  constexpr Gradients() : g{} {
    for (int zero = 0; zero < 4; ++zero)
      for (int pattern = 0; pattern < 8; ++pattern) {
        int bit = 2;
        for (int c = 0; c < 4; ++c) {
          if (c == zero) {
            g[zero * 8 + pattern][c] = 0;
          } else {
            g[zero * 8 + pattern][c] = (pattern >> bit) & 1 ? -1.0 : 1.0;
            --bit;
          }
        }
      }
  }
};
constexpr Gradients kGradients;

inline uint32_t gradientIndex(uint32_t i, uint32_t j, uint32_t k, uint32_t l, uint32_t seed) {
  uint32_t h = l * 374761393u + seed * 668265263u - j * 669632447u - k * 887442657u - i * 1918454973u;
  h ^= h >> 15;
  h *= 739982445u;
  return ((h ^ (h >> 12)) * 695872825u) >> 27;
}

// The low 32 bits of a whole number held in a double.
inline int32_t lowBits(double f) {
  if (std::fabs(f) < kTwo62) return int32_t(uint32_t(uint64_t(int64_t(f))));
  if (!std::isfinite(f)) return 0;
  // Far beyond: fmod reduces exactly, into a range the conversion holds.
  return int32_t(uint32_t(uint64_t(int64_t(std::fmod(f, kTwo32)))));
}

// floor(v) and its low 32 bits, without a library call in the usual range (the baseline
// instruction set has no rounding instruction); exact, as every double below 2^52 converts to
// int64 and back exactly.
struct Floor {
  double value;
  uint32_t low;
};
inline Floor floorOf(double v) {
  if (std::fabs(v) < 0x1p52) {
    const int64_t i = int64_t(v);                  // toward zero,
    const int64_t f = i - int64_t(double(i) > v);  // one less below a negative fraction
    return {double(f), uint32_t(uint64_t(f))};
  }
  const double f = std::floor(v);
  return {f, uint32_t(lowBits(f))};
}

}  // namespace

int32_t latticeFloor(double v) { return lowBits(std::floor(v)); }

namespace {

// One corner's share: t^4 (g . d) to the sum, and its derivative to the gradient.
template <bool kGradient>
inline void corner(double dx, double dy, double dz, double dw, uint32_t index, double& sum, double* grad) {
  // Outside the corner's sphere t is 0 and adds nothing; no branch, as points fall anywhere.
  double t = 0.5 - (dx * dx + dy * dy + dz * dz + dw * dw);
  t = std::max(t, 0.0);
  const double* g = kGradients.g[index];
  const double gd = g[0] * dx + g[1] * dy + g[2] * dz + g[3] * dw;
  const double t2 = t * t, t4 = t2 * t2;
  sum += t4 * gd;
  if constexpr (kGradient) {
    const double k = -8.0 * t2 * t * gd;
    grad[0] += k * dx + t4 * g[0];
    grad[1] += k * dy + t4 * g[1];
    grad[2] += k * dz + t4 * g[2];
    grad[3] += k * dw + t4 * g[3];
  }
}

template <bool kGradient>
double noise4(double x, double y, double z, double w, uint32_t seed, double* gradient) {
  const double s = (x + y + z + w) * kSkew;
  const Floor fx = floorOf(x + s), fy = floorOf(y + s), fz = floorOf(z + s), fw = floorOf(w + s);
  const double t = (fx.value + fy.value + fz.value + fw.value) * kUnskew;
  const double x0 = x - (fx.value - t), y0 = y - (fy.value - t), z0 = z - (fz.value - t), w0 = w - (fw.value - t);
  const uint32_t i = fx.low, j = fy.low, k = fz.low, l = fw.low;

  // Rank the offsets; the earlier coordinate ranks higher only when strictly greater.
  const uint32_t xy = x0 > y0, xz = x0 > z0, xw = x0 > w0, yz = y0 > z0, yw = y0 > w0, zw = z0 > w0;
  const uint32_t rx = xy + xz + xw, ry = (1 - xy) + yz + yw, rz = (1 - xz) + (1 - yz) + zw,
                 rw = (1 - xw) + (1 - yw) + (1 - zw);
  // Corner c (1..3) steps by 1 along each coordinate ranked at least 4 - c.
  const uint32_t i1 = rx >= 3, j1 = ry >= 3, k1 = rz >= 3, l1 = rw >= 3;
  const uint32_t i2 = rx >= 2, j2 = ry >= 2, k2 = rz >= 2, l2 = rw >= 2;
  const uint32_t i3 = rx >= 1, j3 = ry >= 1, k3 = rz >= 1, l3 = rw >= 1;

  double sum = 0;
  double grad[4] = {0, 0, 0, 0};
  corner<kGradient>(x0, y0, z0, w0, gradientIndex(i, j, k, l, seed), sum, grad);
  corner<kGradient>(x0 - i1 + kUnskew, y0 - j1 + kUnskew, z0 - k1 + kUnskew, w0 - l1 + kUnskew,
                    gradientIndex(i + i1, j + j1, k + k1, l + l1, seed), sum, grad);
  corner<kGradient>(x0 - i2 + 2 * kUnskew, y0 - j2 + 2 * kUnskew, z0 - k2 + 2 * kUnskew, w0 - l2 + 2 * kUnskew,
                    gradientIndex(i + i2, j + j2, k + k2, l + l2, seed), sum, grad);
  corner<kGradient>(x0 - i3 + 3 * kUnskew, y0 - j3 + 3 * kUnskew, z0 - k3 + 3 * kUnskew, w0 - l3 + 3 * kUnskew,
                    gradientIndex(i + i3, j + j3, k + k3, l + l3, seed), sum, grad);
  corner<kGradient>(x0 - 1 + 4 * kUnskew, y0 - 1 + 4 * kUnskew, z0 - 1 + 4 * kUnskew, w0 - 1 + 4 * kUnskew,
                    gradientIndex(i + 1, j + 1, k + 1, l + 1, seed), sum, grad);
  if constexpr (kGradient)
    for (int a = 0; a < 4; ++a) gradient[a] = 60.0 * grad[a];
  return 60.0 * sum;
}

}  // namespace

double simplexNoise4(double x, double y, double z, double w, uint32_t seed, double* gradient) {
  return gradient ? noise4<true>(x, y, z, w, seed, gradient) : noise4<false>(x, y, z, w, seed, nullptr);
}

Octaves octavesOf(double levels) {
  const double l = std::isfinite(levels) ? std::fmin(std::fmax(levels, 1.0), 8.0) : 3.0;
  Octaves o;
  const int32_t whole = int32_t(std::floor(l));
  o.count = whole;
  for (int32_t i = 0; i < whole; ++i) o.weight[i] = 1.0;
  if (whole < kMaxOctaves && l - whole > 1e-6) o.weight[o.count++] = l - whole;
  return o;
}

namespace {

struct OctavePoint {
  double p[4];
  double q;
  uint32_t seed;
};

inline OctavePoint octavePoint(const double p[3], double w, uint32_t seed, const Octaves& o, int32_t i) {
  const double scale = std::ldexp(1.0, i);
  const double q = o.weight[i] * std::ldexp(1.0, -i);
  return {{i * 17.137 + p[0] * scale, i * 31.771 + p[1] * scale, i * 7.293 + p[2] * scale, i * 13.917 + w * scale},
          q,
          seed + uint32_t(i) * 1663821227u};
}

}  // namespace

double fbm4(const double p[3], double w, uint32_t seed, const Octaves& octaves) {
  double sum = 0, norm = 0;
  for (int32_t i = 0; i < octaves.count; ++i) {
    const OctavePoint o = octavePoint(p, w, seed, octaves, i);
    sum += o.q * simplexNoise4(o.p[0], o.p[1], o.p[2], o.p[3], o.seed, nullptr);
    norm += o.q * o.q;
  }
  return norm > 0 ? sum / std::sqrt(norm) * 2.061005770816158 : 0.0;
}

void fbmGradient4(const double p[3], double w, uint32_t seed, const Octaves& octaves, double out[3]) {
  double g[3] = {0, 0, 0}, norm = 0;
  for (int32_t i = 0; i < octaves.count; ++i) {
    const OctavePoint o = octavePoint(p, w, seed, octaves, i);
    double d[4];
    simplexNoise4(o.p[0], o.p[1], o.p[2], o.p[3], o.seed, d);
    for (int a = 0; a < 3; ++a) g[a] += o.q * d[a];
    norm += o.q * o.q;
  }
  // Divided by the root, not multiplied by its reciprocal (two roundings): the field is shared
  // with other readers and must agree with them to the last bit.
  const double root = std::sqrt(norm);
  for (int a = 0; a < 3; ++a) out[a] = norm > 0 ? g[a] / root : 0.0;
}

}  // namespace fl
