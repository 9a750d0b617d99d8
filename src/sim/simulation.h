// The step-wise simulation: the particles of the Emitter-fed systems of one instance kept as a
// state per whole frame and stepped forward frame by frame under gravity, Force nodes and drag,
// with particle-particle collisions. States are cached in memory and can be saved to the
// instance's folder, so a frame starts from the nearest earlier state whose inputs still match.
// A state handed out is never changed: a step reads it and writes the next state beside it.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/hash_mix.h"
#include "scene/main_settings.h"
#include "scene/param_source.h"
#include "sim/force_set.h"
#include "sim/sim_state.h"
#include "sim/simulate.h"
#include "sim/state_blocks.h"

namespace fl {

struct PhysicsSettings {
  double gravity = 0;      // along +Y, world units per second squared
  double margin = 0.125;   // contact distance grows by this fraction
  int32_t substeps = 1;    // a frame
  int32_t iterations = 1;  // collision passes a substep
  float restitution = 0.3f;
  float friction = 0.15f;
  float minCollisionAge = 0.1f;  // seconds: younger particles do not collide
  uint8_t collisions = 0;
};

PhysicsSettings physicsSettings(const MainSettings& settings);
// "Simulation" On and gravity that is finite and not zero, or collisions.
bool simulationNeeded(const MainSettings& settings);
// The state cache's byte limit the settings ask for: "Cache Limit (GB)" (0.2 when not finite)
// clamped to 0..1024, times 2^30, truncated.
uint64_t stateCacheLimit(const MainSettings& settings);

// cellCoordinate of a floored value at or beyond 2^63 in magnitude, infinite or NaN.
uint64_t farCellCoordinate(double floored);
// The low 64 bits of floor(v), wrapping far cells onto near ones (the distance test rejects
// them); NaN is cell 0. Inline: a collision pass asks it for every particle.
inline uint64_t cellCoordinate(double v) {
  const double f = std::floor(v);
  if (std::fabs(f) < 0x1p63) return uint64_t(int64_t(f));
  return farCellCoordinate(f);
}
// The hash of a collision cell, multiplied in unsigned arithmetic; 27 a particle a pass.
inline uint64_t cellKey(uint64_t x, uint64_t y, uint64_t z) {
  return finalizeHash((x * 73856093u) ^ (y * 19349663u) ^ (z * 83492791u));
}

struct CollisionScratch;

// One Emitter-fed system of the simulation.
struct SimEmitter {
  EmitterBirths births;  // seed, life, start frame, Speed Over Life curve and integral, emission
  ParticleCurves curves;
  std::unique_ptr<ForceSet> forces;  // null when no Force node acts on the system
  std::vector<ForceValues> samplesA, samplesB;
};

// Where stateAt began stepping, for those who show it.
enum class StepOrigin { Start, Cache, SavedFile };

// Particles a state holds at most unless the frame driver says otherwise: the emitter's cap.
inline constexpr uint64_t kDefaultSimBudget = 4000000;

struct Simulation {
  // `emission` gives each Emitter-fed row's births; they must outlive the simulation.
  Simulation(const ParamSource& source, const std::vector<SystemWiring>& wiring, const TimeBase& timeBase,
             const Emission& emission, const PhysicsSettings& physics, uint64_t layerHash, std::string key);

  // The hash a state at `frame` is cached and saved under: every input of the frames up to
  // and including it, the graph and the configuration.
  uint64_t frameHash(int64_t frame);
  void integrate(SimState& state, float h, double end);
  void advanceNewborn(SimParticle& particle, double time);
  void spinOffset(const SimParticle& particle, double time, float offset[3], float velocity[3]);
  void collide(SimState& state);
  // From the state's frame F to F + 1.
  void step(SimState& state);
  // The state one frame after `from`, leaving `from` as it is; its particle memory comes back to
  // this simulation when the state is freed.
  std::shared_ptr<const SimState> stepFrom(const SimState& from);
  // stateAt's stepping: a poll, one frame on from `from`, counted in framesStepped and put in
  // the cache when asked.
  std::shared_ptr<const SimState> advance(const SimState& from, bool useCache);
  // The state at a whole frame from the newest usable cached or saved state, stepping the rest.
  std::shared_ptr<const SimState> stateAt(int64_t frame, bool useCache, const std::string& folder);
  // Throws Aborted when the abort test fires.
  void poll() const;
  // Whether a saved state can stand in this simulation: its emitters exist and it holds no more
  // than the budget (the file's reader has refused unsound values already).
  bool acceptsState(const SimState& state) const;
  // Speed Over Life of a particle's emitter at its clamped normalised age.
  float speedAt(const SimParticle& particle, double age) const;

  const ParamSource* source = nullptr;
  std::vector<SystemWiring> rows;   // the Emitter-fed rows, in wiring order
  std::vector<int32_t> rowIndices;  // their indices in the full list
  TimeBase timeBase;
  PhysicsSettings physics;
  uint64_t configHash = 0;
  uint64_t generation = 0;
  std::string key;
  std::vector<SimEmitter> emitters;  // one per row
  int64_t startFrame = 0;
  AbortTest abort;                      // copied in by the frame driver; may be empty
  uint64_t budget = kDefaultSimBudget;  // a state takes no newborn while it holds this many

  // What the last stateAt did.
  StepOrigin origin = StepOrigin::Start;
  int64_t originFrame = 0;
  int64_t framesStepped = 0;

 private:
  // The next frame's state, in a block from blocks_.
  SimState stepInto(const SimState& from);
  // Birth time and place in the frame's newborns, in birth order.
  using NewbornOrder = std::vector<std::pair<double, uint32_t>>;
  // The substeps of stepInto: motion, newborns in birth order, collisions.
  void stepSubsteps(const SimState& from, SimState& state, std::vector<SimParticle>& newborns,
                    const NewbornOrder& order, bool spins);
  // integrate from `in` into `out`, which is `in` itself or an empty list with room for it.
  void integrateInto(const std::vector<SimParticle>& in, std::vector<SimParticle>& out, float h, double end);

  std::unordered_map<int64_t, uint64_t> frameHashes_;
  std::vector<Spawn> spawnScratch_;
  std::shared_ptr<StateBlocks> blocks_ = std::make_shared<StateBlocks>();
  // The collision passes' working arrays, kept from call to call (sized by the largest state).
  std::shared_ptr<CollisionScratch> collision_;
};

// Collision passes poll the abort test once per this many particles.
inline constexpr size_t kCollisionPollInterval = 4096;
// A step gathers, orders and places its newborns polling once per this many.
inline constexpr size_t kNewbornPollInterval = 16384;

}  // namespace fl
