#include "sim/simulate.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/large_array.h"
#include "scene/aborted.h"
#include "sim/workers.h"

namespace fl {
namespace {

struct Window {
  double tmin, tmax, tref;
  int32_t count;
};

Window windowOf(const MotionSamples& s) {
  const int32_t count = std::clamp(s.count, 1, kMaxMotionSamples);
  Window w{s.remappedTimes[0], s.remappedTimes[0], s.remappedTimes[std::clamp(s.middle, 0, count - 1)], count};
  for (int32_t k = 1; k < count; ++k) {
    w.tmin = std::min(w.tmin, s.remappedTimes[k]);
    w.tmax = std::max(w.tmax, s.remappedTimes[k]);
  }
  return w;
}

bool aliveAtSomeSample(const Spawn& spawn, const MotionSamples& s, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const double age = s.remappedTimes[k] - spawn.birthTime;
    if (age >= 0 && age < spawn.life) return true;
  }
  return false;
}

// Room in a row's output list for the rest of the window at the rate of the first frame that
// emits, so that a long list grows once instead of copying itself over and over (a second
// without a poll at 4,000,000), with a frame to spare beyond the budget's room. On huge pages:
// filling it faults once per 2 MiB rather than per 4 KiB, and a stop gives it back in
// milliseconds.
template <typename T>
void reserveOnce(bool& done, std::vector<T>& v, size_t perFrame, int64_t framesLeft, uint64_t room) {
  if (done || perFrame == 0) return;
  done = true;
  // At most the default particle budget in advance; beyond it the list grows as usual.
  const double wanted = std::min({double(perFrame) * double(framesLeft), double(room) + double(perFrame), 4194304.0});
  if (wanted > double(v.size())) reserveLarge(v, size_t(wanted));
}

// The collected road's spawn lists at their largest at the first emitting frame's rate (the
// whole frames that reach a batch, what the rest of the window emits, or the budget's room and a
// frame) in one block each on huge pages, reserved once that frame has emitted. The room the
// following frames fill is backed on the crew where it is free (no batch is being updated), so
// the kernel's zeroing of an instance's first fresh pages is shared out instead of faulted in
// on one thread. A frame that emits a batch or more alone, or one whose squeezed-out spawns
// leave a list short, may still grow it once.
void reserveBatch(std::vector<Spawn>& spawns, std::vector<Spawn>* spare, size_t batch, size_t perFrame,
                  int64_t framesLeft, uint64_t room, WorkerCrew* crew) {
  if (perFrame == 0) return;
  const double frames = std::min(std::ceil(double(batch) / double(perFrame)), double(framesLeft));
  const double wanted = std::min(double(perFrame) * frames, double(room) + double(perFrame));
  for (std::vector<Spawn>* list : {&spawns, spare}) {
    // The spare list is filled only beside an update, from spawns the budget still has room for.
    const double size = list == spare ? std::min(wanted, double(room)) : wanted;
    if (!list || size <= double(list->capacity())) continue;
    const size_t had = list->size();
    reserveLarge(*list, size_t(size));
    prefaultInParallel(list->data() + had, (list->capacity() - had) * sizeof(Spawn), crew);
  }
}

void pollAbort(const AbortTest& abort) {
  if (abort && abort()) throw Aborted();
}

// The node sets acting on one Particle node over the frame's window.
struct NodeSets {
  ForceSet forces;
  TurbulenceSet turbulence;
  PathNodeSet paths;
  bool nodeWork() const { return forces.accelerates || forces.spins || turbulence.active() || !paths.tracks.empty(); }
};

void buildNodeSets(const ParamSource& src, int32_t particle, const TimeBase& tb, const Window& w, double span,
                   NodeSets& sets) {
  const double dt = tb.frameDuration;
  const std::vector<int32_t> forces = forceNodesFor(src, particle);
  if (!forces.empty()) {
    MainSettings settings;
    src.settingsAt(w.tref, &settings);
    sets.forces.build(src, forces, w.tmin - span - 2 * dt, w.tmax + dt, tb, worldFactorOf(settings.worldScale));
  }
  const std::vector<int32_t> turbulence = turbulenceNodesFor(src, particle);
  if (!turbulence.empty()) sets.turbulence.build(src, turbulence, w.tmin - dt, w.tmax + dt, tb);
  const std::vector<int32_t> paths = pathNodesFor(src, particle);
  if (!paths.empty()) sets.paths.build(src, paths, w.tref);
}

void emitterRow(const ParamSource& src, const SystemWiring& row, const TimeBase& tb, const MotionSamples& samples,
                const LayerContext& layer, const Window& w, ParticleSystem& system, FrameParticles& out,
                uint64_t budget, uint64_t& produced, const AbortTest& abort, const Emission& emission,
                RoadMemory& memory) {
  if (!emission.emitterRow) return;
  EmitterBirths births;
  emission.emitterRow(row, births);
  system.seed = births.seed;
  const double life = births.life;
  if (!(life > 0) || !births.emitFrame) return;
  const double dt = tb.frameDuration;
  const int64_t first = clampedFrame(std::floor((w.tmin - life) / dt)) - 1;
  const int64_t last = clampedFrame(std::floor(w.tmax / dt));

  NodeSets sets;
  buildNodeSets(src, row.particle, tb, w, life, sets);
  std::unique_ptr<BirthContext> birth;
  const auto needBirth = [&](const Spawn& s) {
    if (s.follow == 0 || birth) return;
    birth = std::make_unique<BirthContext>();
    birth->prepare(src, row.emitter, births.moveCurve, tb, samples, layer.width, layer.height);
  };
  if (!sets.nodeWork()) {  // plain road: particles written as they are born
    V3 scratch[kMaxMotionSamples];
    const BirthCurves curves(births.speedCurve, system.curves);
    std::vector<Spawn>& spawns = memory.spawns;
    system.particles = memory.takeList();
    bool reserved = false;
    for (int64_t frame = first; frame <= last && produced < budget; ++frame) {
      if ((frame - first) % kAbortPollFrames == 0) pollAbort(abort);
      spawns.clear();
      births.emitFrame(frame, spawns);
      reserveOnce(reserved, system.particles, spawns.size(), last - frame + 1, budget - produced);
      for (const Spawn& s : spawns) {
        if (produced >= budget) break;
        needBirth(s);
        RenderParticle& p = system.particles.emplace_back();  // born in place, taken back if not born
        if (!birthParticle(s, births.speedIntegral, curves, samples, system.particle, system.curves, p, birth.get(),
                           scratch, nullptr)) {
          system.particles.pop_back();
          continue;
        }
        if (w.count > 1) {
          p.firstSample = int32_t(out.positions.size());
          out.positions.insert(out.positions.end(), scratch, scratch + w.count);
        }
        ++produced;
      }
    }
    return;
  }

  // Collected road: the spawns alive at some sample, a batch at a time, each batch updated and
  // appended while at most the next is emitted, so that a spawn is still in cache when it is read and
  // the working arrays stay the size of a batch. The budget counts every spawn collected, as
  // when the whole row was collected before its update. With workers the next batch is emitted
  // by the calling thread while the workers update the last one (two lists of half a batch
  // each, so the same memory), so that the emission is not a serial part of the frame; the
  // first batches are smaller (an eighth, doubling), so the workers start soon. After a frame
  // that fills a batch alone the rest of the row is emitted between its updates instead: a
  // second list would hold a whole frame (a burst) beside the first.
  const int32_t workers = particleWorkerCount(hardwareThreads());
  bool overlap = workers > 0;
  const size_t batch = memory.batchPerThread * size_t(workers + 1) / (overlap ? 2 : 1);
  std::vector<Spawn>& collected = memory.spawns;
  std::vector<Spawn>& next = memory.spareSpawns;
  collected.clear();
  next.clear();
  const uint64_t before = produced;
  uint64_t taken = 0;  // spawns collected by the row so far
  bool reserved = false;
  // The particles are written over an earlier frame's list where it has room: the first
  // `length` are the row's, the rest are cut off at the end.
  system.particles = memory.takeRoom();
  size_t length = 0;
  WorkerCrew crew(workers);  // one set of threads for all the batches, joined with the row
  bool woken = false;
  int64_t frame = first;
  size_t limit = overlap ? std::max<size_t>(batch / 8, 1) : batch;  // the batch being emitted
  // Emits frames onto `list` until it holds `limit` spawns, the frames end or the budget is reached;
  // the spawns alive at no sample are squeezed out in place. `free` is the crew when no batch is
  // being updated, else null: the crew cannot be given other work inside its body.
  const auto fill = [&](std::vector<Spawn>& list, WorkerCrew* free) {
    for (; frame <= last; ++frame) {
      if (taken + before >= budget) {
        frame = last + 1;
        return;
      }
      if ((frame - first) % kAbortPollFrames == 0) pollAbort(abort);
      const size_t start = list.size();
      births.emitFrame(frame, list);
      const size_t emitted = list.size() - start;
      // After a frame of a batch or more (a burst) the rest of the row is emitted between its
      // updates, into the list that holds that frame, so that only one list ever holds one.
      if (emitted >= batch) overlap = false;
      // The row's lists grow once, at the rate of its first frame (everything emitted before was
      // nothing, so no batch has been updated and the crew is free), their pages backed on the
      // crew only where a batch can use workers.
      if (!reserved) {
        const bool crewWorks = updateUsesWorkers(size_t(std::min<uint64_t>(budget - before, batch)), sets.nodeWork());
        reserveBatch(list, overlap ? &next : nullptr, batch, emitted, last - frame + 1, budget - before,
                     crewWorks ? free : nullptr);
      }
      reserveOnce(reserved, system.particles, emitted, last - frame + 1, budget - before);
      size_t kept = start;
      for (size_t i = start; i < list.size(); ++i) {
        if (taken + before >= budget) break;
        if (!aliveAtSomeSample(list[i], samples, w.count)) continue;
        if (kept != i) list[kept] = list[i];
        needBirth(list[kept++]);
        ++taken;
      }
      list.resize(kept);
      // The threads start (or wake) as soon as the batch is known to use them, while the rest
      // of it is emitted.
      if (!woken && free && updateUsesWorkers(list.size(), sets.nodeWork())) {
        woken = true;
        crew.wake();
      }
      if (list.size() >= limit) {
        ++frame;
        return;
      }
    }
  };
  const std::function<void()> fillNext = [&] { fill(next, nullptr); };
  fill(collected, &crew);
  while (!collected.empty()) {
    limit = std::min(limit * 2, batch);
    const bool beside = overlap;  // as the last fill left it
    updateParticlesParallel(collected, births.speedIntegral, births.speedCurve, &sets.forces, &sets.paths,
                            &sets.turbulence, birth.get(), samples, system, out, produced, abort, &memory, &length,
                            &crew, beside ? &fillNext : nullptr);
    collected.clear();
    if (beside)
      collected.swap(next);
    else
      fill(collected, &crew);
  }
  system.particles.resize(length);  // shorter or as long: nothing is written
}

void auxiliaryRow(const ParamSource& src, int64_t index, const SystemWiring& row, const TimeBase& tb,
                  const MotionSamples& samples, const Window& w, ParticleSystem& system, FrameParticles& out,
                  uint64_t budget, uint64_t& produced, const AbortTest& abort, const Emission& emission,
                  RoadMemory& memory) {
  if (!emission.auxiliaryRow) return;
  AuxiliaryBirths births;
  emission.auxiliaryRow(index, row, births);
  system.seed = births.seed;
  const double span = births.span, dt = tb.frameDuration;
  if (!(span > 0) || produced >= budget || !births.emit) return;
  std::vector<Spawn> spawns;
  births.emit(w.tmin - span - dt, w.tmax, spawns);
  // The spawns alive at no sample are squeezed out in place: no second list of the budget's size.
  size_t kept = 0;
  for (size_t i = 0; i < spawns.size() && kept + produced < budget; ++i) {
    if (i % kAppendPollInterval == 0) pollAbort(abort);
    if (!aliveAtSomeSample(spawns[i], samples, w.count)) continue;
    if (kept != i) spawns[kept] = spawns[i];
    ++kept;
  }
  spawns.resize(kept);
  NodeSets sets;
  buildNodeSets(src, row.particle, tb, w, span, sets);
  system.particles = memory.takeList();
  updateParticlesParallel(spawns, births.speedIntegral, births.speedCurve, &sets.forces, &sets.paths, &sets.turbulence,
                          nullptr, samples, system, out, produced, abort, &memory);
}

}  // namespace

