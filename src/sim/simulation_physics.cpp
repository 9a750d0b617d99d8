// The motion of a simulation's particles over one substep, the placing of newborns and the
// collision passes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/large_array.h"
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

// Particles integrated between two polls of the abort test (about 5 MB of state read and written).
constexpr size_t kIntegratePollInterval = 16384;

// One occupied cell of a collision pass: its run in the sorted keys. Length 0 marks a free slot.
struct CellRun {
  uint64_t key;
  uint32_t first, length;
};

using Keyed = std::pair<uint64_t, uint32_t>;

// The polls of a long loop over a collision pass's particles: one every kCollisionPollInterval
// items after the first (short loops ask nothing).
void pollAt(size_t k, const Simulation& sim) {
  if (k != 0 && k % kCollisionPollInterval == 0) sim.poll();
}

// Grows a working array to `n` elements in polled pieces: fresh memory is cleared by the kernel
// on first touch, a stretch of its own at 10^6 particles.
template <class T>
void growPolled(std::vector<T>& v, size_t n, const Simulation& sim) {
  if (v.size() >= n) {
    v.resize(n);
    return;
  }
  reserveLarge(v, n);
  constexpr size_t kPiece = 1 << 16;
  for (bool first = true; v.size() < n; first = false) {
    if (!first) sim.poll();
    v.resize(std::min(n, v.size() + kPiece));
  }
}

// The runs of the sorted keys in an open-addressing table (linear probing, at most half full):
// the keys are hashes already, so their low bits place them.
void fillCells(const std::vector<Keyed>& keyed, std::vector<CellRun>& cells, const Simulation& sim) {
  const size_t n = keyed.size();
  size_t runs = 0;
  for (size_t i = 0; i < n; ++i) runs += i == 0 || keyed[i].first != keyed[i - 1].first;
  size_t size = 16;
  while (size < 2 * runs) size *= 2;
  cells.clear();
  growPolled(cells, size, sim);  // zeroed: every slot free
  const size_t mask = size - 1;
  size_t polled = 0;
  for (size_t i = 0; i < n;) {
    if (i - polled >= kCollisionPollInterval) {
      sim.poll();
      polled = i;
    }
    size_t j = i + 1;
    while (j < n && keyed[j].first == keyed[i].first) ++j;
    size_t slot = size_t(keyed[i].first) & mask;
    while (cells[slot].length != 0) slot = (slot + 1) & mask;
    cells[slot] = {keyed[i].first, uint32_t(i), uint32_t(j - i)};
    i = j;
  }
}

// Orders the pairs by key, then index, as std::sort would, given indices that ascend: a stable
// radix sort on the key, 11 bits a pass, without the comparisons; polls before and after, and
// between passes over many pairs.
void sortKeyed(std::vector<Keyed>& keyed, std::vector<Keyed>& scratch, std::vector<size_t>& count,
               const Simulation& sim) {
  constexpr int kBits = 11;
  constexpr uint64_t kMask = (uint64_t(1) << kBits) - 1;
  growPolled(scratch, keyed.size(), sim);
  count.resize(size_t(kMask) + 1);
  std::vector<Keyed>*from = &keyed, *to = &scratch;
  sim.poll();
  for (int shift = 0; shift < 64; shift += kBits) {
    if (shift != 0 && keyed.size() > kCollisionPollInterval) sim.poll();
    std::fill(count.begin(), count.end(), 0);
    for (const Keyed& k : *from) ++count[(k.first >> shift) & kMask];
    size_t sum = 0;
    for (size_t& c : count) sum += std::exchange(c, sum);
    for (const Keyed& k : *from) (*to)[count[(k.first >> shift) & kMask]++] = k;
    std::swap(from, to);
  }
  if (from != &keyed) keyed.swap(scratch);
  sim.poll();
}

// For each of the 27 shifts of a cell from a donor's (ox, oy, oz in -1..1, indexed as a
// neighbour), the donor's neighbour index of each of its neighbours; -1 outside the donor's 27.
struct DonorOffsets {
  int8_t of[27][27];
  constexpr DonorOffsets() : of{} {
    for (int s = 0; s < 27; ++s)
      for (int o = 0; o < 27; ++o) {
        const int dx = o % 3 + s % 3 - 2, dy = o / 3 % 3 + s / 3 % 3 - 2, dz = o / 9 + s / 9 - 2;
        of[s][o] = int8_t(
            dx < -1 || dx > 1 || dy < -1 || dy > 1 || dz < -1 || dz > 1 ? -1 : 9 * (dz + 1) + 3 * (dy + 1) + dx + 1);
      }
  }
};
constexpr DonorOffsets kDonorOffsets;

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
  integrateInto(state.particles, state.particles, h, end);
}

