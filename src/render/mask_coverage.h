// The coverage the effect layer's masks leave of each output pixel, combined in their order
// with the host's mask modes, expansion, feather, opacity and inversion.
#pragma once
#include <cstdint>
#include <vector>

#include "scene/mask.h"

namespace fl {

// Empties `coverage`, then fills it with outW x outH values 0..1, row by row, and returns true
// when at least one mask was combined. Returns false with `coverage` empty for an output below
// 1 x 1, no masks, a scale not above 0, a non-finite offset, or no mask with a mode 1..7.
// Mask points are in full-resolution layer pixels: output x = (x - offX) dsx.
bool rasterizeMasks(const std::vector<Mask>& masks, int32_t outW, int32_t outH, float dsx, float dsy, float offX,
                    float offY, std::vector<float>& coverage);

}  // namespace fl
