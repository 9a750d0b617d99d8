// The motion of a simulation's particles over one substep, the placing of newborns and the
// collision passes.
#include <algorithm>
#include <cmath>
#include <utility>

#include "sim/sim_floats.h"
#include "sim/simulation.h"

namespace fl {
namespace {

// phi1 = (1 - e^-x) / x and phi2 = (x - 1 + e^-x) / x^2, the weights of the exact motion under
// constant acceleration and linear drag. Written through expm1 and by series near 0, where the
// plain forms would lose every digit to cancellation (both tend to 1 and 1/2).
void dragWeights(double x, double& phi1, double& phi2) {
  if (x < 1e-4) {
    phi1 = 1 - x / 2 + x * x / 6;
    phi2 = 0.5 - x / 6 + x * x / 24;
    return;
  }
  const double em = std::expm1(-x);
  phi1 = -em / x;
  phi2 = (x + em) / (x * x);
}

// Particles integrated between two polls of the abort test.
constexpr size_t kIntegratePollInterval = 65536;

// One occupied cell of a collision pass: its run in the sorted keys. Length 0 marks a free slot.
struct CellRun {
  uint64_t key;
  uint32_t first, length;
};

// The runs of the sorted keys in an open-addressing table (linear probing, at most half full):
// the keys are hashes already, so their low bits place them.
void fillCells(const std::vector<std::pair<uint64_t, uint32_t>>& keyed, std::vector<CellRun>& cells) {
  const size_t n = keyed.size();
  size_t runs = 0;
  for (size_t i = 0; i < n; ++i) runs += i == 0 || keyed[i].first != keyed[i - 1].first;
  size_t size = 16;
  while (size < 2 * runs) size *= 2;
  cells.assign(size, CellRun{0, 0, 0});
  const size_t mask = size - 1;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && keyed[j].first == keyed[i].first) ++j;
    size_t slot = size_t(keyed[i].first) & mask;
    while (cells[slot].length != 0) slot = (slot + 1) & mask;
    cells[slot] = {keyed[i].first, uint32_t(i), uint32_t(j - i)};
    i = j;
  }
}

// Orders the pairs by key, then index, as std::sort would, given indices that ascend: a stable
// radix sort on the key, 11 bits a pass, without the comparisons (the sort is a pass's longest
// stretch without a poll).
void sortKeyed(std::vector<std::pair<uint64_t, uint32_t>>& keyed, std::vector<std::pair<uint64_t, uint32_t>>& scratch) {
  constexpr int kBits = 11;
  constexpr uint64_t kMask = (uint64_t(1) << kBits) - 1;
  scratch.resize(keyed.size());
  std::vector<size_t> count(size_t(kMask) + 1);
  std::vector<std::pair<uint64_t, uint32_t>>*from = &keyed, *to = &scratch;
  for (int shift = 0; shift < 64; shift += kBits) {
    std::fill(count.begin(), count.end(), 0);
    for (const auto& k : *from) ++count[(k.first >> shift) & kMask];
    size_t sum = 0;
    for (size_t& c : count) sum += std::exchange(c, sum);
    for (const auto& k : *from) (*to)[count[(k.first >> shift) & kMask]++] = k;
    std::swap(from, to);
  }
  if (from != &keyed) keyed.swap(scratch);
}

const CellRun* findCell(const std::vector<CellRun>& cells, uint64_t key) {
  const size_t mask = cells.size() - 1;
  for (size_t slot = size_t(key) & mask;; slot = (slot + 1) & mask) {
    const CellRun& c = cells[slot];
    if (c.length == 0) return nullptr;
    if (c.key == key) return &c;
  }
}

}  // namespace

