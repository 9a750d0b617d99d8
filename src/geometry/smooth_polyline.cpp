/*
 * Turns control points into one dense open polyline that passes through them. Each pair of
 * neighbours yields a curve piece, evaluated by repeated linear blends over knots spaced by the
 * square root of distance. updateDerived comes last, as it measures the finished points.
 */
#include <algorithm>
#include <cmath>

#include "geometry/path_set.h"

namespace fl {
namespace {

constexpr int kSamples = 48;

double distance(const V3& a, const V3& b) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ((b - t) / (b - a)) A + ((t - a) / (b - a)) B: weights in double, points in float.
V3 blend(const V3& p, const V3& q, double a, double b, double t) {
  const double wp = (b - t) / (b - a), wq = (t - a) / (b - a);
  return {float(wp * p.x + wq * q.x), float(wp * p.y + wq * q.y), float(wp * p.z + wq * q.z)};
}

V3 add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

void smoothPolyline(const std::vector<V3>& control, PathSet& set) {
  // The set is emptied before control is read, so control must not be a path of this same set.
  // Fewer than two points leave it empty.
  set = PathSet{};
  const std::size_t n = control.size();
  if (n < 2) return;
  std::vector<V3> points;
  points.reserve(kSamples * (n - 1) + 1);
  for (std::size_t i = 1; i < n; ++i) {
    const V3 p1 = control[i - 1], p2 = control[i];
    const V3 d = sub(p2, p1);
    // The ends lack an outer neighbour, so one is mirrored: for x = 0 and 10 they are -10 and 20.
    const V3 p0 = i >= 2 ? control[i - 2] : sub(p1, d);
    const V3 p3 = i + 1 < n ? control[i + 1] : add(p2, d);
    // Centripetal knots; the 1e-6 floor keeps consecutive knots at least 0.001 apart.
    const double t0 = 0.0;
    const double t1 = std::sqrt(std::max(distance(p0, p1), 1e-6));
    const double t2 = t1 + std::sqrt(std::max(distance(p1, p2), 1e-6));
    const double t3 = t2 + std::sqrt(std::max(distance(p2, p3), 1e-6));
    // Later pieces skip j = 0, which would repeat the previous end point: three control points
    // give 49 + 48 = 97 points.
    for (int j = i == 1 ? 0 : 1; j <= kSamples; ++j) {
      const double t = t1 + j * (t2 - t1) / kSamples;
      const V3 a1 = blend(p0, p1, t0, t1, t), a2 = blend(p1, p2, t1, t2, t), a3 = blend(p2, p3, t2, t3, t);
      const V3 b1 = blend(a1, a2, t0, t2, t), b2 = blend(a2, a3, t1, t3, t);
      V3 point = blend(b1, b2, t1, t2, t);
      if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
        // Falls back to the straight chord, so j = 24 gives its midpoint.
        const float f = float(j) / kSamples;
        point = {p1.x + f * d.x, p1.y + f * d.y, p1.z + f * d.z};
      }
      points.push_back(point);
    }
  }
  set.paths.push_back(std::move(points));
  set.closed.push_back(0);
  set.orientation.push_back(1);
  set.updateDerived(true);
}

}  // namespace fl
