/*
 * Turns the main settings into physics constants and drives the particle state from whole frame to
 * whole frame. The constructor fixes the rows, the start frame and a configuration hash. stateAt
 * then picks the newest matching state from the memory cache or the saved files, or an empty one,
 * and loops through advance, stepFrom and stepInto until the wanted frame. stepInto gathers the
 * frame's births and hands them to stepSubsteps, which moves, adds and collides particles. Force
 * samples, the spawn list, the hash memo and the memory blocks are shared between calls, so one
 * simulation serves one caller at a time.
 */
#include "sim/simulation.h"
#include "sim/sim_floats.h"

#include <algorithm>
#include <cmath>

#include "scene/aborted.h"
#include "scene/hash_mix.h"
#include "sim/node_values.h"
#include "sim/state_cache.h"
#include "sim/state_files.h"

namespace fl {
namespace {

constexpr uint64_t kGolden = 0x9e3779b97f4a7c15ull;
constexpr uint64_t kConfigSeed = 0x14650fb0739d0383ull;

}  // namespace

PhysicsSettings physicsSettings(const MainSettings& s) {
  PhysicsSettings p;
  const double g = finiteOr(s.gravity, 0);
  const double w = 2 * std::clamp(finiteOr(s.worldScale, 50), 0.0, 100000.0);
  // With gravity 100 and a world scale of 50, w is 100 and the result is 981 world units per
  // second squared.
  p.gravity = g / 100 * 9.81 * w;
  // A threshold of 50 gives 0.125, and the upper limit of 1000 gives 2.5.
  p.margin = std::clamp(finiteOr(s.marginThreshold, 50), 0.0, 1000.0) / 100 * 0.25;
  static constexpr int32_t kSubsteps[4] = {1, 2, 4, 8}, kIterations[4] = {1, 2, 3, 4};
  const int32_t quality = std::clamp(s.simQuality, 0, 3);
  p.substeps = kSubsteps[quality];
  p.iterations = kIterations[quality];
  p.collisions = s.collisions ? 1 : 0;
  return p;
}

bool simulationNeeded(const MainSettings& s) {
  return s.simulation == 0 && (finiteOr(s.gravity, 0) != 0 || s.collisions);
}

uint64_t stateCacheLimit(const MainSettings& s) {
  return uint64_t(std::clamp(finiteOr(s.cacheLimitGb, 0.2), 0.0, 1024.0) * 1073741824.0);
}

uint64_t farCellCoordinate(double f) {
  if (std::isnan(f) || std::isinf(f)) return 0;
  // A whole number this large is a multiple of 2^11: its remainder by 2^64 is exact, and so is
  // the sum bringing a negative remainder into [0, 2^64).
  double m = std::fmod(f, 0x1p64);
  // Far cells thus wrap as the plain cast of near ones does: -2^63 becomes 2^63 here, the same
  // bits as int64_t(-2^63).
  if (m < 0) m += 0x1p64;
  return m < 0x1p63 ? uint64_t(m) : uint64_t(m - 0x1p63) + (uint64_t(1) << 63);
}

Simulation::Simulation(const ParamSource& src, const std::vector<SystemWiring>& wiring, const TimeBase& tb,
                       const Emission& emission, const PhysicsSettings& phys, uint64_t layerHash, std::string k)
    : source(&src), timeBase(tb), physics(phys), key(std::move(k)) {
  frameHashes_.max_load_factor(1.0f);
  for (size_t i = 0; i < wiring.size(); ++i) {
    // Rows with an auxiliary index are left out, so positions in rows and emitters differ from
    // those in the wiring; rowIndices maps them back.
    if (wiring[i].auxiliary >= 0) continue;
    rows.push_back(wiring[i]);
    rowIndices.push_back(int32_t(i));
  }
  const double dt = timeBase.frameDuration;
  int64_t smallestStart = 0;
  double largestLife = 0;
  emitters.resize(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SimEmitter& e = emitters[i];
    if (emission.emitterRow) emission.emitterRow(rows[i], e.births);
    src.particleCurves(rows[i].particle, &e.curves);
    smallestStart = i == 0 ? e.births.startFrame : std::min(smallestStart, e.births.startFrame);
    largestLife = std::max(largestLife, finiteOr(e.births.life, 0));
  }
  if (timeBase.loop) {
    // A loop needs the particles still alive at its start, so stepping begins one longest life
    // earlier, plus two frames. A life of 1.9 s at 0.04 s a frame is 47.5, rounded up to 48, and
    // the start is loopStart - 50. The cap keeps the lead within 100000 frames.
    const double lifeFrames = std::min(std::ceil(largestLife / dt), 99998.0);
    startFrame = timeBase.loopStart - int64_t(lifeFrames) - 2;
  } else {
    startFrame = smallestStart;
  }

  MainSettings settings;
  src.settingsAt(0, &settings);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<int32_t> nodes = forceNodesFor(src, rows[i].particle);
    if (nodes.empty()) continue;
    SimEmitter& e = emitters[i];
    e.forces = std::make_unique<ForceSet>();
    // This range is only a first stretch; stepInto extends it before each step, so frames past it
    // are covered too.
    e.forces->build(src, nodes, double(startFrame - 2) * dt, double(startFrame + 256) * dt, timeBase,
                    worldFactorOf(settings.worldScale));
    // Each sample array holds one entry per track, because sampling is given only the bare pointer
    // and no size.
    e.samplesA.resize(e.forces->tracks.size());
    e.samplesB.resize(e.forces->tracks.size());
  }