void simulateSystems(const ParamSource& src, const std::vector<SystemWiring>& wiring, const TimeBase& timeBase,
                     const MotionSamples& samples, const LayerContext& layer, FrameParticles& out, uint64_t budget,
                     const AbortTest& abort, const std::vector<int64_t>* rows, const Emission& emission,
                     RoadMemory* memory) {
  const Window w = windowOf(samples);
  RoadMemory fresh;
  RoadMemory& m = memory ? *memory : fresh;
  out.sampleCount = w.count;
  if (out.positions.capacity() == 0) out.positions = std::move(m.samplePositions);
  uint64_t produced = 0;
  for (size_t i = 0; i < wiring.size(); ++i) {
    if (rows && std::find(rows->begin(), rows->end(), int64_t(i)) == rows->end()) continue;
    const SystemWiring& row = wiring[i];
    ParticleSystem system;
    system.emitterIndex = row.emitter;
    system.particleIndex = row.particle;
    system.rowIndex = int64_t(i);
    src.particleAt(row.particle, w.tref, &system.particle);
    src.particleCurves(row.particle, &system.curves);
    if (row.emitter >= 0) src.emitterAt(row.emitter, w.tref, &system.emitter);
    const size_t positionsBefore = out.positions.size();
    try {
      if (row.auxiliary < 0)
        emitterRow(src, row, timeBase, samples, layer, w, system, out, budget, produced, abort, emission, m);
      else
        auxiliaryRow(src, int64_t(i), row, timeBase, samples, w, system, out, budget, produced, abort, emission, m);
    } catch (...) {
      out.positions.resize(positionsBefore);  // the row's positions go with its system
      throw;
    }
    out.systems.push_back(std::move(system));
    fresh.release();  // nothing kept for the caller: a row's arrays go before the next row's
  }
}

}  // namespace fl
