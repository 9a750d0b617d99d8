/*
 * Assembles a snapshot by hand, node by node, and closes it with the scene code's own wiring
 * functions. SceneBuilder::add files each node in the vector of its kind and returns its index
 * there, which node() and emitterOutline() then take; the free functions edit one track of a node
 * so obtained. A reference from node() may dangle after another add of the same kind, as the
 * vector can move. finish() comes last, because it derives the systems from the nodes present at
 * that moment.
 */
#include "support/scene_builder.h"

#include <stdexcept>

#include "scene/graph_wiring.h"

namespace fltest {

std::vector<fl::NodeSnapshot>& nodesOf(fl::Snapshot& s, fl::NodeKind kind) {
  switch (kind) {
    case fl::NodeKind::Particle: return s.particles;
    case fl::NodeKind::Force: return s.forces;
    case fl::NodeKind::Auxiliary: return s.auxiliaries;
    case fl::NodeKind::Turbulence: return s.turbulences;
    case fl::NodeKind::MotionPath: return s.pathNodes;
    case fl::NodeKind::Transform: return s.transforms;
    case fl::NodeKind::Replica: return s.replicas;
    default: return s.emitters;
  }
}

// Throws for a negative index, one past the end, or a track without dimensions. setAnimated relies
// on the last, as it divides by dims.
static fl::Track& trackOf(fl::NodeSnapshot& node, int32_t param) {
  if (param < 0 || std::size_t(param) >= node.tracks.size() || node.tracks[std::size_t(param)].dims <= 0)
    throw std::invalid_argument("no sampled track at that parameter");
  return node.tracks[std::size_t(param)];
}

// Components not given keep the defaults they had, and values past the fourth are ignored.
void setStill(fl::NodeSnapshot& node, int32_t param, std::initializer_list<double> values) {
  fl::Track& t = trackOf(node, param);
  t.animated = false;
  t.samples.clear();
  int32_t i = 0;
  for (double v : values)
    if (i < 4) t.defaults[i++] = v;
}

void setAnimated(fl::NodeSnapshot& node, int32_t param, int64_t firstFrame, const std::vector<double>& samples,
                 double frameDuration) {
  fl::Track& t = trackOf(node, param);
  // With dims 3, six samples are two frames, while seven or none are refused.
  if (samples.empty() || samples.size() % std::size_t(t.dims) != 0)
    throw std::invalid_argument("samples must hold whole frames");
  t.animated = true;
  t.frameDuration = frameDuration;
  t.firstFrame = firstFrame;
  t.samples = samples;
}

std::shared_ptr<fl::PathSet> squareOutline(float x, float y, float size) {
  auto set = std::make_shared<fl::PathSet>();
  set->paths.push_back({{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}});
  // The fourth corner is not followed by the first again; this flag closes the square. Points and
  // flag are both in place before updateDerived runs.
  set->closed.push_back(1);
  set->updateDerived(true);
  return set;
}

int32_t SceneBuilder::add(fl::NodeKind kind, int32_t nodeId, int32_t inputId, bool active) {
  fl::NodeSnapshot n;
  switch (kind) {
    case fl::NodeKind::Emitter: n = fl::makeEmitterNode(); break;
    case fl::NodeKind::Particle: n = fl::makeParticleNode(); break;
    case fl::NodeKind::Force: n = fl::makeForceNode(); break;
    case fl::NodeKind::Auxiliary: n = fl::makeAuxiliaryNode(); break;
    case fl::NodeKind::Turbulence: n = fl::makeTurbulenceNode(); break;
    case fl::NodeKind::MotionPath: n = fl::makePathNode(); break;
    case fl::NodeKind::Transform: n = fl::makeTransformNode(); break;
    case fl::NodeKind::Replica: n = fl::makeReplicaNode(); break;
    default: throw std::invalid_argument("not a node kind");
  }
  // One counter serves all kinds, so order on the layer survives the split into vectors: Emitter,
  // Force, Emitter get effect indices 1, 2, 3 but node indices 0, 0, 1.
  n.effectIndex = nextEffectIndex++;
  n.nodeId = nodeId;
  n.inputId = inputId;
  n.active = active;
  std::vector<fl::NodeSnapshot>& nodes = nodesOf(*snapshot, kind);
  nodes.push_back(std::move(n));
  // Keeps emitterOutline parallel to the emitters, one slot each, so emitterOutline() can index it
  // by emitter.
  if (kind == fl::NodeKind::Emitter) snapshot->emitterOutline.push_back(-1);
  return int32_t(nodes.size() - 1);
}

fl::NodeSnapshot& SceneBuilder::node(fl::NodeKind kind, int32_t index) {
  // A negative index turns into a huge size_t, so at() throws for it as for one past the end.
  return nodesOf(*snapshot, kind).at(std::size_t(index));
}

void SceneBuilder::lightsAt(int64_t frame, std::vector<fl::Light> lights) {
  snapshot->lightsByFrame[frame] = std::move(lights);
}

int32_t SceneBuilder::outline(std::shared_ptr<fl::PathSet> defaultSet,
                              std::map<int64_t, std::shared_ptr<fl::PathSet>> byFrame) {
  snapshot->outlineSources.push_back({std::move(defaultSet), std::move(byFrame)});
  return int32_t(snapshot->outlineSources.size() - 1);
}

void SceneBuilder::emitterOutline(int32_t emitter, int32_t source) {
  snapshot->emitterOutline.at(std::size_t(emitter)) = source;
}

fl::Snapshot& SceneBuilder::finish() {
  // The systems are stored first, so finishGraph works on a snapshot that already has them.
  snapshot->systems = fl::resolveParticleSources(fl::orderNodes(*snapshot));
  fl::finishGraph(*snapshot);
  return *snapshot;
}

}  // namespace fltest
