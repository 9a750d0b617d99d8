#include "sim/update.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/large_array.h"
#include "scene/aborted.h"
#include "sim/workers.h"

namespace fl {
namespace {

bool finite(const D3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

void add(float v[3], V3 d) {
  v[0] += d.x;
  v[1] += d.y;
  v[2] += d.z;
}

V3 asV3(const float v[3]) { return {v[0], v[1], v[2]}; }

double clampedAge(double t, double life) { return std::clamp(t / life, 0.0, 1.0); }

}  // namespace

double forceStepSize(double lifeFloor, double largestAge) {
  return std::max(std::min(lifeFloor, std::max(largestAge, 0.0)) / 6000.0, 1.0 / 120.0);
}

bool updateUsesWorkers(size_t spawns, bool nodeWork) { return spawns >= 256 && (spawns > 4095 || nodeWork); }

D3 applyForceStep(const ForceStepContext& c, double t, D3 v) {
  const Spawn& s = *c.spawn;
  if (c.forces->drag) {
    const double a = s.life > 0 ? std::clamp(std::clamp(t, 0.0, c.lifeFloor) / s.life, 0.0, 1.0) : 0.0;
    const double speed = evalCurve(*c.speedCurve, float(a));
    v = v + toDouble(s.emitterVelocity) + toDouble(s.velocity) * speed;
  }
  c.forces->sample(s.birthTime + t, c.values);
  return c.forces->apply(c.values, clampedAge(t, c.lifeFloor), c.systemSeed, s.id, v);
}

void advanceForceSteps(const ForceStepContext& c, double h, double target, double& t, D3& x, D3& v) {
  while (target - 1e-12 > t) {
    const double s = std::min(h, target - t);
    const D3 k1 = applyForceStep(c, t, v);
    const D3 mid = v + k1 * (s / 2.0);
    const D3 k2 = applyForceStep(c, t + s / 2.0, mid);
    x = x + mid * s;
    v = v + k2 * s;
    t += s;
  }
  if (!finite(x) || !finite(v)) x = v = {0, 0, 0};  // an overflow restarts from rest
}

void UpdateJob::update(size_t i, std::vector<ForceValues>& now, std::vector<ForceValues>& atBirth) const {
  const Spawn& spawn = spawns[i];
  RenderParticle& p = *new (&particles[i]) RenderParticle();  // the slot is raw storage until here
  V3* pos = count > 1 ? positions + i * size_t(count) : nullptr;
  int32_t d = 0;
  if (!birthParticle(spawn, speedIntegral, curves, samples, system.particle, system.curves, p, birth, pos, &d)) {
    alive[i] = 0;  // the slots may hold an earlier frame's values
    return;
  }
  const double life = spawn.life, L = std::max(life, 1e-6);
  const double* times = samples.remappedTimes;
  const uint32_t systemSeed = system.seed;

  if (forceOn) {
    // Samples by increasing time (stable; usually already in order, so an insertion sort).
    int32_t order[kMaxMotionSamples];
    for (int32_t k = 0; k < count; ++k) {
      int32_t j = k;
      for (; j > 0 && times[order[j - 1]] > times[k]; --j) order[j] = order[j - 1];
      order[j] = k;
    }
    D3 displacement[kMaxMotionSamples], velocity[kMaxMotionSamples];
    for (int32_t j = 0; j < count; ++j) displacement[j] = velocity[j] = D3{0, 0, 0};
    if (forces->accelerates) {
      if (forces->closedForm) {
        D3 a;
        if (sharedPush) {
          a = *sharedPush;
        } else {
          forces->sample(spawn.birthTime, atBirth.data());
          a = forces->apply(atBirth.data(), 0.0, systemSeed, spawn.id, D3{0, 0, 0});
        }
        for (int32_t j = 0; j < count; ++j) {
          const double t = std::clamp(times[order[j]] - spawn.birthTime, 0.0, L);
          displacement[j] = a * (t * t / 2.0);
          velocity[j] = a * t;
        }
      } else {
        const ForceStepContext ctx{forces, &spawn, &curves.speed, L, now.data(), systemSeed};
        const double h = forceStepSize(L, times[order[count - 1]] - spawn.birthTime);
        D3 x{0, 0, 0}, v{0, 0, 0};
        double t = 0;
        for (int32_t j = 0; j < count; ++j) {
          advanceForceSteps(ctx, h, std::clamp(times[order[j]] - spawn.birthTime, 0.0, L), t, x, v);
          displacement[j] = x;
          velocity[j] = v;
        }
      }
    }
    if (forces->spins) {
      forces->sample(spawn.birthTime, atBirth.data());
      for (int32_t j = 0; j < count; ++j) {
        const double e = std::clamp(times[order[j]] - spawn.birthTime, 0.0, std::max(life, 0.0));
        forces->sample(spawn.birthTime + e, now.data());
        forces->spin(now.data(), atBirth.data(), e, life, systemSeed, spawn.id, displacement[j], velocity[j]);
      }
    }
    for (int32_t j = 0; j < count; ++j) {
      const int32_t k = order[j];
      const V3 dx = toFloat(displacement[j]);
      if (k == d) {
        add(p.position, dx);
        add(p.velocity, toFloat(velocity[j]));
      }
      if (pos) pos[k] = pos[k] + dx;
    }
  }

  // An offset at every motion sample: exact, or interpolated between the first and the last.
  const auto perSample = [&](V3 atDisplay, auto&& offsetAt) {
    if (!pos) return;
    if (samples.subframeSample) {
      for (int32_t k = 0; k < count; ++k) pos[k] = pos[k] + (k == d ? atDisplay : offsetAt(k));
    } else {
      const V3 first = d == 0 ? atDisplay : offsetAt(0);
      const V3 last = d == count - 1 ? atDisplay : offsetAt(count - 1);
      for (int32_t k = 0; k < count; ++k) pos[k] = pos[k] + first + (last - first) * (float(k) / float(count - 1));
    }
  };

  if (pathOn) {
    V3 rate;
    const V3 offset = pathNodeOffset(*paths, clampedAge(times[d] - spawn.birthTime, L), L, spawn.emitterOrigin, &rate);
    perSample(offset, [&](int32_t k) {
      return pathNodeOffset(*paths, clampedAge(times[k] - spawn.birthTime, L), L, spawn.emitterOrigin, nullptr);
    });
    add(p.position, offset);
    add(p.velocity, rate);
  }

  if (turbulenceOn) {
    const size_t tracks = turbulence->tracks.size();
    const TurbulenceValues* rowD = turbulenceTable + size_t(d) * tracks;
    const double td = times[d], ad = clampedAge(td - spawn.birthTime, L);
    const V3 before = asV3(p.position);
    if (turbulence->displaces) {
      V3 displacement, rate;
      turbulence->displace(rowD, before, asV3(p.velocity), td, ad, L, systemSeed, spawn.id, displacement, rate);
      // Each motion sample's field is read at that sample's own position.
      perSample(displacement, [&](int32_t k) {
        return turbulenceDisplacement(*turbulence, turbulenceTable + size_t(k) * tracks, pos[k], times[k],
                                      clampedAge(times[k] - spawn.birthTime, L), systemSeed, spawn.id);
      });
      add(p.position, displacement);
      add(p.velocity, rate);
    }
    if (turbulence->modifies) {
      TurbulenceModifiers m;
      turbulence->modify(rowD, before, td, ad, systemSeed, spawn.id, m);
      m.apply(p.size, p.opacity, p.color, p.rotation);
    }
  }
  alive[i] = finite(p.position) ? 1 : 0;
}

void UpdateJob::run() const {
  const size_t n = spawns.size();
  const size_t tracks = forces ? forces->tracks.size() : 0;
  std::vector<ForceValues> now(tracks), atBirth(tracks);
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return;
    if (abort && abort()) {
      stop.store(true);
      return;
    }
    const uint64_t start = claim.fetch_add(kUpdateChunk);
    if (start >= n) break;
    const size_t end = size_t(std::min<uint64_t>(start + kUpdateChunk, n));
    for (size_t i = size_t(start); i < end; ++i) update(i, now, atBirth);
  }
  particlesRoom.run();
  positionsRoom.run();
}

void updateParticlesParallel(const std::vector<Spawn>& spawns, const float (&speedIntegral)[kCurveIntegralSize],
                             const Curve& speedCurve, const ForceSet* forces, const PathNodeSet* paths,
                             const TurbulenceSet* turbulence, const BirthContext* birth, const MotionSamples& samples,
                             ParticleSystem& system, FrameParticles& out, uint64_t& counter, const AbortTest& abort,
                             RoadMemory* memory, size_t* length, WorkerCrew* crew,
                             const std::function<void()>* alongside) {
  const size_t n = spawns.size();
  const int32_t count = std::clamp(samples.count, 1, kMaxMotionSamples);
  const bool forceOn = forces && (forces->accelerates || forces->spins);
  const bool pathOn = paths && !paths->tracks.empty();
  const bool turbulenceOn = turbulence && turbulence->active();

  std::vector<TurbulenceValues> table;
  if (turbulenceOn) {
    const size_t tracks = turbulence->tracks.size();
    table.resize(size_t(count) * tracks);
    for (int32_t k = 0; k < count; ++k) turbulence->sample(samples.remappedTimes[k], table.data() + size_t(k) * tracks);
  }
  // A slot for every spawn, written by the worker that updates it, so the memory of a large
  // system is touched in parallel and between polls of the abort test: in the system's list
  // itself where its room holds them all (the live ones are then closed up in place), else
  // slots kept from earlier frames where the caller keeps them, or fresh ones on huge pages
  // zeroed by the system; no pass of ours either way.
  static_assert(std::is_trivially_destructible_v<RenderParticle>);
  RoadMemory fresh;
  RoadMemory& m = memory ? *memory : fresh;
  const size_t particlesBefore = length ? *length : system.particles.size();
  const bool inPlace = length && system.particles.size() - particlesBefore >= n;
  if (!inPlace) system.particles.resize(particlesBefore);  // room too small: cut off, appended to
  RenderParticle* const particles = inPlace ? system.particles.data() + particlesBefore : roomFor(m.slots, n);
  V3* const positions = count > 1 ? roomFor(m.positions, n * size_t(count)) : nullptr;
  uint8_t* const alive = roomFor(m.alive, n);
  const BirthCurves curves(speedCurve, system.curves);
  // In closed form no track is animated, so the records at every birth are the same; without
  // gravity varied per particle so is the push, worked out here once for them all.
  D3 push;
  const bool shared = forceOn && forces->accelerates && forces->closedForm && !forces->randomGravity;
  if (shared) {
    std::vector<ForceValues> records(forces->tracks.size());
    forces->sample(0.0, records.data());
    push = forces->apply(records.data(), 0.0, system.seed, 0, D3{0, 0, 0});
  }
  // Where the append goes to fresh room in the output lists (an instance's first frame), the
  // pages it will write are faulted in by the workers, not one after another by the append.
  const auto roomAfter = [](auto& v, size_t from, size_t count) {
    using T = typename std::remove_reference_t<decltype(v)>::value_type;
    const size_t end = std::min(v.capacity(), from + count);
    return end > from ? PrefaultPieces(v.data() + from, (end - from) * sizeof(T)) : PrefaultPieces();
  };
  const int32_t extra =
      updateUsesWorkers(n, forceOn || pathOn || turbulenceOn) ? particleWorkerCount(hardwareThreads()) : 0;
  PrefaultPieces particlesRoom =
      extra > 0 && !inPlace ? roomAfter(system.particles, particlesBefore, n) : PrefaultPieces();
  PrefaultPieces positionsRoom =
      extra > 0 && count > 1 ? roomAfter(out.positions, out.positions.size(), n * size_t(count)) : PrefaultPieces();
  std::atomic<uint64_t> claim{0};
  std::atomic<bool> stop{false};
  const UpdateJob job{claim,
                      spawns,
                      stop,
                      abort,
                      samples,
                      count,
                      positions,
                      speedIntegral,
                      curves,
                      system,
                      particles,
                      birth,
                      forceOn,
                      forces,
                      pathOn,
                      paths,
                      turbulenceOn,
                      turbulence,
                      table.data(),
                      alive,
                      shared ? &push : nullptr,
                      particlesRoom,
                      positionsRoom};
  const std::function<void()> body = [&] { job.run(); };
  const std::function<void()> callerBody = [&] {
    if (alongside) (*alongside)();
    job.run();
  };
  if (crew && extra > 0) {
    crew->run(stop, body, callerBody);
  } else {
    if (alongside) (*alongside)();
    runWorkers(extra, stop, body);
  }
  if (stop.load()) throw Aborted();

  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) kept += alive[i];
  const size_t positionsBefore = out.positions.size();
  // Appended batch after batch: a list too small grows by half again, not to the batch's end.
  const auto grow = [](auto& v, size_t n) {
    if (n > v.capacity()) reserveLarge(v, std::max(n, v.capacity() + v.capacity() / 2));
  };
  if (!inPlace) grow(system.particles, particlesBefore + kept);
  if (count > 1) grow(out.positions, positionsBefore + kept * size_t(count));
  size_t placed = 0;  // particles kept so far
  // Appended in runs of consecutive live particles, each copied as one block.
  for (size_t i = 0; i < n;) {
    // Copying a very large system takes a while: a stop is still honoured during it, and takes
    // back what this call appended.
    if (i % kAppendPollInterval == kAppendPollInterval - 1 && abort && abort()) {
      system.particles.resize(particlesBefore);
      out.positions.resize(positionsBefore);
      throw Aborted();
    }
    // A run ends where the next poll falls.
    const size_t blockEnd = std::min(n, (i + 1) / kAppendPollInterval * kAppendPollInterval + kAppendPollInterval - 1);
    if (!alive[i]) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < blockEnd && alive[end]) ++end;
    if (count > 1) {
      for (size_t j = i; j < end; ++j)
        particles[j].firstSample = int32_t(out.positions.size() + (j - i) * size_t(count));
      out.positions.insert(out.positions.end(), positions + i * size_t(count), positions + end * size_t(count));
    }
    if (!inPlace)
      system.particles.insert(system.particles.end(), particles + i, particles + end);
    else if (placed != i)  // closed up over the slots of particles not kept
      std::memmove(static_cast<void*>(particles + placed), particles + i, (end - i) * sizeof(RenderParticle));
    placed += end - i;
    counter += end - i;
    i = end;
  }
  if (length) *length = particlesBefore + placed;
}

}  // namespace fl
