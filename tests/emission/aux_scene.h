// What the emission graph tests share: an Emitter feeding Particle node 2, an Auxiliary node
// emitting from it into Particle node 4, and source particles made by hand, so that the events
// and the new particles follow from values a test can work out.
#pragma once
#include <memory>
#include <vector>

#include "emission/emission_graph.h"
#include "support/scene_builder.h"
#include "tables/auxiliary_table.h"
#include "tables/param_rows.h"
#include "tables/particle_table.h"

namespace auxtest {

// Popups store their 1-based item.
inline constexpr double kOnce = 2, kAtDeath = 3;

struct AuxScene {
  fltest::SceneBuilder b;
  fl::TimeBase timeBase;
  fl::LayerImage layer;

  AuxScene() {
    b.add(fl::NodeKind::Emitter, 1);
    b.add(fl::NodeKind::Particle, 2, 1);
    b.add(fl::NodeKind::Auxiliary, 3, 2);
    b.add(fl::NodeKind::Particle, 4, 3);
    layer.width = 1920, layer.height = 1080;
  }
  fl::NodeSnapshot& aux() { return b.node(fl::NodeKind::Auxiliary, 0); }
  void set(fl::AuxiliaryParam p, std::initializer_list<double> v) { fltest::setStill(aux(), fl::paramIndex(p), v); }
  // Particle node 0 is the sources', 1 the new particles'.
  void set(int32_t particle, fl::ParticleParam p, std::initializer_list<double> v) {
    fltest::setStill(b.node(fl::NodeKind::Particle, particle), fl::paramIndex(p), v);
  }
  // A Particle node's "Life (sec)" without randomness: its longest life too.
  void life(int32_t particle, double seconds) {
    set(particle, fl::ParticleParam::Life, {seconds});
    b.node(fl::NodeKind::Particle, particle).maxLife = seconds;
  }
  fl::Snapshot& scene() { return b.snapshot->systems.empty() ? b.finish() : *b.snapshot; }
  std::unique_ptr<fl::EmissionGraph> graph(int64_t budget = 0, fl::AbortTest abort = {}) {
    fl::Snapshot& s = scene();
    return std::make_unique<fl::EmissionGraph>(s, s.systems, timeBase, &layer, 1.0, budget, std::move(abort));
  }
  // The rows: the Emitter's first, the Auxiliary's second.
  static constexpr int64_t kSourceRow = 0, kAuxRow = 1;

  // The new particles born in [t0, t1] from sources of the Emitter's row.
  std::vector<fl::Spawn> fromSources(fl::EmissionGraph& g, const std::vector<fl::Spawn>& sources, double t0,
                                     double t1) {
    std::vector<fl::Spawn> out;
    g.emitFromSources(g.system(kAuxRow), t0, t1, sources, std::vector<int32_t>(sources.size(), kSourceRow), out);
    return out;
  }
  std::vector<fl::Spawn> fromSources(const std::vector<fl::Spawn>& sources, double t0 = 0, double t1 = 100) {
    return fromSources(*graph(), sources, t0, t1);
  }
};

inline fl::Spawn source(uint32_t id, double birthTime, float life, fl::V3 position = {0, 0, 0},
                        fl::V3 emitterVelocity = {0, 0, 0}) {
  fl::Spawn s;
  s.id = id;
  s.birthTime = birthTime;
  s.life = life;
  s.position = position;
  s.emitterVelocity = emitterVelocity;
  return s;
}

}  // namespace auxtest
