#include "host/bezier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace host {
namespace {

// Gauss-Legendre, 5 nodes on [-1, 1].
constexpr double kNode[5] = {0.0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640, 0.9061798459386640};
constexpr double kWeight[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665, 0.2369268850561891,
                               0.2369268850561891};

double speed(const Cubic& c, double t) {
  const double u = 1 - t;
  const double a = 3 * u * u, b = 6 * u * t, d = 3 * t * t;
  const double dx = a * (c.x[1] - c.x[0]) + b * (c.x[2] - c.x[1]) + d * (c.x[3] - c.x[2]);
  const double dy = a * (c.y[1] - c.y[0]) + b * (c.y[2] - c.y[1]) + d * (c.y[3] - c.y[2]);
  // Not hypot: it is several times slower, and a derivative beyond 1e150 belongs to a segment
  // far longer than any the sampler measures.
  return std::sqrt(dx * dx + dy * dy);
}

double lengthOver(const Cubic& c, double a, double b) {
  const double half = (b - a) / 2, mid = (a + b) / 2;
  double sum = 0;
  for (int i = 0; i < 5; ++i) sum += kWeight[i] * speed(c, mid + half * kNode[i]);
  return sum * half;
}

// Splits [a, b] until halving changes the length by at most `tol`, appending piece ends.
void refine(const Cubic& c, double a, double b, double whole, double tol, int depth, SegmentMeasure& m) {
  const double mid = (a + b) / 2;
  const double left = lengthOver(c, a, mid), right = lengthOver(c, mid, b);
  // The tolerance never drops below the rounding of the sum itself.
  if (depth >= 20 || std::fabs(left + right - whole) <= std::max(tol, 1e-14 * std::fabs(whole))) {
    m.t.push_back(mid);
    m.s.push_back(m.s.back() + left);
    m.t.push_back(b);
    m.s.push_back(m.s.back() + right);
    return;
  }
  refine(c, a, mid, left, tol / 2, depth + 1, m);
  refine(c, mid, b, right, tol / 2, depth + 1, m);
}

void pointAt(const Cubic& c, double t, double& x, double& y) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
  x = a * c.x[0] + b * c.x[1] + d * c.x[2] + e * c.x[3];
  y = a * c.y[0] + b * c.y[1] + d * c.y[2] + e * c.y[3];
}

}  // namespace

PathOutline outlineAt(const MaskOutline& m, double t, double sx, double sy) {
  PathOutline out;
  out.open = !m.closed;
  if (m.keys.empty()) {
    out.vertices = m.vertices;
  } else if (!(t > m.keys.front().time)) {
    out.vertices = m.keys.front().vertices;
  } else if (t >= m.keys.back().time) {
    out.vertices = m.keys.back().vertices;
  } else {
    std::size_t i = 0;
    while (i + 2 < m.keys.size() && m.keys[i + 1].time <= t) ++i;
    const OutlineKey& a = m.keys[i];
    const OutlineKey& b = m.keys[i + 1];
    out.vertices = a.vertices;
    if (a.vertices.size() == b.vertices.size()) {
      const double u = (t - a.time) / (b.time - a.time);
      auto mix = [u](double p, double q) { return p + (q - p) * u; };
      for (std::size_t k = 0; k < out.vertices.size(); ++k) {
        MaskVertex& v = out.vertices[k];
        const MaskVertex& w = b.vertices[k];
        v = MaskVertex{mix(v.x, w.x), mix(v.y, w.y), mix(v.inX, w.inX), mix(v.inY, w.inY), mix(v.outX, w.outX),
                       mix(v.outY, w.outY)};
      }
    }
  }
  for (MaskVertex& v : out.vertices) v = MaskVertex{v.x * sx, v.y * sy, v.inX * sx, v.inY * sy, v.outX * sx, v.outY * sy};
  return out;
}

int64_t segmentCount(const PathOutline& p) {
  const int64_t n = int64_t(p.vertices.size());
  if (n == 0) return 0;
  return p.open ? n - 1 : n;
}

Cubic segmentOf(const PathOutline& p, int64_t i) {
  const MaskVertex& a = p.vertices[std::size_t(i)];
  const MaskVertex& b = p.vertices[std::size_t(i + 1) % p.vertices.size()];
  return Cubic{{a.x, a.x + a.outX, b.x + b.inX, b.x}, {a.y, a.y + a.outY, b.y + b.inY, b.y}};
}

SegmentMeasure measure(const Cubic& c) {
  SegmentMeasure m;
  m.c = c;
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(c.x[i]) || !std::isfinite(c.y[i])) {
      m.length = std::numeric_limits<double>::quiet_NaN();  // unmeasurable: callers refuse it
      return m;
    }
  m.straight = c.x[1] == c.x[0] && c.y[1] == c.y[0] && c.x[2] == c.x[3] && c.y[2] == c.y[3];
  if (m.straight) {
    m.length = std::hypot(c.x[3] - c.x[0], c.y[3] - c.y[0]);
    return m;
  }
  // Eight pieces to start with, so that a curve cannot look converged by symmetry; then each
  // piece is halved until its quadrature agrees with its halves' to its share of 1e-9.
  m.t.push_back(0);
  m.s.push_back(0);
  for (int k = 0; k < 8; ++k) {
    const double a = k / 8.0, b = (k + 1) / 8.0;
    refine(c, a, b, lengthOver(c, a, b), 1e-9 / 8, 0, m);
  }
  m.length = m.s.back();
  return m;
}

void pointAtLength(const SegmentMeasure& m, double s, double& x, double& y) {
  const Cubic& c = m.c;
  if (!(s > 0) || !(m.length > 0)) {  // also NaN: the start
    x = c.x[0];
    y = c.y[0];
    return;
  }
  if (s >= m.length) {
    x = c.x[3];
    y = c.y[3];
    return;
  }
  if (m.straight) {
    const double u = s / m.length;
    x = c.x[0] + (c.x[3] - c.x[0]) * u;
    y = c.y[0] + (c.y[3] - c.y[0]) * u;
    return;
  }
  // The piece that holds s, then Newton's method on the length within it, kept inside the
  // piece by bisection.
  const std::size_t i = std::size_t(std::upper_bound(m.s.begin(), m.s.end(), s) - m.s.begin()) - 1;
  const std::size_t k = std::min(i, m.s.size() - 2);
  double lo = m.t[k], hi = m.t[k + 1];
  const double target = s - m.s[k], pieceLength = m.s[k + 1] - m.s[k];
  double t = pieceLength > 0 ? lo + (hi - lo) * std::clamp(target / pieceLength, 0.0, 1.0) : lo;
  for (int iter = 0; iter < 40; ++iter) {
    const double f = lengthOver(c, m.t[k], t) - target;
    if (std::fabs(f) <= 1e-11 * std::max(1.0, m.length)) break;
    if (f > 0) hi = t; else lo = t;
    const double v = speed(c, t);
    double next = v > 0 ? t - f / v : (lo + hi) / 2;
    if (!(next > lo && next < hi)) next = (lo + hi) / 2;
    if (next == t) break;
    t = next;
  }
  pointAt(c, t, x, y);
}

}  // namespace host
