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

// Where the grid lies and how many cells it has; `cells` 0 when no grid is made.
struct VolumeGridPlan {
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};  // bounds of the counting particles
  float cell = 0;
  int32_t n[3] = {0, 0, 0};
  uint64_t cells = 0;
};

// Sizes the grid from the particles and "Volume Quality" of `in`: no grid when no particle
// counts or the bounds are not finite.
VolumeGridPlan planVolumeGrid(const RenderInput& in, const QualityPreset& q);

// Splats the particles into `grid` (plan.cells x 5 floats, all 0), sweeps the key light
// through it and sets the frame's vol fields, reading the frame's ambient.
void fillVolumeGrid(const VolumeGridPlan& plan, const RenderInput& in, FLFrame& f, float* grid);

}  // namespace fl
