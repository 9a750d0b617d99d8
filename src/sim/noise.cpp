#include "sim/noise.h"

#include <cmath>

namespace fl {
namespace {

constexpr double kSkew = 0.30901699437494745;    // (sqrt(5) - 1) / 4
constexpr double kUnskew = 0.1381966011250105;   // (5 - sqrt(5)) / 20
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

}  // namespace

int32_t latticeFloor(double v) {
  const double f = std::floor(v);
  if (!std::isfinite(f)) return 0;
  if (std::fabs(f) < kTwo62) return int32_t(uint32_t(uint64_t(int64_t(f))));
  // Far beyond: fmod reduces exactly, into a range the conversion holds.
  const double r = std::fmod(f, kTwo32);  // exact, |r| < 2^32
  return int32_t(uint32_t(uint64_t(int64_t(r))));
}

double simplexNoise4(double x, double y, double z, double w, uint32_t seed, double* gradient) {
  const double s = (x + y + z + w) * kSkew;
  const double fi = std::floor(x + s), fj = std::floor(y + s), fk = std::floor(z + s), fl = std::floor(w + s);
  const double t = (fi + fj + fk + fl) * kUnskew;
  const double d0[4] = {x - (fi - t), y - (fj - t), z - (fk - t), w - (fl - t)};
  const uint32_t li[4] = {uint32_t(latticeFloor(fi)), uint32_t(latticeFloor(fj)), uint32_t(latticeFloor(fk)),
                          uint32_t(latticeFloor(fl))};

  int rank[4] = {0, 0, 0, 0};
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 4; ++b) ++rank[d0[a] > d0[b] ? a : b];

  double sum = 0;
  double grad[4] = {0, 0, 0, 0};
  for (int c = 0; c < 5; ++c) {
    uint32_t o[4];
    double d[4];
    for (int a = 0; a < 4; ++a) {
      o[a] = c == 0 ? 0u : (c == 4 ? 1u : (rank[a] >= 4 - c ? 1u : 0u));
      d[a] = d0[a] - double(o[a]) + double(c) * kUnskew;
    }
    const double tt = 0.5 - (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    if (!(tt > 0)) continue;
    const double* g = kGradients.g[gradientIndex(li[0] + o[0], li[1] + o[1], li[2] + o[2], li[3] + o[3], seed)];
    const double gd = g[0] * d[0] + g[1] * d[1] + g[2] * d[2] + g[3] * d[3];
    const double t2 = tt * tt, t4 = t2 * t2;
    sum += t4 * gd;
    if (gradient) {
      const double k = -8.0 * t2 * tt * gd;
      for (int a = 0; a < 4; ++a) grad[a] += k * d[a] + t4 * g[a];
    }
  }
  if (gradient)
    for (int a = 0; a < 4; ++a) gradient[a] = 60.0 * grad[a];
  return 60.0 * sum;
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
  const double inv = norm > 0 ? 1.0 / std::sqrt(norm) : 0.0;
  for (int a = 0; a < 3; ++a) out[a] = g[a] * inv;
}

}  // namespace fl