  // Any setting that changes a stepped state has to be mixed in here, or states made under other
  // settings would match. The order of the calls is part of the hash.
  uint64_t h = kConfigSeed;
  mixU64(h, layerHash);
  mixDouble(h, physics.gravity);
  mixDouble(h, physics.margin);
  mixInt(h, physics.substeps);
  mixInt(h, physics.iterations);
  mixFloat(h, physics.restitution);
  mixFloat(h, physics.friction);
  mixFloat(h, physics.minCollisionAge);
  mixBool(h, physics.collisions != 0);
  mixDouble(h, dt);
  mixBool(h, timeBase.loop);
  mixU64(h, uint64_t(timeBase.loopStart));
  mixU64(h, uint64_t(timeBase.loopLength));
  mixU64(h, uint64_t(startFrame));
  for (const SystemWiring& row : rows) {
    mixInt(h, row.emitter);
    mixInt(h, row.particle);
  }
  // A change in the particle's size gives new keys, so states with another layout are not matched.
  mixU64(h, sizeof(SimParticle));
  mixU64(h, 16);
  configHash = finalizeHash(h);
  generation = finalizeHash(configHash ^ (src.graphHash() * kGolden));
}

// Hashes are remembered per frame for the simulation's lifetime, so the source must not change
// while it lives.
uint64_t Simulation::frameHash(int64_t frame) {
  if (const auto it = frameHashes_.find(frame); it != frameHashes_.end()) return it->second;
  // The step into `frame` reads the node tracks up to `frame` itself, so its inputs are those of
  // the frames before frame + 1.
  const int64_t through = frame < INT64_MAX ? frame + 1 : frame;
  const uint64_t h = finalizeHash(configHash ^ (source->frameHash(through, timeBase, startFrame) * kGolden));
  frameHashes_.emplace(frame, h);
  return h;
}

void Simulation::poll() const {
  if (abort && abort()) throw Aborted();
}

float Simulation::speedAt(const SimParticle& p, double age) const {
  const double life = p.spawn.life;
  const double t = life > 0 ? std::clamp(age / life, 0.0, 1.0) : 0.0;
  return evalCurve(emitters[size_t(p.emitter)].births.speedCurve, float(t));
}

// The emitter index is later used to index emitters without a check, so it must be tested here
// before a loaded state is stepped.
bool Simulation::acceptsState(const SimState& state) const {
  if (state.particles.size() > budget) return false;
  for (const SimParticle& p : state.particles)
    if (p.emitter < 0 || size_t(p.emitter) >= emitters.size()) return false;
  return true;
}

std::shared_ptr<const SimState> Simulation::stateAt(int64_t frame, bool useCache, const std::string& folder) {
  origin = StepOrigin::Start;
  originFrame = startFrame;
  framesStepped = 0;
  // Nothing is born before the start frame, so the answer is an empty state labelled with the
  // frame asked for, without touching cache or folder.
  if (frame <= startFrame) {
    auto empty = std::make_shared<SimState>();
    empty->frame = frame;
    originFrame = frame;
    return empty;
  }
  const auto hashOf = [this](int64_t f) { return frameHash(f); };
  std::shared_ptr<const SimState> from;
  if (useCache) {
    from = SimStateCache::instance().find(hashOf, frame, startFrame, key);
    if (from) origin = StepOrigin::Cache;
  }
  if (!folder.empty() && !(from && from->frame >= frame)) {
    // Files are worth reading only if they beat the cached state: with frame 40 cached and 50
    // wanted, the search covers 41 to 50.
    const int64_t lowest = from ? from->frame + 1 : startFrame;
    auto saved = loadSavedState(
        folder, hashOf, frame, lowest, [this](const SimState& s) { return acceptsState(s); }, budget);
    if (saved && (!from || saved->frame > from->frame)) {
      from = std::move(saved);
      origin = StepOrigin::SavedFile;
    }
  }
  if (!from) {
    auto empty = std::make_shared<SimState>();
    empty->frame = startFrame;
    from = std::move(empty);
  }
  originFrame = from->frame;
  while (from->frame < frame) from = advance(*from, useCache);
  return from;
}

std::shared_ptr<const SimState> Simulation::advance(const SimState& from, bool useCache) {
  // Polling before the step means a stop leaves nothing half made in the cache.
  poll();
  std::shared_ptr<const SimState> next = stepFrom(from);
  ++framesStepped;
  if (useCache) SimStateCache::instance().put(frameHash(next->frame), key, next, generation);
  return next;
}

std::shared_ptr<const SimState> Simulation::stepFrom(const SimState& from) {
  return StateBlocks::publish(stepInto(from), blocks_);
}

