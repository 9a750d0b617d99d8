/*
 * Cuts the closed paths of a set into vertical strips and records, for each strip, the y intervals
 * that lie inside by the nonzero winding rule. The first call of fill() builds the result under
 * the lock and keeps it; later calls share it. The build takes the bounds, chooses the strip
 * count, collects where edges cross the strips' centre lines, then sorts and sweeps each strip.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <utility>

#include "geometry/path_set.h"

namespace fl {
namespace {

// One lock for every path set: fills are built rarely, once per set.
std::mutex fillMutex;

// float to int32 for a bucket number; out of range (and NaN) counts as the most negative value.
int32_t toInt32(float v) {
  // Converting an out-of-range float is undefined, so the range is tested first; the negated form
  // also catches NaN, which fails both comparisons.
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
  return int32_t(v);
}

// A path with no entry in `closed` counts as open.
bool usableClosed(const PathSet& set, std::size_t i) {
  return i < set.closed.size() && set.closed[i] && set.paths[i].size() >= 3;
}

struct Crossing {
  float y;
  int32_t direction;
};

std::shared_ptr<const PathFill> buildFill(const PathSet& set) {
  auto fill = std::make_shared<PathFill>();
  float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
  bool any = false;
  for (std::size_t i = 0; i < set.paths.size(); ++i) {
    if (!usableClosed(set, i)) continue;
    for (const V3& p : set.paths[i]) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
      any = true;
    }
  }
  // Without a finite area the result is an empty fill, not null, so fill() caches it too.
  if (!any || !(maxX > minX && maxY > minY)) return fill;

  fill->minX = minX;
  fill->maxX = maxX;
  fill->minY = minY;
  fill->maxY = maxY;
  // Compared in double: the float nearest 0.05 lies above 0.05 and is a valid width.
  const float cell = (std::isfinite(set.cellSize) && double(set.cellSize) > 0.05) ? set.cellSize : 1.0f;
  // A span of 10 with cell 4 gives ceil(2.5) = 3 buckets, each 10/3 wide: the width is refitted to
  // the bounds.
  int32_t count = toInt32(std::ceil((maxX - minX) / cell));
  count = std::min(count, 4096);
  if (count < 2) count = 1;
  const float width = (maxX - minX) / float(count);
  fill->bucketCount = count;
  fill->bucketWidth = width;

  std::vector<std::vector<Crossing>> crossings;
  crossings.resize(std::size_t(count));
  for (std::size_t i = 0; i < set.paths.size(); ++i) {
    if (!usableClosed(set, i)) continue;
    const auto& pts = set.paths[i];
    for (std::size_t k = 0; k < pts.size(); ++k) {
      const V3& a = pts[k];
      const V3& b = pts[(k + 1) % pts.size()];
      const float x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
      // Edges of constant x are dropped, which also keeps the division by x1 - x0 below from being
      // by zero.
      if (x0 == x1 || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) continue;
      // Buckets whose centre line lies in [min x, max x): a vertex on a centre line counts once.
      const int64_t first = std::max<int64_t>(0, toInt32(std::ceil((std::min(x0, x1) - minX) / width - 0.5f)));
      // With minX 0 and width 2, an edge from x 1 to 5 gets buckets 0 and 1 (centres 1 and 3);
      // centre 5 is left to the next edge.
      const int64_t last =
          std::min<int64_t>(count - 1, int64_t(toInt32(std::ceil((std::max(x0, x1) - minX) / width - 0.5f))) - 1);
      const int32_t direction = x0 < x1 ? 1 : -1;
      for (int64_t bucket = first; bucket <= last; ++bucket) {
        const float xc = minX + (float(bucket) + 0.5f) * width;
        crossings[std::size_t(bucket)].push_back({y0 + (y1 - y0) * (xc - x0) / (x1 - x0), direction});
      }
    }
  }

  fill->bucketStart.resize(std::size_t(count) + 1);
  fill->bucketLength.resize(std::size_t(count));
  for (int32_t bucket = 0; bucket < count; ++bucket) {
    // Counted in spans, two floats each; a bucket's spans end where the next bucket's start.
    fill->bucketStart[std::size_t(bucket)] = uint32_t(fill->spans.size() / 2);
    auto& list = crossings[std::size_t(bucket)];
    std::sort(list.begin(), list.end(), [](const Crossing& p, const Crossing& q) { return p.y < q.y; });
    int64_t winding = 0;
    float start = 0.0f, length = 0.0f;
    for (const Crossing& c : list) {
      const int64_t before = winding;
      winding += c.direction;
      // Crossings at y 1, 2, 5, 6 with directions +1, +1, -1, -1 give the single span 1 to 6.
      if (before == 0 && winding != 0) {
        start = c.y;
      } else if (before != 0 && winding == 0 && start < c.y) {
        fill->spans.push_back(start);
        fill->spans.push_back(c.y);
        length += c.y - start;
      }
    }
    fill->bucketLength[std::size_t(bucket)] = length;
    fill->area += double(width) * double(length);
  }
  // The extra last entry closes the final bucket's range.
  fill->bucketStart[std::size_t(count)] = uint32_t(fill->spans.size() / 2);
  return fill;
}

}  // namespace

std::shared_ptr<const PathFill> PathSet::fill() const {
  std::lock_guard<std::mutex> lock(fillMutex);
  if (!cachedFill) cachedFill = buildFill(*this);
  return cachedFill;
}

}  // namespace fl
