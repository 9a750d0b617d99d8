// The CPU renderer: the kernel program's per-pixel functions compiled as host code, run pass
// by pass over tasks of 8 rows through the caller's parallel-for.
#pragma once
#include <cstdint>
#include <functional>

#include "render/frame_passes.h"
#include "render/render_build.h"

namespace fl {

// Runs body(i) for every i in 0..n-1, on any threads, and returns when all have run, or
// earlier, with tasks left undone, once the host asked to stop.
using ParallelFor = std::function<void(int32_t n, const std::function<void(int32_t)>& body)>;

// Renders `build` into O (outH rows of outPitch floats, BGRA straight). T, OB and ZB are the
// texture, obstruction and z-buffer images, null when the frame does not use them. The work
// buffer is allocated, zeroed and released here, also when the parallel-for throws.
void renderCPU(const RenderBuild& build, const float* T, const float* OB, const float* ZB, float* O,
               const ParallelFor& parallelFor);

// One pass of `build` (from framePasses) over the work buffer W (workFloats floats) and O.
void renderPassCPU(const RenderBuild& build, const FramePass& pass, const float* T, const float* OB, const float* ZB,
                   float* W, float* O, const ParallelFor& parallelFor);

}  // namespace fl
