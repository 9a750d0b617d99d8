// Hand-made snapshots for tests: node records of every kind stacked on the layer in the order
// they are added, with still or animated values, wiring ids and switches, lights per frame and
// outline sources; finish() wires the graph and closes it as scene capture does.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "geometry/path_set.h"
#include "scene/snapshot.h"
#include "tables/node_kind.h"

namespace fltest {

// The vector of a kind's nodes in the snapshot (Emitters for an unknown kind).
std::vector<fl::NodeSnapshot>& nodesOf(fl::Snapshot& snapshot, fl::NodeKind kind);

// One value set for every time (the track is not animated).
void setStill(fl::NodeSnapshot& node, int32_t param, std::initializer_list<double> values);

// Animated: one sample per frame from `firstFrame`, `dims` values a frame, every frame stored.
void setAnimated(fl::NodeSnapshot& node, int32_t param, int64_t firstFrame, const std::vector<double>& samples,
                 double frameDuration = 1.0 / 30.0);

// A closed square outline of side `size` at (x, y).
std::shared_ptr<fl::PathSet> squareOutline(float x, float y, float size);

struct SceneBuilder {
  std::unique_ptr<fl::Snapshot> snapshot = std::make_unique<fl::Snapshot>();
  int32_t nextEffectIndex = 1;  // the main effect sits at 0

  // A fresh node of the kind at the next place on the layer; returns its node index.
  int32_t add(fl::NodeKind kind, int32_t nodeId = 0, int32_t inputId = 0, bool active = true);
  fl::NodeSnapshot& node(fl::NodeKind kind, int32_t index);

  void lightsAt(int64_t frame, std::vector<fl::Light> lights);
  // A new outline source; returns its index.
  int32_t outline(std::shared_ptr<fl::PathSet> defaultSet, std::map<int64_t, std::shared_ptr<fl::PathSet>> byFrame = {});
  // Gives an Emitter an outline source (-1 none); Emitters without one read none.
  void emitterOutline(int32_t emitter, int32_t source);

  // The systems from the node order, then finishGraph.
  fl::Snapshot& finish();
};

}  // namespace fltest
