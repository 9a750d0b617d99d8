/*
 * Records how other layers move, as world-space points for Motion Path nodes and as relative
 * matrices for Transform nodes. sampleLayerPath chooses a time span from the keyframes or the
 * layer's duration, steps through it evenly and drops still stretches at the ends if the span did
 * not come from keys. sampleTransformLayer reads the layer at given times and relates each pose to
 * the one at comp time 0. Both give up the whole result when a matrix cannot be read, so no
 * partial motion gets through.
 */
#include "scene/layer_motion.h"

#include <algorithm>
#include <cmath>

#include "geometry/affine.h"
#include "hostapi/host_time.h"
#include "scene/finite_float.h"
#include "scene/node_effects.h"
#include "scene/node_reader.h"

namespace fl {
namespace {

constexpr double kStillStep = 0.001;  // pixels, |dx| + |dy| + |dz|

// Owns a layer stream for the length of a scope.
struct LayerStream {
  SuiteSet& suites;
  AEGP_StreamRefH h = nullptr;
  LayerStream(SuiteSet& s, AEGP_LayerH layer, AEGP_LayerStream which) : suites(s) {
    // On failure the handle stays null, which callers test and the destructor skips.
    if (s.stream->AEGP_GetNewLayerStream(s.pluginId, layer, which, &h) != A_Err_NONE) h = nullptr;
  }
  // Takes over a stream the caller already holds; it is disposed of here, so the caller must not
  // do so again.
  LayerStream(SuiteSet& s, AEGP_StreamRefH owned) : suites(s), h(owned) {}
  // A copy would dispose of the same stream twice.
  LayerStream(const LayerStream&) = delete;
  LayerStream& operator=(const LayerStream&) = delete;
  ~LayerStream() {
    if (h) suites.stream->AEGP_DisposeStream(h);
  }
};

// The anchor point at a comp time, expressions applied; (0, 0, 0) when it cannot be read.
D3 anchorAt(SuiteSet& suites, AEGP_LayerH layer, const A_Time& t) {
  AEGP_StreamVal2 v{};
  AEGP_StreamType type = AEGP_StreamType_NO_DATA;
  if (suites.stream->AEGP_GetLayerStreamValue(layer, AEGP_LayerStream_ANCHORPOINT, AEGP_LTimeMode_CompTime, &t, 0, &v,
                                              &type) != A_Err_NONE)
    return {0, 0, 0};
  switch (type) {
    case AEGP_StreamType_ThreeD_SPATIAL:
    case AEGP_StreamType_ThreeD: return {v.three_d.x, v.three_d.y, v.three_d.z};
    case AEGP_StreamType_TwoD_SPATIAL:
    case AEGP_StreamType_TwoD: return {v.two_d.x, v.two_d.y, 0};
  }
  return {0, 0, 0};
}

// Whether the anchor point varies; a stream the host does not give or a refused question is fixed.
bool anchorVaries(SuiteSet& suites, AEGP_LayerH layer) {
  LayerStream anchor(suites, layer, AEGP_LayerStream_ANCHORPOINT);
  A_Boolean varies = 0;
  return anchor.h && suites.stream->AEGP_IsStreamTimevarying(anchor.h, &varies) == A_Err_NONE && varies;
}

// Key times of position and anchor point (and of a separated position's followers); false
// when one of them has an expression.
bool collectKeyTimes(SuiteSet& suites, AEGP_LayerH layer, std::vector<double>& times) {
  ScopedSuite<AEGP_KeyframeSuite3> keys(suites.in, kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion3);
  if (!keys) return false;
  KeyTimesContext ctx{suites, *keys.get(), times};
  // A stream the host does not give is skipped, while a failure in keyframeTimes rejects all the
  // keys and sends the caller to the layer's duration.
  for (AEGP_LayerStream which : {AEGP_LayerStream_POSITION, AEGP_LayerStream_ANCHORPOINT}) {
    LayerStream s(suites, layer, which);
    if (!s.h) continue;
    if (!keyframeTimes(ctx, s.h)) return false;
    A_Boolean leader = 0, separated = 0;
    if (!suites.dynamicStream || suites.dynamicStream->AEGP_IsSeparationLeader(s.h, &leader) != A_Err_NONE ||
        !leader || suites.dynamicStream->AEGP_AreDimensionsSeparated(s.h, &separated) != A_Err_NONE || !separated)
      continue;
    // With separated dimensions the keys sit on the x, y and z followers, so these are searched in
    // addition to the leader.
    for (A_short dim = 0; dim < 3; ++dim) {
      AEGP_StreamRefH f = nullptr;
      if (suites.dynamicStream->AEGP_GetSeparationFollower(s.h, dim, &f) != A_Err_NONE || !f) continue;
      LayerStream follower(suites, f);
      if (!keyframeTimes(ctx, follower.h)) return false;
    }
  }
  return true;
}

// The layer's span from its in point over its duration, in comp seconds; [0, 0] when unknown.
void inOutSpan(SuiteSet& suites, AEGP_LayerH layer, double& start, double& end) {
  start = end = 0;
  A_Time in{0, 0}, duration{0, 0};
  // The scales are tested because toSeconds needs a usable divisor; on any failure the span stays
  // empty and the path becomes a single point.
  if (suites.layer->AEGP_GetLayerInPoint(layer, AEGP_LTimeMode_CompTime, &in) != A_Err_NONE ||
      suites.layer->AEGP_GetLayerDuration(layer, AEGP_LTimeMode_CompTime, &duration) != A_Err_NONE ||
      in.scale == 0 || duration.scale == 0)
    return;
  start = toSeconds(in.value, in.scale);
  end = start + std::max(toSeconds(duration.value, duration.scale), 0.0);
}

Affine affineOf(const float m[9], const float t[3]) {
  Affine a;
  std::copy(m, m + 9, a.m);
  std::copy(t, t + 3, a.t);
  return a;
}

}  // namespace

PathPoints sampleLayerPath(SuiteSet& suites, const InstanceId& id, int32_t layerId, double frameDuration) {
  if (!id.comp || !suites.layer || !suites.stream) return nullptr;
  AEGP_LayerH layer = nullptr;
  if (suites.layer->AEGP_GetLayerFromLayerID(id.comp, AEGP_LayerIDVal(layerId), &layer) != A_Err_NONE || !layer)
    return nullptr;

  const bool anchorMoves = anchorVaries(suites, layer);
  // A fixed anchor is read once at time 0, which saves a host call for each point.
  const D3 fixedAnchor = anchorMoves ? D3{0, 0, 0} : anchorAt(suites, layer, A_Time{0, 1});

  double start = 0, end = 0;
  bool keyed = false;
  // A parent question the host refuses counts as no parent: the keys then decide the span.
  AEGP_LayerH parent = nullptr;
  if (suites.layer->AEGP_GetLayerParent(layer, &parent) != A_Err_NONE) parent = nullptr;
  // A parent can move the layer at times when the layer has no keys of its own, so the keys count
  // only without one.
  if (!parent) {
    std::vector<double> times;
    if (collectKeyTimes(suites, layer, times) && times.size() >= 2) {
      const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
      // Keys that all fall on the same time span nothing, so the layer's duration is used instead.
      if (*lo < *hi) {
        start = *lo;
        end = *hi;
        keyed = true;
      }
    }
  }
  if (!keyed) inOutSpan(suites, layer, start, end);

  double span = end - start;
  if (!std::isfinite(span)) span = 0;
  span = std::clamp(span, 0.0, kMaxPathSpan);
  const double d = frameDuration > 0 ? frameDuration : 1.0 / 30.0;
  // The small subtraction keeps rounding noise from adding an interval: a quotient of
  // 60.0000000001 still gives 60 intervals and 61 points.
  const double k = std::ceil(span / d - 0.000001);
  int32_t n = k < kMaxPathPoints - 1 ? int32_t(k) + 1 : kMaxPathPoints;
  if (n < 2) n = 1;
  // The step is stretched or shrunk so that the last point falls on the end of the span. A span of
  // 0.05 s at 1/30 s a frame is 1.5 intervals, rounded up to 2, which gives 3 points 0.025 s
  // apart. When the point count is capped, the step grows instead.
  const double step = n >= 2 ? span / double(n - 1) : 0;

  auto points = std::make_shared<std::vector<V3>>();
  points->reserve(std::size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    const A_Time t = toHostTime(start + double(i) * step, kTimeScale);
    A_Matrix4 m{};
    if (suites.layer->AEGP_GetLayerToWorldXform(layer, &t, &m) != A_Err_NONE) return nullptr;
    const D3 a = anchorMoves ? anchorAt(suites, layer, t) : fixedAnchor;
    V3 p;
    float* out[3] = {&p.x, &p.y, &p.z};
    // The anchor is multiplied as a row vector, with the translation in the matrix's fourth row. A
    // coordinate that does not fit a finite float drops the whole path.
    for (int j = 0; j < 3; ++j)
      if (!finiteFloat(a.x * m.mat[0][j] + a.y * m.mat[1][j] + a.z * m.mat[2][j] + m.mat[3][j], *out[j]))
        return nullptr;
    points->push_back(p);
  }
  // Only the still ends are cut; pauses in between stay. If just the steps from point 2 to 3 and
  // from 3 to 4 move, first is 2 and last is 4, so points 2 to 4 remain. A path that never moves
  // shrinks to one point.
  if (!keyed && points->size() > 1) {
    auto moves = [&](std::size_t i) {  // from point i to i + 1
      const V3& a = (*points)[i];
      const V3& b = (*points)[i + 1];
      return std::fabs(b.x - a.x) + std::fabs(b.y - a.y) + std::fabs(b.z - a.z) > float(kStillStep);
    };
    std::size_t first = points->size(), last = 0;
    for (std::size_t i = 0; i + 1 < points->size(); ++i)
      if (moves(i)) {
        if (first == points->size()) first = i;
        last = i + 1;
      }
    if (first == points->size()) {
      points->resize(1);
    } else {
      // The tail goes first, since erasing the front would shift the position that last refers to.
      points->erase(points->begin() + std::ptrdiff_t(last) + 1, points->end());
      points->erase(points->begin(), points->begin() + std::ptrdiff_t(first));
    }
  }
  return points;
}

void sampleTransformLayer(SuiteSet& suites, const InstanceId& id, NodeSnapshot& node, const double* sampleTimes,
                          int32_t count) {
  // Cleared up front and filled only at the very end, so each early return leaves the node without
  // samples.
  node.layerSamples.clear();
  if (node.transformLayerId == 0 || !id.comp || !suites.layer) return;
  AEGP_LayerH layer = nullptr;
  if (suites.layer->AEGP_GetLayerFromLayerID(id.comp, AEGP_LayerIDVal(node.transformLayerId), &layer) != A_Err_NONE ||
      !layer)
    return;
  float m[9], t[3];
  Affine inverse;
  // The inverse of the pose at comp time 0 is the reference for all samples; a matrix that cannot
  // be inverted, such as one with zero scale, ends the sampling here.
  if (!layerToWorld(suites, layer, 0.0, m, t) || !invertAffine(affineOf(m, t), inverse)) return;
  std::vector<LayerSample> samples;
  samples.reserve(std::size_t(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) {
    // Sample times are on the effect's own layer, so they are converted to comp time for the read
    // but stored unconverted.
    const double compTime = layerToCompTime(suites, id, sampleTimes[i]);
    if (!layerToWorld(suites, layer, compTime, m, t)) return;
    Affine relative;
    // A layer standing as it did at time 0 gives the identity, up to rounding.
    composeAffine(relative, affineOf(m, t), inverse);
    LayerSample s;
    s.time = sampleTimes[i];
    std::copy(relative.m, relative.m + 9, s.matrix);
    // The translation follows the nine matrix values, at positions 9 to 11.
    std::copy(relative.t, relative.t + 3, s.matrix + 9);
    samples.push_back(s);
  }
  node.layerSamples = std::move(samples);
}

}  // namespace fl
