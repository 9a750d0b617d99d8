/*
 * Answers time lookups from tables sampled beforehand, by taking the nearest sample without
 * interpolating, and passes on the host's wish to stop.
 */
#include "effect/render_request.h"

#include <cmath>

namespace fl {
namespace {

// Index of the entry nearest t, the first on a tie; times.size() for an empty list.
std::size_t nearestIndex(const std::vector<double>& times, double t) {
  std::size_t best = times.size();
  double bestDistance = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double d = std::fabs(times[i] - t);
    // The strict comparison keeps the earlier entry on a tie: for times 0 and 1, t = 0.5 picks
    // index 0.
    if (best == times.size() || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

}  // namespace

double nearestRemappedTime(const std::vector<double>& times, const std::vector<double>& values, double t) {
  const std::size_t i = nearestIndex(times, t);
  // The bound check covers both an empty table and a value list shorter than the times.
  return i < values.size() ? values[i] : 0.0;
}

Camera nearestCamera(const std::vector<double>& times, const std::vector<Camera>& cameras, float compWidth,
                     float compHeight, double t) {
  if (cameras.empty()) return defaultCamera(compWidth, compHeight);
  const std::size_t i = nearestIndex(times, t);
  // A camera list shorter than the times falls back to its first camera.
  return i < cameras.size() ? cameras[i] : cameras.front();
}

bool hostAbortRequested(const PF_InData* in) { return in && in->inter.abort && in->inter.abort(in->effect_ref) != 0; }

}  // namespace fl
