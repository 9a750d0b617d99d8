/*
 * Reads the node effects on a layer into the snapshot and samples their animated parameters on
 * frame grids. gatherNodes creates the records first, then reads each effect, which also fills a
 * shared list of animated streams. Life limits, particle systems and the frame schedule follow
 * from those records, and only then is it known which nodes matter. trackFrames picks the grid for
 * each animated parameter of such a node, and the stream values are stored on it. Lights, outlines
 * and the closing graph pass come last, so the steps must keep this order.
 */
#include "scene/gather.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "scene/graph_wiring.h"
#include "scene/layer_motion.h"
#include "scene/lights.h"
#include "scene/node_effects.h"
#include "scene/outline_sources.h"
#include "tables/emitter_table.h"
#include "tables/motion_path_table.h"
#include "tables/node_kind.h"
#include "tables/particle_table.h"
#include "tables/replica_table.h"
#include "tables/transform_table.h"

namespace fl {
namespace {

constexpr int32_t kLifeReads = 256;  // intervals of the life-limit scan

// The node vector and reference list of each kind, in the order records are read.
struct KindSlot {
  NodeKind kind;
  std::vector<NodeSnapshot> Snapshot::*nodes;
};
// A kind's position here is its slot number. slotOf's fallback 2 and the slots 2 and 4 to 7 in
// gatherNodes' modifier table count on this order.
constexpr KindSlot kKinds[] = {
    {NodeKind::Emitter, &Snapshot::emitters},       {NodeKind::Particle, &Snapshot::particles},
    {NodeKind::Force, &Snapshot::forces},           {NodeKind::Auxiliary, &Snapshot::auxiliaries},
    {NodeKind::Turbulence, &Snapshot::turbulences}, {NodeKind::MotionPath, &Snapshot::pathNodes},
    {NodeKind::Transform, &Snapshot::transforms},   {NodeKind::Replica, &Snapshot::replicas},
};

std::size_t slotOf(int32_t kind) {
  for (std::size_t i = 0; i < std::size(kKinds); ++i)
    if (int32_t(kKinds[i].kind) == kind) return i;
  return 2;  // any other kind is read as a Force
}

// The default has to agree with slotOf: an unlisted kind gets a Force record and lands in the
// forces vector.
NodeSnapshot makeNode(int32_t kind) {
  switch (NodeKind(kind)) {
    case NodeKind::Emitter: return makeEmitterNode();
    case NodeKind::Particle: return makeParticleNode();
    case NodeKind::Auxiliary: return makeAuxiliaryNode();
    case NodeKind::Turbulence: return makeTurbulenceNode();
    case NodeKind::MotionPath: return makePathNode();
    case NodeKind::Transform: return makeTransformNode();
    case NodeKind::Replica: return makeReplicaNode();
    default: return makeForceNode();
  }
}

int64_t clampFrame(double f) {
  // NaN is caught first because std::clamp would pass it on, and converting NaN or an out-of-range
  // double to an integer is undefined.
  if (std::isnan(f)) return 0;
  return int64_t(std::clamp(f, -kFrameNumberLimit, kFrameNumberLimit));
}

// (A) the longest life a particle of this node can have, with a tenth of headroom when animated.
void lifeLimit(NodeSnapshot& node, const std::vector<AnimatedStream>& animated, const GatherRequest& request,
               GatherStats& stats) {
  const int32_t lifeIndex = paramIndex(ParticleParam::Life);
  const Track& life = node.tracks[std::size_t(lifeIndex)];
  double v = life.defaults[0];
  // Written as a negated test so that NaN becomes 0 as well as a negative life.
  if (!(v >= 0)) v = 0;
  if (life.animated) {
    const double span = std::max(request.timeBase.frameDuration, request.layerDuration);
    for (const AnimatedStream& a : animated) {
      if (a.node != &node || a.param != lifeIndex) continue;
      // Both ends are read, so there are 257 reads; over a 10 second layer they lie about 0.04
      // seconds apart. A peak between two reads can be missed, which the headroom below allows
      // for: a highest read of 5 seconds gives a limit of 5.5.
      for (int32_t i = 0; i <= kLifeReads; ++i) {
        double value[4] = {life.defaults[0], 0, 0, 0};
        ++stats.valueReads;
        if (streamValueAt(*a.stream, double(i) * span / kLifeReads, 1, value) && value[0] > v) v = value[0];
      }
    }
    v *= 1.1;
  }
  node.maxLife = std::min(kMaxLifeLimit, v);
}

// (C) the frames a track is stored at and the seconds per frame of its grid.
void trackFrames(const AnimatedStream& a, bool isTransform, const GatherRequest& request,
                 const FrameSchedule& schedule, std::vector<int64_t>& frames, double& step) {
  const NodeSnapshot& node = *a.node;
  const Track& track = node.tracks[std::size_t(a.param)];
  const double d = request.timeBase.frameDuration;
  const bool emitterRate = node.kind == int32_t(NodeKind::Emitter) && a.param == paramIndex(EmitterParam::ParticlesPerSecond);
  const bool origin = (node.kind == int32_t(NodeKind::Emitter) && isEmitterOriginParam(a.param)) ||
                      (node.kind == int32_t(NodeKind::Auxiliary) && isAuxiliaryOriginParam(a.param));
  // A range of frames, only its last kMaxTrackSpan + 1: anything earlier is dropped below anyway.
  auto addRange = [&](int64_t first, int64_t last) {
    // Bounding the start keeps the loop finite work even when the two ends are extremely far
    // apart.
    for (int64_t f = std::max(first, last - kMaxTrackSpan); f <= last; ++f) frames.push_back(f);
  };
  frames.clear();
  if (isTransform) {
    // Ten grid steps a frame over the span of the motion samples, with one spare step at either
    // side. At 30 frames a second the step is 1/300 s, so samples from 0.502 to 0.511 s lie at
    // 150.6 and 153.3 and give grid points 149 to 155.
    step = d / 10;
    const MotionSamples& s = request.samples;
    double lo = s.times[0], hi = s.times[0];
    for (int32_t i = 1; i < s.count && i < kMaxMotionSamples; ++i) {
      lo = std::min(lo, s.times[i]);
      hi = std::max(hi, s.times[i]);
    }
    addRange(clampFrame(std::floor(lo / step) - 1), clampFrame(std::ceil(hi / step) + 1));
  } else if (track.expression) {
    double g = request.linkLayersExpression;
    // A step that is not finite counts as one frame. The lower bound of 0.1 also keeps the
    // divisions by g below away from zero.
    g = std::isfinite(g) ? std::clamp(g, 0.1, 1000.0) : 1.0;
    step = d * g;
    for (int64_t f : schedule.frames) {
      // Stores two grid points at or before the frame and two after it. With g = 2.5, frame 7 lies
      // at 2.8, so k is 2 and points 1 to 4 are stored, which stand for frames 2.5, 5, 7.5 and 10.
      const int64_t k = clampFrame(std::floor(double(f) / g));
      for (int64_t i = -1; i <= 2; ++i) frames.push_back(k + i);
    }
    if (emitterRate && schedule.emitLast >= schedule.emitFirst) {
      if (g >= 1) {
        // Consecutive emitting frames land on every grid point between the two ends.
        addRange(clampFrame(std::floor(double(schedule.emitFirst) / g)),
                 clampFrame(std::floor(double(schedule.emitLast) / g)));
      } else {
        // Below one frame a step, only each emitting frame's own grid point; frames whose point
        // would lie more than a track's span below the last are dropped below anyway.
        const int64_t from = std::max(schedule.emitFirst, schedule.emitLast - int64_t(double(kMaxTrackSpan) * g) - 2);
        for (int64_t m = from; m <= schedule.emitLast; ++m) frames.push_back(clampFrame(std::floor(double(m) / g)));
      }
    }
  } else if (schedule.fineOrigin && origin) {
    // Tenths of a frame from each scheduled frame up to and including the next one: frame 7 gives
    // points 70 to 80. An origin driven by an expression has already taken the branch above and
    // keeps that grid.
    step = d / 10;
    for (int64_t f : schedule.frames)
      for (int64_t i = 0; i <= 10; ++i) frames.push_back(clampFrame(10.0 * double(f)) + i);
  } else {
    step = d;
    frames = schedule.frames;
    // The schedule is thinned, while the rate is needed at every emitting frame, so the whole
    // emitting range is added to it.
    if (emitterRate && schedule.emitLast >= schedule.emitFirst) addRange(schedule.emitFirst, schedule.emitLast);
  }
  // The ranges above overlap, so duplicates are removed here; the trim below also needs sorted
  // frames for its binary search.
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  if (!frames.empty() && frames.back() - frames.front() > kMaxTrackSpan) {
    // The latest frames win: the track keeps its end and loses what lies more than kMaxTrackSpan
    // grid points before it.
    const int64_t keepFrom = frames.back() - kMaxTrackSpan;
    frames.erase(frames.begin(), std::lower_bound(frames.begin(), frames.end(), keepFrom));
  }
}

}  // namespace

bool gatherNodes(SuiteSet& suites, const InstanceId& id, const GatherRequest& request, Snapshot& snapshot,
                 FrameSchedule& schedule, GatherStats& stats) {
  stats = GatherStats{};
  // Everything is emptied before the first step that can fail, so a false return leaves no nodes
  // from an earlier frame.
  for (const KindSlot& k : kKinds) (snapshot.*k.nodes).clear();
  snapshot.systems.clear();
  snapshot.lightsByFrame.clear();
  snapshot.outlineSources.clear();
  snapshot.emitterOutline.clear();
  const double d = request.timeBase.frameDuration;
  snapshot.trackFrameDuration = d;

  NodeEffectsHolder found;
  if (!findNodeEffects(suites, id, found.list)) return false;

  // Records in layer order per kind, with the effect reference each was read from.
  std::vector<AEGP_EffectRefH> refs[std::size(kKinds)];
  // Nodes and references are pushed in step, so refs[slot][i] belongs to node i of that slot.
  for (const NodeEffect& e : found.list.effects) {
    const std::size_t slot = slotOf(e.kind);
    NodeSnapshot node = makeNode(e.kind);
    node.effectIndex = e.index;
    node.active = e.active;
    (snapshot.*kKinds[slot].nodes).push_back(std::move(node));
    refs[slot].push_back(e.effect);
  }

  std::vector<AnimatedStream> animated;
  ReadContext ctx{suites, request.time, animated, stats, id};
  // Reading starts only when every record is in place: the animated streams point at their nodes,
  // and a later push_back could move those nodes in memory.
  for (std::size_t slot = 0; slot < std::size(kKinds); ++slot) {
    std::vector<NodeSnapshot>& nodes = snapshot.*kKinds[slot].nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) readNodeEffect(ctx, nodes[i], refs[slot][i]);
  }
  // Needs the animated list to be complete, and has to set maxLife before frameSchedule is given
  // the snapshot.
  for (NodeSnapshot& p : snapshot.particles) lifeLimit(p, animated, request, stats);

