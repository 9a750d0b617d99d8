// The Volumetric output's grid: every counting particle splatted into cells of density and
// colour, and a sweep along the key light storing how much light reaches each cell.
#pragma once
#include <cstdint>
#include <vector>

#include "gpu/FLKernelTypes.h"
#include "render/quality.h"
#include "render/render_build.h"

namespace fl {

// Most cells a grid may have, and the longest side's range.
constexpr int64_t kVolumeMaxCells = 0x400000;

// Fills `grid` (5 floats a cell) and the frame's vol fields from the particles, lights and
// "Volume Quality" of `in`, reading the frame's ambient. Leaves `grid` empty and volOn 0 when
// no particle counts or the bounds are not finite.
void buildVolumeGrid(const RenderInput& in, const QualityPreset& q, FLFrame& f, std::vector<float>& grid);

}  // namespace fl
