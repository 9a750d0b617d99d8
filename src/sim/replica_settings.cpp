/*
 * Turns a node's raw parameters into the bounded numbers, rotation matrix, seed and path that the
 * layouts read, and picks which nodes act on a system. readReplicaSettings does the conversion
 * once, ahead of the work on each particle, and calls readPath only for the two path types. Limits
 * and fallbacks are applied here, so the layouts can divide, multiply and index with less checking
 * of their own.
 */
#include "sim/replica_settings.h"

#include <algorithm>
#include <cmath>

#include "geometry/float_math.h"
#include "geometry/vec.h"
#include "sim/hash.h"
#include "sim/node_values.h"

namespace fl {
namespace {

float clampedFloat(double v, double fallback, double limit) { return float(finiteClamped(v, fallback, -limit, limit)); }

// A signed percentage as a factor: below -1e4 percent -100, else min(v, 1e4) / 100.
float offsetFactorOf(double percent) {
  const double v = finiteOr(percent, 100);
  // The layouts multiply by this at each step, so a negative percentage alternates the sign: -50
  // gives 1, -0.5, 0.25.
  return float(v < -1e4 ? -100.0 : std::min(v, 1e4) / 100);
}

// Rounds to the nearest whole count of at least 1: 2.5 gives 3 and -4 gives 1. Non-finite input
// leaves first, because converting NaN to an integer is undefined.
int32_t gridCount(double v) {
  if (!std::isfinite(v)) return 1;
  return int32_t(std::clamp(std::floor(v + 0.5), 1.0, double(kMaxReplicaCopies)));
}

// Strings the usable lights into a path in layer order. Leaving early means no path: the caller
// has already set pathReady to 0.
void readPath(const std::vector<Light>& lights, ReplicaSettings& out) {
  std::vector<const Light*> usable;
  for (const Light& l : lights)
    if (l.kind != 3 && std::isfinite(l.position.x) && std::isfinite(l.position.y) && std::isfinite(l.position.z))
      usable.push_back(&l);
  // A stable sort keeps lights with the same layer index in their given order, so the path does
  // not change from run to run.
  std::stable_sort(usable.begin(), usable.end(),
                   [](const Light* a, const Light* b) { return a->layerIndex < b->layerIndex; });
  // Cleared before the early return so that a reused settings object cannot keep an old path.
  out.path = PathSet();
  if (usable.size() < 2) return;
  std::vector<V3> points;
  points.reserve(usable.size());
  for (const Light* l : usable) points.push_back(l->position);
  if (out.type == kReplicaSpline) {
    smoothPolyline(points, out.path);
  } else {
    out.path.paths.push_back(std::move(points));
    out.path.closed.push_back(0);
    out.path.orientation.push_back(1);
    out.path.updateDerived(false);
  }
  // Written as a negation so that a NaN length is refused too.
  if (!(out.path.totalLength > 1e-6)) return;
  V3 point{}, tangent{}, normal{};
  out.pathReady = out.path.pointAtFraction(0.0, point, tangent, normal) ? 1 : 0;
  // pathType subtracts this start point when the path has to begin at the particle.
  out.pathStart[0] = point.x;
  out.pathStart[1] = point.y;
  out.pathStart[2] = point.z;
}

}  // namespace

uint32_t replicaSeedValue(double randomSeed) {
  // Through int64: a negative double converted to uint32 directly is undefined.
  return uint32_t(int64_t(roundHalfAway(finiteClamped(randomSeed, 1000, -1e9, 1e9))));
}

void readReplicaSettings(const ReplicaParams& params, const std::vector<Light>* lights, ReplicaSettings& out) {
  out.params = params;
  // Must be set before readPath, which reads it to choose between a smoothed and a straight-edged
  // path.
  out.type = std::clamp(params.replicateType, 0, 8);
  out.origin[0] = clampedFloat(params.origin.x, 960, 1e7);
  out.origin[1] = clampedFloat(params.origin.y, 540, 1e7);
  out.origin[2] = clampedFloat(params.originZ, 0, 1e7);
  out.scale[0] = float(scaleFactorOf(params.scale.x));
  out.scale[1] = float(scaleFactorOf(params.scale.y));
  out.scale[2] = float(scaleFactorOf(params.scale.z));
  out.offset[0] = clampedFloat(params.offset.x, 0, 1e7);
  out.offset[1] = clampedFloat(params.offset.y, 0, 1e7);
  out.offset[2] = clampedFloat(params.offset.z, 0, 1e7);
  out.angle[0] = finiteClamped(params.angle.x, 0, -1e7, 1e7);
  out.angle[1] = finiteClamped(params.angle.y, 0, -1e7, 1e7);
  out.angle[2] = finiteClamped(params.angle.z, 0, -1e7, 1e7);
  rotationFromDegrees(out.angle[0], out.angle[1], out.angle[2], out.rotation);
  out.offsetPositionFactor = offsetFactorOf(params.offsetPosition);
  out.offsetAngleFactor = offsetFactorOf(params.offsetAngle);
  // One size factor for three axis scales: 8, 1, 1 gives 2. The absolute value keeps a mirrored
  // axis from making the size negative.
  const float cube = cbrtF(std::fabs(out.scale[0] * out.scale[1] * out.scale[2]));
  out.scaleCubeRoot = std::isfinite(cube) ? cube : 1.0f;
  out.averageDistances = params.averageDistances ? 1 : 0;
  out.gridColumns = gridCount(params.gridColumns);
  out.gridRows = gridCount(params.gridRows);
  out.gridLayers = gridCount(params.gridLayers);
  // Multiplied as doubles, since three large counts would overflow a 32-bit integer before the cap
  // applied.
  out.gridTotal = int32_t(std::min(double(out.gridColumns) * out.gridRows * out.gridLayers, double(kMaxReplicaCopies)));
  out.gridSpacing[0] = clampedFloat(params.gridSpacing.x, 50, 1e7);
  out.gridSpacing[1] = clampedFloat(params.gridSpacing.y, 50, 1e7);
  out.gridSpacing[2] = clampedFloat(params.gridSpacing.z, 50, 1e7);
  out.pathReady = 0;
  if ((out.type == kReplicaPath || out.type == kReplicaSpline) && lights) readPath(*lights, out);
  uint32_t h = replicaSeedValue(params.randomSeed);
  h = mix32(stir32(h, 0xFE21C6ECu));
  h = mix32(stir32(h, 0x32827D2Au));
  out.seed = h;
  // The lower limit of 1 matters because flowType divides positions by this.
  out.flowScale = finiteClamped(params.flowScale, 200, 1, 1e7);
  out.flowEvolution = finiteClamped(params.flowEvolution, 0, -1e6, 1e6);
  const double strength = finiteOr(params.flowStrength, 100);
  // 150 percent becomes 1.5; a negative strength becomes 0, which leaves the flow running straight
  // along the offset.
  out.flowStrength = float(strength < 0 ? 0.0 : std::min(strength, 1e4) / 100);
}

// Lists the nodes acting on one row: first those aimed at its particle, then those with a negative
// target, which apply to every row. Targets -1, 4, 2, 4 with particle 4 give nodes 1, 3, 0. An
// invalid row gives an empty list.
std::vector<int32_t> replicaNodesOf(const ParamSource& source, const std::vector<SystemWiring>& rows, int64_t rowIndex) {
  std::vector<int32_t> nodes;
  const int32_t n = source.replicaCount();
  if (rowIndex < 0 || n <= 0 || rowIndex >= int64_t(rows.size())) return nodes;
  const int32_t p = rows[size_t(rowIndex)].particle;
  if (p >= 0)
    for (int32_t i = 0; i < n; ++i)
      if (source.replicaTarget(i) == p) nodes.push_back(i);
  for (int32_t i = 0; i < n; ++i)
    if (source.replicaTarget(i) < 0) nodes.push_back(i);
  return nodes;
}

}  // namespace fl
