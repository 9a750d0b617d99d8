// The frame build: one frame's snapshot and request become the render build the renderer draws,
// through the time base, the motion samples, the particle systems, the cameras and buildRender.
#pragma once
#include "effect/render_request.h"
#include "render/render_build.h"
#include "scene/layer_image.h"
#include "scene/snapshot.h"
#include "sim/simulate.h"
#include "sim/simulation.h"

namespace fl {

// Fills `build` with the frame's own births (the Emitters and the emission graph). Throws Aborted or std::bad_alloc,
// leaving `build` partly filled to its owner; everything the call made is released.
void buildFrame(const Snapshot& snapshot, const RenderRequest& request, const LayerImage& layer, RenderBuild& build);

// The same with the births given.
void buildFrame(const Snapshot& snapshot, const RenderRequest& request, const LayerImage& layer, RenderBuild& build,
                const Emission& emission);

// Which road a frame's particles took and, on the step-wise road, where stepping began.
struct FrameRoad {
  bool stepped = false;
  StepOrigin origin = StepOrigin::Start;
  int64_t originFrame = 0;
  int64_t framesStepped = 0;
};

// The particles of a frame before Replica and Transform nodes: directly from the births, or, when
// the settings ask for the step-wise simulation and there are systems, its Emitter-fed systems
// stepped (cached and saved states as the request says) followed by the Auxiliary-fed ones
// computed directly with what is left of the budget. `road` (may be null) gets the road taken;
// `memory` (may be null) holds the direct road's working memory between frames.
void buildFrameParticles(const Snapshot& snapshot, const RenderRequest& request, const TimeBase& timeBase,
                         const MotionSamples& samples, const LayerContext& layer, const Emission& emission,
                         FrameParticles& out, FrameRoad* road, RoadMemory* memory = nullptr);

// The render input of a frame: a camera per motion sample (the request's camera at the raw
// sample time, or the comp's default camera) and the request's images, textures, models and
// masks.
RenderInput makeRenderInput(const RenderRequest& request, const FrameParticles& particles,
                            const MotionSamples& samples);

}  // namespace fl