void Simulation::integrate(SimState& state, float h, double end) {
  for (SimEmitter& e : emitters)
    if (e.forces && e.forces->accelerates) e.forces->sample(end - double(h) / 2, e.samplesA.data());
  std::vector<SimParticle>& ps = state.particles;
  size_t kept = 0;
  for (size_t i = 0; i < ps.size(); ++i) {
    if (i % kIntegratePollInterval == 0) poll();
    SimParticle& p = ps[i];
    const float age = p.age + h;
    const double life = p.spawn.life;
    if (!(age < life)) continue;
    const SimEmitter& e = emitters[size_t(p.emitter)];
    const D3 vA = toD3(p.spawn.velocity) * double(speedAt(p, age));
    D3 a{0, physics.gravity, 0};
    double k = 0;
    if (e.forces && e.forces->accelerates) {
      D3 acc{0, 0, 0};
      e.forces->acceleration(e.samplesA.data(), std::clamp((double(age) - double(h) / 2) / life, 0.0, 1.0),
                             e.births.seed, p.spawn.id, acc, k);
      a = a + acc;
    }
    const double dh = h;
    double phi1, phi2;
    dragWeights(k * dh, phi1, phi2);
    const double oneMinusE = -std::expm1(-k * dh);
    const D3 v = toD3(p.velocity);
    const D3 x = toD3(p.position) + (v + vA) * (phi1 * dh) + a * (dh * dh * phi2);
    const D3 nv = v * (1 - oneMinusE) + a * (dh * phi1) - vA * oneMinusE;
    SimParticle& out = ps[kept];
    if (kept != i) out = p;
    storeFloats(out.position, x);
    storeFloats(out.velocity, nv);
    out.age = age;
    if (finite3(out.position) && finite3(out.velocity)) ++kept;
  }
  ps.resize(kept);
}

void Simulation::advanceNewborn(SimParticle& p, double time) {
  const SimEmitter& e = emitters[size_t(p.emitter)];
  const Spawn& s = p.spawn;
  const double life = s.life;
  const double b = std::max(time - s.birthTime, 0.0);
  const float t = float(life > 0 ? std::clamp(b / life, 0.0, 1.0) : 0.0);
  p.age = float(b);
  const double travelled = double(curveIntegralAt(e.births.speedIntegral, t)) * life;
  D3 a{0, physics.gravity, 0};
  double k = 0;
  if (e.forces && e.forces->accelerates && b > 0) {
    SimEmitter& m = emitters[size_t(p.emitter)];
    m.forces->sample(s.birthTime + b / 2, m.samplesB.data());
    D3 acc{0, 0, 0};
    m.forces->acceleration(m.samplesB.data(), std::clamp(b / (2 * life), 0.0, 1.0), m.births.seed, s.id, acc, k);
    a = a + acc;
  }
  double phi1, phi2;
  dragWeights(k * b, phi1, phi2);
  const double oneMinusE = -std::expm1(-k * b);
  const D3 A = toD3(s.velocity), B = toD3(s.emitterVelocity);
  // Under drag the emitted velocity A pulls the own velocity toward -A s; without drag it
  // does not, and its term vanishes with k.
  const D3 As = k > 0 ? A * double(evalCurve(e.births.speedCurve, t * 0.5f)) : D3{0, 0, 0};
  storeFloats(p.velocity, B * (1 - oneMinusE) + a * (b * phi1) - As * oneMinusE);
  storeFloats(p.position,
              toD3(s.position) + A * travelled + B * (b * phi1) + a * (b * b * phi2) - As * (k * b * b * phi2));
}

void Simulation::spinOffset(const SimParticle& p, double time, float offset[3], float velocity[3]) {
  D3 o{0, 0, 0}, v{0, 0, 0};
  SimEmitter& e = emitters[size_t(p.emitter)];
  if (e.forces && e.forces->spins) {
    e.forces->sample(time, e.samplesA.data());
    e.forces->sample(p.spawn.birthTime, e.samplesB.data());
    e.forces->spin(e.samplesA.data(), e.samplesB.data(), time - p.spawn.birthTime, p.spawn.life, e.births.seed,
                   p.spawn.id, o, v);
  }
  storeFloats(offset, o);
  storeFloats(velocity, v);
}

