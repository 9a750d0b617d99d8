#include "sim/path_nodes.h"

#include <algorithm>
#include <cmath>

#include "sim/sampled_tracks.h"

namespace fl {
namespace {

bool finite(V3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

std::vector<int32_t> pathNodesFor(const ParamSource& src, int32_t particleIndex) {
  return nodesActingOn(
      particleIndex, [&] { return src.pathNodeCount(); }, [&](int32_t i) { return src.pathNodeTarget(i); });
}

V3 pathPointAt(const std::vector<V3>& points, double u, V3* derivative) {
  const size_t n = points.size();
  if (n < 2) {
    if (derivative) *derivative = {0, 0, 0};
    return n == 1 ? points[0] : V3{0, 0, 0};
  }
  if (!std::isfinite(u)) u = 0;
  u = std::clamp(u, 0.0, 1.0);
  const double b = double(n - 1) * u;
  const size_t i = std::min(size_t(std::floor(b)), n - 2);
  const float s = float(b - double(i));
  const V3 p1 = points[i], p2 = points[i + 1];
  const V3 p0 = i == 0 ? points[0] * 2.0f - points[1] : points[i - 1];
  const V3 p3 = i + 2 == n ? points[i + 1] * 2.0f - points[i] : points[i + 2];
  const V3 c1 = (p2 - p0) * 0.5f;
  const V3 c2 = p0 - p1 * 2.5f + p2 * 2.0f - p3 * 0.5f;
  const V3 c3 = (p1 - p2) * 1.5f + (p3 - p0) * 0.5f;
  if (derivative) *derivative = (c1 + c2 * (2.0f * s) + c3 * (3.0f * s * s)) * float(n - 1);
  return p1 + c1 * s + c2 * (s * s) + c3 * (s * s * s);
}

void PathNodeSet::build(const ParamSource& src, const std::vector<int32_t>& nodes, double time) {
  tracks.clear();
  for (int32_t node : nodes) {
    PathNodeShape shape;  // curve: the constant 1
    src.pathNodeShape(node, &shape);
    if (!shape.points || shape.points->empty()) continue;
    if (!std::all_of(shape.points->begin(), shape.points->end(), finite)) continue;
    PathNodeTrack track;
    src.pathNodeStartsAtEmitter(node, time, &track.atEmitter);
    track.path = shape.points;
    track.curve = shape.followOverLife;
    const float at0 = evalCurve(track.curve, 0.0f);
    track.constantValue = track.startWeight = std::isfinite(at0) ? at0 : 0.0f;
    track.curveIsConstant = 1;
    for (int32_t k = 1; k <= 256; ++k)
      if (!(std::fabs(evalCurve(track.curve, float(k) / 256.0f) - at0) <= 1e-6f)) track.curveIsConstant = 0;
    if (!track.curveIsConstant) {
      const std::vector<V3>& p = *track.path;
      track.table.resize(kPathTableSteps + 1);
      track.table[0] = {0, 0, 0};
      V3 previous = pathPointAt(p, 0.0, nullptr);
      for (int32_t j = 0; j < kPathTableSteps; ++j) {
        float c = evalCurve(track.curve, float((j + 0.5) / kPathTableSteps));
        if (!std::isfinite(c)) c = 0;
        const V3 next = pathPointAt(p, double(j + 1) / kPathTableSteps, nullptr);
        track.table[j + 1] = track.table[j] + (next - previous) * c;
        previous = next;
      }
    }
    tracks.push_back(std::move(track));
  }
}

V3 pathNodeOffset(const PathNodeSet& set, double a, double life, V3 anchor, V3* velocity) {
  if (!std::isfinite(a)) a = 0;
  a = std::clamp(a, 0.0, 1.0);
  const int32_t h = std::min(int32_t(std::floor(a * kPathTableSteps)), kPathTableSteps - 1);
  const float l = float(a * kPathTableSteps - h);
  V3 offset{0, 0, 0}, rate{0, 0, 0};
  for (const PathNodeTrack& track : set.tracks) {
    const std::vector<V3>& p = *track.path;
    const V3 p0 = p.front();
    if (!track.atEmitter && track.startWeight != 0) offset = offset + (p0 - anchor) * track.startWeight;
    V3 derivative;
    const V3 at = pathPointAt(p, a, &derivative);
    if (track.curveIsConstant) {
      if (track.constantValue != 0) offset = offset + (at - p0) * track.constantValue;
      rate = rate + derivative * track.constantValue;
    } else {
      offset = offset + track.table[h] + (track.table[h + 1] - track.table[h]) * l;
      float c = evalCurve(track.curve, float(a));
      if (!std::isfinite(c)) c = 0;
      rate = rate + derivative * c;
    }
  }
  if (!finite(offset)) offset = {0, 0, 0};
  if (velocity) {
    *velocity = life > 1e-9 ? rate * float(1.0 / life) : V3{0, 0, 0};
    if (!finite(*velocity)) *velocity = {0, 0, 0};
  }
  return offset;
}

}  // namespace fl
