/*
 * Measures polylines and samples position, tangent and normal at a distance along them.
 * updateDerived has to run after points change: when asked it picks the normal side of closed
 * paths by a winding test, then it fills the running lengths. Both samplers turn a fraction into
 * an arc length, check the path with usable and let pointAt search those lengths; on false the
 * outputs stay untouched.
 */
#include <algorithm>
#include <cmath>

#include "geometry/path_set.h"

namespace fl {
namespace {

// Winding number of the closed paths (three points or more) about (px, py) in the XY plane.
int windingNumber(const PathSet& set, double px, double py) {
  // A ray runs from the probe towards +x; an edge crossing it upward adds 1, downward subtracts 1.
  // For the square (0,0), (1,0), (1,1), (0,1) and probe (0.5, 0.5) only the edge at x = 1 counts,
  // giving 1.
  int winding = 0;
  for (std::size_t i = 0; i < set.paths.size(); ++i) {
    const auto& pts = set.paths[i];
    if (i >= set.closed.size() || !set.closed[i] || pts.size() < 3) continue;
    for (std::size_t k = 0; k < pts.size(); ++k) {
      const V3& a = pts[k];
      const V3& b = pts[(k + 1) % pts.size()];
      const double xa = a.x, ya = a.y, xb = b.x, yb = b.y;
      // A vertex exactly at py counts as below, so a corner shared by two edges is not counted
      // twice. Horizontal edges drop out too, which keeps yb - ya from being zero.
      if ((ya <= py) == (yb <= py)) continue;
      const double x = xa + (xb - xa) * (py - ya) / (yb - ya);
      if (px < x) winding += ya < yb ? 1 : -1;
    }
  }
  return winding;
}

// Orientation from a probe just left of the first usable segment: inside on the left means
// the outward normal is the right-hand one.
void orient(PathSet& set, std::size_t i) {
  const auto& pts = set.paths[i];
  const std::size_t n = pts.size();
  for (std::size_t k = 1; k <= n; ++k) {
    const V3& a = pts[k - 1];
    const V3& b = pts[k % n];
    // The test works in the XY plane, so a segment counts by its XY length.
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // The negated test skips NaN as well. If no segment qualifies, the orientation keeps its
    // earlier value.
    if (!(length > 0.001) || !std::isfinite(length)) continue;
    const double w = std::max(std::min(length * 0.25, 0.5), 0.02);
    // (-dy, dx) / length points left. On the first segment of the unit square above, w is 0.25 and
    // the probe (0.5, 0.25) lies inside, giving -1.
    const double px = (double(a.x) + b.x) * 0.5 - w * dy / length;
    const double py = (double(a.y) + b.y) * 0.5 + w * dx / length;
    set.orientation[i] = windingNumber(set, px, py) != 0 ? -1 : 1;
    return;
  }
}

float segmentLength(const V3& a, const V3& b) {
  const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  // A NaN or infinite length would spoil the running sum and the ascending order that pointAt
  // searches.
  return std::isfinite(length) ? length : 0.0f;
}

// Position, tangent and normal at arc length t along path i, whose lengths are checked.
void pointAt(const PathSet& set, std::size_t i, double t, V3& position, V3& tangent, V3& normal) {
  const auto& c = set.cumLengths[i];
  const auto& pts = set.paths[i];
  const std::size_t points = pts.size();
  // With c = {0, 2, 5}, t = 3 gives k = 2 and f = 1/3; t = 5 runs past the end, and the clamp
  // brings k back to 2 with f = 1.
  std::size_t k = std::size_t(std::upper_bound(c.begin(), c.end(), float(t)) - c.begin());
  k = std::clamp<std::size_t>(k, 1, c.size() - 1);
  const V3& a = pts[(k - 1) % points];
  // The closing segment of a closed path has k == points; the modulo leads it back to the first
  // point.
  const V3& b = pts[k % points];
  const double span = double(c[k]) - double(c[k - 1]);
  double f = span > 1e-9 ? (t - double(c[k - 1])) / span : 0.0;
  f = std::clamp(f, 0.0, 1.0);
  const float ff = float(f);
  const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  position = {a.x + ff * dx, a.y + ff * dy, a.z + ff * dz};
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (length > 1e-12f && std::isfinite(length))
    tangent = {dx / length, dy / length, dz / length};
  else
    tangent = {1.0f, 0.0f, 0.0f};
  const float s = (i < set.orientation.size() && set.orientation[i] < 0) ? -1.0f : 1.0f;
  normal = {-tangent.y * s, tangent.x * s, 0.0f};
}

// A path whose derived data is there and consistent with its points (the fields are public,
// so a writer may have changed the points without updating).
bool usable(const PathSet& set, std::size_t i) {
  if (i >= set.paths.size() || i >= set.cumLengths.size()) return false;
  const std::size_t entries = set.cumLengths[i].size();
  const std::size_t points = set.paths[i].size();
  // Two entries give pointAt's clamp a valid range; one more than the points is the closed case.
  // Only counts are compared, not coordinates.
  return entries >= 2 && points >= 2 && entries <= points + 1;
}

}  // namespace

void PathSet::updateDerived(bool computeOrientation) {
  cumLengths.clear();
  pathStart.clear();
  totalLength = 0.0;
  cachedFill.reset();
  if (closed.size() < paths.size()) closed.resize(paths.size(), 0);
  if (orientation.size() < paths.size()) orientation.resize(paths.size(), 1);

  if (computeOrientation)
    for (std::size_t i = 0; i < paths.size(); ++i)
      if (closed[i] && paths[i].size() >= 3) orient(*this, i);

  cumLengths.resize(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& pts = paths[i];
    auto& c = cumLengths[i];
    c.push_back(0.0f);
    double s = 0.0;
    if (pts.size() >= 2) {
      const std::size_t segments = closed[i] ? pts.size() : pts.size() - 1;
      c.reserve(segments + 1);
      for (std::size_t k = 1; k <= segments; ++k) {
        s += segmentLength(pts[k - 1], pts[k % pts.size()]);
        c.push_back(float(s));
      }
    }
    pathStart.push_back(totalLength);
    totalLength += s;
  }
}

bool PathSet::pointAtFraction(double u, V3& position, V3& tangent, V3& normal) const {
  if (!(totalLength > 1e-9) || paths.empty() || pathStart.empty()) return false;
  if (!std::isfinite(u)) u = 0.0;  // as pointOnPath does
  const double target = (u - std::floor(u)) * totalLength;
  // For path lengths 2 and 3, pathStart is {0, 2}: u = 0.6 gives target 3, so path 1 at distance
  // 1.
  std::ptrdiff_t i = std::upper_bound(pathStart.begin(), pathStart.end(), target) - pathStart.begin() - 1;
  std::size_t path = std::size_t(std::max<std::ptrdiff_t>(i, 0));
  if (path >= paths.size()) return false;
  while (path < cumLengths.size() && cumLengths[path].size() < 2) ++path;
  if (!usable(*this, path) || path >= pathStart.size()) return false;
  pointAt(*this, path, target - pathStart[path], position, tangent, normal);
  return true;
}

bool PathSet::pointOnPath(int32_t pathIndex, double u, V3& position, V3& tangent, V3& normal) const {
  if (pathIndex < 0 || !usable(*this, std::size_t(pathIndex))) return false;
  const std::size_t i = std::size_t(pathIndex);
  const double length = cumLengths[i].back();
  if (!(length > 1e-9)) return false;
  if (!std::isfinite(u)) u = 0.0;
  const bool isClosed = i < closed.size() && closed[i];
  // On a closed path 1 lands on the start and -0.25 on 0.75; an open path holds at its ends.
  u = isClosed ? u - std::floor(u) : std::clamp(u, 0.0, 1.0);
  pointAt(*this, i, u * length, position, tangent, normal);
  return true;
}

}  // namespace fl