void Simulation::integrateInto(const std::vector<SimParticle>& in, std::vector<SimParticle>& out, float h, double end) {
  for (SimEmitter& e : emitters)
    if (e.forces && e.forces->accelerates) e.forces->sample(end - double(h) / 2, e.samplesA.data());
  // In place the survivors move down; otherwise each is copied over as it is reached, so the
  // state is read once and written once.
  const bool inPlace = &in == &out;
  const size_t n = in.size();
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i % kIntegratePollInterval == 0) poll();
    const SimParticle& p = in[i];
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
    SimParticle* o = nullptr;
    if (inPlace) {
      o = &out[kept];
      if (kept != i) *o = p;
    } else {
      o = &out.emplace_back(p);
    }
    storeFloats(o->position, x);
    storeFloats(o->velocity, nv);
    o->age = age;
    if (finite3(o->position) && finite3(o->velocity))
      ++kept;
    else if (!inPlace)
      out.pop_back();
  }
  if (inPlace) out.resize(kept);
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

// A collision pass's working arrays, kept by the simulation from call to call.
struct CollisionScratch {
  struct Position {
    float v[3];
  };
  // A particle taking part, in key order: where it is (mirrored on every move), its index and
  // radius, side by side for the distance tests of its cell's visitors.
  struct Member {
    float x, y, z;
    uint32_t index;
    double radius;
  };
  // The 27 neighbour cells of a particle a few places ahead in index order, worked out early
  // so that the table's and the members' cache lines are on their way when it is reached.
  struct Ahead {
    size_t particle = SIZE_MAX;
    uint64_t cx = 0, cy = 0, cz = 0;
    float at[3] = {0, 0, 0};  // where it was: the same place is the same cell
    bool looked = false;      // `runs` filled
    size_t donor = SIZE_MAX;  // the particle whose look-ups it takes over, if any
    int8_t from[27];          // the donor's neighbour of the same cell, or -1: looked up anew
    uint64_t keys[27];
    const CellRun* runs[27];
  };

  std::vector<double> radius, inverseMass, speed;
  std::vector<uint8_t> parts;  // ages and radii stay as they are through the passes
  std::vector<Position> at;    // by index, mirrored on every move, for the keys of the next pass
  std::vector<uint32_t> members;
  std::vector<Keyed> keyed, sortScratch;
  std::vector<size_t> counts;
  std::vector<CellRun> cells;
  std::vector<Member> sorted;
  std::vector<uint32_t> rank;  // a member's place in `sorted`
  Ahead ahead[16];
};

