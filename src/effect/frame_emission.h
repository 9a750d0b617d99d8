// Where a frame's births come from: the one place the frame build asks for the emitters of its
// Emitter-fed rows and the emission graph of its Auxiliary-fed rows.
#pragma once
#include "effect/render_request.h"
#include "scene/layer_image.h"
#include "scene/snapshot.h"
#include "scene/time_base.h"
#include "sim/simulate.h"

namespace fl {

// The emission of one frame; every argument outlives the returned functions.
Emission frameEmission(const Snapshot& snapshot, const RenderRequest& request, const LayerImage& layer,
                       const TimeBase& timeBase, const MotionSamples& samples);

}  // namespace fl