void Simulation::step(SimState& state) {
  SimState next = stepInto(state);
  // The old particles are given back only once the next state is complete; if stepInto throws, the
  // caller's state is unchanged.
  blocks_->give(std::move(state.particles));
  state = std::move(next);
}

SimState Simulation::stepInto(const SimState& from) {
  const int64_t f = from.frame;
  const double dt = timeBase.frameDuration;
  // The frame's newborns and their birth order (stable: ties keep emitter, then emission order),
  // sorted as (time, place) pairs rather than as whole particles, with polls: an emitter gives up
  // to 4,000,000 a frame.
  std::vector<SimParticle> newborns;
  NewbornOrder order;
  for (size_t e = 0; e < emitters.size(); ++e) {
    const EmitterBirths& births = emitters[e].births;
    if (!births.emitFrame) continue;
    spawnScratch_.clear();
    births.emitFrame(f, spawnScratch_);
    newborns.reserve(newborns.size() + spawnScratch_.size());
    order.reserve(newborns.capacity());
    for (const Spawn& s : spawnScratch_) {
      if (!newborns.empty() && newborns.size() % kNewbornPollInterval == 0) poll();
      // The place is the index in newborns, which is not reordered. Births at 0.5 and 0.1 from one
      // emitter and 0.1 from the next are visited as 1, 2, 0.
      order.emplace_back(s.birthTime, uint32_t(newborns.size()));
      SimParticle& p = newborns.emplace_back();
      p.spawn = s;
      p.emitter = int32_t(e);
    }
  }
  if (order.size() > kNewbornPollInterval) poll();
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (order.size() > kNewbornPollInterval) poll();
  // Tracks must reach past the end of this step before any substep samples them.
  for (SimEmitter& e : emitters)
    if (e.forces) e.forces->extend(double(startFrame - 2) * dt, double(f + 2) * dt);
  bool spins = false;
  for (const SimEmitter& e : emitters) spins = spins || (e.forces && e.forces->spins);

  // Every survivor, and newborns while the state is short of the budget.
  const size_t held = from.particles.size();
  SimState state;
  // With a budget of 100, 90 held and 30 newborns, room is taken for 100; with 110 held, for 110,
  // since survivors are not cut to the budget.
  state.particles = blocks_->take(std::max(held, size_t(std::min<uint64_t>(held + newborns.size(), budget))));
  try {
    stepSubsteps(from, state, newborns, order, spins);
  } catch (...) {  // a stop: the memory serves the resumed step
    blocks_->give(std::move(state.particles));
    throw;
  }
  state.frame = f + 1;
  return state;
}

void Simulation::stepSubsteps(const SimState& from, SimState& state, std::vector<SimParticle>& newborns,
                              const NewbornOrder& order, bool spins) {
  const int64_t f = from.frame;
  const double dt = timeBase.frameDuration;
  const int32_t n = std::max(physics.substeps, 1);
  size_t next = 0;
  std::vector<float> offsets;
  for (int32_t i = 0; i < n; ++i) {
    const double t0 = double(f) * dt + double(i) * dt / n;
    // The last substep ends on the exact frame time rather than a rounded sum, so this frame and
    // the next agree on the boundary.
    const double t1 = i + 1 == n ? double(f + 1) * dt : t0 + dt / n;
    // The first substep reads the untouched source state and fills the new one; later substeps
    // work in place.
    integrateInto(i == 0 ? from.particles : state.particles, state.particles, float(t1 - t0), t1);
    // The cursor carries on across substeps, which relies on the sorted order. With four substeps
    // of 0.01 s from time 0, a birth at 0.015 enters at 0.02, aged 0.005. Newborns join after the
    // integration, so their first stretch of motion is not applied twice.
    for (; next < order.size() && order[next].first < t1; ++next) {
      if (next != 0 && next % kNewbornPollInterval == 0) poll();
      SimParticle& p = newborns[order[next].second];
      // Particles that die before the substep ends are not placed; the negated test also drops a
      // NaN life.
      if (!(double(p.spawn.life) > std::max(t1 - p.spawn.birthTime, 0.0))) continue;
      if (state.particles.size() >= budget) continue;  // the older stay, as the direct road keeps the first births
      advanceNewborn(p, t1);
      if (finite3(p.position)) state.particles.push_back(p);
    }
    if (!physics.collisions) continue;
    if (!spins) {
      collide(state);
      continue;
    }
    // Spin is not part of the stored motion. Positions are shifted to where spin shows them,
    // collided there, then shifted back by the same offsets, so only the collision's push remains.
    // This needs collide to keep the number and order of particles.
    offsets.assign(state.particles.size() * 3, 0.0f);
    for (size_t j = 0; j < state.particles.size(); ++j) {
      float velocity[3];
      spinOffset(state.particles[j], t1, &offsets[3 * j], velocity);
      for (int c = 0; c < 3; ++c) state.particles[j].position[c] += offsets[3 * j + c];
    }
    collide(state);
    for (size_t j = 0; j < state.particles.size(); ++j)
      for (int c = 0; c < 3; ++c) state.particles[j].position[c] -= offsets[3 * j + c];
  }
}

}  // namespace fl
