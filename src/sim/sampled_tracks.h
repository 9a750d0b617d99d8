// Node values sampled once per frame over the frames a system needs, so that particles of any
// age read them at any time without going back to the scene. Force and Turbulence sets are
// both made of these tracks; `Values` says how one node's record is read and interpolated:
//   static void read(const ParamSource&, int32_t node, double time, Values&);
//   static void curve(const ParamSource&, int32_t node, Curve&);
//   static uint32_t seed(const ParamSource&, int32_t node);
//   static Values lerp(const Values& a, const Values& b, double f);
//   bool operator==(const Values&) const;  // a NaN differs from everything
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scene/param_source.h"
#include "scene/time_base.h"
#include "values/curve.h"

namespace fl {

// The most frames a track keeps, the last ones of its range.
inline constexpr int64_t kMaxTrackFrames = 200001;

template <typename Values>
struct SampledTrack {
  int32_t node = 0;
  std::vector<Values> frames;  // from firstFrame on; one record when not animated
  int64_t firstFrame = 0;
  uint8_t animated = 0;
  Curve curve;
  PreparedCurve prepared;  // the curve made ready for an evaluation per particle: the same floats
  uint32_t seed = 0;
};

template <typename Values>
struct SampledTracks {
  std::vector<SampledTrack<Values>> tracks;
  const ParamSource* source = nullptr;
  double dt = 1.0 / 30.0;
  uint8_t loop = 0;
  int64_t loopStart = 0;
  int64_t loopLength = 1;
  int64_t firstFrame = 0;
  int64_t lastFrame = -1;

  // Frame of a time bound: non-finite reads as 0, clamped to +-1e12 seconds.
  int64_t frameOf(double t) const {
    if (!std::isfinite(t)) t = 0;
    return clampedFrame(std::floor(std::clamp(t, -1e12, 1e12) / dt));
  }
  // The frames of the earlier and the later bound; each bound reads as 0 when not finite before
  // they are ordered (a NaN would otherwise make min and max return whichever came first).
  void framesOf(double t0, double t1, int64_t& lo, int64_t& hi) const {
    const double a = std::isfinite(t0) ? t0 : 0.0, b = std::isfinite(t1) ? t1 : 0.0;
    lo = frameOf(std::min(a, b));
    hi = frameOf(std::max(a, b));
  }

  // Replaces the tracks with `nodes` over [t0, t1] (the whole loop when the time base loops).
  void buildTracks(const ParamSource& src, const std::vector<int32_t>& nodes, double t0, double t1,
                   const TimeBase& timeBase) {
    tracks.clear();
    source = &src;
    dt = timeBase.frameDuration > 0 && std::isfinite(timeBase.frameDuration) ? timeBase.frameDuration : 1.0 / 30.0;
    loop = timeBase.loop ? 1 : 0;
    loopStart = timeBase.loopStart;
    loopLength = std::max<int64_t>(timeBase.loopLength, 1);
    int64_t first, last;
    if (loop) {
      first = loopStart;
      last = loopStart + loopLength + 1;
    } else {
      framesOf(t0, t1, first, last);
      last += 2;
    }
    for (int32_t node : nodes) {
      SampledTrack<Values> track;
      track.node = node;
      Values::curve(src, node, track.curve);
      prepareCurve(track.curve, track.prepared);
      track.seed = Values::seed(src, node);
      sampleRange(track, first - 1, last);
      tracks.push_back(std::move(track));
    }
    firstFrame = tracks.empty() ? first - 1 : tracks.front().firstFrame;
    lastFrame = last;
  }

  // Makes sure the frames of [t0, t1] are sampled; true when the tracks were re-sampled.
  bool extendTracks(double t0, double t1) {
    if (!source || tracks.empty() || loop) return false;
    int64_t g, h;
    framesOf(t0, t1, g, h);
    if (firstFrame < g && lastFrame >= h + 2) return false;
    int64_t m = lastFrame;
    if (m < h + 2) m += std::max<int64_t>(256, (m - firstFrame) / 2);
    m = std::max(m, h + 2);
    for (SampledTrack<Values>& track : tracks) sampleRange(track, std::min(firstFrame, g - 1), m);
    firstFrame = tracks.front().firstFrame;
    lastFrame = m;
    return true;
  }

  // Samples one node over frames start .. end, keeping at most the last kMaxTrackFrames.
  void sampleRange(SampledTrack<Values>& track, int64_t start, int64_t end) const {
    const int64_t s = end - start <= kMaxTrackFrames - 1 ? start : end - (kMaxTrackFrames - 1);
    track.frames.clear();
    track.animated = 0;
    track.firstFrame = s;
    for (int64_t f = s; f <= end; ++f) {
      Values v{};
      Values::read(*source, track.node, double(f) * dt, v);
      if (f != s && !(v == track.frames.front())) track.animated = 1;
      track.frames.push_back(v);
    }
    if (!track.animated && track.frames.size() > 1) track.frames.resize(1);
    track.frames.shrink_to_fit();
  }

  // The time moved into the loop when the time base loops.
  double loopShifted(double time) const {
    if (!loop) return time;
    const double period = double(loopLength) * dt;
    return time - std::floor((time - double(loopStart) * dt) / period) * period;
  }

  // One record per track, in track order, at the time.
  void sampleTracks(double time, Values* values) const {
    const double shifted = loopShifted(time);
    for (size_t i = 0; i < tracks.size(); ++i) {
      const SampledTrack<Values>& track = tracks[i];
      if (track.frames.empty()) {
        values[i] = Values{};
        continue;
      }
      if (!track.animated || track.frames.size() < 2) {
        values[i] = track.frames.front();
        continue;
      }
      const double f = shifted / dt - double(track.firstFrame);
      const size_t n = track.frames.size();
      if (!(f > 0)) {
        values[i] = track.frames.front();
      } else if (f >= double(n - 1)) {
        values[i] = track.frames.back();
      } else {
        const size_t k = size_t(f);
        values[i] = Values::lerp(track.frames[k], track.frames[k + 1], f - double(k));
      }
    }
  }
};

// The nodes of a kind acting on a Particle node: target negative (every system) or equal to it.
template <typename Count, typename Target>
std::vector<int32_t> nodesActingOn(int32_t particleIndex, Count count, Target target) {
  std::vector<int32_t> out;
  const int32_t n = count();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = target(i);
    if (t < 0 || t == particleIndex) out.push_back(i);
  }
  return out;
}

}  // namespace fl
