#include "sim/replica_copies.h"

#include <algorithm>
#include <cmath>

#include "geometry/basis.h"
#include "platform/large_array.h"
#include "sim/hash.h"
#include "sim/node_values.h"
#include "sim/replica_generate.h"

namespace fl {
namespace {

constexpr uint64_t kClaim = 16;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The draws of one particle: copy k's with its own chain, the particle's own with k = 0.
float drawOf(uint32_t ps, uint32_t k, uint32_t key) {
  return unit24(stir32(mix32(stir32(ps, 0x7F4A7C15u + k * 0x9E3779B9u)), key));
}

// A path fraction moved into [0, 1] by its whole part when outside.
double wrapped(double v) { return v < 0 || v > 1 ? v - std::floor(v) : v; }

// The random turn and shift of a copy set (step k's draws).
void jitterOf(const ReplicaJob& job, uint32_t ps, uint32_t k, float rotation[9], V3& shift) {
  const double r = job.emitterRotation;
  rotationFromDegrees((2 * double(drawOf(ps, k, 0xC278E6E5u)) - 1) * r, (2 * double(drawOf(ps, k, 0x60B0609Eu)) - 1) * r,
                      (2 * double(drawOf(ps, k, 0xFEE7DA57u)) - 1) * r, rotation);
  const float p = job.emitterPosition;
  shift = {p * (2 * drawOf(ps, k, 0xA5F08275u) - 1), p * (2 * drawOf(ps, k, 0x4427FC2Eu) - 1),
           p * (2 * drawOf(ps, k, 0xE25F75E7u) - 1)};
}

// The per-sample layouts, reused across the particles of one worker.
struct Scratch {
  std::vector<ReplicaOutput> outputs;
};

void makeParticle(ReplicaJob& job, uint64_t j, Scratch& scratch) {
  ParticleSystem& system = *job.system;
  RenderParticle& p = system.particles[j];
  ReplicaCopies& result = job.results[j];
  const ReplicaParams& params = job.reference->params;
  const ReplicaPreparedCurves& curves = *job.curves;
  const uint32_t ps = replicaParticleHash(job.seed, p.seed);
  const int32_t asked = replicaCopiesAsked(job, ps);

  const float a = p.age;
  const float countEnd = evalCurve(curves.replicatesOverLife, a) * float(asked) * (params.linkAgeCopies ? a : 1.0f);
  const float trimStart = job.trimFactor * float(asked) * evalCurve(curves.trimReplicatesOverLife, a);
  const float mix = clamp01(evalCurve(curves.colorMixPathLife, a));

  int64_t made = 0;
  const int64_t keep = job.countOnly ? job.countLimit : job.cornersOnly ? 0 : job.keep ? job.keep[j] : INT64_MAX;
  const bool corners = job.cornersOnly || (job.addFaces && !job.countOnly);
  if (asked > 0 && (keep > 0 || corners)) {
    const int32_t n = job.samples->count;
    const bool motion = job.frame->sampleCount >= 2 && p.firstSample >= 0;
    const int32_t outputs = motion ? n : 1;
    if (int32_t(scratch.outputs.size()) < outputs) scratch.outputs.resize(size_t(outputs));
    int32_t kmax = asked;
    int32_t d = 0;
    const V3 particlePosition{p.position[0], p.position[1], p.position[2]};
    const V3 velocity{p.velocity[0], p.velocity[1], p.velocity[2]};
    if (motion) {
      for (int32_t s = 0; s < n; ++s) {
        generateReplicas(job.settings[s], job.frame->positions[size_t(p.firstSample) + size_t(s)], velocity, ps, asked,
                         scratch.outputs[size_t(s)]);
        kmax = std::min(kmax, scratch.outputs[size_t(s)].copyCount());
      }
      d = displaySampleOf(p.aliveMask, std::min(n - 1, job.samples->middle), n);
      scratch.outputs[size_t(d)].positions[0] = particlePosition;
    } else {
      generateReplicas(*job.reference, particlePosition, velocity, ps, asked, scratch.outputs[0]);
      kmax = std::min(kmax, scratch.outputs[0].copyCount());
    }
    const ReplicaOutput& out = scratch.outputs[size_t(d)];
    const V3 p0 = out.positions[0];

    float jitter[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    V3 shift{0, 0, 0};
    const bool jitterOn = job.emitterRotation > 0 || job.emitterPosition > 0;
    if (jitterOn && !job.accumulate) jitterOf(job, ps, 0, jitter, shift);
    if (corners) result.slots.assign(size_t(std::max(kmax, 0)) + 1, -1), result.slots[0] = -2;

    // The copies this particle keeps, at most: its vectors grow once.
    const size_t expect = size_t(std::min<int64_t>(kmax, keep));
    RenderParticle* const direct = job.list && !job.countOnly ? job.list + job.slotOf[j] + 1 : nullptr;
    V3* const directMotion = direct && motion ? job.positions + job.positionOf[j] : nullptr;
    if (!job.countOnly && !direct) {
      result.copies.reserve(expect);
      if (motion) result.motionPositions.reserve(expect * size_t(n));
    }
    for (int32_t k = 1; k <= kmax; ++k) {
      if (jitterOn && job.accumulate) {
        float rk[9];
        V3 tk;
        jitterOf(job, ps, uint32_t(k), rk, tk);
        mulMat3(jitter, rk, jitter);
        shift = shift + tk;
      }
      if (params.replicateLastOnly && k != kmax) continue;
      if (job.chanceFactor > 0 && drawOf(ps, uint32_t(k), 0x18121435u) < job.chanceFactor) continue;
      const float w = clamp01(float(k) - trimStart) * clamp01(countEnd - float(k - 1));
      if (!(w > 0)) continue;
      const ReplicaStep& step = job.steps[k];
      const float e = step.emitterSize;
      const V3 position = p0 + mulMat3(jitter, (out.positions[size_t(k)] - p0) * e) + shift;
      if (!finite3(position)) continue;

      const bool asParticle = made < keep;
      if (!asParticle && !corners) break;
      ++made;
      if (job.countOnly) {
        if (made >= keep) break;
        continue;
      }

      const uint32_t drawK = job.perParticle ? 0u : uint32_t(k);
      float opacity = w * p.opacity * step.opacityPower * step.opacityCurve;
      if (job.opacityFactor > 0) opacity *= 1 - job.opacityFactor * drawOf(ps, drawK, 0xDF014B55u);
      opacity = std::isfinite(opacity) ? clamp01(opacity) : 0.0f;
      float color[3];
      for (int c = 0; c < 3; ++c) color[c] = p.color[c] * step.colorPower;
      if (mix > 0)
        for (int c = 0; c < 3; ++c) color[c] += (step.gradient[c] - color[c]) * mix;
      for (float& c : color)
        if (!std::isfinite(c) || c < 0) c = 0;

      // Motion positions of the copy, or of the corner.
      std::vector<V3>& motionOut = asParticle ? result.motionPositions : result.cornerMotion;
      const int64_t c = made - 1;
      if (motion)
        for (int32_t s = 0; s < n; ++s) {
          const ReplicaOutput& o = scratch.outputs[size_t(s)];
          const V3 q = o.positions[0] + mulMat3(jitter, (o.positions[size_t(k)] - o.positions[0]) * e) + shift;
          if (directMotion)
            directMotion[size_t(c) * size_t(n) + size_t(s)] = finite3(q) ? q : position;
          else
            motionOut.push_back(finite3(q) ? q : position);
        }

      if (!asParticle) {
        result.slots[size_t(k)] = int32_t(result.copies.size() + result.corners.size());
        result.corners.push_back(ReplicaCorner{position, {color[0], color[1], color[2]}, opacity});
        continue;
      }

      RenderParticle local;
      RenderParticle& copy = direct ? direct[c] : local;
      copy = p;
      copy.position[0] = position.x;
      copy.position[1] = position.y;
      copy.position[2] = position.z;
      const V3 along = mulMat3(jitter, out.steps[size_t(k)]);
      if (params.orientToPath && length(along) > 1e-6f) {
        const float g[3] = {along.x, along.y, along.z};
        const std::array<float, 9> basis = basisFromDirection(g, job.upAxis);
        std::copy(basis.begin(), basis.end(), copy.frame);
        copy.hasFrame = 1;
        copy.frameAlongPath = 1;
      } else if (!params.doNotRotate) {
        mulMat3(jitter, out.frames[size_t(k)].data(), copy.frame);
        if (p.hasFrame) mulMat3(copy.frame, p.frame, copy.frame);
        copy.frameAlongPath = p.hasFrame ? p.frameAlongPath : 0;
        copy.hasFrame = 1;
      }
      if (job.hasInnerAngles) {
        float inner[9];
        rotationFromDegrees(double(k) * job.innerAngles[0], double(k) * job.innerAngles[1],
                            double(k) * job.innerAngles[2], inner);
        mulMat3(copy.frame, inner, copy.frame);
        copy.hasFrame = 1;
      }
      float size = p.size * out.sizes[size_t(k)] * step.sizeCurve;
      if (job.scaleFactor > 0) size *= std::max(0.0f, 1 + job.scaleFactor * (2 * drawOf(ps, drawK, 0xFB89AFC5u) - 1));
      copy.size = std::isfinite(size) && size >= 0 ? size : 0.0f;
      copy.opacity = opacity;
      std::copy(color, color + 3, copy.color);
      if (directMotion) {
        copy.firstSample = int32_t(job.positionBase + job.positionOf[j] + uint64_t(c) * uint64_t(n));
        continue;
      }
      copy.firstSample = -1;  // set by the merge, or kept without motion positions
      if (direct) continue;
      if (corners) result.slots[size_t(k)] = int32_t(result.copies.size());
      result.copies.push_back(copy);
    }
    result.counted = made;
  }
  if (job.countOnly || job.cornersOnly) return;
  replicaAdjustSource(job, p);
  if (job.list) {
    job.list[job.slotOf[j]] = p;
    job.made[j] = made;
  }
}

// The next particles to make; with a growing list, their slots made first. The claiming worker
// takes their page faults itself, outside the lock, so that only making the elements is serial.
uint64_t claim(ReplicaJob& job) {
  const uint64_t first = job.next.fetch_add(kClaim);
  if (!job.grow || first >= job.particleCount) return first;
  const uint64_t last = std::min(first + kClaim, job.particleCount);
  const bool end = last == job.particleCount;
  const uint64_t listEnd = end ? job.slotCount : job.slotOf[last];
  const uint64_t positionEnd = end ? job.positionCount : job.positionOf[last];
  prefaultForWrite(job.list + job.slotOf[first], size_t(listEnd - job.slotOf[first]) * sizeof(RenderParticle));
  prefaultForWrite(job.positions + job.positionOf[first], size_t(positionEnd - job.positionOf[first]) * sizeof(V3));
  const std::lock_guard<std::mutex> lock(*job.grow);
  if (job.listVector->size() < listEnd) job.listVector->resize(size_t(listEnd));
  if (job.positionVector->size() < job.positionBase + positionEnd)
    job.positionVector->resize(size_t(job.positionBase + positionEnd));
  return first;
}

}  // namespace

void replicaAdjustSource(const ReplicaJob& job, RenderParticle& p) {
  const ReplicaParams& params = job.reference->params;
  const ReplicaPreparedCurves& curves = *job.curves;
  const float mix = clamp01(evalCurve(curves.colorMixPathLife, p.age));
  float opacity = p.opacity * job.originalOpacityFactor;
  if (params.applyOriginal) {
    const float w0 = float(wrapped(job.alongOffset));
    p.size = std::max(0.0f, p.size * evalCurve(curves.size, w0));
    opacity *= evalCurve(curves.opacity, w0);
    if (mix > 0) {
      float g[3];
      evalGradient(*curves.color, w0, g[0], g[1], g[2]);
      for (int c = 0; c < 3; ++c) p.color[c] += (g[c] - p.color[c]) * mix;
    }
    if (!std::isfinite(p.size)) p.size = 0;
  }
  p.opacity = std::isfinite(opacity) ? clamp01(opacity) : 0.0f;
}

void replicaFaceCorners(ReplicaJob& job, uint64_t j) {
  Scratch scratch;
  job.cornersOnly = 1;
  makeParticle(job, j, scratch);
  job.cornersOnly = 0;
}

std::vector<ReplicaStep> replicaSteps(const ReplicaJob& job) {
  const ReplicaPreparedCurves& curves = *job.curves;
  std::vector<ReplicaStep> steps(size_t(std::max(job.copyCount, 0)) + 1);
  for (size_t k = 0; k < steps.size(); ++k) {
    const float v = float(wrapped(double(job.copyCount >= 1 ? float(k) / float(job.copyCount) : 0.0f) + job.alongOffset));
    ReplicaStep& s = steps[k];
    s.emitterSize = evalCurve(curves.emitterSizeOverPath, v);
    s.sizeCurve = evalCurve(curves.size, v);
    s.opacityCurve = evalCurve(curves.opacity, v);
    s.opacityPower = std::pow(job.offsetOpacityFactor, float(k));
    s.colorPower = std::pow(job.offsetColorFactor, float(k));
    evalGradient(*curves.color, v, s.gradient[0], s.gradient[1], s.gradient[2]);
  }
  return steps;
}

uint32_t replicaParticleHash(uint32_t nodeSeed, uint32_t particleSeed) {
  return mix32(stir32(mix32(stir32(nodeSeed, 0x7F4A7C15u + particleSeed * 0x9E3779B9u)), 0x3333B7B8u));
}

int32_t replicaCopiesAsked(const ReplicaJob& job, uint32_t ps) {
  if (!(job.numberFactor > 0)) return job.copyCount;
  const double u = drawOf(ps, 0, 0x349A78A5u);
  return int32_t(roundHalfAway((1 - u * double(job.numberFactor)) * job.copyCount));
}

void replicaWorker(ReplicaJob& job) {
  Scratch scratch;
  for (;;) {
    const uint64_t first = claim(job);
    if (first >= job.particleCount) return;
    const uint64_t last = std::min(first + kClaim, job.particleCount);
    for (uint64_t j = first; j < last; ++j) makeParticle(job, j, scratch);
  }
}

}  // namespace fl