void Simulation::collide(SimState& state) {
  std::vector<SimParticle>& ps = state.particles;
  const size_t n = ps.size();
  if (!physics.collisions || n < 2) return;
  std::vector<double> radius(n), inverseMass(n), speed(n);
  // Ages and radii stay as they are through the passes: who takes part is known once.
  std::vector<uint8_t> parts(n);
  // The positions again, side by side, so the distance tests stay in cache; every move writes both.
  struct Position {
    float v[3];
  };
  std::vector<Position> at;
  at.reserve(n);
  double largest = 0;
  for (size_t i = 0; i < n; ++i) {
    const SimParticle& p = ps[i];
    const SimEmitter& e = emitters[size_t(p.emitter)];
    const double life = p.spawn.life;
    const float t = float(life > 0 ? std::clamp(double(p.age) / life, 0.0, 1.0) : 0.0);
    const double r = double(p.spawn.sizeFactor) * p.spawn.size * evalCurve(e.curves.sizeOverLife, t) *
                     evalCurve(e.curves.pathSize, p.spawn.u) * 0.5;
    radius[i] = std::isfinite(r) ? std::max(r, 0.0) : 0.0;
    inverseMass[i] = radius[i] > 0.001 ? 1 / (radius[i] * radius[i] * radius[i]) : 0;
    speed[i] = evalCurve(e.births.speedCurve, t);
    largest = std::max(largest, radius[i]);
    parts[i] = p.age >= physics.minCollisionAge && radius[i] > 0.001;
    at.push_back({{p.position[0], p.position[1], p.position[2]}});
  }
  if (largest <= 0.001 || physics.iterations <= 0) return;
  const double cell = (physics.margin + 1) * 2 * largest + 0.001;
  const auto keyAt = [&](const float pos[3], int dx, int dy, int dz) {
    return cellKey(cellCoordinate(pos[0] / cell) + uint64_t(int64_t(dx)),
                   cellCoordinate(pos[1] / cell) + uint64_t(int64_t(dy)),
                   cellCoordinate(pos[2] / cell) + uint64_t(int64_t(dz)));
  };
  const auto takesPart = [&](size_t i) { return parts[i] != 0; };

  std::vector<std::pair<uint64_t, uint32_t>> keyed(n);
  std::vector<std::pair<uint64_t, uint32_t>> scratch;
  std::vector<CellRun> cells;
  std::vector<uint32_t> order(n);  // the particles in key order, denser to scan than `keyed`
  for (int32_t pass = 0; pass < physics.iterations; ++pass) {
    for (size_t i = 0; i < n; ++i) keyed[i] = {keyAt(at[i].v, 0, 0, 0), uint32_t(i)};
    poll();
    sortKeyed(keyed, scratch);
    poll();
    fillCells(keyed, cells);
    for (size_t k = 0; k < n; ++k) order[k] = keyed[k].second;
    for (size_t i = 0; i < n; ++i) {
      if (i % kCollisionPollInterval == 0) poll();
      if (!takesPart(i)) continue;
      SimParticle& pi = ps[i];
      // The cell of pi, found again only after a contact has moved it.
      uint64_t cx = 0, cy = 0, cz = 0;
      bool moved = true;
      for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if (moved) {
              cx = cellCoordinate(pi.position[0] / cell);
              cy = cellCoordinate(pi.position[1] / cell);
              cz = cellCoordinate(pi.position[2] / cell);
              moved = false;
            }
            const CellRun* run = findCell(
                cells, cellKey(cx + uint64_t(int64_t(dx)), cy + uint64_t(int64_t(dy)), cz + uint64_t(int64_t(dz))));
            if (!run) continue;
            for (uint32_t r = 0; r < run->length; ++r) {
              const size_t j = order[run->first + r];
              if (j <= i || !takesPart(j)) continue;
              SimParticle& pj = ps[j];
              const double contact = (radius[i] + radius[j]) * (1 + physics.margin);
              const D3 delta = toD3(at[j].v) - toD3(at[i].v);
              const double d = std::sqrt(dot(delta, delta));
              if (!(d < contact)) continue;
              const D3 normal = d > 1e-5 ? delta * (1 / d) : D3{0, -1, 0};
              const double wi = inverseMass[i], wj = inverseMass[j], w = wi + wj;
              if (!(w > 0)) continue;
              const double push = (contact - d) / w;
              storeFloats(pi.position, toD3(pi.position) - normal * (wi * push));
              moved = true;
              storeFloats(pj.position, toD3(pj.position) + normal * (wj * push));
              std::copy(pi.position, pi.position + 3, at[i].v);
              std::copy(pj.position, pj.position + 3, at[j].v);
              const D3 vi = toD3(pi.velocity), vj = toD3(pj.velocity);
              const D3 u = (vj + toD3(pj.spawn.velocity) * speed[j]) - (vi + toD3(pi.spawn.velocity) * speed[i]);
              const double un = dot(normal, u);
              if (!(un < 0)) continue;
              const double impulse = -(1 + double(physics.restitution)) * un / w;
              D3 nvi = vi - normal * (wi * impulse), nvj = vj + normal * (wj * impulse);
              const D3 g = u - normal * un;
              const double gl = std::sqrt(dot(g, g));
              if (gl > 1e-5) {
                const D3 dir = g * (1 / gl);
                const double jt = std::min(impulse * double(physics.friction), gl / w);
                nvi = nvi + dir * (wi * jt);
                nvj = nvj - dir * (wj * jt);
              }
              storeFloats(pi.velocity, nvi);
              storeFloats(pj.velocity, nvj);
            }
          }
    }
  }
}

}  // namespace fl
