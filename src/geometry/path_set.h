// Outlines that emitters work on: polylines with their arc lengths, the side each closed
// outline has its inside on, and (built on first use) the enclosed area as vertical strips.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/vec.h"

namespace fl {

// The area inside the closed paths, as spans along the centre line of each vertical strip.
struct PathFill {
  float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
  float bucketWidth = 1.0f;
  int32_t bucketCount = 0;                // 0 for an empty fill
  std::vector<uint32_t> bucketStart;      // bucketCount + 1 entries, in span pairs
  std::vector<float> spans;               // (y0, y1) pairs, bucket after bucket, increasing y
  std::vector<float> bucketLength;
  double area = 0.0;
};

struct PathSet {
  std::vector<std::vector<V3>> paths;
  std::vector<uint8_t> closed;           // per path; missing counts as open
  std::vector<int8_t> orientation;       // per path: sign applied to the left-hand normal
  float cellSize = 1.0f;                 // wanted strip width of the fill
  // Derived by updateDerived:
  std::vector<std::vector<float>> cumLengths;
  std::vector<double> pathStart;
  double totalLength = 0.0;
  // The only lazy member: written by fill() under one process-wide mutex.
  mutable std::shared_ptr<const PathFill> cachedFill;

  // Recomputes lengths (and, when asked, the orientation of closed paths) and drops the fill.
  void updateDerived(bool computeOrientation);

  // The point at the fraction u (wrapped into [0, 1)) of the total length over all paths.
  bool pointAtFraction(double u, V3& position, V3& tangent, V3& normal) const;

  // The point at u in [0, 1] along one path (wrapped on a closed path).
  bool pointOnPath(int32_t pathIndex, double u, V3& position, V3& tangent, V3& normal) const;

  // Never null; empty (bucketCount 0) without a usable closed path.
  std::shared_ptr<const PathFill> fill() const;
};

// Replaces the set by one open centripetal Catmull-Rom polyline through the control points.
void smoothPolyline(const std::vector<V3>& controlPoints, PathSet& pathSet);

}  // namespace fl
