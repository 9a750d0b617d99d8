/*
 * Moves the particles of a frame by chains of affine matrices. For each system,
 * applyTransformNodes asks transformNodesFor which nodes reach it, builds one combined matrix with
 * size and opacity factors per motion sample, then runs the particles and quads through
 * keepCarried. Motion-sample positions sit in one array shared by the whole frame and are
 * rewritten in place through each element's firstSample, so a second run over the same frame would
 * move everything again. Dropped elements leave their entries in that array, which keeps the
 * indices of the others valid.
 */
#include "sim/transform_nodes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sim/node_values.h"

namespace fl {
namespace {

V3 apply(const Affine& a, const float p[3]) {
  return {a.m[0] * p[0] + a.m[1] * p[1] + a.m[2] * p[2] + a.t[0], a.m[3] * p[0] + a.m[4] * p[1] + a.m[5] * p[2] + a.t[1],
          a.m[6] * p[0] + a.m[7] * p[1] + a.m[8] * p[2] + a.t[2]};
}

V3 apply(const Affine& a, V3 p) {
  const float v[3] = {p.x, p.y, p.z};
  return apply(a, v);
}

// A node's Particles Scale or Opacity as a factor: finite (default 1), within [0, 1e4].
double particleFactor(double percent) {
  // A negative percentage ends as 0. NaN has to be caught before the clamp, which would pass it
  // through.
  const double f = percent / 100;
  return std::isfinite(f) ? std::clamp(f, 0.0, 1e4) : 1.0;
}

// One motion sample's chain and factors.
struct SampleChain {
  Affine chain;
  float size = 1, opacity = 1;
};

// Carries one particle by its display sample's chain and its motion positions by theirs; false
// when anything it must keep leaves the float range.
bool carryParticle(RenderParticle& p, const std::vector<SampleChain>& chains, const MotionSamples& samples,
                   std::vector<V3>& positions) {
  const int32_t n = int32_t(chains.size());
  // `middle` is held to n - 1 so that it stays a valid index when there are fewer chains.
  const SampleChain& c = chains[size_t(displaySampleOf(p.aliveMask, std::min(samples.middle, n - 1), n))];
  const V3 pos = apply(c.chain, p.position);
  // A velocity is a direction, so it takes the matrix without the translation.
  const V3 vel = {c.chain.m[0] * p.velocity[0] + c.chain.m[1] * p.velocity[1] + c.chain.m[2] * p.velocity[2],
                  c.chain.m[3] * p.velocity[0] + c.chain.m[4] * p.velocity[1] + c.chain.m[5] * p.velocity[2],
                  c.chain.m[6] * p.velocity[0] + c.chain.m[7] * p.velocity[1] + c.chain.m[8] * p.velocity[2]};
  const float size = p.size * c.size;
  if (!finite3(pos) || !std::isfinite(size)) return false;
  p.position[0] = pos.x, p.position[1] = pos.y, p.position[2] = pos.z;
  if (finite3(vel))
    p.velocity[0] = vel.x, p.velocity[1] = vel.y, p.velocity[2] = vel.z;
  else
    p.velocity[0] = p.velocity[1] = p.velocity[2] = 0;
  p.size = size;
  const float opacity = p.opacity * c.opacity;
  // A product of NaN hides the particle, while an overflow counts as fully opaque.
  p.opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : std::isnan(opacity) ? 0.0f : 1.0f;
  if (p.firstSample >= 0 && n >= 2) {
    for (int32_t k = 0; k < n; ++k) {
      V3& q = positions[size_t(p.firstSample) + size_t(k)];
      q = apply(chains[size_t(k)].chain, q);
      // Samples before k are already moved at this point, which has no effect because keepCarried
      // drops the particle.
      if (!finite3(q)) return false;
    }
  }
  return true;
}

// Returns false as soon as one corner leaves the float range; the quad may then be half moved and
// must be dropped by the caller.
bool carryQuad(ReplicaQuad& q, const std::vector<SampleChain>& chains, const MotionSamples& samples,
               std::vector<V3>& positions) {
  const int32_t n = int32_t(chains.size());
  const Affine& chain = chains[size_t(displaySampleOf(q.sampleMask, std::min(samples.middle, n - 1), n))].chain;
  for (auto& v : q.vertices) {
    const V3 moved = apply(chain, v);
    if (!finite3(moved)) return false;
    v[0] = moved.x, v[1] = moved.y, v[2] = moved.z;
  }
  if (q.firstSample >= 0 && n >= 2) {
    for (int32_t k = 0; k < n; ++k)
      for (int32_t i = 0; i < 3; ++i) {
        // Three corners are stored per sample, so sample 2, corner 1 lies at firstSample + 7.
        V3& v = positions[size_t(q.firstSample) + size_t(k) * 3 + size_t(i)];
        v = apply(chains[size_t(k)].chain, v);
        if (!finite3(v)) return false;
      }
  }
  return true;
}

// Carries every element in place and keeps, in order, those `carry` accepts.
template <typename T, typename Carry>
void keepCarried(std::vector<T>& items, Carry carry) {
  // `kept` never passes i, so no element is overwritten before it has been read.
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (carry(items[i])) items[kept++] = items[i];
  items.resize(kept);
}

}  // namespace

void transformNodeMatrix(const TransformParams& params, Affine& out) {
  const float anchor[3] = {float(finiteClamped(params.anchor.x, 960, -1e7, 1e7)),
                           float(finiteClamped(params.anchor.y, 540, -1e7, 1e7)),
                           float(finiteClamped(params.anchorZ, 0, -1e7, 1e7))};
  const float position[3] = {float(finiteClamped(params.position.x, 0, -1e7, 1e7)),
                             float(finiteClamped(params.position.y, 0, -1e7, 1e7)),
                             float(finiteClamped(params.position.z, 0, -1e7, 1e7))};
  float r[9];
  rotationFromDegrees(finiteClamped(params.rotation.x, 0, -1e7, 1e7), finiteClamped(params.rotation.y, 0, -1e7, 1e7),
                      finiteClamped(params.rotation.z, 0, -1e7, 1e7), r);
  const float s[3] = {float(scaleFactorOf(params.scale.x)), float(scaleFactorOf(params.scale.y)),
                      float(scaleFactorOf(params.scale.z))};
  // Scaling the columns of the rotation makes the scale act first, along the unrotated axes.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.m[i * 3 + j] = r[i * 3 + j] * s[j];
  // This translation sends the anchor to anchor + position. With anchor x 960, a scale factor of
  // 2, no rotation and position 0 it is 960 - 1920 = -960, and the point 960 lands on 1920 - 960 =
  // 960 again.
  for (int i = 0; i < 3; ++i)
    out.t[i] = position[i] + anchor[i] -
               (out.m[i * 3] * anchor[0] + out.m[i * 3 + 1] * anchor[1] + out.m[i * 3 + 2] * anchor[2]);
}

// Walks from the system's row to the row its particles come from, collecting matching nodes by
// ascending index at each stop. An invalid row gives an empty list, without the global nodes.
std::vector<int32_t> transformNodesFor(const ParamSource& source, const std::vector<SystemWiring>& rows,
                                       int64_t rowIndex) {
  std::vector<int32_t> nodes;
  const int32_t n = source.transformCount();
  if (rowIndex < 0 || n <= 0 || rowIndex >= int64_t(rows.size())) return nodes;
  std::vector<uint8_t> visited(rows.size(), 0);
  int64_t row = rowIndex;
  for (int32_t moves = 0;; ++moves) {
    // Rows may refer to each other in a circle; a row met again ends the walk before its nodes are
    // added twice.
    if (visited[size_t(row)]) break;
    visited[size_t(row)] = 1;
    const SystemWiring& w = rows[size_t(row)];
    if (w.particle >= 0)
      for (int32_t i = 0; i < n; ++i)
        if (source.transformTarget(i) == w.particle) nodes.push_back(i);
    if (moves >= 8 || w.auxiliary < 0 || w.auxiliarySource < 0) break;
    int64_t nextRow = -1;
    // The first other row with the source particle wins when several share it.
    for (size_t r = 0; r < rows.size(); ++r)
      if (int64_t(r) != row && rows[r].particle == w.auxiliarySource) {
        nextRow = int64_t(r);
        break;
      }
    if (nextRow < 0) break;
    row = nextRow;
  }
  for (int32_t i = 0; i < n; ++i)
    if (source.transformTarget(i) < 0) nodes.push_back(i);
  return nodes;
}

void applyTransformNodes(const ParamSource& source, const std::vector<SystemWiring>& rows,
                         const MotionSamples& samples, FrameParticles& frame) {
  if (source.transformCount() < 1 || frame.systems.empty()) return;
  // A count of 0 still gives one sample, so times[0] must be valid.
  const int32_t n = std::clamp(samples.count, 1, kMaxMotionSamples);
  std::vector<SampleChain> chains(static_cast<size_t>(n));
  for (ParticleSystem& system : frame.systems) {
    // Cleared before the early exit below, so a system without nodes keeps no rotations from an
    // earlier pass.
    system.transforms.clear();
    const std::vector<int32_t> list = transformNodesFor(source, rows, system.rowIndex);
    if (list.empty()) continue;
    for (int32_t i = 0; i < n; ++i) {
      SampleChain& c = chains[size_t(i)];
      // The chains are reused from system to system and must start again from the identity
      // defaults.
      c = SampleChain();
      double size = 1, opacity = 1;
      for (int32_t node : list) {
        TransformParams params;
        source.transformAt(node, samples.times[i], &params);
        Affine m;
        transformNodeMatrix(params, m);
        Affine layer;
        // The output is also an input here and in the next call, so composeAffine has to allow
        // that.
        if (source.transformLayerMatrixAt(node, samples.times[i], &layer.m[0])) composeAffine(m, layer, m);
        composeAffine(c.chain, m, c.chain);
        // Factors multiply along the chain: 150 and 50 percent give 0.75.
        size *= particleFactor(params.particlesScale);
        opacity *= particleFactor(params.particlesOpacity);
      }
      c.size = toFloat(size);
      c.opacity = toFloat(opacity);
    }
    system.transforms.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) normalizeAffine(chains[size_t(i)].chain, system.transforms[size_t(i)].data());
    keepCarried(system.particles, [&](RenderParticle& p) { return carryParticle(p, chains, samples, frame.positions); });
    keepCarried(system.quads, [&](ReplicaQuad& q) { return carryQuad(q, chains, samples, frame.positions); });
  }
}

}  // namespace fl
