/*
 * Lists the frames at which scene parameters must be sampled, and the range of frames over which
 * emission is followed. The motion sample times are widened by the largest emissionWindow of the
 * systems, turned into a frame range, thinned to the caller's limit and wrapped into the loop. The
 * emission range is taken last, from the sorted list and the earliest emitter start.
 */
#include "scene/frame_schedule.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "scene/emission_window.h"
#include "tables/node_tables.h"

namespace fl {
namespace {

// A quotient in frames rounded down; a non-finite one counts as 0.
int64_t floorFrames(double q) { return clampedFrame(std::isfinite(q) ? std::floor(q) : 0.0); }

void sortUnique(std::vector<int64_t>& frames) {
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
}

bool animated(const std::vector<NodeSnapshot>& nodes, int32_t index, int32_t param) {
  if (index < 0 || std::size_t(index) >= nodes.size()) return false;
  const NodeSnapshot& n = nodes[std::size_t(index)];
  return std::size_t(param) < n.tracks.size() && n.tracks[std::size_t(param)].animated;
}

}  // namespace

void pushScheduleFrame(std::vector<int64_t>& frames, const TimeBase& timeBase, int64_t frame) {
  frames.push_back(wrapIntoLoop(timeBase, frame));
}

void frameSchedule(FrameSchedule* out, const Snapshot& scene, const std::vector<SystemWiring>& systems,
                   const TimeBase& tb, const MotionSamples& samples, bool simulationOn, int64_t maxFrames) {
  *out = FrameSchedule{};
  const double d = tb.frameDuration;
  out->frameDuration = d;
  std::vector<int64_t>& frames = out->frames;
  // Loop start and length within the frame range, so the sums below stay in range; every frame
  // is wrapped into that same loop, so no pushed frame lies beyond it either.
  TimeBase loop = tb;
  loop.loopStart = clampedFrame(double(tb.loopStart));
  loop.loopLength = std::clamp<int64_t>(tb.loopLength, 1, int64_t(kFrameNumberLimit));
  const int64_t loopStart = loop.loopStart, loopLength = loop.loopLength;
  auto push = [&](int64_t f) { pushScheduleFrame(frames, loop, f); };

  const int32_t count = std::clamp(samples.count, 1, kMaxMotionSamples);
  const int32_t middle = std::clamp(samples.middle, 0, count - 1);
  const auto* times = samples.remappedTimes;
  const double tMin = *std::min_element(times, times + count);
  const double tMax = *std::max_element(times, times + count);
  const double reference = std::isfinite(times[middle]) ? times[middle] : 0.0;
  const int64_t f0 = floorFrames(reference / d);
  // Frame 0 and the two frames around the reference time are listed even without systems; that
  // case ends early, with the emission range at its defaults.
  push(0);
  push(f0);
  push(f0 + 1);
  if (tb.loop) push(loopStart);
  if (systems.empty()) return sortUnique(frames);

  double lookBack = 0, lookAhead = 0;
  std::optional<int64_t> firstEmit;
  for (std::size_t r = 0; r < systems.size(); ++r) {
    double back = 0, ahead = 0;
    emissionWindow(scene, systems, int32_t(r), d, reference, &back, &ahead);
    lookBack = std::max(lookBack, back);
    lookAhead = std::max(lookAhead, ahead);
    const SystemWiring& w = systems[r];
    if (w.auxiliary < 0) {
      EmitterParams e;
      scene.emitterAt(w.emitter, 0.0, &e);
      const double offset = std::isfinite(e.timeOffset) ? e.timeOffset : 0.0;
      // The small addend absorbs rounding noise: an offset of 5.0000000001 still starts at -5, not
      // -6. An offset of 0.5 starts at -1.
      const int64_t start = tb.loop ? loopStart : clampedFrame(std::floor(0.000000001 - offset));
      firstEmit = std::min(firstEmit.value_or(start), start);
      // Finer origin sampling is asked for when the switch is on at time 0 or is animated, since
      // it could then turn on later.
      if (w.emitter >= 0 && w.emitter < scene.emitterCount())
        out->fineOrigin |= e.originTimeSample != 0 || animated(scene.emitters, w.emitter, paramIndex(EmitterParam::OriginTimeSample));
    } else if (w.auxiliary < scene.auxiliaryCount()) {
      AuxiliaryParams a;
      scene.auxiliaryAt(w.auxiliary, 0.0, &a);
      out->fineOrigin |=
          a.originTimeSample != 0 || animated(scene.auxiliaries, w.auxiliary, paramIndex(AuxiliaryParam::OriginTimeSample));
    }
  }
  lookAhead = std::min(lookAhead, kMaxWindowLife);
  lookBack = std::min(lookBack, kMaxWindowLife);
  const int64_t last = floorFrames((tMax + lookAhead) / d) + 1;

  int64_t first;
  // Without simulation the range only has to reach back over the particles' lives. With it, the
  // range starts at the first emission, or in a loop at the look-back before the loop start, at
  // most 99998 frames plus a margin of 2.
  if (!simulationOn) {
    first = floorFrames((tMin - lookBack) / d) - 1;
  } else {
    first = firstEmit.value_or(std::numeric_limits<int64_t>::max());
    if (tb.loop) {
      const double back = std::ceil(lookBack / d);
      first = loopStart - clampedFrame(std::isfinite(back) ? std::min(back, 99998.0) : 99998.0) - 2;
    }
    // Without an emitter `first` is still the largest integer; this brings it down to `last`, so
    // the count below cannot overflow.
    first = std::min(first, last);
  }
  int64_t n = last - first + 1;
  // Frames wrap, so a range longer than the loop would only repeat. With a loop of 100 and `last`
  // at 250, `first` moves up to 148 and n becomes 103.
  if (tb.loop && last - first >= loopLength + 2) {
    first = last - (loopLength + 2);
    n = loopLength + 3;
  }
  const int64_t cap = std::clamp<int64_t>(maxFrames, 1, int64_t(kFrameNumberLimit));
  // Rounded up so the steps stay within the cap: 1000 frames with a cap of 300 give a step of 4,
  // so 250 positions. Each position also lists its successor, so the list can hold about twice the
  // cap.
  const int64_t step = n > cap ? (n + cap - 1) / cap : 1;
  for (int64_t k = first; k <= last; k += step) {
    push(k);
    push(k + 1);
  }
  // Stepping can jump over the end, so the last pair is added explicitly.
  push(last);
  push(last + 1);
  if (firstEmit) push(*firstEmit);
  sortUnique(frames);

  if (firstEmit) {
    // In a loop emission covers at least the whole loop, whatever frames were listed.
    out->emitFirst = tb.loop ? loopStart : std::min(frames.front(), *firstEmit);
    out->emitLast = std::max(frames.back(), out->emitFirst) + 1;
    if (tb.loop) out->emitLast = std::max(out->emitLast, loopStart + loopLength + 1);
    // An overlong range loses its earliest frames, keeping the end that the current frame needs.
    if (out->emitLast - out->emitFirst > 4 * cap) out->emitFirst = out->emitLast - 4 * cap;
  }
}

}  // namespace fl
