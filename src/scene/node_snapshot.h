// One node effect of a graph as scene capture keeps it: identity and wiring, one track
// per effect parameter, the node's curves and gradients, and the few kind-specific
// fields. Every record carries all of them; only those of its kind are filled.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry/vec.h"
#include "scene/track.h"
#include "values/curve.h"

namespace fl {

struct Mesh;  // a loaded OBJ model

// The curve blocks are copied whole by the parameter source, so their order is fixed.
struct EmitterCurves {
  Curve speedOverLife;    // parameter 34
  Curve moveWithEmitter;  // parameter 26, constant 0 by default
  EmitterCurves() { setCurveConstant(moveWithEmitter, 0.0f); }
};

struct ParticleCurves {
  Gradient colorGradient;  // 18
  Curve sizeOverLife;      // 41
  Curve opacityOverLife;   // 42
  Gradient pathColor;      // 46
  Curve colorMix;          // 47
  Curve pathSize;          // 48
  Curve pathOpacity;       // 49
  Curve rotationOverLife;  // 35
};

struct ReplicaCurves {
  Gradient color;                  // 61
  Curve colorMixPathLife;          // 62, constant 0 by default
  Curve size;                      // 63
  Curve opacity;                   // 64
  Curve emitterSizeOverPath;       // 65
  Curve replicatesOverLife;        // 69
  Curve trimReplicatesOverLife;    // 71
  ReplicaCurves() { setCurveConstant(colorMixPathLife, 0.0f); }
};

struct PathNodeShape {
  Curve followOverLife;                      // parameter 4
  std::shared_ptr<std::vector<V3>> points;  // null when the node has no path
};

struct LayerSample {
  double time = 0;     // seconds
  float matrix[12] = {};  // 3 x 3 layer-to-world by rows, then the translation
};

struct NodeSnapshot {
  int32_t kind = 0;         // NodeKind code
  int32_t effectIndex = 0;  // place of the node effect on its layer
  bool active = true;
  int32_t nodeId = 0;
  int32_t inputId = 0;
  std::vector<Track> tracks;  // track j is effect parameter j; track 0 is the input layer
  EmitterCurves emitterCurves;
  ParticleCurves particleCurves;
  Curve forceCurve;
  Curve auxiliaryCurve;
  Curve turbulenceCurve;
  PathNodeShape pathShape;
  ReplicaCurves replicaCurves;
  int32_t pathLayerId = 0;
  int32_t transformLayerId = 0;
  std::vector<LayerSample> layerSamples;
  double maxLife = 0;  // seconds; the Particle constructor starts it at 2
  int32_t pathId = 0;
  int32_t textureLayerId = 0;
  bool textureIsOwnLayer = false;
  std::string objPath;
  std::shared_ptr<const Mesh> mesh;  // shared with the model cache
  std::string objError;
};

// A fresh record of each kind with its tracks set up from the kind's table.
NodeSnapshot makeEmitterNode();
NodeSnapshot makeParticleNode();
NodeSnapshot makeForceNode();
NodeSnapshot makeAuxiliaryNode();
NodeSnapshot makeTurbulenceNode();
NodeSnapshot makePathNode();
NodeSnapshot makeTransformNode();
NodeSnapshot makeReplicaNode();

// The parameters whose tracks are sampled finely for origins ("Origin", "Origin Z", the
// angles and the controller scales; the Auxiliary's "Origin XY" and "Origin Z").
bool isEmitterOriginParam(int32_t index);
bool isAuxiliaryOriginParam(int32_t index);

}  // namespace fl
