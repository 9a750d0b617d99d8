#include "scene/node_params.h"

#include <algorithm>
#include <cmath>

namespace fl {
namespace {

class Reader {
 public:
  Reader(const NodeSnapshot& node, double time) : node_(node), time_(time) {}

  double value(int32_t j) const {
    double o[4];
    node_.tracks[std::size_t(j)].evaluate(time_, o);
    return o[0];
  }
  D2 xy(int32_t j) const {
    double o[4];
    node_.tracks[std::size_t(j)].evaluate(time_, o);
    return {o[0], o[1]};
  }
  // Three consecutive parameters from j.
  D3 xyz(int32_t j) const { return {value(j), value(j + 1), value(j + 2)}; }
  void colour(int32_t j, float (&rgb)[3]) const {
    double o[4];
    node_.tracks[std::size_t(j)].evaluate(time_, o);
    for (int i = 0; i < 3; ++i) rgb[i] = float(o[i]);
  }
  int32_t popup(int32_t j, int32_t entries) const { return popupIndex(value(j), entries); }
  bool check(int32_t j) const { return checkboxOn(value(j)); }
  // The two-entry popups of the Replica: the second entry once the value rounds above 1.
  int32_t twoWay(int32_t j) const {
    const double v = value(j);
    return std::isfinite(v) && std::round(v) > 1 ? 1 : 0;
  }

