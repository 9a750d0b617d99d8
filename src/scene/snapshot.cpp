/*
 * Answers a renderer's queries about nodes at a given time from the records captured in a
 * Snapshot. For emitters, particles and auxiliaries the caller's index is the node's position in
 * its vector. For forces, turbulences, path nodes, transforms and replicas it is a position in
 * that kind's active list, which then names the node, so count, values, curve, target and seed of
 * one modifier share one index. An index outside its list yields default values, -1, null or a
 * fixed fallback instead of an error, and a null output pointer makes a call do nothing.
 */
#include "scene/snapshot.h"

#include <algorithm>
#include <cmath>

#include "scene/scene_hash.h"
#include "tables/node_tables.h"

namespace fl {
namespace {

template <class T>
bool inRange(const std::vector<T>& v, int32_t index) {
  // The sign is tested before the cast, so the -1 that stands for "none" in the index lists fails
  // here.
  return index >= 0 && std::size_t(index) < v.size();
}

// The node at a position of a kind's active list; null out of range.
const NodeSnapshot* activeNode(const std::vector<NodeSnapshot>& nodes, const std::vector<int32_t>& active,
                               int32_t index) {
  // Both steps are checked: the position in the active list, then the node index stored there.
  // With an active list of {0, 2}, index 1 gives nodes[2] and index 2 gives null.
  if (!inRange(active, index)) return nullptr;
  const int32_t n = active[std::size_t(index)];
  return inRange(nodes, n) ? &nodes[std::size_t(n)] : nullptr;
}

// The fallback -1 is also the value for a modifier that acts on every system.
int32_t targetAt(const std::vector<int32_t>& targets, int32_t index) {
  return inRange(targets, index) ? targets[std::size_t(index)] : -1;
}

// A parameter without a track counts as not animated.
bool trackAnimated(const NodeSnapshot& node, int32_t param) {
  return inRange(node.tracks, param) && node.tracks[std::size_t(param)].animated;
}

// Each step can be undone (xor with a shifted copy, multiplication by an odd number modulo 2^32),
// so two different inputs never give the same seed.
uint32_t mixSeed(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// The node's own Node ID, or for a node without one its place on the layer above 2^31.
uint32_t seedId(const NodeSnapshot& node) {
  // Effect index 3 without a Node ID gives 2147483651, which no positive signed 32-bit ID can
  // equal.
  return node.nodeId > 0 ? uint32_t(node.nodeId) : uint32_t(node.effectIndex) + 0x80000000u;
}

}  // namespace

int64_t nearestSampleFrame(double time, double frameDuration) {
  // Cleared before the division. A zero duration is left to clampedFrame, which handles the NaN or
  // infinite quotient. With 0.5 s frames, 1.25 s is 2.5 frames and rounds to 3, and -1.25 s rounds
  // to -3.
  if (!std::isfinite(time)) time = 0;
  return clampedFrame(std::round(time / frameDuration));
}

int32_t Snapshot::emitterCount() const { return int32_t(emitters.size()); }
int32_t Snapshot::particleCount() const { return int32_t(particles.size()); }

void Snapshot::emitterAt(int32_t index, double t, EmitterParams* out) const {
  if (!out) return;
  if (inRange(emitters, index))
    evalEmitter(emitters[std::size_t(index)], t, out);
  else
    *out = EmitterParams{};
}

void Snapshot::emitterCurves(int32_t index, EmitterCurves* out) const {
  if (out) *out = inRange(emitters, index) ? emitters[std::size_t(index)].emitterCurves : EmitterCurves{};
}

bool Snapshot::emitterRateIsConstant(int32_t index) const {
  // An index out of range counts as constant, in line with emitterAt, which returns the same
  // defaults for it at every time.
  return !inRange(emitters, index) || !trackAnimated(emitters[std::size_t(index)], paramIndex(EmitterParam::ParticlesPerSecond));
}

void Snapshot::particleAt(int32_t index, double t, ParticleParams* out) const {
  if (!out) return;
  if (inRange(particles, index))
    evalParticle(particles[std::size_t(index)], t, out);
  else
    *out = ParticleParams{};
}

void Snapshot::particleCurves(int32_t index, ParticleCurves* out) const {
  if (out) *out = inRange(particles, index) ? particles[std::size_t(index)].particleCurves : ParticleCurves{};
}

double Snapshot::particleMaxLife(int32_t index) const {
  return inRange(particles, index) ? particles[std::size_t(index)].maxLife : 0.0;
}

// The time is ignored because the settings were captured once, at the frame time.
void Snapshot::settingsAt(double, MainSettings* out) const {
  if (out) *out = settings;
}

void Snapshot::lightsAt(double t, std::vector<Light>* out) const {
  if (!out) return;
  // Cleared first, so that a snapshot without sampled lights returns an empty list and not the
  // caller's old one. The empty test must stay, since nearestEntry needs at least one entry.
  out->clear();
  if (lightsByFrame.empty()) return;
  *out = nearestEntry(lightsByFrame, nearestSampleFrame(t, trackFrameDuration))->second;
}

const PathSet* Snapshot::emitterOutlineAt(int32_t index, double t) const {
  if (!inRange(emitterOutline, index) || !inRange(emitters, index)) return nullptr;
  // Emitters reach their outline through an index, so several can share one source. An emitter
  // without an outline holds -1, which the next test turns into null.
  const int32_t source = emitterOutline[std::size_t(index)];
  if (!inRange(outlineSources, source)) return nullptr;
  return outlineAt(outlineSources[std::size_t(source)], t, trackFrameDuration);
}

// Counts the switched-on forces, not the force nodes, so callers loop over active list positions.
int32_t Snapshot::forceCount() const { return int32_t(forceActive.size()); }

void Snapshot::forceAt(int32_t index, double t, ForceParams* out) const {
  if (!out) return;
  if (const NodeSnapshot* n = activeNode(forces, forceActive, index))
    evalForce(*n, t, out);
  else
    *out = ForceParams{};
}

void Snapshot::forceCurve(int32_t index, Curve* out) const {
  if (!out) return;
  const NodeSnapshot* n = activeNode(forces, forceActive, index);
  *out = n ? n->forceCurve : Curve{};
}

int32_t Snapshot::forceTarget(int32_t index) const { return targetAt(forceTargets, index); }

uint32_t Snapshot::forceSeed(int32_t index) const {
  const NodeSnapshot* n = activeNode(forces, forceActive, index);
  // The multiplier is odd, so forces with different IDs get different seeds. Changing either
  // constant changes the seed of every force.
  return n ? mixSeed(2135587861u - seedId(*n) * 1640531527u) : 1u;
}

int32_t Snapshot::auxiliaryCount() const { return int32_t(auxiliaries.size()); }

void Snapshot::auxiliaryAt(int32_t index, double t, AuxiliaryParams* out) const {
  if (!out) return;
  if (inRange(auxiliaries, index))
    evalAuxiliary(auxiliaries[std::size_t(index)], t, out);
  else
    *out = AuxiliaryParams{};
}

void Snapshot::auxiliaryCurve(int32_t index, Curve* out) const {
  if (out) *out = inRange(auxiliaries, index) ? auxiliaries[std::size_t(index)].auxiliaryCurve : Curve{};
}

bool Snapshot::auxiliaryRateIsConstant(int32_t index) const {
  return !inRange(auxiliaries, index) ||
         !trackAnimated(auxiliaries[std::size_t(index)], paramIndex(AuxiliaryParam::ParticlesPerSecond));
}

int32_t Snapshot::turbulenceCount() const { return int32_t(turbulenceActive.size()); }

void Snapshot::turbulenceAt(int32_t index, double t, TurbulenceParams* out) const {
  if (!out) return;
  if (const NodeSnapshot* n = activeNode(turbulences, turbulenceActive, index))
    evalTurbulence(*n, t, out);
  else
    *out = TurbulenceParams{};
}

void Snapshot::turbulenceCurve(int32_t index, Curve* out) const {
  if (!out) return;
  const NodeSnapshot* n = activeNode(turbulences, turbulenceActive, index);
  *out = n ? n->turbulenceCurve : Curve{};
}

int32_t Snapshot::turbulenceTarget(int32_t index) const { return targetAt(turbulenceTargets, index); }

uint32_t Snapshot::turbulenceSeed(int32_t index) const {
  const NodeSnapshot* n = activeNode(turbulences, turbulenceActive, index);
  // These constants differ from those in forceSeed, so a force and a turbulence with the same ID
  // do not share a seed.
  return n ? mixSeed(1013904242u - seedId(*n) * 2048144789u) : 1u;
}

int32_t Snapshot::pathNodeCount() const { return int32_t(pathActive.size()); }

void Snapshot::pathNodeStartsAtEmitter(int32_t index, double t, int32_t* out) const {
  if (!out) return;
  *out = 0;
  const NodeSnapshot* n = activeNode(pathNodes, pathActive, index);
  // Tested before the track is subscripted. Rows start at track 1, hence one track more than there
  // are rows.
  if (!n || n->tracks.size() < std::size_t(kTraluneParamRows) + 1) return;
  double v[4];
  n->tracks[std::size_t(paramIndex(MotionPathParam::ParticlesStart))].evaluate(t, v);
  // The choice counts from 1 and the result from 0: a value of 1 gives 0, and 2 or more gives 1. A
  // non-finite value is read as choice 1.
  const double choice = std::isfinite(v[0]) ? std::round(v[0]) : 1.0;
  *out = choice > 1 ? 1 : 0;
}

void Snapshot::pathNodeShape(int32_t index, PathNodeShape* out) const {
  if (!out) return;
  const NodeSnapshot* n = activeNode(pathNodes, pathActive, index);
  *out = n ? n->pathShape : PathNodeShape{};
}

int32_t Snapshot::pathNodeTarget(int32_t index) const { return targetAt(pathTargets, index); }

int32_t Snapshot::transformCount() const { return int32_t(transformActive.size()); }

void Snapshot::transformAt(int32_t index, double t, TransformParams* out) const {
  if (!out) return;
  if (const NodeSnapshot* n = activeNode(transforms, transformActive, index))
    evalTransform(*n, t, out);
  else
    *out = TransformParams{};
}

int32_t Snapshot::transformTarget(int32_t index) const { return targetAt(transformTargets, index); }

bool Snapshot::transformLayerMatrixAt(int32_t index, double t, float out[12]) const {
  const NodeSnapshot* n = activeNode(transforms, transformActive, index);
  // On false, out is left untouched, so the caller must look at the result before using the
  // matrix.
  if (!out || !n || n->transformLayerId == 0 || n->layerSamples.empty()) return false;
  const LayerSample* best = &n->layerSamples.front();
  double bestDistance = std::fabs(best->time - t);
  // The whole list is scanned, so the samples need no order. Matrices are not blended: with
  // samples at 0 s and 1 s, a time of 0.5 s takes whichever is listed first.
  for (const LayerSample& s : n->layerSamples) {
    const double d = std::fabs(s.time - t);
    if (d < bestDistance) best = &s, bestDistance = d;  // only a strictly nearer sample wins
  }
  std::copy(best->matrix, best->matrix + 12, out);
  return true;
}

int32_t Snapshot::replicaCount() const { return int32_t(replicaActive.size()); }

void Snapshot::replicaAt(int32_t index, double t, ReplicaParams* out) const {
  if (!out) return;
  if (const NodeSnapshot* n = activeNode(replicas, replicaActive, index))
    evalReplica(*n, t, out);
  else
    *out = ReplicaParams{};
}

void Snapshot::replicaCurves(int32_t index, ReplicaCurves* out) const {
  if (!out) return;
  const NodeSnapshot* n = activeNode(replicas, replicaActive, index);
  *out = n ? n->replicaCurves : ReplicaCurves{};
}

int32_t Snapshot::replicaTarget(int32_t index) const { return targetAt(replicaTargets, index); }

// Returns the stored value without computing it, so it is 0 until finishGraph has run.
uint64_t Snapshot::graphHash() const { return graphHashValue; }

void destroySnapshot(Snapshot* snapshot) {
  // The destructor is called directly, so a later delete or a second call on the same pointer
  // would destroy the members twice.
  if (snapshot) snapshot->~Snapshot();
}

}  // namespace fl
