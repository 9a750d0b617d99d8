// The small vector icon of each node kind, centred on a point, in one colour; built from the
// canvas's primitives so that it scales with the window.
#pragma once
#include <cstdint>
#include <vector>

#include "panel/canvas.h"

namespace fl::panel {

// Kinds without a figure of their own draw the Particle's ball.
void drawKindIcon(Canvas& canvas, int32_t kind, float cx, float cy, Rgba colour);

// The Motion Path figure's dot centres, in logical pixels from the icon's centre: the curve is
// walked in logical units, so the dots sit at the same places at every scale.
const std::vector<PointF>& motionPathDots();

}  // namespace fl::panel
