// Sampling one host outline by arc length.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "scene/masks.h"

namespace fl {
namespace {

constexpr int32_t kMaxSegments = 100000;
constexpr double kMaxSegmentLength = 100000000.0;
constexpr int32_t kMeasureFrequency = 100;

// A prepared segment, cleaned up when it goes (also when sampling leaves by an exception).
struct SegPrep {
  const PF_PathDataSuite1* data;
  PF_ProgPtr ref;
  PF_PathOutlinePtr outline;
  int32_t seg;
  PF_PathSegPrepPtr prep = nullptr;
  bool ready = false;
  SegPrep(const PF_PathDataSuite1* d, PF_ProgPtr r, PF_PathOutlinePtr o, int32_t s, int32_t frequency)
      : data(d), ref(r), outline(o), seg(s) {
    ready = data->PF_PathPrepareSegLength(ref, outline, seg, frequency, &prep) == A_Err_NONE;
  }
  SegPrep(const SegPrep&) = delete;
  SegPrep& operator=(const SegPrep&) = delete;
  ~SegPrep() {
    if (ready) data->PF_PathCleanupSegLength(ref, outline, seg, &prep);
  }
};

bool usableLength(double len) { return std::isfinite(len) && len >= 0 && len < kMaxSegmentLength; }

// The segment's length at a frequency; -1 when it cannot be had.
double segmentLength(const PF_PathDataSuite1* data, PF_ProgPtr ref, PF_PathOutlinePtr outline, int32_t seg,
                     int32_t frequency) {
  SegPrep p(data, ref, outline, seg, frequency);
  if (!p.ready) return -1;
  PF_PathFpLong len = -1;
  if (data->PF_PathGetSegLength(ref, outline, seg, &p.prep, &len) != A_Err_NONE || !usableLength(len)) len = -1;
  return len;
}

bool near(const V3& a, float x, float y, float within) {
  return std::fabs(a.x - x) <= within && std::fabs(a.y - y) <= within;
}

}  // namespace

void sampleMaskOutline(const PF_PathDataSuite1* data, PF_ProgPtr ref, PF_PathOutlinePtr outline, double scaleX,
                       double scaleY, double spacing, uint64_t& budget, PathSet* out) {
  if (!data || !outline || !out || budget < 2) return;
  PF_PathBoolean openFlag = 1;
  const bool open = data->PF_PathIsOpen(ref, outline, &openFlag) != A_Err_NONE || openFlag != 0;
  A_long n = 0;
  if (data->PF_PathNumSegments(ref, outline, &n) != A_Err_NONE || n < 1 || n > kMaxSegments) return;

  const double s = std::max(std::fabs(scaleX), std::fabs(scaleY));
  std::vector<double> lengths(std::size_t(n), -1.0);
  double total = 0;
  for (int32_t i = 0; i < n; ++i) {
    lengths[std::size_t(i)] = segmentLength(data, ref, outline, i, kMeasureFrequency);
    if (lengths[std::size_t(i)] >= 0) total += lengths[std::size_t(i)] * s;
  }

  const double maxPoints = std::min(double(budget - 1), kOutlineMaxPoints);
  const double wanted = spacing > 0.1 ? spacing : 0.1;  // also for a NaN spacing
  const double step = std::max(total / maxPoints, wanted);

  std::vector<V3> points;
  for (int32_t i = 0; i < n && points.size() + 1 < budget; ++i) {
    const double len = lengths[std::size_t(i)];
    if (len < 0) continue;
    // Worked in doubles and clamped before any conversion, so extreme scales stay defined; NaN
    // (an empty segment at an infinite scale) passes a clamp, so it takes the lowest frequency.
    const double wantedFrequency = std::floor(len * s * 0.5);
    const double frequency = std::isnan(wantedFrequency) ? 100.0 : std::clamp(wantedFrequency, 100.0, 1024.0);
    SegPrep seg(data, ref, outline, i, int32_t(frequency));
    if (!seg.ready) continue;
    PF_PathSegPrepPtr& prep = seg.prep;
    PF_PathFpLong L = -1;
    if (data->PF_PathGetSegLength(ref, outline, i, &prep, &L) == A_Err_NONE && usableLength(L)) {
      const double mWanted = std::ceil(L * s / step);
      const int64_t m = int64_t(std::clamp(std::isfinite(mWanted) ? mWanted : 1.0, 1.0, 1000000.0));
      for (int64_t k = 0; k <= m && points.size() + 1 < budget; ++k) {
        PF_PathFpLong x = 0, y = 0;
        if (data->PF_PathEvalSegLength(ref, outline, &prep, i, double(k) * L / double(m), &x, &y) != A_Err_NONE)
          continue;
        const double fx = x * scaleX, fy = y * scaleY;
        // Non-finite points, and points beyond the float range (their conversion is undefined), are skipped.
        if (!(std::fabs(fx) <= FLT_MAX) || !(std::fabs(fy) <= FLT_MAX)) continue;
        const float px = float(fx), py = float(fy);
        if (!points.empty() && near(points.back(), px, py, 0.0001f)) continue;
        points.push_back(V3{px, py, 0.0f});
      }
    }
  }

  if (!open && points.size() > 2 && near(points.front(), points.back().x, points.back().y, 0.001f)) points.pop_back();
  if (points.size() < 2) return;
  budget = points.size() > budget ? 0 : budget - points.size();
  out->paths.push_back(std::move(points));
  // Flags of earlier paths a writer left out count as open and +1, so they stay in step.
  out->closed.resize(out->paths.size(), 0);
  out->closed.back() = open ? 0 : 1;
  out->orientation.resize(out->paths.size(), 1);
}

}  // namespace fl
