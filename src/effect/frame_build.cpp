#include "effect/frame_build.h"

#include <algorithm>
#include <cstring>

#include "effect/time_base.h"
#include "emission/frame_births.h"
#include "scene/camera.h"
#include "sim/replicas.h"
#include "sim/transform_nodes.h"

namespace fl {

RenderInput makeRenderInput(const RenderRequest& request, const FrameParticles& particles,
                            const MotionSamples& samples) {
  RenderInput in;
  in.particles = &particles;
  in.sampleCount = samples.count;
  in.referenceIndex = samples.middle;
  in.simTimes.assign(samples.remappedTimes, samples.remappedTimes + std::clamp(samples.count, 0, kMaxMotionSamples));
  in.cameras.reserve(std::size_t(samples.count));
  for (int32_t i = 0; i < samples.count; ++i)
    in.cameras.push_back(request.cameraAt ? request.cameraAt(samples.times[i])
                                          : defaultCamera(request.compSize[0], request.compSize[1]));
  in.lights = request.lights;
  in.settings = request.settings;
  in.outW = request.outputWidth;
  in.outH = request.outputHeight;
  in.dsx = request.downsample[0];
  in.dsy = request.downsample[1];
  in.offX = request.origin[0];
  in.offY = request.origin[1];
  in.compW = request.compSize[0];
  in.compH = request.compSize[1];
  in.textures = request.textures;
  in.particleTextureSlot = request.particleTextureSlot;
  in.particleMeshes = request.particleMeshes;
  in.hdri = request.hdri;
  in.obstruction = request.obstruction;
  in.zBuffer = request.zBuffer;
  std::memcpy(in.obstructionMatrix, request.obstructionMatrix, sizeof in.obstructionMatrix);
  in.obstructionOn = request.obstructionOn;
  in.zBufferOn = request.zBufferOn;
  in.masks = request.masks;
  return in;
}

namespace {

void buildWith(const Snapshot& snapshot, const RenderRequest& request, const LayerImage& layer, RenderBuild& build,
               const TimeBase& timeBase, const MotionSamples& samples, const Emission& emission) {
  FrameParticles particles;
  // Every frame is computed directly from the births. The step-wise simulation (gravity and
  // collisions, with its state cache) takes the Emitter-fed rows once it is built; the settings
  // reader keeps gravity 0 and collisions off until then, so no frame asks for it.
  const LayerContext context{layer.width, layer.height};
  const uint64_t budget = uint64_t(std::max<int64_t>(request.particleBudget, 0));
  simulateSystems(snapshot, request.systems, timeBase, samples, context, particles, budget, request.aborted, nullptr,
                  emission);
  // Replica copies and Transform nodes act on whole systems; the copies stay within the budget
  // or the particles already made, whichever is larger.
  uint64_t made = 0;
  for (const ParticleSystem& system : particles.systems) made += system.particles.size();
  applyReplicas(snapshot, request.systems, timeBase, samples, particles, std::max(budget, made));
  applyTransformNodes(snapshot, request.systems, samples, particles);
  const RenderInput input = makeRenderInput(request, particles, samples);
  buildRender(input, build);
}

}  // namespace

void buildFrame(const Snapshot& snapshot, const RenderRequest& request, const LayerImage& layer, RenderBuild& build) {
  const TimeBase timeBase = makeTimeBase(request.settings, request.frameDuration);
  const MotionSamples samples = makeMotionSamples(request.time, timeBase, request.settings, request.timeMap);
  // The scene's own births: an Emitter state per Emitter-fed row, one emission graph for the
  // Auxiliary-fed rows.
  FrameBirths births(snapshot, request.systems, timeBase, layer, referenceSampleTime(samples),
                     uint64_t(std::max<int64_t>(request.particleBudget, 0)), request.aborted);
  buildWith(snapshot, request, layer, build, timeBase, samples, births.emission());
}

void buildFrame(const Snapshot& snapshot, const RenderRequest& request, const LayerImage& layer, RenderBuild& build,
                const Emission& emission) {
  const TimeBase timeBase = makeTimeBase(request.settings, request.frameDuration);
  const MotionSamples samples = makeMotionSamples(request.time, timeBase, request.settings, request.timeMap);
  buildWith(snapshot, request, layer, build, timeBase, samples, emission);
}

}  // namespace fl