void Simulation::collide(SimState& state) {
  std::vector<SimParticle>& ps = state.particles;
  const size_t n = ps.size();
  if (!physics.collisions || n < 2) return;
  if (!collision_) collision_ = std::make_shared<CollisionScratch>();
  CollisionScratch& w = *collision_;
  for (std::vector<double>* v : {&w.radius, &w.inverseMass, &w.speed}) growPolled(*v, n, *this);
  growPolled(w.parts, n, *this);
  growPolled(w.at, n, *this);
  growPolled(w.rank, n, *this);
  growPolled(w.members, n, *this);
  double largest = 0;
  size_t members = 0;
  for (size_t i = 0; i < n; ++i) {
    pollAt(i, *this);
    const SimParticle& p = ps[i];
    const SimEmitter& e = emitters[size_t(p.emitter)];
    const double life = p.spawn.life;
    const float t = float(life > 0 ? std::clamp(double(p.age) / life, 0.0, 1.0) : 0.0);
    const double r = double(p.spawn.sizeFactor) * p.spawn.size * evalCurve(e.curves.sizeOverLife, t) *
                     evalCurve(e.curves.pathSize, p.spawn.u) * 0.5;
    const double radius = std::isfinite(r) ? std::max(r, 0.0) : 0.0;
    w.radius[i] = radius;
    w.inverseMass[i] = radius > 0.001 ? 1 / (radius * radius * radius) : 0;
    w.speed[i] = evalCurve(e.births.speedCurve, t);
    largest = std::max(largest, radius);
    w.parts[i] = p.age >= physics.minCollisionAge && radius > 0.001;
    // Who does not take part is never met: the cells hold only those who do.
    if (w.parts[i]) w.members[members++] = uint32_t(i);
    std::copy(p.position, p.position + 3, w.at[i].v);
  }
  w.members.resize(members);
  if (largest <= 0.001 || physics.iterations <= 0) return;
  const double cell = (physics.margin + 1) * 2 * largest + 0.001;
  const auto coordinates = [cell](const float pos[3], uint64_t& cx, uint64_t& cy, uint64_t& cz) {
    cx = cellCoordinate(pos[0] / cell);
    cy = cellCoordinate(pos[1] / cell);
    cz = cellCoordinate(pos[2] / cell);
  };
  // Neighbour o = 9 (dz + 1) + 3 (dy + 1) + dx + 1: dz outermost, dx innermost.
  const auto neighbourKey = [](uint64_t cx, uint64_t cy, uint64_t cz, int o) {
    return cellKey(cx + uint64_t(int64_t(o % 3 - 1)), cy + uint64_t(int64_t(o / 3 % 3 - 1)),
                   cz + uint64_t(int64_t(o / 9 - 1)));
  };
  constexpr size_t kKeysAhead = 8, kRunsAhead = 4, kRing = std::extent_v<decltype(CollisionScratch::ahead)>;
  // Donors are taken from the particles just before; a donor's entry must outlive the look-ups
  // of the particle that takes from it.
  constexpr size_t kDonors = kRing - kKeysAhead - 1;
  static_assert(kKeysAhead < kRing && kRunsAhead < kKeysAhead && kDonors >= 1);

  growPolled(w.keyed, members, *this);
  growPolled(w.sorted, members, *this);
  for (int32_t pass = 0; pass < physics.iterations; ++pass) {
    for (size_t k = 0; k < members; ++k) {
      pollAt(k, *this);
      const uint32_t i = w.members[k];
      uint64_t cx, cy, cz;
      coordinates(w.at[i].v, cx, cy, cz);
      w.keyed[k] = {cellKey(cx, cy, cz), i};
    }
    sortKeyed(w.keyed, w.sortScratch, w.counts, *this);
    fillCells(w.keyed, w.cells, *this);
    const std::vector<CellRun>& cells = w.cells;
    const size_t mask = cells.size() - 1;
    for (size_t k = 0; k < members; ++k) {
      pollAt(k, *this);
      const uint32_t i = w.keyed[k].second;
      const float* at = w.at[i].v;
      w.sorted[k] = {at[0], at[1], at[2], i, w.radius[i]};
      w.rank[i] = uint32_t(k);
    }
    for (CollisionScratch::Ahead& a : w.ahead) a.particle = SIZE_MAX;

    for (size_t i = 0; i < n; ++i) {
      if (i % kCollisionPollInterval == 0) poll();
      if (const size_t q = i + kKeysAhead; q < n && w.parts[q]) {
        CollisionScratch::Ahead& a = w.ahead[q % kRing];
        a.particle = q;
        a.looked = false;
        std::copy(w.at[q].v, w.at[q].v + 3, a.at);
        coordinates(a.at, a.cx, a.cy, a.cz);
        // A particle just before, in the same or a touching cell, shares most neighbour cells:
        // their look-ups are taken over (the table does not change within a pass).
        a.donor = SIZE_MAX;
        int shared = 0, shift = 13;
        for (size_t d = q - std::min(q, kDonors); d < q; ++d) {
          const CollisionScratch::Ahead& b = w.ahead[d % kRing];
          if (b.particle != d) continue;
          const int64_t ox = int64_t(a.cx - b.cx), oy = int64_t(a.cy - b.cy), oz = int64_t(a.cz - b.cz);
          if (ox < -1 || ox > 1 || oy < -1 || oy > 1 || oz < -1 || oz > 1) continue;
          const int overlap = (3 - int(ox != 0)) * (3 - int(oy != 0)) * (3 - int(oz != 0));
          if (overlap <= shared) continue;
          shared = overlap;
          a.donor = d;
          shift = int(9 * (oz + 1) + 3 * (oy + 1) + ox + 1);
        }
        for (int o = 0; o < 27; ++o) {
          a.from[o] = a.donor == SIZE_MAX ? -1 : kDonorOffsets.of[shift][o];
          if (a.from[o] >= 0) continue;
          a.keys[o] = neighbourKey(a.cx, a.cy, a.cz, o);
          __builtin_prefetch(&cells[size_t(a.keys[o]) & mask]);
        }
      }
      if (const size_t q = i + kRunsAhead; q < n && w.parts[q]) {
        CollisionScratch::Ahead& a = w.ahead[q % kRing];
        if (a.particle == q) {
          const CollisionScratch::Ahead* b = a.donor == SIZE_MAX ? nullptr : &w.ahead[a.donor % kRing];
          if (b && !(b->particle == a.donor && b->looked)) {  // not looked up in time: all anew
            b = nullptr;
            for (int o = 0; o < 27; ++o)
              if (a.from[o] >= 0) a.keys[o] = neighbourKey(a.cx, a.cy, a.cz, o);
          }
          for (int o = 0; o < 27; ++o) {
            if (b && a.from[o] >= 0) {
              a.runs[o] = b->runs[a.from[o]];
              continue;
            }
            a.runs[o] = findCell(cells, a.keys[o]);
            if (a.runs[o]) __builtin_prefetch(&w.sorted[a.runs[o]->first]);
          }
          a.looked = true;
        }
      }
      if (!w.parts[i]) continue;
      SimParticle& pi = ps[i];
      const CollisionScratch::Ahead& a = w.ahead[i % kRing];
      const bool early = a.particle == i && a.looked;
      const double ri = w.radius[i], wi = w.inverseMass[i];
      // The cell of pi, found again only after a contact has moved it.
      uint64_t cx = 0, cy = 0, cz = 0;
      bool moved = true, asLooked = false;
      for (int o = 0; o < 27; ++o) {
        if (moved) {
          if (early && pi.position[0] == a.at[0] && pi.position[1] == a.at[1] && pi.position[2] == a.at[2]) {
            cx = a.cx, cy = a.cy, cz = a.cz;
            asLooked = true;
          } else {
            coordinates(pi.position, cx, cy, cz);
            asLooked = early && cx == a.cx && cy == a.cy && cz == a.cz;
          }
          moved = false;
        }
        const CellRun* run = asLooked ? a.runs[o] : findCell(cells, neighbourKey(cx, cy, cz, o));
        if (!run) continue;
        for (uint32_t r = 0; r < run->length; ++r) {
          CollisionScratch::Member& m = w.sorted[run->first + r];
          const size_t j = m.index;
          if (j <= i) continue;
          const double contact = (ri + m.radius) * (1 + physics.margin);
          const D3 delta = D3{m.x, m.y, m.z} - toD3(pi.position);
          const double dd = dot(delta, delta);
          // Clearly beyond the contact distance the root is not needed to tell.
          if (dd > contact * contact * (1 + 1e-9)) continue;
          const double d = std::sqrt(dd);
          if (!(d < contact)) continue;
          SimParticle& pj = ps[j];
          const D3 normal = d > 1e-5 ? delta * (1 / d) : D3{0, -1, 0};
          const double wj = w.inverseMass[j], sum = wi + wj;
          if (!(sum > 0)) continue;
          const double push = (contact - d) / sum;
          storeFloats(pi.position, toD3(pi.position) - normal * (wi * push));
          moved = true;
          storeFloats(pj.position, toD3(pj.position) + normal * (wj * push));
          for (const size_t x : {i, j}) {
            const float* to = ps[x].position;
            std::copy(to, to + 3, w.at[x].v);
            CollisionScratch::Member& mx = w.sorted[w.rank[x]];
            mx.x = to[0];
            mx.y = to[1];
            mx.z = to[2];
          }
          const D3 vi = toD3(pi.velocity), vj = toD3(pj.velocity);
          const D3 u = (vj + toD3(pj.spawn.velocity) * w.speed[j]) - (vi + toD3(pi.spawn.velocity) * w.speed[i]);
          const double un = dot(normal, u);
          if (!(un < 0)) continue;
          const double impulse = -(1 + double(physics.restitution)) * un / sum;
          D3 nvi = vi - normal * (wi * impulse), nvj = vj + normal * (wj * impulse);
          const D3 g = u - normal * un;
          const double gl = std::sqrt(dot(g, g));
          if (gl > 1e-5) {
            const D3 dir = g * (1 / gl);
            const double jt = std::min(impulse * double(physics.friction), gl / sum);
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
