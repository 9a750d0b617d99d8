// The per-particle update over age on the collected road: birth, then Force nodes (closed form
// or integration of the whole age), spin, Motion Path nodes and Turbulence nodes, at every
// motion sample; and the threaded update of one system's spawns.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/birth.h"
#include "sim/force_set.h"
#include "sim/particles.h"
#include "sim/path_nodes.h"
#include "sim/road_memory.h"
#include "sim/spawn.h"
#include "sim/turbulence.h"
#include "sim/workers.h"

namespace fl {

using AbortTest = std::function<bool()>;

// What the force integration reads of one particle.
struct ForceStepContext {
  const ForceSet* forces = nullptr;
  const Spawn* spawn = nullptr;
  const PreparedCurve* speedCurve = nullptr;
  double lifeFloor = 1e-6;        // max(life, 1e-6)
  ForceValues* values = nullptr;  // one per track, scratch
  uint32_t systemSeed = 0;
};

// The acceleration at age t when the force-induced velocity is v.
D3 applyForceStep(const ForceStepContext& context, double t, D3 v);

// Advances the force displacement `x` and velocity `v` from age `t` to `target` by midpoint
// steps of at most `h`; on an overflow both start again from rest.
void advanceForceSteps(const ForceStepContext& context, double h, double target, double& t, D3& x, D3& v);

// The integration step for a life and the largest sample age: 1/6000 of the span integrated,
// never below 1/120 s.
double forceStepSize(double lifeFloor, double largestAge);

// Spawns claimed per chunk by the particle workers.
inline constexpr uint64_t kUpdateChunk = 64;
// Particles appended to the system between two polls of the abort test, once the workers are done.
inline constexpr size_t kAppendPollInterval = 65536;

// Whether a system's spawns are updated on worker threads: from 256 spawns, with node work or
// above 4095.
bool updateUsesWorkers(size_t spawns, bool nodeWork);

// The shared state of one system's threaded update; every worker and the caller run run().
struct UpdateJob {
  std::atomic<uint64_t>& claim;
  const std::vector<Spawn>& spawns;
  std::atomic<bool>& stop;
  const AbortTest& abort;
  const MotionSamples& samples;
  int32_t count;
  V3* positions;  // count per spawn when count > 1, else null
  const float (&speedIntegral)[kCurveIntegralSize];
  const BirthCurves& curves;  // the Speed Over Life curve and the system's curves, prepared
  const ParticleSystem& system;
  RenderParticle* particles;  // raw slots, one per spawn, each constructed by update()
  const BirthContext* birth;
  bool forceOn;
  const ForceSet* forces;
  bool pathOn;
  const PathNodeSet* paths;
  bool turbulenceOn;
  const TurbulenceSet* turbulence;
  const TurbulenceValues* turbulenceTable;  // count rows of one record per track
  uint8_t* alive;  // written for every spawn updated
  const D3* sharedPush;  // the closed form's acceleration when every particle's is the same, else null
  // The output lists' room the append fills, backed by the threads that run out of spawns.
  PrefaultPieces& particlesRoom;
  PrefaultPieces& positionsRoom;

  void run() const;
  // The update of spawn i into its slots.
  void update(size_t i, std::vector<ForceValues>& now, std::vector<ForceValues>& atBirth) const;
};

// Turns spawns into particles of `system`, appending their motion-sample positions to `out`;
// `forces`, `paths`, `turbulence` and `birth` may be null. `counter` grows by one per particle.
// Throws Aborted when the abort test returns true at one of its polls. The slots come from
// `memory` when given (whose spawn list may be `spawns`), else from fresh memory. With `length`,
// the system's first *length particles are its own and the rest of its list is room: the
// particles are written there in place when they fit (else the room is cut off and they are
// appended), and *length grows by those kept. With `crew`, its threads do the work where
// workers are used. `alongside`, when given, is run by the calling thread before the update
// (while the crew starts on it, where it is used), and must touch nothing the update reads.
void updateParticlesParallel(const std::vector<Spawn>& spawns, const float (&speedIntegral)[kCurveIntegralSize],
                             const Curve& speedCurve, const ForceSet* forces, const PathNodeSet* paths,
                             const TurbulenceSet* turbulence, const BirthContext* birth, const MotionSamples& samples,
                             ParticleSystem& system, FrameParticles& out, uint64_t& counter, const AbortTest& abort,
                             RoadMemory* memory = nullptr, size_t* length = nullptr, WorkerCrew* crew = nullptr,
                             const std::function<void()>* alongside = nullptr);

}  // namespace fl