 private:
  const NodeSnapshot& node_;
  double time_;
};

bool enoughTracks(const NodeSnapshot& node, int32_t rows) { return node.tracks.size() >= std::size_t(rows) + 1; }

}  // namespace

int32_t popupIndex(double value, int32_t entries) {
  const double n = std::isfinite(value) ? std::round(value) : 1.0;
  return int32_t(std::clamp(n, 1.0, double(std::max(entries, 1)))) - 1;
}

bool checkboxOn(double value) { return value >= 0.5; }

void evalEmitter(const NodeSnapshot& node, double time, EmitterParams* out) {
  if (!out) return;
  *out = EmitterParams{};
  if (!enoughTracks(node, 52)) return;
  const Reader r(node, time);
  static constexpr int32_t kShapes[4] = {0, 1, 2, 4};
  const double type = r.value(2);
  // Only NaN takes the first entry; an infinite value clamps like any other.
  const double pick = std::isnan(type) ? 1.0 : std::clamp(std::trunc(type + 0.5), 1.0, 4.0);
  out->shape = kShapes[int32_t(pick) - 1];
  out->emitting = r.popup(3, 4);
  out->originTimeSample = r.popup(31, 3);
  out->direction = r.popup(39, 4);
  out->particlesPerSecond = r.value(4);
  out->origin = r.xy(5);
  out->originZ = r.value(6);
  out->speed = r.value(32);
  out->speedRandom = r.value(33);
  out->inertia = r.value(35);
  out->angle = r.xyz(36);
  out->orient = r.xyz(40);
  out->directionSpan = r.value(43);
  out->timeOffset = r.value(44);
  out->randomSeed = r.value(45);
  out->controllerScale = r.xyz(50);
  out->boxSize = r.xyz(8);
  out->sphereSize = r.xyz(13);
  out->textMaskEmitType = r.popup(19, 3);
  out->pathOffset = r.value(21);
  out->pathTrim = r.value(22);
  out->pathTrimEnd = r.value(23);
  out->pathEmitRange = r.value(24);
  out->speedAlongPath = r.value(27);
  out->speedRandomness = r.value(28);
}

void evalParticle(const NodeSnapshot& node, double time, ParticleParams* out) {
  if (!out) return;
  *out = ParticleParams{};
  if (!enoughTracks(node, 73)) return;
  const Reader r(node, time);
  out->particleType = r.popup(1, 8);
  out->life = r.value(7);
  out->lifeRandom = r.value(8);
  out->textureRatio = r.check(10);
  out->ignorePerspective = r.check(11);
  out->size = r.value(12);
  out->sizeRandom = r.value(13);
  out->opacity = r.value(14);
  out->opacityRandom = r.value(15);
  out->colorMode = r.popup(16, 7);
  r.colour(17, out->color);
  out->feather = r.value(19);
  out->blendMode = r.popup(20, 5);
  out->upAxis = r.popup(21, 3);
  out->pathOffset = r.value(45);
  out->shadowOn = r.check(52);
  out->shadowSize = r.value(53);
  out->shadowBlur = r.value(54);
  out->shadowDistance = r.value(55);
  out->shadowOpacity = r.value(56);
  out->shadowFrontOpacity = r.value(57);
  r.colour(58, out->shadowColor);
  out->preserveTransparency = r.check(59);
  out->shadowOnly = r.check(60);
  out->cloudCircles = r.value(63);
  out->cloudAspect = r.value(64);
  out->cloudDensity = r.value(65);
  out->shiftSeed = r.value(67);
  out->birthChance = r.value(68);
  out->modelSource = r.popup(3, 3);
  out->primitive = r.popup(4, 4);
  out->orientTo = r.popup(24, 3);
  out->angle = r.xyz(25);
  out->angleRandom = r.value(28);
  out->randomLimit = r.popup(29, 3);
  out->limitAngle = r.value(30);
  out->rotationSpeed = r.xyz(31);
  out->rotationSpeedRandom = r.value(34);
  out->anchor = {r.value(36), r.value(37)};
  out->limitTo2D = r.value(38) != 0.0;  // any non-zero value, NaN included
}

void evalForce(const NodeSnapshot& node, double time, ForceParams* out) {
  if (!out) return;
  *out = ForceParams{};
  if (!enoughTracks(node, 14)) return;
  const Reader r(node, time);
  out->gravity = r.value(1);
  out->gravityRandom = r.value(2);
  out->wind = r.xyz(4);
  out->spin = r.value(7);
  out->spinFrequency = r.value(8);
  out->spinResist = r.value(9);
  out->airDensity = r.value(10);
}

void evalAuxiliary(const NodeSnapshot& node, double time, AuxiliaryParams* out) {
  if (!out) return;
  *out = AuxiliaryParams{};
  if (!enoughTracks(node, 32)) return;
  const Reader r(node, time);
  out->emitting = r.popup(1, 3);
  out->originTimeSample = r.popup(5, 3);
  out->direction = r.popup(11, 4);
  out->particlesPerSecond = r.value(2);
  out->origin = r.xy(3);
  out->originZ = r.value(4);
  out->speed = r.value(6);
  out->speedRandom = r.value(7);
  out->inertia = r.value(9);
  out->lightSize = r.value(10);
  out->orient = r.xyz(12);
  out->directionSpan = r.value(15);
  out->emitChance = r.value(17);
  out->emitLifeStart = r.value(18);
  out->emitLifeEnd = r.value(19);
  out->inheritLife = r.value(21);
  out->inheritSize = r.value(22);
  out->inheritOpacity = r.value(23);
  out->inheritColor = r.value(24);
  out->timeOffset = r.value(27);
  out->randomSeed = r.value(28);
}

void evalTurbulence(const NodeSnapshot& node, double time, TurbulenceParams* out) {
  if (!out) return;
  *out = TurbulenceParams{};
  if (!enoughTracks(node, 28)) return;
  const Reader r(node, time);
  out->turbulenceType = r.popup(1, 4);
  out->axis = r.popup(2, 3);
  out->region = r.popup(3, 3);
  out->affected = r.popup(4, 6);
  out->randomize = r.value(5);
  out->origin = r.xy(6);
  out->originZ = r.value(7);
  out->positionOffset = r.value(8);
  out->scaleOffset = r.value(9);
  out->colorOffset = r.value(10);
  out->opacityOffset = r.value(11);
  out->rotationOffset = r.value(12);
  out->noiseScale = r.value(14);
  out->noiseLevels = r.value(15);
  out->noiseAmplitude = r.value(16);
  out->noiseFrequency = r.value(17);
  out->fractalSpeed = r.value(18);
  out->fractalEvolution = r.value(19);
  out->fractalOffset = r.xyz(20);
  out->sphereSize = r.value(23);
  out->sphereFeather = r.value(24);
}

void evalTransform(const NodeSnapshot& node, double time, TransformParams* out) {
  if (!out) return;
  *out = TransformParams{};
  if (!enoughTracks(node, 18)) return;
  const Reader r(node, time);
  out->anchor = r.xy(2);
  out->anchorZ = r.value(3);
  out->position = r.xyz(4);
  out->rotation = r.xyz(7);
  out->scale = r.xyz(10);
  out->particlesScale = r.value(13);
  out->particlesOpacity = r.value(14);
}

void evalReplica(const NodeSnapshot& node, double time, ReplicaParams* out) {
  if (!out) return;
  *out = ReplicaParams{};
  if (!enoughTracks(node, 96)) return;
  const Reader r(node, time);
  out->replicateType = r.popup(1, 9);
  out->replicates = r.value(2);
  out->density = r.value(3);
  out->origin = r.xy(4);
  out->originZ = r.value(5);
  out->offset = r.xyz(7);
  out->angle = r.xyz(10);
  out->scale = r.xyz(13);
  out->pathOffset = r.value(16);
  out->orientToPath = r.check(17);
  out->anchorUse = r.twoWay(18);
  out->offsetUsing = r.twoWay(19);
  out->offsetPosition = r.value(22);
  out->offsetAngle = r.value(23);
  out->offsetColor = r.value(24);
  out->offsetOpacity = r.value(25);
  out->innerAngle = r.xyz(26);
  out->originalOpacity = r.value(30);
  out->gridColumns = r.value(32);
  out->gridRows = r.value(33);
  out->gridLayers = r.value(34);
  out->gridSpacing = r.xyz(35);
  out->fullGrid = r.check(38);
  out->sphereRadius = r.value(41);
  out->fullSphere = r.check(42);
  out->cornerType = r.popup(45, 3);
  out->copiesPerLine = r.value(46);
  out->scatterSize = r.xyz(49);
  out->flowScale = r.value(54);
  out->flowStrength = r.value(55);
  out->flowEvolution = r.value(56);
  out->alongPathOffset = r.value(59);
  out->applyOriginal = r.check(60);
  out->linkAgeCopies = r.check(68);
  out->replicatesTrim = r.value(70);
  out->randomType = r.popup(74, 3);
  out->randomReplicates = r.value(75);
  out->randomChance = r.value(76);
  out->randomEmitterRotation = r.value(77);
  out->randomEmitterPosition = r.value(78);
  out->randomParticleScale = r.value(79);
  out->randomParticleOpacity = r.value(80);
  out->addFaces = r.check(82);
  out->facesOnly = r.check(83);
  out->skipExisting = r.check(84);
  out->facesSize = r.value(85);
  out->averageDistances = r.check(87);
  out->doNotRotate = r.check(88);
  out->replicateLastOnly = r.check(89);
  out->randomSeed = r.value(90);
  out->reseed = r.check(91);
}

}  // namespace fl
