// Smart pre-render of the main effect: everything one output frame reads of the host is
// captured here into a new snapshot, which the host keeps as the frame's pre-render data until
// the matching smart render (and frees through deleteSnapshot). Also the frame's result
// rectangles, its layer checkouts and the value mixed into the host's cache identifier.
#pragma once
#include <cstdint>
#include <functional>

#include "pf_effect.h"
#include "pf_smart.h"
#include "scene/snapshot.h"

namespace fl {

// 0, or the host's error from the input checkout (the snapshot is then freed).
PF_Err SmartPreRender(PF_InData* in, PF_PreRenderExtra* extra);

// The deleter handed to the host with the snapshot; null does nothing.
void deleteSnapshot(void* data);

// The host time of a remap sample: scale x seconds rounded, held within +-2e9 so that it fits
// the host's int32 times whatever the scale or the time.
int32_t remapHostTime(double seconds, uint32_t scale);

}  // namespace fl
