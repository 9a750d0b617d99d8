// Bezier outlines as the path calls hand them out: a mask's outline at a time, its cubic
// segments, and each segment measured by its true arc length.
#pragma once
#include <cstdint>
#include <vector>

#include "host/project.h"

namespace host {

// An outline handed to an effect: vertices in the pixels of the call (tangents relative).
struct PathOutline {
  bool open = false;
  std::vector<MaskVertex> vertices;
};

// The mask's outline at a layer time, each coordinate scaled by (sx, sy). Between two keys of
// equal vertex counts the vertices move linearly; otherwise the earlier key holds.
PathOutline outlineAt(const MaskOutline& m, double layerTime, double sx, double sy);

// A closed outline of n vertices has n segments, an open one n - 1 (0 without vertices).
int64_t segmentCount(const PathOutline& p);

struct Cubic {
  double x[4], y[4];  // start, two control points, end
};
// Segment i runs from vertex i along its out tangent to vertex i + 1 (the first vertex after
// the last of a closed outline) along that vertex's in tangent.
Cubic segmentOf(const PathOutline& p, int64_t i);

// A segment measured by arc length: pieces of the parameter range with their lengths, fine
// enough that Gauss-Legendre quadrature on each is exact to 1e-10 of the piece.
struct SegmentMeasure {
  Cubic c{};
  bool straight = false;        // both tangents zero: the chord, measured exactly
  std::vector<double> t;        // piece boundaries, 0 ... 1
  std::vector<double> s;        // arc length at each boundary, 0 ... length
  double length = 0;
};
SegmentMeasure measure(const Cubic& c);

// The point at an arc length (clamped to 0 ... length): the start and end points exactly at
// the two ends, otherwise within 1e-9 of the length.
void pointAtLength(const SegmentMeasure& m, double arcLength, double& x, double& y);

}  // namespace host