  snapshot.systems = resolveParticleSources(orderNodes(snapshot));
  frameSchedule(&schedule, snapshot, snapshot.systems, request.timeBase, request.samples, request.simulationOn,
                kScheduleMaxFrames);

  // (B) the nodes some system depends on.
  std::set<const NodeSnapshot*> needed;
  std::vector<bool> particleUsed(snapshot.particles.size(), false);
  auto inside = [](int32_t i, const std::vector<NodeSnapshot>& v) { return i >= 0 && std::size_t(i) < v.size(); };
  // An Auxiliary system's row carries no Emitter index. The Emitter and the Particles further up
  // its chain still get in, because each Particle on the chain has a row of its own.
  for (const SystemWiring& row : snapshot.systems) {
    if (inside(row.emitter, snapshot.emitters)) needed.insert(&snapshot.emitters[std::size_t(row.emitter)]);
    if (inside(row.auxiliary, snapshot.auxiliaries)) needed.insert(&snapshot.auxiliaries[std::size_t(row.auxiliary)]);
    if (inside(row.particle, snapshot.particles)) {
      needed.insert(&snapshot.particles[std::size_t(row.particle)]);
      particleUsed[std::size_t(row.particle)] = true;
    }
  }
  // The target lookups below read these lists. finishGraph builds them again at the end.
  wireAllModifiers(snapshot);
  PathPointCache pathPoints;
  bool lightsNeeded = false;
  struct Modifier {
    std::size_t slot;
    int32_t (Snapshot::*target)(int32_t) const;
  };
  const Modifier modifiers[] = {{2, &Snapshot::forceTarget},     {4, &Snapshot::turbulenceTarget},
                                {5, &Snapshot::pathNodeTarget},  {6, &Snapshot::transformTarget},
                                {7, &Snapshot::replicaTarget}};
  for (const Modifier& m : modifiers) {
    std::vector<NodeSnapshot>& nodes = snapshot.*kKinds[m.slot].nodes;
    int32_t active = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      NodeSnapshot& node = nodes[i];
      if (!node.active) continue;
      // Targets are numbered among the switched-on nodes only, so the counter moves on only for
      // those. With nodes on, off, on, the third node's target is at position 1. A negative target
      // means every system, so such a node is needed as soon as one system exists.
      const int32_t t = (snapshot.*m.target)(active++);
      const bool isNeeded = t < 0 ? !snapshot.systems.empty()
                                  : (std::size_t(t) < particleUsed.size() && particleUsed[std::size_t(t)]);
      if (!isNeeded) continue;
      needed.insert(&node);
      const AEGP_EffectRefH effect = refs[m.slot][i];
      if (node.kind == int32_t(NodeKind::MotionPath)) {
        node.pathLayerId = int32_t(suites.layerIdAt(effect, paramIndex(MotionPathParam::PathLayer), request.time));
        if (node.pathLayerId != 0) {
          // Motion Path nodes that follow the same layer share one sampling. A null result is
          // cached too, so a layer that cannot be sampled is tried once.
          auto it = pathPoints.find(node.pathLayerId);
          if (it == pathPoints.end()) {
            ++stats.layersSampled;
            it = pathPoints.emplace(node.pathLayerId, sampleLayerPath(suites, id, node.pathLayerId, d)).first;
          }
          node.pathShape.points = it->second;
        }
      } else if (node.kind == int32_t(NodeKind::Transform)) {
        node.transformLayerId =
            int32_t(suites.layerIdAt(effect, paramIndex(TransformParam::InheritMotion), request.time));
        ++stats.layersSampled;
        sampleTransformLayer(suites, id, node, request.samples.times,
                             std::clamp(request.samples.count, 0, kMaxMotionSamples));
      } else if (node.kind == int32_t(NodeKind::Replica)) {
        const Track& type = node.tracks[std::size_t(paramIndex(ReplicaParam::ReplicateType))];
        const double v = std::isfinite(type.defaults[0]) ? type.defaults[0] : 1.0;
        // An animated type counts as needing lights whatever its value at time 0, since it may
        // change later. A fixed one counts when it rounds to 8 or 9.
        if (type.animated || (v >= 7.5 && v < 9.5)) lightsNeeded = true;
      }
    }
  }

  // (C) the animated parameters of needed nodes over the frames their particles need.
  std::vector<int64_t> frames;
  for (const AnimatedStream& a : animated) {
    Track& track = a.node->tracks[std::size_t(a.param)];
    if (!needed.count(a.node)) {
      // Clearing the flag leaves a constant track, which saves the host reads for a node that no
      // system uses.
      track.animated = false;  // its defaults are its value at time 0
      continue;
    }
    const bool origin = (a.node->kind == int32_t(NodeKind::Emitter) && isEmitterOriginParam(a.param)) ||
                        (a.node->kind == int32_t(NodeKind::Auxiliary) && isAuxiliaryOriginParam(a.param));
    if (origin) track.interpolation = kTrackCatmullRom;
    double step = d;
    trackFrames(a, a.node->kind == int32_t(NodeKind::Transform), request, schedule, frames, step);
    if (frames.empty()) {
      track.animated = false;
      continue;
    }
    track.frameDuration = step;
    // Frames are grid indices in units of step, not always output frames. The track covers
    // everything from first to last, though only the listed frames are read.
    track.resize(frames.front(), frames.back());
    for (int64_t f : frames) {
      double values[4] = {track.defaults[0], track.defaults[1], track.defaults[2], track.defaults[3]};
      ++stats.valueReads;
      // A failed read stores nothing; the hole is filled with the other unsampled frames by
      // finishGraph.
      if (streamValueAt(*a.stream, double(f) * step, track.dims, values)) track.store(f, values);
    }
  }

  // (D) lights per frame, only for a Replica that replicates along lights.
  if (lightsNeeded)
    for (int64_t f : schedule.frames) readLights(suites, id, double(f) * d, &snapshot.lightsByFrame[f]);

  buildOutlineSources(suites, id, snapshot, request.time, d, schedule);
  // Has to come after all tracks are stored, as it fills their gaps and then hashes the graph.
  finishGraph(snapshot);
  return true;
}

}  // namespace fl
