/*
 * Turns the main settings into a frame clock with an optional loop, and one output time into
 * equally weighted motion-blur samples. The time base comes first: its frame duration scales the
 * shutter, and its loop, held in whole frames, wraps the samples. Every sample of a frame loses
 * the same loop offset, taken from the middle one, so their spacing survives a loop boundary.
 */
#include "effect/time_base.h"

#include <algorithm>
#include <cmath>

#include "render/quality.h"

namespace fl {
namespace {

// Frame counts far beyond any comp, yet well inside what llround can return.
constexpr double kFrameLimit = 1e15;

// Clamped first, since llround has no defined result for a value outside int64_t.
int64_t roundFrames(double frames) { return std::llround(std::clamp(frames, -kFrameLimit, kFrameLimit)); }

}  // namespace

TimeBase makeTimeBase(const MainSettings& settings, double frameDuration) {
  TimeBase base;
  base.frameDuration = (std::isfinite(frameDuration) && frameDuration > 1e-6) ? frameDuration : 1.0 / 30.0;
  if (settings.loopOn && std::isfinite(settings.loopDuration)) {
    base.loop = settings.loopDuration > 0;
    if (base.loop) {
      base.loopLength = roundFrames(settings.loopDuration / base.frameDuration);
      // A loop of under two frames becomes one frame, so the division by the loop length never
      // meets 0.
      if (base.loopLength < 2) base.loopLength = 1;
      const double start = std::isfinite(settings.loopStart) ? settings.loopStart : 0.0;
      base.loopStart = roundFrames(start / base.frameDuration);
    }
  }
  return base;
}

int32_t qualitySampleCap(int32_t quality) { return qualityPreset(quality).sampleCap; }

MotionSamples makeMotionSamples(double t, const TimeBase& base, const MainSettings& s, const TimeRemap& remap) {
  MotionSamples m;
  const double d = base.frameDuration;
  const int32_t cap = qualitySampleCap(s.quality);
  double shutter = 0, phase = 0;
  if (s.motionBlurOn && s.shutterAngle > 0 && s.samplesPerFrame >= 2) {
    const long c = std::lround(std::min(double(cap), s.samplesPerFrame));
    m.count = int32_t(std::clamp<long>(c, 2, kMaxMotionSamples));
    shutter = d * std::min(s.shutterAngle, 720.0) / 360.0;
    phase = std::isfinite(s.shutterPhase) ? d * s.shutterPhase / 360.0 : 0.0;
  }
  for (int32_t i = 0; i < m.count; ++i) {
    // With 3 samples, a 180 degree shutter, no phase and d = 0.04, the shutter is 0.02 and the
    // offsets are 0, 0.01 and 0.02.
    m.times[i] = m.count == 1 ? t : t + phase + i * shutter / (m.count - 1);
    m.weights[i] = 1.0 / m.count;
  }
  m.middle = (m.count - 1) / 2;
  m.subframeSample = s.subframeSample;

  const bool remapping = s.timeRemapOn && remap;
  double mid = m.times[m.middle];
  if (remapping) mid = remap(mid);
  if (!std::isfinite(mid)) mid = 0;  // a broken remap must not poison every sample
  double offset = 0;
  if (base.loop) {
    // Loop start 10, length 50, middle sample at frame 125: floor(115 / 50) = 2, so 100 frames
    // come off and it lands on 25.
    const double loops = std::floor((mid - double(base.loopStart) * d) / (double(base.loopLength) * d));
    offset = loops * double(base.loopLength) * d;  // in this order, so every stage gets the same bits
    if (!std::isfinite(offset)) offset = 0;
  }
  for (int32_t i = 0; i < m.count; ++i) {
    double e = m.times[i];
    if (remapping) e = remap(e);
    m.remappedTimes[i] = (std::isfinite(e) ? e : 0.0) - offset;
  }
  return m;
}

}  // namespace fl
