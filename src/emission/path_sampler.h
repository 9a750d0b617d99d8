// Birth points on or inside the outlines of a Path emitter: set up once per emitted frame from
// the Emitter's path settings, then read by any number of threads, each draw mapping two
// uniform numbers to one point. Also the colour of the effect's layer under a point.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/path_set.h"
#include "geometry/vec.h"
#include "scene/layer_image.h"

namespace fl {

enum class PathEmitType : int32_t { Volume = 0, Edge = 1, EdgeWeighted = 2 };

struct PathSample {
  V3 position{0, 0, 0};
  V3 tangent{0, 0, 0};
  V3 normal{0, 0, 0};
  float fraction = 0;                // along all outlines (Edge modes) or across the fill's X extent (Volume)
  int32_t pathIndex = -1;            // -1 in Volume mode
  double pathU = 0;                  // along that path, 0..1
  float trimStart = 0, trimEnd = 1;  // Edge modes only
};

struct PathSampler {
  const PathSet* pathSet = nullptr;  // not owned
  bool valid = false;
  bool volume = false;
  double trimStart = 0, trimEnd = 1;  // fractions of each path, or of the fill's X extent
  double offset = 0;                  // start of the window inside the trimmed part, [0, 1)
  double emitRange = 1;               // length of the window, fraction of the trimmed part
  std::vector<double> cumulative;     // Edge modes: running sum of the path weights
  std::vector<double> weights;
  double totalWeight = 0;
  std::shared_ptr<const PathFill> pathFill;  // Volume mode
  float xRanges[2][2] = {{0, 0}, {0, 0}};    // Volume mode: X intervals of the window
  int32_t xRangeCount = 0;
  std::vector<double> bucketCumulative;  // Volume mode: running sum of the bucket weights

  // Resets and sets up; emitType 0 Volume, 1 Edge, 2 Edge Weighted; the four values in percent.
  void init(const PathSet* set, int32_t emitType, double trim, double trimEnd, double offset, double emitRange);
  // The Edge-mode weights: by length, or one share per path.
  void computeWeights(bool byLength);
  // One draw from u, v in [0, 1); false when not valid or the point cannot be placed.
  bool sample(double u, float v, PathSample& out) const;
};

// Red, green, blue and alpha coverage of the layer image at (x, y) in image pixels, bilinear
// and alpha-weighted, not renormalised at the edges: zeros without an image and for a point
// that is not finite or lies more than one pixel outside it.
void sampleLayerBilinear(const LayerImage& layer, double x, double y, float out[4]);

}  // namespace fl
