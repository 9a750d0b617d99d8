// The frame build: one frame's snapshot and request become the render build the renderer draws,
// through the time base, the motion samples, the particle systems, the cameras and buildRender.
#pragma once
#include "effect/render_request.h"
#include "render/render_build.h"
#include "scene/layer_image.h"
#include "scene/snapshot.h"
#include "sim/simulate.h"

namespace fl {

// Fills `build` with the frame's own births (the Emitters and the emission graph). Throws Aborted or std::bad_alloc,
// leaving `build` partly filled to its owner; everything the call made is released.
void buildFrame(const Snapshot& snapshot, const RenderRequest& request, const LayerImage& layer, RenderBuild& build);

// The same with the births given.
void buildFrame(const Snapshot& snapshot, const RenderRequest& request, const LayerImage& layer, RenderBuild& build,
                const Emission& emission);

// The render input of a frame: a camera per motion sample (the request's camera at the raw
// sample time, or the comp's default camera) and the request's images, textures, models and
// masks.
RenderInput makeRenderInput(const RenderRequest& request, const FrameParticles& particles,
                            const MotionSamples& samples);

}  // namespace fl
