/*
 * Turns each system's particle list into a new one with copies, and adds quads split into
 * triangles between copies. Per system and node, applyNode reads the node's values at every motion
 * sample, fills one ReplicaJob and measures the budget left. The job then takes one of two ways:
 * writeDirect, where workers write into the final list, or per-particle results that the face
 * builders and a merge read. The job holds bare pointers to locals of applyNode and writeDirect,
 * so those must outlive each run. Faces must be built while the results and the old particle list
 * still exist, because the merge frees both.
 */
#include "sim/replicas.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/large_array.h"
#include "scene/time_base.h"
#include "sim/hash.h"
#include "sim/node_values.h"
#include "sim/shuffle.h"
#include "sim/workers.h"

namespace fl {
namespace {

// Threads only for work this large: at least 64 particles and more than 4095 copies asked.
constexpr size_t kThreadedParticles = 64;
constexpr double kThreadedCopies = 4095;

// A borrowed view of one face corner: color and motion point into the results, the adjusted
// sources or the frame's position list. It goes stale as soon as one of those is freed or grows,
// so it must be used up before anything is appended to the frame's positions.
struct Corner {
  V3 position;
  const float* color;
  float opacity;
  uint64_t aliveMask;
  const V3* motion;  // sampleCount positions, or null
};

// Looks up entry k of particle j's slot list. A value of -2 means the source particle itself and
// other negatives mean no copy. The rest index the full copies first and the face-only corners
// after them: with 3 full copies, slot 1 is copies[1] and slot 4 is corners[1]. The alive mask
// comes from the source in each case.
bool resolve(const ReplicaFaces& f, int32_t j, int32_t k, Corner& out) {
  if (j < 0 || size_t(j) >= f.results.size()) return false;
  const ReplicaCopies& r = f.results[size_t(j)];
  if (k < 0 || size_t(k) >= r.slots.size()) return false;
  const int32_t slot = r.slots[size_t(k)];
  const RenderParticle& source = f.system.particles[size_t(j)];
  const int32_t sc = f.frame.sampleCount;
  out.aliveMask = source.aliveMask;
  if (slot == -2) {
    const RenderParticle& shown = f.lazy ? f.adjusted[j & 1] : source;
    out.position = {shown.position[0], shown.position[1], shown.position[2]};
    out.color = shown.color;
    out.opacity = shown.opacity;
    out.motion = sc >= 2 && source.firstSample >= 0 ? &f.frame.positions[size_t(source.firstSample)] : nullptr;
    return true;
  }
  if (slot < 0) return false;
  const size_t idx = size_t(slot);
  const bool motion = sc >= 2 && source.firstSample >= 0;
  if (idx < r.copies.size()) {
    const RenderParticle& c = r.copies[idx];
    out.position = {c.position[0], c.position[1], c.position[2]};
    out.color = c.color;
    out.opacity = c.opacity;
    // Motion positions lie sampleCount in a row per copy: with 4 samples, copy 2 starts at entry
    // 8.
    out.motion = motion ? &r.motionPositions[idx * size_t(sc)] : nullptr;
    return true;
  }
  const size_t ci = idx - r.copies.size();
  if (ci >= r.corners.size()) return false;
  const ReplicaCorner& c = r.corners[ci];
  out.position = c.position;
  out.color = c.color;
  out.opacity = c.opacity;
  out.motion = motion ? &r.cornerMotion[ci * size_t(sc)] : nullptr;
  return true;
}

// The motion list holds four corners per sample, of which this keeps the triangle's three. For
// corners 0, 2, 3, sample 1 reads entries 4, 6 and 7. The frame thus gets three positions per
// sample, starting at firstSample, which has to be taken before the first push.
void storeTriangle(ReplicaFaces& f, const V3 (&v)[4], int a, int b, int c, const float color[3], float opacity,
                   uint64_t mask, const std::vector<V3>* motion) {
  ReplicaQuad q;
  const int idx[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    q.vertices[i][0] = v[idx[i]].x;
    q.vertices[i][1] = v[idx[i]].y;
    q.vertices[i][2] = v[idx[i]].z;
  }
  std::copy(color, color + 3, q.color);
  q.opacity = opacity;
  q.sampleMask = mask;
  if (motion) {
    q.firstSample = int32_t(f.frame.positions.size());
    for (size_t s = 0; s < motion->size() / 4; ++s)
      for (int i = 0; i < 3; ++i) f.frame.positions.push_back((*motion)[s * 4 + size_t(idx[i])]);
  }
  f.system.quads.push_back(q);
  f.added += 1;
}

// Lazy faces: particle j's corners and its source as the workers will leave it.
void reach(ReplicaFaces& f, size_t j) {
  // Two places, chosen by parity, are enough because a walk needs at most two neighbouring
  // particles at once. Reaching particle 7 frees particle 5 and leaves 6 alone. Outside lazy mode
  // this does nothing, and the workers' results stay for the merge.
  if (!f.lazy || f.live[j & 1] == j) return;
  if (f.live[j & 1] != SIZE_MAX) f.results[f.live[j & 1]] = ReplicaCopies();
  replicaFaceCorners(*f.lazy, j);
  f.cornersBuilt += f.results[j].corners.size();
  f.adjusted[j & 1] = f.system.particles[j];
  replicaAdjustSource(*f.lazy, f.adjusted[j & 1]);
  f.live[j & 1] = j;
}

void leaveAll(ReplicaFaces& f) {
  for (size_t& j : f.live)
    if (j != SIZE_MAX) f.results[j] = ReplicaCopies(), j = SIZE_MAX;
}

// Lets the walks stop early; addReplicaQuad checks the cap again for each face. Records are added
// in pairs and the cap is even, so a face is never half stored.
bool full(const ReplicaFaces& f) { return f.added >= kMaxReplicaFaceRecords; }

// A face joins the cells up, up + 1, up + columns and up + columns + 1 of one layer, tried in
// ascending order of up while up + columns + 1 lies in the grid. A face whose upper left cell holds
// no copy has a missing corner and adds nothing, so only the cells holding copies are visited: a
// grid may hold 100,000 cells (and span 10^15) however few copies a particle has.
void gridFaces(ReplicaFaces& f, const ReplicaSettings& reference, uint32_t nodeSeed) {
  const int64_t columns = reference.gridColumns, rows = reference.gridRows;
  const int64_t total = reference.gridTotal;
  const bool avg = reference.averageDistances != 0;
  // Copy slot of each cell (-1 when empty), without Average distances; emptied again after each
  // particle through its list of cells.
  std::vector<int32_t> map(avg ? 0 : size_t(total), -1);
  std::vector<int64_t> cells;
  for (size_t j = 0; j < f.results.size() && !full(f); ++j) {
    reach(f, j);
    const std::vector<int32_t>& slots = f.results[j].slots;
    // Entry 0 stands for the original, so a list shorter than two has no copy to place in the
    // grid.
    if (slots.size() < 2) continue;
    const int64_t copies = int64_t(slots.size()) - 1;
    cells.clear();
    if (!avg) {
      const uint32_t s = replicaParticleHash(nodeSeed, f.system.particles[j].seed) ^ 0x7E980u;
      for (int64_t k = 1; k <= copies; ++k) {
        const uint32_t cell = shuffledIndex(uint32_t(k - 1), uint32_t(total), s);
        if (int64_t(cell) >= total) continue;
        // A cell enters the list only on its first use, while a later copy landing in the same
        // cell replaces the slot. The list therefore has no duplicates, and no face is tried
        // twice.
        if (map[cell] < 0) cells.push_back(cell);
        map[cell] = int32_t(k);
      }
      // Ascending order fixes the order in which faces are added, and so which ones make it in
      // before the cap.
      std::sort(cells.begin(), cells.end());
    }
    // With Average distances copy k sits in cell k - 1.
    const auto slotOf = [&](int64_t idx) -> int32_t {
      if (avg) return idx < copies ? int32_t(idx + 1) : -1;
      return idx < total ? map[size_t(idx)] : -1;
    };
    const int32_t jj = int32_t(j);
    const auto faceAt = [&](int64_t up) {
      const int64_t down = up + columns;
      // Keeps a face from wrapping past the end of a row or into the next layer. With 3 columns
      // and 2 rows, cell 0 joins 0, 1, 4 and 3; cell 2 is refused as the last column and cell 3 as
      // the last row; cell 6 starts the next layer.
      if (up % columns + 1 >= columns || (up / columns) % rows + 1 >= rows || down + 1 >= total) return;
      // The corners go round the edge of the face, not row by row, since the split into triangles
      // 0-1-2 and 0-2-3 relies on that order.
      const int32_t corners[4][2] = {{jj, slotOf(up)}, {jj, slotOf(up + 1)}, {jj, slotOf(down + 1)}, {jj, slotOf(down)}};
      addReplicaQuad(f, corners);
    };
    if (avg) {
      for (int64_t up = 0, end = std::min(copies, total); up < end; ++up) faceAt(up);
    } else {
      for (const int64_t up : cells) faceAt(up);
      // Only the cells used are reset, so the cost follows the copies and not the grid's size. A
      // cell left set would give the next particle faces at places where it has no copy.
      for (const int64_t cell : cells) map[size_t(cell)] = -1;
    }
  }
}

// Joins each particle to the one before it in list order, along the slots both have. With 5 and 4
// slots, 4 are shared and k runs over 0, 1, 2; with skipExisting it starts at 1, leaving out the
// originals.
void chainFaces(ReplicaFaces& f, bool skipExisting) {
  const size_t count = f.system.particles.size();
  if (count < 2) return;
  const int32_t s0 = skipExisting ? 1 : 0;
  for (size_t j = 1; j < count && !full(f); ++j) {
    reach(f, j - 1);
    reach(f, j);
    const int64_t shared = int64_t(std::min(f.results[j].slots.size(), f.results[j - 1].slots.size()));
    const int64_t last = std::max<int64_t>(shared - 1, s0);
    const int32_t a = int32_t(j - 1), b = int32_t(j);
    for (int64_t k = s0; k < last; ++k) {
      const int32_t kk = int32_t(k);
      const int32_t corners[4][2] = {{a, kk}, {a, kk + 1}, {b, kk + 1}, {b, kk}};
      addReplicaQuad(f, corners);
    }
  }
}

uint64_t particlesIn(const FrameParticles& frame) {
  uint64_t total = 0;
  for (const ParticleSystem& s : frame.systems) total += s.particles.size();
  return total;
}

// Brings a time into the loop range by taking off whole loop lengths. With a loop from 1 s lasting
// 2 s, 3.5 becomes 1.5, and 0.5, which lies before the start, becomes 2.5 because floor gives -1.
double loopFolded(double t, const TimeBase& tb) {
  if (!tb.loop) return t;
  const double dt = tb.frameDuration, length = double(std::max<int64_t>(tb.loopLength, 1)) * dt;
  const double start = double(tb.loopStart) * dt;
  return t - std::floor((t - start) / length) * length;
}

}  // namespace

// Stirs the values one after another into a single 32-bit state, so both their order and the
// constants shape the result; changing either changes the random look of every node. The system's
// seed sets apart two systems that share one node.
uint32_t replicaNodeSeed(const ReplicaParams& params, uint32_t systemSeed, const MotionSamples& samples,
                         int32_t reference, double dt) {
  uint32_t w = replicaSeedValue(params.randomSeed);
  w = mix32(stir32(w, 0x7F4A7C15u + systemSeed * 0x9E3779B9u));
  w = mix32(stir32(w, 0x0B5BA35Fu));
  if (params.reseed) {
    const double t = samples.remappedTimes[reference];
    // The floor on dt avoids a division by zero, and a time that is not finite counts as 0.
    const int64_t f = clampedFrame(roundHalfAway(finiteOr(t, 0) / std::max(dt, 1e-9)));
    w = mix32(stir32(w, 0x7F4A7C15u + uint32_t(uint64_t(f)) * 0x9E3779B9u));
    w = mix32(stir32(w, 0x8F886C03u));
  }
  return w;
}

namespace {

// Takes percent and returns a factor; fallback and upper limit are in percent too. A value of 250
// gives 2.5 under a limit of 1e4 but 1 under a limit of 100.
float factorOf(double v, double fallback, double hi) { return float(finiteClamped(v, fallback, 0, hi) / 100); }

void fillFactors(ReplicaJob& job, const ReplicaParams& p) {
  job.offsetColorFactor = factorOf(p.offsetColor, 100, 1e4);
  job.offsetOpacityFactor = factorOf(p.offsetOpacity, 100, 1e4);
  job.originalOpacityFactor = factorOf(p.originalOpacity, 100, 100);
  job.trimFactor = factorOf(p.replicatesTrim, 0, 100);
  job.numberFactor = factorOf(p.randomReplicates, 0, 100);
  job.chanceFactor = factorOf(p.randomChance, 0, 100);
  job.scaleFactor = factorOf(p.randomParticleScale, 0, 100);
  job.opacityFactor = factorOf(p.randomParticleOpacity, 0, 100);
  job.emitterRotation = finiteClamped(p.randomEmitterRotation, 0, 0, 1e6);
  job.emitterPosition = float(finiteClamped(p.randomEmitterPosition, 0, 0, 1e7));
  job.innerAngles[0] = finiteClamped(p.innerAngle.x, 0, -1e7, 1e7);
  job.innerAngles[1] = finiteClamped(p.innerAngle.y, 0, -1e7, 1e7);
  job.innerAngles[2] = finiteClamped(p.innerAngle.z, 0, -1e7, 1e7);
  job.hasInnerAngles = job.innerAngles[0] != 0 || job.innerAngles[1] != 0 || job.innerAngles[2] != 0;
  // Only made finite, not clamped, unlike the values above it.
  job.alongOffset = std::isfinite(p.alongPathOffset) ? p.alongPathOffset / 100 : 0.0;
  job.accumulate = p.randomType == 1;
  job.perParticle = p.randomType == 2;
  job.addFaces = p.addFaces;
}

// A full grid ignores replicates and density and fills each cell. Otherwise the product is rounded
// to the nearest whole number: 3 replicates at density 50 give 1.5, hence 2 copies. The clamp
// comes before the conversion because the product can reach 1e12, far beyond int32_t.
int32_t copyCountOf(const ReplicaParams& p, const ReplicaSettings& reference) {
  if (reference.type == kReplicaGrid && p.fullGrid) return reference.gridTotal;
  const double replicates = finiteClamped(p.replicates, 0, 0, 1e7), density = finiteClamped(p.density, 100, 0, 1e7);
  return int32_t(std::clamp(std::floor(replicates * density / 100 + 0.5), 0.0, double(kMaxReplicaCopies)));
}

void runJob(ReplicaJob& job, bool threaded) {
  std::atomic<bool> stop{false};
  const int32_t extra = threaded ? particleWorkerCount(hardwareThreads()) : 0;
  runWorkers(extra, stop, [&] { replicaWorker(job); });
}

// Each particle's share of what the budget leaves, counted in particle order: the copies it
// would make, until the shares reach `room`. Counting makes nothing; blocks of particles are
// counted at once on the workers.
std::vector<int64_t> budgetShares(ReplicaJob& job, uint64_t room, bool threaded) {
  const uint64_t count = job.particleCount;
  std::vector<int64_t> keep(size_t(count), 0);
  // Small blocks let the count stop soon after the room is used up, while 64 at least keeps a full
  // block large enough for threads. With 7 extra workers a block is 512 particles.
  const uint64_t block = std::max<uint64_t>(64, 16 * uint64_t(particleWorkerCount(hardwareThreads()) + 1) * 4);
  uint64_t used = 0;
  job.countOnly = 1;
  for (uint64_t first = 0; first < count && used < room; first += block) {
    const uint64_t last = std::min(first + block, count);
    job.countLimit = int64_t(std::min<uint64_t>(room - used, uint64_t(INT64_MAX)));
    // The start index and particleCount together confine the run to this block; both are put back
    // after the loop.
    job.next.store(first);
    job.particleCount = last;
    runJob(job, threaded && last - first >= kThreadedParticles);
    for (uint64_t j = first; j < last && used < room; ++j) {
      // With room for 10 and counts of 4, 5 and 6, the shares are 4, 5 and 1, and every later
      // particle keeps 0.
      const uint64_t share = std::min<uint64_t>(uint64_t(job.results[j].counted), room - used);
      keep[size_t(j)] = int64_t(share);
      used += share;
    }
  }
  // The same job next makes the real copies, so it has to leave counting mode and cover all
  // particles from the first again.
  job.countOnly = 0;
  job.particleCount = count;
  job.next.store(0);
  return keep;
}

// No faces read the copies: the workers write every source particle and its copies straight into
// the final list, each particle at a slot laid out from the copies it can make at most (its share
// under the budget, else the copies it asks). Every copy made is kept: the asked copies fit what
// the budget leaves, or the shares do. Particles that made fewer close their gaps afterwards.
void writeDirect(ReplicaJob& job, FrameParticles& frame, ParticleSystem& system, const std::vector<int64_t>& keep,
                 std::vector<uint64_t>& slotOf, bool threaded, ReplicaPassStats* stats) {
  const size_t count = system.particles.size();
  const int32_t sc = frame.sampleCount;
  std::vector<uint64_t> positionOf(count);
  std::vector<int64_t> made(count, 0);
  uint64_t slots = 0, positions = 0;
  for (size_t j = 0; j < count; ++j) {
    // On entry slotOf holds the copies asked, and the loop turns it into list offsets, so the
    // count must be read before it is overwritten. Each particle gets one extra slot for its
    // source: at most 2, 0 and 3 copies give offsets 0, 3 and 4, and 8 slots.
    const uint64_t most = keep.empty() ? slotOf[j] : uint64_t(keep[j]);
    const bool motion = sc >= 2 && system.particles[j].firstSample >= 0;
    slotOf[j] = slots;
    positionOf[j] = positions;
    slots += 1 + most;
    if (motion) positions += most * uint64_t(sc);
  }
  std::vector<RenderParticle> list;
  reserveLarge(list, size_t(slots));
  const size_t base = frame.positions.size();
  if (positions > 0) reserveLarge(frame.positions, base + size_t(positions));
  std::mutex grow;
  job.grow = &grow;
  job.listVector = &list;
  job.positionVector = &frame.positions;
  job.slotCount = slots;
  job.positionCount = positions;
  // Taken only after both reserves, since a reallocation would leave the workers' pointers
  // dangling. Positions start at base, behind those already in the frame.
  job.list = list.data();
  job.positions = frame.positions.data() + base;
  job.slotOf = slotOf.data();
  job.positionOf = positionOf.data();
  job.positionBase = base;
  job.made = made.data();
  runJob(job, threaded);
  job.list = nullptr;
  job.grow = nullptr;

  // Close the gaps left by particles that made fewer copies than their slots hold.
  size_t to = 0, positionTo = base;
  uint64_t total = 0;
  for (size_t j = 0; j < count; ++j) {
    const size_t from = size_t(slotOf[j]), n = 1 + size_t(made[j]);
    total += uint64_t(made[j]);
    const bool motion = sc >= 2 && system.particles[j].firstSample >= 0 && made[j] > 0;
    const size_t positionFrom = base + size_t(positionOf[j]), pn = motion ? size_t(made[j]) * size_t(sc) : 0;
    // The target never lies beyond the origin, so a forward copy within the same list is sound. If
    // two particles have 3 slots each and the first made 1 copy, the second moves from 3 to 2.
    if (from != to) std::copy(list.begin() + ptrdiff_t(from), list.begin() + ptrdiff_t(from + n), list.begin() + ptrdiff_t(to));
    if (motion && positionFrom != positionTo) {
      std::copy(frame.positions.begin() + ptrdiff_t(positionFrom), frame.positions.begin() + ptrdiff_t(positionFrom + pn),
                frame.positions.begin() + ptrdiff_t(positionTo));
      // Entry 0 is the source, whose samples lie elsewhere and have not moved; only the copies
      // need their new start.
      for (size_t c = 1; c < n; ++c) list[to + c].firstSample = int32_t(positionTo + (c - 1) * size_t(sc));
    }
    to += n;
    positionTo += pn;
  }
  list.resize(to);
  frame.positions.resize(positionTo);
  if (stats) stats->copiesBuilt += total, stats->copiesKept += total;
  // Replaced last, because the loop above still reads the old particles' firstSample.
  system.particles = std::move(list);
}

void applyNode(const ParamSource& source, const TimeBase& timeBase, const MotionSamples& samples,
               FrameParticles& frame, ParticleSystem& system, int32_t node, uint64_t budget,
               ReplicaPassStats* stats) {
  const int32_t n = std::clamp(samples.count, 1, kMaxMotionSamples);
  const int32_t o = std::clamp(samples.middle, 0, n - 1);
  ReplicaParams reference;
  source.replicaAt(node, loopFolded(samples.remappedTimes[o], timeBase), &reference);
  const int32_t type = std::clamp(reference.replicateType, 0, 8);
  std::vector<ReplicaSettings> settings(static_cast<size_t>(n));
  std::vector<Light> lights;
  for (int32_t j = 0; j < n; ++j) {
    const double t = loopFolded(samples.remappedTimes[j], timeBase);
    ReplicaParams params = reference;
    if (j != o) {
      // Starts from defaults so that nothing of the reference sample lingers in this one's record.
      params = ReplicaParams();
      source.replicaAt(node, t, &params);
    }
    // One layout has to hold for all samples, so a type that changes over the shutter is fixed to
    // the reference sample's.
    params.replicateType = type;
    const bool path = type == kReplicaPath || type == kReplicaSpline;
    if (path) {
      lights.clear();
      source.lightsAt(t, &lights);
    }
    readReplicaSettings(params, path ? &lights : nullptr, settings[size_t(j)]);
  }
  ReplicaCurves curves;
  source.replicaCurves(node, &curves);
  ReplicaPreparedCurves prepared;
  prepared.color = &curves.color;
  prepareCurve(curves.colorMixPathLife, prepared.colorMixPathLife);
  prepareCurve(curves.size, prepared.size);
  prepareCurve(curves.opacity, prepared.opacity);
  prepareCurve(curves.emitterSizeOverPath, prepared.emitterSizeOverPath);
  prepareCurve(curves.replicatesOverLife, prepared.replicatesOverLife);
  prepareCurve(curves.trimReplicatesOverLife, prepared.trimReplicatesOverLife);

  const size_t count = system.particles.size();
  std::vector<ReplicaCopies> results(count);
  ReplicaJob job;
  job.particleCount = count;
  job.system = &system;
  job.results = results.data();
  job.seed = replicaNodeSeed(reference, system.seed, samples, o, timeBase.frameDuration);
  job.copyCount = copyCountOf(reference, settings[size_t(o)]);
  fillFactors(job, reference);
  job.upAxis = std::clamp(system.particle.upAxis, 0, 2);
  job.curves = &prepared;
  job.settings = settings.data();
  job.reference = &settings[size_t(o)];
  job.samples = &samples;
  job.frame = &frame;
  // The steps are derived from the job, so its fields above must be filled first.
  const std::vector<ReplicaStep> steps = replicaSteps(job);
  job.steps = steps.data();
  // Multiplied as doubles, so the product cannot overflow. 64 particles with 63 copies (4032) stay
  // on one thread; with 64 copies (4096) they are threaded.
  const bool threaded = count >= kThreadedParticles && double(count) * job.copyCount > kThreadedCopies;

  // Within the budget: the copies asked, when they fit what the budget leaves, are all made in
  // one pass; otherwise each particle's share is counted first and only that is made.
  const bool facesOnly = reference.addFaces && reference.facesOnly;
  const uint64_t total = particlesIn(frame);
  // The budget counts source particles of all systems too; the test keeps the unsigned subtraction
  // from wrapping when they already exceed it.
  const uint64_t room = budget > total ? budget - total : 0;
  std::vector<int64_t> keep;
  std::vector<uint64_t> slotOf;  // each particle's copies asked, until the list is laid out
  if (facesOnly) {
    // Shares of zero make job.keep non-null, which sends this case down the faces-first way with
    // no copies kept.
    keep.assign(count, 0);
  } else {
    slotOf.resize(count);
    uint64_t asked = 0;
    for (size_t j = 0; j < count; ++j) {
      const RenderParticle& p = system.particles[j];
      slotOf[j] = uint64_t(std::max(replicaCopiesAsked(job, replicaParticleHash(job.seed, p.seed)), 0));
      asked += slotOf[j];
    }
    // If 100 particles ask 50 copies each and there is room for 6000, keep stays empty and all
    // 5000 are made; with room for 3000 the shares are counted.
    if (asked > room) keep = budgetShares(job, room, threaded);
  }
  job.keep = keep.empty() ? nullptr : keep.data();

  // Faces join copies whether the merge keeps them or not. When it keeps them all, the faces read
  // the workers' copies; otherwise they come first, each particle's corners made only while the
  // walk is at it, and the workers make only the copies kept.
  const bool faces = job.addFaces, facesFirst = faces && job.keep;
  const auto buildFaces = [&](bool lazy) {
    const double size = finiteClamped(reference.facesSize, 100, 0, 1000) / 100;
    ReplicaFaces f{system, results, frame};
    f.shrink = float(size);
    if (lazy) f.lazy = &job;
    if (type == kReplicaGrid)
      gridFaces(f, settings[size_t(o)], job.seed);
    else
      chainFaces(f, reference.skipExisting);
    leaveAll(f);
    if (stats) stats->faceRecords += f.added, stats->cornersBuilt += f.cornersBuilt;
  };
  if (facesFirst) {
    buildFaces(true);
    // The corners have served their purpose, and with the flag cleared a run that keeps particles
    // can go through writeDirect below.
    job.addFaces = 0;
  }
  if (!facesOnly && !job.addFaces) {
    writeDirect(job, frame, system, keep, slotOf, threaded, stats);
    return;
  }
  runJob(job, threaded);
  if (faces && !facesFirst) buildFaces(false);

  uint64_t made = 0;
  for (const ReplicaCopies& r : results) {
    made += r.copies.size();
    if (stats) stats->cornersBuilt += r.corners.size();
  }
  if (stats) stats->copiesBuilt += made;
  if (facesOnly) {
    system.particles.clear();
    return;
  }
  // Every source particle, each followed by its copies while the budget lasts.
  uint64_t kept = total;
  std::vector<RenderParticle> merged;
  reserveLarge(merged, count + size_t(std::min<uint64_t>(made, room)));
  const int32_t sc = frame.sampleCount;
  for (size_t j = 0; j < count; ++j) {
    merged.push_back(system.particles[j]);
    ReplicaCopies& r = results[j];
    const bool motion = !r.motionPositions.empty();
    for (size_t c = 0; c < r.copies.size() && kept < budget; ++c, ++kept) {
      RenderParticle& copy = r.copies[c];
      if (motion) {
        copy.firstSample = int32_t(frame.positions.size());
        frame.positions.insert(frame.positions.end(), r.motionPositions.begin() + ptrdiff_t(c * size_t(sc)),
                               r.motionPositions.begin() + ptrdiff_t((c + 1) * size_t(sc)));
      }
      merged.push_back(copy);
    }
    r = ReplicaCopies();  // frees the particle's working copies as the merge goes
  }
  if (stats) stats->copiesKept += kept - total;
  system.particles = std::move(merged);
}

}  // namespace

void shrinkQuad(float factor, V3 corners[4]) {
  // The formula at factor 1 could still shift a corner by rounding, so the corners are left
  // untouched.
  if (factor == 1.0f) return;
  const V3 centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
  for (int i = 0; i < 4; ++i) corners[i] = centre + (corners[i] - centre) * factor;
}

bool addReplicaQuad(ReplicaFaces& f, const int32_t corners[4][2]) {
  if (f.added >= kMaxReplicaFaceRecords) return false;
  Corner c[4];
  for (int i = 0; i < 4; ++i)
    if (!resolve(f, corners[i][0], corners[i][1], c[i])) return false;
  // A face shows only at samples where all four corners are alive: 0111 and 1110 leave 0110.
  const uint64_t mask = c[0].aliveMask & c[1].aliveMask & c[2].aliveMask & c[3].aliveMask;
  if (mask == 0) return false;
  V3 v[4] = {c[0].position, c[1].position, c[2].position, c[3].position};
  shrinkQuad(f.shrink, v);
  float color[3];
  for (int ch = 0; ch < 3; ++ch) color[ch] = (c[0].color[ch] + c[1].color[ch] + c[2].color[ch] + c[3].color[ch]) / 4;
  const float opacity = std::clamp((c[0].opacity + c[1].opacity + c[2].opacity + c[3].opacity) / 4, 0.0f, 1.0f);
  const int32_t sc = f.frame.sampleCount;
  std::vector<V3> motion;
  const bool withMotion = sc >= 2 && c[0].motion && c[1].motion && c[2].motion && c[3].motion;
  if (withMotion) {
    motion.reserve(size_t(sc) * 4);
    for (int32_t s = 0; s < sc; ++s) {
      // Positions are gathered in a local list before the triangles are stored, because a source
      // corner's motion points into the very list storeTriangle appends to. Each sample shrinks
      // about its own centre.
      V3 m[4] = {c[0].motion[s], c[1].motion[s], c[2].motion[s], c[3].motion[s]};
      shrinkQuad(f.shrink, m);
      motion.insert(motion.end(), m, m + 4);
    }
  }
  storeTriangle(f, v, 0, 1, 2, color, opacity, mask, withMotion ? &motion : nullptr);
  storeTriangle(f, v, 0, 2, 3, color, opacity, mask, withMotion ? &motion : nullptr);
  return true;
}

// The room is measured anew for each node, so earlier systems and nodes use up the budget first. A
// faces-only node empties its system, and the nodes after it then skip that system.
void applyReplicas(const ParamSource& source, const std::vector<SystemWiring>& rows, const TimeBase& timeBase,
                   const MotionSamples& samples, FrameParticles& frame, uint64_t budget, ReplicaPassStats* stats) {
  if (source.replicaCount() <= 0) return;
  for (ParticleSystem& system : frame.systems)
    for (int32_t node : replicaNodesOf(source, rows, system.rowIndex))
      if (!system.particles.empty()) applyNode(source, timeBase, samples, frame, system, node, budget, stats);
}

}  // namespace fl
