// A node's parameters at one time as a plain record per node kind, evaluated from its
// tracks. A node with fewer tracks than its table needs gives the record defaults.
#pragma once
#include <cstdint>

#include "geometry/vec.h"
#include "scene/node_snapshot.h"
#include "scene/track_reader.h"

namespace fl {

// What evalEmitter fills; the initial values are what a node with too few tracks gets. The shape
// is a code looked up from the popup item and not the item's position, which is why Path is 4 and
// 3 does not occur.
struct EmitterParams {
  int32_t shape = 0;  // Point 0, Box 1, Sphere 2, Path 4
  int32_t emitting = 0;
  int32_t originTimeSample = 0;
  int32_t direction = 0;
  double particlesPerSecond = 100;
  // A fixed fallback point, not derived from the size of a comp.
  D2 origin{960, 540};
  double originZ = 50;
  double speed = 50;
  double speedRandom = 50;
  double inertia = 50;
  D3 angle{0, 0, 0};
  D3 orient{0, 0, 0};
  double directionSpan = 60;
  double timeOffset = 0;  // frames
  double randomSeed = 50;
  D3 controllerScale{100, 100, 100};
  D3 boxSize{400, 400, 400};
  D3 sphereSize{400, 400, 400};
  int32_t textMaskEmitType = 0;
  double pathOffset = 0;
  double pathTrim = 0;
  double pathTrimEnd = 100;
  double pathEmitRange = 100;
  double speedAlongPath = 0;
  double speedRandomness = 0;
};

// A zeroed record is not a default one: texture ratio, ignored perspective and preserved
// transparency start on, and life, size and opacity are not 0.
struct ParticleParams {
  int32_t particleType = 0;
  double life = 2;  // seconds
  double lifeRandom = 0;
  bool textureRatio = true;
  bool ignorePerspective = true;
  double size = 10;
  double sizeRandom = 0;
  double opacity = 100;
  double opacityRandom = 0;
  int32_t colorMode = 0;
  // A plain array because the colour read writes its three components into the storage it is
  // given.
  float color[3] = {1, 1, 1};
  double feather = 0;
  int32_t blendMode = 0;
  // With primitive, one of the two popup fields here whose default is not 0.
  int32_t upAxis = 2;
  double pathOffset = 0;
  bool shadowOn = false;
  double shadowSize = 150;
  double shadowBlur = 100;
  double shadowDistance = 0;
  double shadowOpacity = 50;
  double shadowFrontOpacity = 20;
  float shadowColor[3] = {0, 0, 0};
  bool preserveTransparency = true;
  bool shadowOnly = false;
  double cloudCircles = 10;
  double cloudAspect = 150;
  double cloudDensity = 66;
  double shiftSeed = 0;
  double birthChance = 100;
  int32_t modelSource = 0;
  int32_t primitive = 1;
  int32_t orientTo = 0;
  D3 angle{0, 0, 0};
  double angleRandom = 0;
  int32_t randomLimit = 0;
  double limitAngle = 90;
  D3 rotationSpeed{0, 0, 0};
  double rotationSpeedRandom = 0;
  D2 anchor{50, 50};
  bool limitTo2D = false;
};

// Zero throughout, so a Force node with too few tracks gives no gravity, wind, spin or air
// density.
struct ForceParams {
  double gravity = 0;
  double gravityRandom = 0;
  D3 wind{0, 0, 0};
  double spin = 0;
  double spinFrequency = 0;
  double spinResist = 0;
  double airDensity = 0;
};

// Shares many names with EmitterParams but not the defaults: speed is 100 here and 50 there, while
// speedRandom, inertia and originZ are 0 here and 50 there. A default record of one kind cannot
// stand in for the other.
struct AuxiliaryParams {
  int32_t emitting = 0;
  int32_t originTimeSample = 0;
  int32_t direction = 0;
  double particlesPerSecond = 100;
  D2 origin{960, 540};
  double originZ = 0;
  double speed = 100;
  double speedRandom = 0;
  double inertia = 0;
  double lightSize = 0;
  D3 orient{0, 0, 0};
  double directionSpan = 60;
  double emitChance = 100;
  // Start and end are independent values; nothing in the evaluation keeps the start below the end.
  double emitLifeStart = 0;
  double emitLifeEnd = 100;
  double inheritLife = 0, inheritSize = 0, inheritOpacity = 0, inheritColor = 0;
  double timeOffset = 0;  // frames
  double randomSeed = 1000;
};

// The noise settings start at working values, but the five property offsets start at 0.
struct TurbulenceParams {
  int32_t turbulenceType = 0;
  int32_t axis = 0;
  int32_t region = 0;
  int32_t affected = 0;
  double randomize = 0;
  D2 origin{960, 540};
  double originZ = 0;
  double positionOffset = 0, scaleOffset = 0, colorOffset = 0, opacityOffset = 0, rotationOffset = 0;
  double noiseScale = 100;
  double noiseLevels = 3;
  double noiseAmplitude = 50;
  double noiseFrequency = 15;
  double fractalSpeed = 0;
  double fractalEvolution = 0;
  D3 fractalOffset{0, 0, 0};
  double sphereSize = 100;
  double sphereFeather = 100;
};

// Scales and opacity start at 100 and not at 1, and the anchor starts away from zero although the
// position does not.
struct TransformParams {
  D2 anchor{960, 540};
  double anchorZ = 0;
  D3 position{0, 0, 0};
  D3 rotation{0, 0, 0};
  D3 scale{100, 100, 100};
  double particlesScale = 100;
  double particlesOpacity = 100;
};

// One flat record for each replicate type, so a new type adds its fields here and its reads in
// evalReplica.
struct ReplicaParams {
  int32_t replicateType = 0;
  double replicates = 60;
  double density = 100;
  D2 origin{960, 540};
  double originZ = 0;
  // Besides the point origin, the only triple here with a negative default: copies start 30 units
  // apart towards negative X.
  D3 offset{-30, 0, 0};
  D3 angle{0, 0, 0};
  D3 scale{100, 100, 100};
  double pathOffset = 100;
  bool orientToPath = false;
  int32_t anchorUse = 0;
  int32_t offsetUsing = 0;
  double offsetPosition = 100, offsetAngle = 100, offsetColor = 100, offsetOpacity = 100;
  D3 innerAngle{0, 0, 0};
  double originalOpacity = 100;
  double gridColumns = 10, gridRows = 10, gridLayers = 1;
  D3 gridSpacing{50, 50, 50};
  bool fullGrid = false;
  double sphereRadius = 200;
  bool fullSphere = false;
  int32_t cornerType = 0;
  double copiesPerLine = 10;
  D3 scatterSize{400, 400, 400};
  double flowScale = 200;
  double flowStrength = 100;
  double flowEvolution = 0;
  double alongPathOffset = 0;
  // On by default, unlike fullGrid, fullSphere and the other switches above it.
  bool applyOriginal = true;
  bool linkAgeCopies = false;
  double replicatesTrim = 0;
  int32_t randomType = 0;
  double randomReplicates = 0, randomChance = 0, randomEmitterRotation = 0, randomEmitterPosition = 0,
         randomParticleScale = 0, randomParticleOpacity = 0;
  bool addFaces = false, facesOnly = false, skipExisting = false;
  double facesSize = 100;
  bool averageDistances = true, doNotRotate = true, replicateLastOnly = false;
  double randomSeed = 1000;
  bool reseed = false;
};

// These calls overwrite the whole record, so changes made by a caller must come after the call. A
// null record is allowed and does nothing.
void evalEmitter(const NodeSnapshot& node, double time, EmitterParams* out);
void evalParticle(const NodeSnapshot& node, double time, ParticleParams* out);
void evalForce(const NodeSnapshot& node, double time, ForceParams* out);
void evalAuxiliary(const NodeSnapshot& node, double time, AuxiliaryParams* out);
void evalTurbulence(const NodeSnapshot& node, double time, TurbulenceParams* out);
void evalTransform(const NodeSnapshot& node, double time, TransformParams* out);
void evalReplica(const NodeSnapshot& node, double time, ReplicaParams* out);

}  // namespace fl
