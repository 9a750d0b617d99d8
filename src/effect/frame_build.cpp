/*
 * Turns a snapshot and a render request into the build the renderer draws. Both buildFrame
 * overloads derive the time base and motion samples and meet in buildWith, which makes the
 * particles, applies Replica copies, then Transform nodes, and hands a RenderInput to buildRender.
 * The overloads differ in the births: one makes them from the scene, the other takes them from its
 * caller. The particle budget is passed along the way, a negative one counting as zero.
 */
#include "effect/frame_build.h"

#include <algorithm>
#include <cstring>

#include "effect/road_memory_pool.h"
#include "effect/time_base.h"
#include "emission/frame_births.h"
#include "scene/camera.h"
#include "sim/replicas.h"
#include "sim/simulated_frame.h"
#include "sim/state_cache.h"
#include "sim/transform_nodes.h"

namespace fl {

RenderInput makeRenderInput(const RenderRequest& request, const FrameParticles& particles,
                            const MotionSamples& samples) {
  RenderInput in;
  // Only the address is stored, so the particles must outlive the returned input.
  in.particles = &particles;
  in.sampleCount = samples.count;
  in.referenceIndex = samples.middle;
  in.simTimes.assign(samples.remappedTimes, samples.remappedTimes + std::clamp(samples.count, 0, kMaxMotionSamples));
  in.cameras.reserve(std::size_t(samples.count));
  // Cameras are asked at the raw sample times while simTimes holds the remapped ones, so the
  // camera keeps following unremapped time when time remapping is on.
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

void buildFrameParticles(const Snapshot& snapshot, const RenderRequest& request, const TimeBase& timeBase,
                         const MotionSamples& samples, const LayerContext& layer, const Emission& emission,
                         FrameParticles& out, FrameRoad* road, RoadMemory* memory) {
  // The clamp comes before the cast: a budget of -1 cast directly would become
  // 18446744073709551615, in effect no limit.
  const uint64_t budget = uint64_t(std::max<int64_t>(request.particleBudget, 0));
  // Cleared first, so a reused road does not keep the values of an earlier frame; the direct
  // branch below returns with stepped still false.
  if (road) *road = FrameRoad{};
  if (!simulationNeeded(request.settings) || request.systems.empty()) {
    // Every particle from its birth and age alone.
    simulateSystems(snapshot, request.systems, timeBase, samples, layer, out, budget, request.aborted, nullptr,
                    emission, memory);
    return;
  }
  // Step-wise: the Emitter-fed rows through the simulation and its state cache, then the rows
  // an Auxiliary feeds directly with what is left of the budget.
  SimStateCache::instance().setLimit(stateCacheLimit(request.settings));
  Simulation sim(snapshot, request.systems, timeBase, emission, physicsSettings(request.settings),
                 request.layerContentHash, request.instanceKey);
  sim.abort = request.aborted;
  sim.budget = budget;  // a state takes no newborn beyond it, as the direct road keeps the first births
  // The abort function and the budget must be set on sim before this call. Its origin and step
  // count are read for road afterwards, once the stepping has been done.
  buildSimulatedFrame(sim, samples, request.settings.autoCache, request.cacheFileBase, out, budget);
  if (road) *road = FrameRoad{true, sim.origin, sim.originFrame, sim.framesStepped};
  std::vector<int64_t> auxiliaryRows;
  for (size_t i = 0; i < request.systems.size(); ++i)
    if (request.systems[i].auxiliary >= 0) auxiliaryRows.push_back(int64_t(i));
  uint64_t used = 0;
  for (const ParticleSystem& system : out.systems) used += system.particles.size();
  // Leaving here when nothing remains also keeps budget - used from wrapping below zero. With a
  // budget of 1000 and 700 simulated particles the direct rows get 300; with 1000 or more
  // simulated they are skipped.
  if (auxiliaryRows.empty() || used >= budget) return;
  FrameParticles direct;
  // The row list restricts this call to the Auxiliary-fed rows, where the null in the direct
  // branch means all rows. The result goes to a separate FrameParticles because its sample indexes
  // start from zero again.
  simulateSystems(snapshot, request.systems, timeBase, samples, layer, direct, budget - used, request.aborted,
                  &auxiliaryRows, emission, memory);
  // Their positions follow the simulated ones.
  const int32_t offset = int32_t(out.positions.size());
  // The offset is taken before this insert; taken after it, it would count the direct positions as
  // well.
  out.positions.insert(out.positions.end(), direct.positions.begin(), direct.positions.end());
  for (ParticleSystem& system : direct.systems) {
    // firstSample is an index into the shared positions list, so it moves by the offset: with 500
    // positions already there, 20 becomes 520. A negative index refers to no position and stays as
    // it is.
    for (RenderParticle& p : system.particles)
      if (p.firstSample >= 0) p.firstSample += offset;
    out.systems.push_back(std::move(system));
  }
}

namespace {

void buildWith(const Snapshot& snapshot, const RenderRequest& request, const LayerImage& layer, RenderBuild& build,
               const TimeBase& timeBase, const MotionSamples& samples, const Emission& emission) {
  // The instance's working memory from its earlier frames, and its lists back once drawn.
  RoadMemoryLease memory(request.instanceKey);
  FrameParticles particles;
  buildFrameParticles(snapshot, request, timeBase, samples, LayerContext{layer.width, layer.height}, emission,
                      particles, nullptr, memory.get());
  // Replica copies and Transform nodes act on whole systems; the copies stay within the budget
  // or the particles already made, whichever is larger.
  const uint64_t budget = uint64_t(std::max<int64_t>(request.particleBudget, 0));
  uint64_t made = 0;
  for (const ParticleSystem& system : particles.systems) made += system.particles.size();
  // The limit never falls below what exists: a budget of 1000 with 1200 particles made passes
  // 1200, and with 300 made passes 1000.
  applyReplicas(snapshot, request.systems, timeBase, samples, particles, std::max(budget, made));
  applyTransformNodes(snapshot, request.systems, samples, particles);
  const RenderInput input = makeRenderInput(request, particles, samples);
  buildRender(input, build);
  // The input points at particles, so their lists go back to the working memory only after
  // buildRender has finished with them.
  memory.get()->keep(particles);
}

}  // namespace

void buildFrame(const Snapshot& snapshot, const RenderRequest& request, const LayerImage& layer, RenderBuild& build) {
  const TimeBase timeBase = makeTimeBase(request.settings, request.frameDuration);
  // The samples come before the births, because the births need the reference sample time.
  const MotionSamples samples = makeMotionSamples(request.time, timeBase, request.settings, request.timeMap);
  // The scene's own births: an Emitter state per Emitter-fed row, one emission graph for the
  // Auxiliary-fed rows.
  FrameBirths births(snapshot, request.systems, timeBase, layer, referenceSampleTime(samples),
                     uint64_t(std::max<int64_t>(request.particleBudget, 0)), request.aborted);
  // births is a local that stays alive until buildWith returns, since the emission passed here is
  // drawn from it.
  buildWith(snapshot, request, layer, build, timeBase, samples, births.emission());
}

void buildFrame(const Snapshot& snapshot, const RenderRequest& request, const LayerImage& layer, RenderBuild& build,
                const Emission& emission) {
  const TimeBase timeBase = makeTimeBase(request.settings, request.frameDuration);
  const MotionSamples samples = makeMotionSamples(request.time, timeBase, request.settings, request.timeMap);
  buildWith(snapshot, request, layer, build, timeBase, samples, emission);
}

}  // namespace fl
