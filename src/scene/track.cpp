/*
 * Keeps a parameter's samples in one flat array, dims doubles per frame, and reads them back at
 * any time. initTracks sets dims, interpolation and defaults; resize then lays out the frame range
 * with NaN in every slot, store fills frames in, and fillGaps replaces what is still NaN. evaluate
 * does not look for NaN, so fillGaps has to run before it.
 */
#include "scene/track.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace fl {
namespace {

// Frames of a 1920 x 1080 comp: point rows keep their defaults in percent of it.
constexpr double kCompWidth = 1920.0;
constexpr double kCompHeight = 1080.0;

// Output holds four values, while the stride between frames stays the full dims.
int32_t usedDims(const Track& t) { return std::min(t.dims, 4); }

}  // namespace

void Track::resize(int64_t first, int64_t last) {
  samples.clear();
  if (dims <= 0 || last < first) return;
  const uint64_t frames = uint64_t(last) - uint64_t(first) + 1;
  // The full int64 range wraps the count to 0, hence the first test. The second keeps frames *
  // dims from overflowing.
  if (frames == 0 || frames > samples.max_size() / uint64_t(dims)) throw std::length_error("track range too large");
  firstFrame = first;
  samples.assign(std::size_t(frames) * std::size_t(dims), std::numeric_limits<double>::quiet_NaN());
}

void Track::store(int64_t frame, const double* values) {
  if (dims <= 0 || !values || frame < firstFrame) return;
  const uint64_t k = uint64_t(frame) - uint64_t(firstFrame);
  if (k >= samples.size() / std::size_t(dims)) return;
  double* dst = samples.data() + k * std::size_t(dims);
  // A non-finite value is stored as 0, since a NaN would make the frame look like a gap to
  // fillGaps.
  for (int32_t i = 0; i < dims; ++i) dst[i] = std::isfinite(values[i]) ? values[i] : 0.0;
}

void Track::evaluate(double time, double out[4]) const {
  const int32_t d = usedDims(*this);
  for (int32_t i = 0; i < 4; ++i) out[i] = i < d ? defaults[i] : 0.0;
  if (!animated || dims <= 0 || samples.empty() || !(frameDuration > 0)) return;
  // Position in samples, counted in frames from the first one stored.
  const double u = time / frameDuration - double(firstFrame);
  if (!std::isfinite(u)) return;
  const std::size_t n = samples.size() / std::size_t(dims);
  if (n == 0) return;
  auto sample = [&](std::size_t k) { return samples.data() + k * std::size_t(dims); };
  auto copy = [&](std::size_t k) {
    for (int32_t i = 0; i < d; ++i) out[i] = sample(k)[i];
  };
  const double last = double(n - 1);
  if (u <= 0) return copy(0);
  if (u >= last) return copy(n - 1);
  if (interpolation == kTrackHold) {
    // The small offset absorbs division error: a position of 2.9999995 already shows sample 3.
    const double k = std::clamp(std::floor(u + 0.000001), 0.0, last);
    return copy(std::size_t(k));
  }
  const std::size_t k = std::size_t(std::floor(u));
  const double f = u - double(k);
  if (f < 0.000000001) return copy(k);
  // Past the end tests u is below n - 1, so sample k + 1 exists.
  const double* a = sample(k);
  const double* b = sample(k + 1);
  if (interpolation == kTrackCatmullRom) {
    // At either end the missing neighbour is replaced by the nearest sample. The curve can
    // overshoot: samples 0, 1, 1, 0 give 1.125 halfway between the two ones.
    const double* p0 = k < 1 ? a : sample(k - 1);
    const double* p3 = k + 2 >= n ? b : sample(k + 2);
    for (int32_t i = 0; i < d; ++i) {
      out[i] = 0.5 * ((3 * a[i] - p0[i] - 3 * b[i] + p3[i]) * f * f * f +
                      (4 * b[i] - 5 * a[i] + 2 * p0[i] - p3[i]) * f * f + (b[i] - p0[i]) * f + 2 * a[i]);
    }
    return;
  }
  for (int32_t i = 0; i < d; ++i) out[i] = a[i] + (b[i] - a[i]) * f;
}

void Track::fillGaps() {
  if (!animated || dims <= 0 || samples.empty()) return;
  const std::size_t d = std::size_t(dims);
  const std::size_t n = samples.size() / d;
  auto at = [&](std::size_t k) { return samples.data() + k * d; };
  // One component is enough, as store writes all of a frame's values together.
  auto stored = [&](std::size_t k) { return !std::isnan(at(k)[0]); };
  std::size_t first = n;
  for (std::size_t k = 0; k < n; ++k)
    if (stored(k)) {
      first = k;
      break;
    }
  // With nothing stored the track stops being animated, and evaluate returns the defaults.
  if (first == n) {
    animated = false;
    samples.clear();
    return;
  }
  for (std::size_t k = 0; k < first; ++k) std::copy(at(first), at(first) + d, at(k));
  std::size_t a = first;
  for (std::size_t b = first + 1; b < n; ++b) {
    if (!stored(b)) continue;
    for (std::size_t k = a + 1; k < b; ++k) {
      for (std::size_t i = 0; i < d; ++i) {
        const double sa = at(a)[i], sb = at(b)[i];
        // Gaps are filled linearly even for Catmull-Rom tracks: 10 at frame 2 and 40 at frame 5
        // put 20 and 30 between them.
        at(k)[i] = interpolation == kTrackHold ? sa : sa + (sb - sa) * double(k - a) / double(b - a);
      }
    }
    a = b;
  }
  for (std::size_t k = a + 1; k < n; ++k) std::copy(at(a), at(a) + d, at(k));
}

void initTracks(const ParamSpec* rows, int32_t rowCount, int32_t trackCount, std::vector<Track>* tracks) {
  if (!tracks) return;
  tracks->assign(std::size_t(std::max(trackCount, 0)), Track{});
  if (!rows) return;
  // Row r goes to track r + 1, so track 0 keeps its initial state. With 5 rows and 4 tracks, only
  // rows 0 to 2 are used.
  const int32_t last = std::min(rowCount - 1, trackCount - 2);
  for (int32_t r = 0; r <= last; ++r) {
    const ParamSpec& row = rows[r];
    Track& t = (*tracks)[std::size_t(r) + 1];
    switch (row.kind) {
      case kParamFloat:
      case kParamAngle:
      case kParamIdSlider:
        t.dims = 1;
        t.interpolation = kTrackLinear;
        t.defaults[0] = row.defaultValue;
        break;
      case kParamCheckbox:
      case kParamPopup:
        t.dims = 1;
        t.interpolation = kTrackHold;
        t.defaults[0] = row.defaultValue;
        break;
      case kParamColor:
        t.dims = 3;
        t.interpolation = kTrackLinear;
        for (int i = 0; i < 3; ++i) t.defaults[i] = row.extra[i];
        break;
      case kParamPoint:
        t.dims = 2;
        t.interpolation = kTrackLinear;
        // Percent becomes pixels: a default of 50, 50 is stored as 960, 540.
        t.defaults[0] = row.defaultValue / 100.0 * kCompWidth;
        t.defaults[1] = double(row.extra[0]) / 100.0 * kCompHeight;
        break;
      default:
        break;
    }
  }
}

}  // namespace fl
