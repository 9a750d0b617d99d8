/*
 * Turns computed frame counts into bounded integers and folds frames into a loop.
 */
#include "scene/time_base.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fl {

int64_t clampedFrame(double wholeFrames) {
  // std::clamp would let NaN through to the integer cast.
  if (std::isnan(wholeFrames)) return 0;
  return int64_t(std::clamp(wholeFrames, -kFrameNumberLimit, kFrameNumberLimit));
}

int64_t wrapIntoLoop(const TimeBase& timeBase, int64_t frame) {
  if (!timeBase.loop) return frame;
  const __int128 length = std::max<int64_t>(timeBase.loopLength, 1);
  __int128 r = (__int128(frame) - timeBase.loopStart) % length;
  // The remainder keeps the dividend's sign: start 10, length 5, frame 8 gives -2, then 3, hence
  // frame 13.
  if (r < 0) r += length;
  const __int128 wrapped = timeBase.loopStart + r;  // beyond int64 only for a start near its end
  return int64_t(std::min<__int128>(wrapped, std::numeric_limits<int64_t>::max()));
}

}  // namespace fl
