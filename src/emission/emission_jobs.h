// Auxiliary emission's reconstruction of its source particles: particles carry no state from
// frame to frame, so each source particle is moved again, with its system's forces, spin,
// Motion Path and Turbulence nodes, to exactly the ages at which it emits. Sources are claimed
// sixteen at a time by the calling thread and up to fifteen workers.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "geometry/vec.h"
#include "sim/force_set.h"
#include "sim/random.h"
#include "sim/spawn.h"
#include "sim/turbulence.h"
#include "sim/update.h"  // AbortTest

namespace fl {

struct EmissionGraph;

// One birth event on a source particle.
struct SourceBirth {
  uint32_t index = 0;  // the event's number on its source: the key of the new particle
  double age = 0;      // seconds, the source's age at the event
};

// A source particle at one event.
struct SourceState {
  float position[3] = {0, 0, 0};
  float velocity[3] = {0, 0, 0};
  float size = 0;
  float opacity = 0;  // 0..1
  float color[3] = {1, 1, 1};
};

// What one thread reuses from source to source.
struct EmissionScratch {
  std::vector<D3> displacement, forceVelocity;  // per event of the current source
  std::vector<ForceValues> now, atBirth;        // per Force track
  std::vector<TurbulenceValues> turbulence;     // per Turbulence track
};

// Stage 3's list for a set of source particles: every source's birth events, in source order.
struct SourceEvents {
  std::vector<int64_t> eventStart;  // per source its first event; one more: the end
  std::vector<uint32_t> keys;       // per source its key
  std::vector<SourceBirth> births;
  std::vector<int32_t> rows;  // the distinct rows of the sources' systems
  double earliest = 0;        // the earliest source birth, seconds
  bool follows = false;       // a source follows its emitter or path
};

struct EmissionJob {
  const std::vector<int64_t>* eventStart = nullptr;  // per source its first event; one more: the end
  const std::vector<Spawn>* sources = nullptr;
  const EmissionGraph* graph = nullptr;
  const std::vector<int32_t>* sourceRows = nullptr;  // per source the row of its system
  const std::vector<SourceBirth>* births = nullptr;
  SourceState* states = nullptr;  // one per event; run() writes its source's only, every field
  const bool* inheritsAppearance = nullptr;

  // Fills the states of source `index`'s events. Reads everything else.
  void run(uint64_t index, EmissionScratch& scratch) const;
};

// The key of a source particle from its system's seed and its id, and the id of the particle
// born at its event `index`.
constexpr uint32_t auxiliarySourceKey(uint32_t sourceSeed, uint32_t id) {
  return particleHash(particleHash(sourceSeed ^ 0xa0c5u, id), 753);
}
constexpr uint32_t auxiliaryParticleId(uint32_t key, uint32_t index) {
  return particleHash(particleHash(key, index), 23063);
}

// Sources claimed at a time, and the sources and events below which the calling thread works alone.
inline constexpr int64_t kSourceClaim = 16;
inline constexpr size_t kThreadedMinSources = 32;
inline constexpr size_t kThreadedMinEvents = 2048;
inline constexpr unsigned kMaxEmissionThreads = 16;

// The claim counter, written at every claim, and the flags, read before every source, on lines of their own.
struct EmissionWorkers {
  alignas(64) std::atomic<int64_t> next{0};
  alignas(64) int64_t count = 0;
  std::atomic<bool> stop{false};
  std::atomic<bool> aborted{false};  // the abort test asked to stop
  const AbortTest* abort = nullptr;
  const EmissionJob* job = nullptr;
};

// The loop of every thread, the caller's included: claim sixteen sources and run them, asking the
// abort test before each, until none are left or `stop` is set.
void emissionWorker(EmissionWorkers& workers);

// Threads in all (the caller included) for a threaded reconstruction of `sources` sources.
int32_t emissionThreadCount(size_t sources, unsigned hardware);

}  // namespace fl
