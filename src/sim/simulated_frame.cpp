/*
 * Turns the step-wise simulation's whole-frame states into one frame's render particles. The
 * motion samples are visited in time order, so the state only ever steps forward. At each sample a
 * copy of its particles is carried over the remaining part of a frame and joined by that part's
 * births. Spin, path and turbulence offsets are then added for rendering only. A map recognises a
 * particle from sample to sample, and a last pass gives positions to the samples where it was not
 * seen.
 */
#include "sim/simulated_frame.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <unordered_map>

#include "sim/birth.h"
#include "sim/path_nodes.h"
#include "sim/sim_floats.h"
#include "sim/turbulence.h"

namespace fl {
namespace {

V3 toV3(const float v[3]) { return {v[0], v[1], v[2]}; }

// The node sets of one emitter kept for the frame.
struct EmitterNodes {
  std::unique_ptr<TurbulenceSet> turbulence;        // null unless it displaces or modifies
  std::vector<TurbulenceValues> turbulenceSamples;  // per motion sample, one record per track
  std::unique_ptr<PathNodeSet> paths;               // null without nodes
};

// Where a particle's render particle stands.
struct Known {
  size_t system;
  size_t index;
};

// Whether sample `s` is strictly nearer the reference than every sample set in `mask`.
bool nearerThanAll(uint64_t mask, int32_t s, int32_t ref, int32_t count) {
  // An empty mask gives true and a tie gives false: with ref 2 and sample 1 set, sample 3 is
  // refused.
  for (int32_t b = 0; b < count; ++b)
    if ((mask >> b & 1) && std::abs(s - ref) >= std::abs(b - ref)) return false;
  return true;
}

}  // namespace

void buildSimulatedFrame(Simulation& sim, const MotionSamples& samples, bool useCache, const std::string& folder,
                         FrameParticles& out, uint64_t budget) {
  const int32_t count = std::clamp(samples.count, 1, kMaxMotionSamples);
  const int32_t ref = std::clamp(samples.middle, 0, count - 1);
  const double* simTimes = samples.remappedTimes;
  const ParamSource& src = *sim.source;
  out.sampleCount = count;
  out.systems.clear();
  out.positions.clear();
  // Each emitter gets a system, even one without particles, so that rows, emitters, nodes and
  // out.systems share the index k, which is also a particle's emitter.
  for (size_t k = 0; k < sim.emitters.size(); ++k) {
    const SystemWiring& row = sim.rows[k];
    ParticleSystem& system = out.systems.emplace_back();
    system.emitterIndex = row.emitter;
    system.particleIndex = row.particle;
    system.rowIndex = sim.rowIndices[k];
    src.particleAt(row.particle, simTimes[ref], &system.particle);
    src.particleCurves(row.particle, &system.curves);
    src.emitterAt(row.emitter, simTimes[ref], &system.emitter);
    system.seed = sim.emitters[k].births.seed;
  }
  if (sim.emitters.empty()) return;

  std::vector<int32_t> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  // Remapped times may run backwards: 0.5, 0.4, 0.3 are visited as samples 2, 1, 0.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return simTimes[a] < simTimes[b]; });
  const double t0 = simTimes[order.front()], t1 = simTimes[order.back()];
  const double dt = sim.timeBase.frameDuration;

  std::vector<EmitterNodes> nodes(sim.emitters.size());
  for (size_t k = 0; k < sim.emitters.size(); ++k) {
    SimEmitter& e = sim.emitters[k];
    if (e.forces) e.forces->extend(double(sim.startFrame - 2) * dt, t1 + dt);
    const int32_t particle = sim.rows[k].particle;
    if (const std::vector<int32_t> list = turbulenceNodesFor(src, particle); !list.empty()) {
      auto set = std::make_unique<TurbulenceSet>();
      set->build(src, list, t0 - dt, t1 + dt, sim.timeBase);
      if (set->active()) {
        const size_t tracks = set->tracks.size();
        nodes[k].turbulenceSamples.resize(size_t(count) * tracks);
        // Blocks are laid out by sample index, not by visiting order, and the particle loop finds
        // its block by S.
        for (int32_t s = 0; s < count; ++s) set->sample(simTimes[s], nodes[k].turbulenceSamples.data() + s * tracks);
        nodes[k].turbulence = std::move(set);
      }
    }
    if (const std::vector<int32_t> list = pathNodesFor(src, particle); !list.empty()) {
      auto set = std::make_unique<PathNodeSet>();
      set->build(src, list, simTimes[ref]);
      if (!set->tracks.empty()) nodes[k].paths = std::move(set);
    }
  }

  // The tolerance keeps a time rounded just under a frame boundary in that frame: 2.9999999999
  // frames reads as 3.
  const int64_t firstFrame = clampedFrame(std::floor(t0 / dt + 1e-9));
  std::shared_ptr<const SimState> working = sim.stateAt(firstFrame, useCache, folder);
  std::unordered_map<uint64_t, Known> known;
  uint64_t created = 0;
  std::vector<SimParticle> copy;
  std::vector<Spawn> spawns;

  for (const int32_t S : order) {
    const double Q = simTimes[S];
    while (Q + 1e-9 >= double(working->frame + 1) * dt) working = sim.advance(*working, useCache);
    // Every sample starts again from the whole-frame state, so partial steps do not add up and the
    // shared state stays untouched.
    copy = working->particles;
    const double frameTime = double(working->frame) * dt;
    // The tolerance can leave the state slightly later than Q; the step is then 0 instead of
    // negative.
    const float R = float(std::max(Q - frameTime, 0.0));
    // Forces are read once per sample, at the middle of the partial step, for all particles of the
    // emitter.
    if (R > 0)
      for (SimEmitter& e : sim.emitters)
        if (e.forces && e.forces->accelerates) e.forces->sample(frameTime + double(R) / 2, e.samplesA.data());
    for (SimParticle& p : copy) {
      const SimEmitter& e = sim.emitters[size_t(p.emitter)];
      const double life = p.spawn.life;
      // p.age still holds the whole-frame age here, so R is added to get the speed at Q.
      const D3 vA = toD3(p.spawn.velocity) * double(sim.speedAt(p, double(p.age) + R));
      const D3 v = toD3(p.velocity);
      D3 a{0, sim.physics.gravity, 0};
      if (R > 0 && e.forces && e.forces->accelerates)
        a = a + e.forces->apply(e.samplesA.data(), std::clamp((double(p.age) + double(R) / 2) / life, 0.0, 1.0),
                                e.births.seed, p.spawn.id, v + vA);
      // Only the particle's own velocity takes up acceleration; the emitted part is scaled afresh
      // by age. Without an emitted part, v = 10, a = -4 and R = 0.5 move it 4.5 and leave v = 8.
      storeFloats(p.position, toD3(p.position) + (v + vA) * double(R) + a * (double(R) * R / 2));
      storeFloats(p.velocity, v + a * double(R));
      p.age += R;
    }
    if (R > 0) {
      // Newborns join after the loop above, which would otherwise move them by the whole of R
      // although they were born within it.
      for (size_t k = 0; k < sim.emitters.size(); ++k) {
        const EmitterBirths& births = sim.emitters[k].births;
        if (!births.emitFrame) continue;
        spawns.clear();
        births.emitFrame(working->frame, spawns);
        for (const Spawn& s : spawns) {
          // Births later than Q are left out, and so is a NaN birth time.
          if (!(s.birthTime <= Q)) continue;
          SimParticle& p = copy.emplace_back();
          p.spawn = s;
          p.emitter = int32_t(k);
          sim.advanceNewborn(p, Q);
        }
      }
    }

    for (const SimParticle& p : copy) {
      const double life = p.spawn.life;
      // Passing this test implies a positive life, which the division below relies on.
      if (!(p.age >= 0 && double(p.age) < life) || !std::isfinite(p.position[0]) || !std::isfinite(p.position[1]) ||
          !std::isfinite(p.position[2]))
        continue;
      const size_t k = size_t(p.emitter);
      const SimEmitter& e = sim.emitters[k];
      const EmitterNodes& n = nodes[k];
      const float t = float(std::clamp(double(p.age) / life, 0.0, 1.0));
      float spin[3], spinVelocity[3];
      sim.spinOffset(p, Q, spin, spinVelocity);
      V3 pathVelocity{0, 0, 0}, pathOffset{0, 0, 0};
      if (n.paths) pathOffset = pathNodeOffset(*n.paths, t, life, p.spawn.emitterOrigin, &pathVelocity);
      V3 P = toFloat(toD3(p.position) + toD3(spin) + toD3(pathOffset));
      const TurbulenceValues* turbulence =
          n.turbulence ? n.turbulenceSamples.data() + size_t(S) * n.turbulence->tracks.size() : nullptr;
      if (n.turbulence && n.turbulence->displaces)
        P = P + turbulenceDisplacement(*n.turbulence, turbulence, P, Q, t, e.births.seed, p.spawn.id);
      // Tested before a record is made, so a particle without a finite position uses no budget.
      if (!std::isfinite(P.x) || !std::isfinite(P.y) || !std::isfinite(P.z)) continue;

      ParticleSystem& system = out.systems[k];
      // The emitter is part of the key because two emitters may use the same spawn id.
      const uint64_t id = uint64_t(p.spawn.id) << 32 | uint32_t(p.emitter);
      auto found = known.find(id);
      if (found == known.end()) {
        // The budget limits new particles only; those already known still receive their later
        // samples.
        if (created >= budget) continue;
        RenderParticle& r = system.particles.emplace_back();
        r.seed = p.spawn.id;
        r.aliveMask = 0;  // bits only for the samples it is seen at
        if (count >= 2) {
          r.firstSample = int32_t(out.positions.size());
          out.positions.resize(out.positions.size() + size_t(count), V3{0, 0, 0});
        }
        // Indexes are kept, not pointers, since the particle list may move as it grows.
        found = known.emplace(id, Known{k, system.particles.size() - 1}).first;
        ++created;
      }
      RenderParticle& r = out.systems[found->second.system].particles[found->second.index];
      // Must be decided before bit S is set, or the sample would compete with itself. With five
      // samples and ref 2, a particle seen throughout is written at 0, 1 and 2, then left alone;
      // one first seen at 3 keeps the values of 3.
      const bool write = S == ref || nearerThanAll(r.aliveMask, S, ref, count);
      r.aliveMask |= uint64_t(1) << S;
      if (r.firstSample >= 0) out.positions[size_t(r.firstSample) + size_t(S)] = P;
      if (!write) continue;
      r.position[0] = P.x;
      r.position[1] = P.y;
      r.position[2] = P.z;
      const D3 velocity = toD3(p.spawn.velocity) * double(evalCurve(e.births.speedCurve, t)) + toD3(p.velocity) +
                          toD3(spinVelocity) + toD3(pathVelocity);
      storeFloats(r.velocity, velocity);
      birthAppearance(p.spawn, t, system.particle, system.curves, r.size, r.opacity, r.color);
      // A record can be written at several samples, so an earlier rotation must not reach the
      // modifiers.
      r.rotation[0] = r.rotation[1] = r.rotation[2] = 0;
      if (n.turbulence && n.turbulence->displaces) {
        V3 displacement, rate;
        // Only the rate is used; the displacement is already in P.
        n.turbulence->displace(turbulence, P, toV3(r.velocity), Q, t, life, e.births.seed, p.spawn.id, displacement,
                               rate);
        storeFloats(r.velocity, toD3(r.velocity) + toD3(rate));
      }
      if (n.turbulence && n.turbulence->modifies) {
        TurbulenceModifiers m;
        n.turbulence->modify(turbulence, P, Q, t, e.births.seed, p.spawn.id, m);
        m.apply(r.size, r.opacity, r.color, r.rotation);
      }
      // Age is stored as the fraction of life, 0 to 1, while life itself stays as emitted.
      r.age = t;
      r.pathPosition = p.spawn.u;
      r.random = p.spawn.randomC;
      r.birthTime = p.spawn.birthTime;
      r.life = p.spawn.life;
    }
  }

  if (count < 2) return;
  for (ParticleSystem& system : out.systems)
    for (RenderParticle& r : system.particles) {
      if (r.firstSample < 0) continue;
      V3* pos = out.positions.data() + r.firstSample;
      for (int32_t s = 0; s < count; ++s) {
        // The mask is not changed by the filling, so a filled position never becomes a source and
        // the sample still counts as unseen. With samples 1 and 3 of five set, 0 and 2 copy 1, and
        // 4 copies 3.
        if (r.aliveMask >> s & 1) continue;
        for (int32_t d = 1; d < count; ++d) {  // the nearest set sample, the lower on a tie
          if (s - d >= 0 && (r.aliveMask >> (s - d) & 1)) {
            pos[s] = pos[s - d];
            break;
          }
          if (s + d < count && (r.aliveMask >> (s + d) & 1)) {
            pos[s] = pos[s + d];
            break;
          }
        }
      }
    }
}

}  // namespace fl
