// Where a layer sits in comp space: the transform streams every layer has, a light's own
// streams, and the layer-to-world matrix with the parent chain applied.
#pragma once
#include <cstdint>
#include <string>

#include "host/project.h"

namespace host {

// One stream of a layer by the host's layer stream number, its name in project files, its type.
struct LayerStreamInfo {
  int32_t number;
  const char* name;
  StreamType type;
};

// Transform streams (the `transform` object of any layer but a camera); null for an unknown one.
const LayerStreamInfo* transformStreamInfo(int32_t number);
const LayerStreamInfo* transformStreamNamed(const std::string& name);
// A light's own streams (the `light` object); the point of interest is not among them.
const LayerStreamInfo* lightStreamInfo(int32_t number);
const LayerStreamInfo* lightStreamNamed(const std::string& name);

// The separated dimensions of a layer's position, each its own one-value stream with its own
// keys (`positionX`, `positionY`, `positionZ` in a project file). A layer with any of them has
// its position separated: the position is read from the three (0 for one left out).
inline constexpr int32_t kPositionFollower = 1001;  // + dimension 0, 1, 2
bool positionSeparated(const Layer& l);

// The layer's transform stream or its default: anchor point, position and rotations 0, scale
// 100 % on each axis.
Stream transformStream(const Layer& l, int32_t number);

// A transform stream's value at a layer time, its expression applied unless `preExpression`
// (a separated position from its followers).
StreamValue transformValueAt(const Comp& c, const Layer& l, int32_t number, double layerTime, bool preExpression);
// The light layer's own stream, or `fallback` made a new light's; null for a layer that is no
// light or a number a light lacks. Its own, not a copy: an expression's failure names the stream.
const Stream* lightStream(const Layer& l, int32_t number, Stream& fallback);

// The layer's own placement at a comp time, for row vectors (world = local x M): rows 0..2
// its x, y and z axes times its scale, row 3 where its origin lands, the last column
// (0, 0, 0, 1); then the parents' placements, each at its own layer time.
//   AV and text layers: ((p - anchor) x scale) turned by R + position, R = orientation x
//     X, Y, Z rotations as a camera's; a 2D layer turns by its Z rotation alone.
//   Lights: position and R as above, R first aimed at the point of interest when there is
//     one (as a two-node camera is); no anchor and no scale.
//   Cameras: the camera's own rule (host/camera.h); parents do not move a camera.
struct LayerMatrix {
  double m[4][4];
};
LayerMatrix layerToWorld(const Comp& c, const Layer& l, double compTime);

}  // namespace host
