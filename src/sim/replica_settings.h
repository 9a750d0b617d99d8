// A Replica node's values at one motion sample, made finite, clamped and turned into the units
// the copy layouts work in, and the Replica nodes that act on one particle system.
#pragma once
#include <cstdint>
#include <vector>

#include "geometry/path_set.h"
#include "scene/light.h"
#include "scene/node_params.h"
#include "scene/param_source.h"

namespace fl {

enum ReplicateType : int32_t {
  kReplicaOffset = 0,
  kReplicaLinear = 1,
  kReplicaGrid = 2,
  kReplicaSphere = 3,
  kReplicaCorners = 4,
  kReplicaScatter = 5,
  kReplicaFlow = 6,
  kReplicaPath = 7,
  kReplicaSpline = 8,
};

inline constexpr int32_t kMaxReplicaCopies = 100000;

struct ReplicaSettings {
  ReplicaParams params;  // the node's record at this sample, its type the reference sample's
  int32_t type = 0;
  float origin[3] = {960, 540, 0};
  float scale[3] = {1, 1, 1};  // factors
  float offset[3] = {0, 0, 0};
  double angle[3] = {0, 0, 0};  // degrees
  float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float offsetPositionFactor = 1;
  float offsetAngleFactor = 1;
  float scaleCubeRoot = 1;
  uint8_t averageDistances = 1;
  int32_t gridColumns = 1, gridRows = 1, gridLayers = 1;
  int32_t gridTotal = 1;  // at most kMaxReplicaCopies
  float gridSpacing[3] = {50, 50, 50};
  uint8_t pathReady = 0;
  PathSet path;  // Path and Spline only
  float pathStart[3] = {0, 0, 0};
  uint32_t seed = 0;
  double flowScale = 200;
  double flowEvolution = 0;
  float flowStrength = 1;
};

// The Random Seed as a whole number: finite (default 1000), within +-1e9, rounded half away.
uint32_t replicaSeedValue(double randomSeed);

// Fills `out` from one sample's values; `lights` (the composition's at the sample) is read only
// for Path and Spline, and may be null.
void readReplicaSettings(const ReplicaParams& params, const std::vector<Light>* lights, ReplicaSettings& out);

// The Replica nodes acting on the system of wiring row `rowIndex`: those wired to its Particle
// node, then those acting on every system, each in increasing index.
std::vector<int32_t> replicaNodesOf(const ParamSource& source, const std::vector<SystemWiring>& rows, int64_t rowIndex);

}  // namespace fl
