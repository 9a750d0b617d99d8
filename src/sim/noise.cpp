#include "sim/noise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace fl {
namespace {

constexpr double kSkew = 0.30901699437494745;   // (sqrt(5) - 1) / 4
constexpr double kUnskew = 0.1381966011250105;  // (5 - sqrt(5)) / 20
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo62 = 4611686018427387904.0;

// The 32 gradients: one zero component (x, y, z, w in turn), the other three +-1 with the sign
// patterns (+,+,+), (+,+,-), ..., (-,-,-).
struct Gradients {
  alignas(32) double g[32][4];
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

constexpr uint32_t kHashI = 1918454973u, kHashJ = 669632447u, kHashK = 887442657u, kHashL = 374761393u,
                   kHashSeed = 668265263u;

// The gradient of lattice point (i, j, k, l): one of the 32, from a hash of the point and the seed.
inline uint32_t mixIndex(uint32_t h) {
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

// Two doubles side by side, each lane computed exactly as its scalar expression: the pairs
// (x, y) and (z, w) of an offset, a gradient or a partial derivative.
typedef double Pair __attribute__((vector_size(16)));

// std::max(v, 0.0), that is v < 0 ? 0 : v; maxsd(0, v) answers v when either is NaN or both are zero.
inline double maxZero(double v) { return _mm_cvtsd_f64(_mm_max_sd(_mm_setzero_pd(), _mm_set_sd(v))); }

// One corner's share for each of N seeds at the same point: t^4 (g . d) to each sum, and its
// derivative to each gradient. Sums run x, y, z, w in turn, as written out. The seeds only pick
// the gradients, so the point's offsets and t are worked out once for all of them.
template <bool kGradient, int N>
inline void corner(Pair dxy, Pair dzw, const uint32_t (&index)[N], double (&sum)[N], Pair (&gxy)[N],
                   Pair (&gzw)[N]) {
  const Pair sxy = dxy * dxy, szw = dzw * dzw;
  // Outside the corner's sphere t is 0 and adds nothing; no branch, as points fall anywhere.
  // std::max(t, 0) (NaN and -0 kept) as one instruction: a compiler branch here would
  // mispredict on about every other corner.
  const double t = maxZero(0.5 - (((sxy[0] + sxy[1]) + szw[0]) + szw[1]));
  const double t2 = t * t, t4 = t2 * t2;
  for (int c = 0; c < N; ++c) {
    Pair g[2];
    std::memcpy(g, kGradients.g[index[c]], sizeof g);
    const Pair pxy = g[0] * dxy, pzw = g[1] * dzw;
    const double gd = ((pxy[0] + pxy[1]) + pzw[0]) + pzw[1];
    sum[c] += t4 * gd;
    if constexpr (kGradient) {
      const double k = -8.0 * t2 * t * gd;
      gxy[c] += k * dxy + t4 * g[0];
      gzw[c] += k * dzw + t4 * g[1];
    }
  }
}

// The noise at (x, y, z, w) for N seeds: value[c] and (with kGradient) gradient[c] are those of
// seed[c] alone.
template <bool kGradient, int N>
inline void noise4(double x, double y, double z, double w, const uint32_t (&seed)[N], double (&value)[N],
                   double (*gradient)[4]) {
  const double s = (x + y + z + w) * kSkew;
  const Floor fx = floorOf(x + s), fy = floorOf(y + s), fz = floorOf(z + s), fw = floorOf(w + s);
  const double t = (fx.value + fy.value + fz.value + fw.value) * kUnskew;
  const double x0 = x - (fx.value - t), y0 = y - (fy.value - t), z0 = z - (fz.value - t), w0 = w - (fw.value - t);

  // Rank the offsets; the earlier coordinate ranks higher only when strictly greater.
  const uint32_t xy = x0 > y0, xz = x0 > z0, xw = x0 > w0, yz = y0 > z0, yw = y0 > w0, zw = z0 > w0;
  const uint32_t rx = xy + xz + xw, ry = (1 - xy) + yz + yw, rz = (1 - xz) + (1 - yz) + zw,
                 rw = (1 - xw) + (1 - yw) + (1 - zw);
  // Corner c (1..3) steps by 1 along each coordinate ranked at least 4 - c.
  const uint32_t i1 = rx >= 3, j1 = ry >= 3, k1 = rz >= 3, l1 = rw >= 3;
  const uint32_t i2 = rx >= 2, j2 = ry >= 2, k2 = rz >= 2, l2 = rw >= 2;
  const uint32_t i3 = rx >= 1, j3 = ry >= 1, k3 = rz >= 1, l3 = rw >= 1;

  // The lattice hash is linear in the corner up to its mixing, so each corner adds its steps
  // (and each seed its own term).
  const uint32_t hCell = fw.low * kHashL - fy.low * kHashJ - fz.low * kHashK - fx.low * kHashI;
  const Pair xy0{x0, y0}, zw0{z0, w0};
  const auto step = [](uint32_t a, uint32_t b) { return Pair{double(a), double(b)}; };
  double sum[N];
  Pair gxy[N], gzw[N];
  for (int c = 0; c < N; ++c) {
    sum[c] = 0;
    gxy[c] = Pair{0, 0};
    gzw[c] = Pair{0, 0};
  }
  const auto corners = [&](Pair dxy, Pair dzw, uint32_t di, uint32_t dj, uint32_t dk, uint32_t dl) {
    const uint32_t cell = hCell + (dl * kHashL - dj * kHashJ - dk * kHashK - di * kHashI);
    uint32_t index[N];
    for (int c = 0; c < N; ++c) index[c] = mixIndex(cell + seed[c] * kHashSeed);
    corner<kGradient, N>(dxy, dzw, index, sum, gxy, gzw);
  };
  corners(xy0, zw0, 0, 0, 0, 0);
  corners(xy0 - step(i1, j1) + kUnskew, zw0 - step(k1, l1) + kUnskew, i1, j1, k1, l1);
  corners(xy0 - step(i2, j2) + 2 * kUnskew, zw0 - step(k2, l2) + 2 * kUnskew, i2, j2, k2, l2);
  corners(xy0 - step(i3, j3) + 3 * kUnskew, zw0 - step(k3, l3) + 3 * kUnskew, i3, j3, k3, l3);
  corners(xy0 - 1.0 + 4 * kUnskew, zw0 - 1.0 + 4 * kUnskew, 1, 1, 1, 1);
  for (int c = 0; c < N; ++c) {
    if constexpr (kGradient) {
      const Pair a = 60.0 * gxy[c], b = 60.0 * gzw[c];
      gradient[c][0] = a[0];
      gradient[c][1] = a[1];
      gradient[c][2] = b[0];
      gradient[c][3] = b[1];
    }
    value[c] = 60.0 * sum[c];
  }
}

}  // namespace

double simplexNoise4(double x, double y, double z, double w, uint32_t seed, double* gradient) {
  const uint32_t seeds[1] = {seed};
  double value[1];
  if (gradient) {
    double g[1][4];
    noise4<true>(x, y, z, w, seeds, value, g);
    std::copy(g[0], g[0] + 4, gradient);
  } else {
    noise4<false>(x, y, z, w, seeds, value, nullptr);
  }
  return value[0];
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
};

// 2^i and 2^-i of the octaves, exact: a table rather than a library call per octave.
constexpr double kOctaveScale[kMaxOctaves] = {1, 2, 4, 8, 16, 32, 64, 128};
constexpr double kOctaveFalloff[kMaxOctaves] = {1, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625, 0.0078125};

inline OctavePoint octavePoint(const double p[3], double w, const Octaves& o, int32_t i) {
  const double scale = kOctaveScale[i];
  const double q = o.weight[i] * kOctaveFalloff[i];
  return {{i * 17.137 + p[0] * scale, i * 31.771 + p[1] * scale, i * 7.293 + p[2] * scale, i * 13.917 + w * scale},
          q};
}

template <int N>
inline void octaveSeeds(const uint32_t* seed, int32_t i, uint32_t (&out)[N]) {
  for (int c = 0; c < N; ++c) out[c] = seed[c] + uint32_t(i) * 1663821227u;
}

template <int N>
void fbm(const double p[3], double w, const uint32_t* seed, const Octaves& octaves, double* out) {
  double sum[N] = {}, norm = 0;
  for (int32_t i = 0; i < octaves.count; ++i) {
    const OctavePoint o = octavePoint(p, w, octaves, i);
    uint32_t s[N];
    octaveSeeds(seed, i, s);
    double v[N];
    noise4<false>(o.p[0], o.p[1], o.p[2], o.p[3], s, v, nullptr);
    for (int c = 0; c < N; ++c) sum[c] += o.q * v[c];
    norm += o.q * o.q;
  }
  for (int c = 0; c < N; ++c) out[c] = norm > 0 ? sum[c] / std::sqrt(norm) * 2.061005770816158 : 0.0;
}

template <int N>
void fbmGradient(const double p[3], double w, const uint32_t* seed, const Octaves& octaves, double* out) {
  double g[N][3] = {}, norm = 0;
  for (int32_t i = 0; i < octaves.count; ++i) {
    const OctavePoint o = octavePoint(p, w, octaves, i);
    uint32_t s[N];
    octaveSeeds(seed, i, s);
    double v[N], d[N][4];
    noise4<true>(o.p[0], o.p[1], o.p[2], o.p[3], s, v, d);
    for (int c = 0; c < N; ++c)
      for (int a = 0; a < 3; ++a) g[c][a] += o.q * d[c][a];
    norm += o.q * o.q;
  }
  // Divided by the root, not multiplied by its reciprocal (two roundings): the field is shared
  // with other readers and must agree with them to the last bit.
  const double root = std::sqrt(norm);
  for (int c = 0; c < N; ++c)
    for (int a = 0; a < 3; ++a) out[c * 3 + a] = norm > 0 ? g[c][a] / root : 0.0;
}

}  // namespace

double fbm4(const double p[3], double w, uint32_t seed, const Octaves& octaves) {
  double out;
  fbm<1>(p, w, &seed, octaves, &out);
  return out;
}

void fbmGradient4(const double p[3], double w, uint32_t seed, const Octaves& octaves, double out[3]) {
  fbmGradient<1>(p, w, &seed, octaves, out);
}

void fbm4x3(const double p[3], double w, const uint32_t seeds[3], const Octaves& octaves, double out[3]) {
  fbm<3>(p, w, seeds, octaves, out);
}

void fbmGradient4x3(const double p[3], double w, const uint32_t seeds[3], const Octaves& octaves,
                    double out[3][3]) {
  fbmGradient<3>(p, w, seeds, octaves, out[0]);
}

}  // namespace fl
