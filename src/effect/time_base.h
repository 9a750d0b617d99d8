// Making the time base and the motion samples of one output frame (the records are in
// scene/time_base.h; the stop exception in scene/aborted.h).
#pragma once
#include <cstdint>
#include <functional>

#include "scene/aborted.h"
#include "scene/main_settings.h"
#include "scene/time_base.h"

namespace fl {

TimeBase makeTimeBase(const MainSettings& settings, double frameDuration);

// The motion-blur sample cap of a quality level: 3, 6, 12, 32, 64.
int32_t qualitySampleCap(int32_t quality);

// Maps a raw time to the remapped one; used only while time remapping is on.
using TimeRemap = std::function<double(double)>;

// The samples of the frame at time t. `remap` is called for the middle sample first, then
// once per sample in order.
MotionSamples makeMotionSamples(double t, const TimeBase& base, const MainSettings& settings,
                                const TimeRemap& remap);

}  // namespace fl
