/*
 * Turns a node's tracks into one typed record at a requested time. Each evaluator takes the same
 * path: it resets the record to its defaults, checks that the node has enough tracks for its
 * table, then fills the fields through one TrackReader built from the node and the time. The
 * enumerator given as template argument picks the row and the reader method picks how the value is
 * decoded, so the two must fit each other. The evaluators keep no state of their own and do not
 * depend on one another. Two small converters for popup items and checkboxes stand beside them.
 */
#include "scene/node_params.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "tables/node_tables.h"

namespace fl {
namespace {

// The two-item popups of the Replica: the second item once the value rounds above 1.
template <auto P>
  requires PopupRow<P>
int32_t twoWay(const TrackReader& r) {
  // The result can only tell two items apart, so a popup that gains a third must fail to compile
  // here instead of folding items 2 and 3 together.
  static_assert(popupItems<P> == 2);
  // A stored 1.4 rounds to 1 and gives 0, 1.5 rounds to 2 and gives 1. NaN and both infinities
  // give 0, the first item.
  const double v = r.stored<P, kParamPopup>();
  return std::isfinite(v) && std::round(v) > 1 ? 1 : 0;
}

// The extra one is for track 0, which is not a table row: a table of 20 rows occupies tracks 1 to
// 20 and needs 21 tracks.
bool enoughTracks(const NodeSnapshot& node, int32_t rows) { return node.tracks.size() >= std::size_t(rows) + 1; }

}  // namespace

int32_t popupIndex(double value, int32_t entries) {
  const double n = std::isfinite(value) ? std::round(value) : 1.0;
  // An entry count below 1 is raised to 1, because std::clamp needs its upper bound to be no less
  // than its lower one.
  return int32_t(std::clamp(n, 1.0, double(std::max(entries, 1)))) - 1;
}

// The threshold itself is on, and NaN is off because its comparison is false.
bool checkboxOn(double value) { return value >= 0.5; }

// A null record is ignored. Otherwise the old contents are dropped before the track check, so an
// early return leaves pure defaults and not values from an earlier node.
void evalEmitter(const NodeSnapshot& node, double time, EmitterParams* out) {
  if (!out) return;
  *out = EmitterParams{};
  if (!enoughTracks(node, kEmitterParamRows)) return;
  using P = EmitterParam;
  const TrackReader r(node, time);
  // The shape of each "Type" item.
  static constexpr int32_t kShapes[] = {0, 1, 2, 4};
  // Ties the table to the popup: an item added to one without the other stops the build, so the
  // index below cannot run past the table.
  static_assert(std::size(kShapes) == std::size_t(popupItems<P::Type>));
  // Taken as the raw stored number because the items do not map to consecutive codes. A value of
  // 3.5 becomes 4 after adding the half and truncating, and item 4 then gives shape 4; code 3 is
  // skipped.
  const double type = r.stored<P::Type, kParamPopup>();
  // Only NaN takes the first item; an infinite value clamps like any other.
  const double pick =
      std::isnan(type) ? 1.0 : std::clamp(std::trunc(type + 0.5), 1.0, double(popupItems<P::Type>));
  // The clamp has limited pick to 1 through the item count, so the index runs from 0 to 3.
  out->shape = kShapes[int32_t(pick) - 1];
  out->emitting = r.popup<P::Emitting>();
  out->originTimeSample = r.popup<P::OriginTimeSample>();
  out->direction = r.popup<P::Direction>();
  out->particlesPerSecond = r.number<P::ParticlesPerSecond>();
  // X and Y come from one point row, while Z is a scalar row of its own and has to be read
  // separately.
  out->origin = r.xy<P::Origin>();
  out->originZ = r.number<P::OriginZ>();
  out->speed = r.number<P::Speed>();
  out->speedRandom = r.number<P::SpeedRandom>();
  out->inertia = r.number<P::Inertia>();
  // The xyz reads name only the X row of a triple, so the Y and Z rows do not appear in this
  // function.
  out->angle = r.xyz<P::AngleX>();
  out->orient = r.xyz<P::OrientX>();
  out->directionSpan = r.number<P::DirectionSpan>();
  out->timeOffset = r.number<P::TimeOffset>();
  out->randomSeed = r.number<P::RandomSeed>();
  out->controllerScale = r.xyz<P::ControllerScaleX>();
  out->boxSize = r.xyz<P::BoxSizeX>();
  out->sphereSize = r.xyz<P::SphereSizeX>();
  out->textMaskEmitType = r.popup<P::TextMaskEmitType>();
  out->pathOffset = r.number<P::PathOffset>();
  out->pathTrim = r.number<P::PathTrim>();
  out->pathTrimEnd = r.number<P::PathTrimEnd>();
  out->pathEmitRange = r.number<P::PathEmitRange>();
  out->speedAlongPath = r.number<P::SpeedAlongPath>();
  out->speedRandomness = r.number<P::SpeedRandomness>();
}

// Follows the same reset and track check as evalEmitter. The record covers the shadow, cloud and
// model settings whatever the particle type is, so a consumer has to look at particleType to know
// which of them matter.
void evalParticle(const NodeSnapshot& node, double time, ParticleParams* out) {
  if (!out) return;
  *out = ParticleParams{};
  if (!enoughTracks(node, kParticleParamRows)) return;
  using P = ParticleParam;
  const TrackReader r(node, time);
  out->particleType = r.popup<P::ParticleType>();
  out->life = r.number<P::Life>();
  out->lifeRandom = r.number<P::LifeRandom>();
  out->textureRatio = r.check<P::TextureRatio>();
  out->ignorePerspective = r.check<P::IgnorePerspective>();
  out->size = r.number<P::Size>();
  out->sizeRandom = r.number<P::SizeRandom>();
  out->opacity = r.number<P::Opacity>();
  out->opacityRandom = r.number<P::OpacityRandom>();
  // The popup that chooses the colour mode is the ParticleColor row; the colour itself is the
  // separate Color row read next.
  out->colorMode = r.popup<P::ParticleColor>();
  r.colour<P::Color>(out->color);
  out->feather = r.number<P::ParticleFeather>();
  out->blendMode = r.popup<P::BlendingMode>();
  out->upAxis = r.popup<P::UpAxis>();
  out->pathOffset = r.number<P::PathOffset>();
  out->shadowOn = r.check<P::ShadowOn>();
  out->shadowSize = r.number<P::ShadowSize>();
  out->shadowBlur = r.number<P::ShadowBlur>();
  out->shadowDistance = r.number<P::ShadowDistance>();
  out->shadowOpacity = r.number<P::ShadowOpacity>();
  out->shadowFrontOpacity = r.number<P::ShadowFrontOpacity>();
  r.colour<P::ShadowColor>(out->shadowColor);
  out->preserveTransparency = r.check<P::PreserveTransparency>();
  out->shadowOnly = r.check<P::ShadowOnly>();
  out->cloudCircles = r.number<P::Circles>();
  out->cloudAspect = r.number<P::Aspect>();
  out->cloudDensity = r.number<P::Density>();
  out->shiftSeed = r.number<P::ShiftSeed>();
  out->birthChance = r.number<P::BirthChance>();
  out->modelSource = r.popup<P::ModelSource>();
  out->primitive = r.popup<P::Primitive>();
  out->orientTo = r.popup<P::OrientTo>();
  out->angle = r.xyz<P::AngleX>();
  out->angleRandom = r.number<P::AngleRandom>();
  out->randomLimit = r.popup<P::RandomLimit>();
  out->limitAngle = r.number<P::LimitAngle>();
  out->rotationSpeed = r.xyz<P::SpeedX>();
  out->rotationSpeedRandom = r.number<P::RotationSpeedRandom>();
  // The anchor is stored as two scalar rows, so it is put together here instead of being read with
  // xy.
  out->anchor = {r.number<P::AnchorX>(), r.number<P::AnchorY>()};
  // Read raw to keep this wider rule: a stored 0.2 is on here, while checkboxOn would call it off.
  out->limitTo2D = r.stored<P::LimitTo2D, kParamCheckbox>() != 0.0;  // any non-zero value, NaN included
}

// Only scalars and one triple are read. Any relation between them, such as a frequency without a
// spin, is left for the consumer to handle.
void evalForce(const NodeSnapshot& node, double time, ForceParams* out) {
  if (!out) return;
  *out = ForceParams{};
  if (!enoughTracks(node, kForceParamRows)) return;
  using P = ForceParam;
  const TrackReader r(node, time);
  out->gravity = r.number<P::Gravity>();
  out->gravityRandom = r.number<P::GravityRandom>();
  out->wind = r.xyz<P::WindX>();
  out->spin = r.number<P::Spin>();
  out->spinFrequency = r.number<P::SpinFrequency>();
  out->spinResist = r.number<P::SpinResist>();
  out->airDensity = r.number<P::AirDensity>();
}

// Close to evalEmitter but tied to its own enum, so rows with equal names are different rows. The
// life range is passed on as read, without putting its start before its end.
void evalAuxiliary(const NodeSnapshot& node, double time, AuxiliaryParams* out) {
  if (!out) return;
  *out = AuxiliaryParams{};
  if (!enoughTracks(node, kAuxiliaryParamRows)) return;
  using P = AuxiliaryParam;
  const TrackReader r(node, time);
  out->emitting = r.popup<P::Emitting>();
  out->originTimeSample = r.popup<P::OriginTimeSample>();
  out->direction = r.popup<P::Direction>();
  out->particlesPerSecond = r.number<P::ParticlesPerSecond>();
  out->origin = r.xy<P::OriginXY>();
  out->originZ = r.number<P::OriginZ>();
  out->speed = r.number<P::Speed>();
  out->speedRandom = r.number<P::SpeedRandom>();
  out->inertia = r.number<P::Inertia>();
  out->lightSize = r.number<P::LightSize>();
  out->orient = r.xyz<P::OrientX>();
  out->directionSpan = r.number<P::DirectionSpan>();
  out->emitChance = r.number<P::EmitChance>();
  out->emitLifeStart = r.number<P::EmitLifeStart>();
  out->emitLifeEnd = r.number<P::EmitLifeEnd>();
  out->inheritLife = r.number<P::InheritLife>();
  out->inheritSize = r.number<P::InheritSize>();
  out->inheritOpacity = r.number<P::InheritOpacity>();
  out->inheritColor = r.number<P::InheritColor>();
  out->timeOffset = r.number<P::TimeOffset>();
  out->randomSeed = r.number<P::RandomSeed>();
}

// The scalar called origin and the fractal offset belong to different groups of rows: the first is
// a point with a separate Z, the second a triple named by its X row.
void evalTurbulence(const NodeSnapshot& node, double time, TurbulenceParams* out) {
  if (!out) return;
  *out = TurbulenceParams{};
  if (!enoughTracks(node, kTurbulenceParamRows)) return;
  using P = TurbulenceParam;
  const TrackReader r(node, time);
  out->turbulenceType = r.popup<P::TurbulenceType>();
  out->axis = r.popup<P::ChooseAxis>();
  out->region = r.popup<P::TurbulenceAffect>();
  out->affected = r.popup<P::AffectedProperties>();
  out->randomize = r.number<P::TurbulenceRandomize>();
  out->origin = r.xy<P::TurbulenceOriginXY>();
  out->originZ = r.number<P::TurbulenceOriginZ>();
  out->positionOffset = r.number<P::PositionOffset>();
  out->scaleOffset = r.number<P::ScaleOffset>();
  out->colorOffset = r.number<P::ColorOffset>();
  out->opacityOffset = r.number<P::OpacityOffset>();
  out->rotationOffset = r.number<P::RotationOffset>();
  out->noiseScale = r.number<P::NoiseScale>();
  out->noiseLevels = r.number<P::NoiseLevels>();
  out->noiseAmplitude = r.number<P::NoiseAmplitude>();
  out->noiseFrequency = r.number<P::NoiseFrequency>();
  out->fractalSpeed = r.number<P::FractalSpeed>();
  out->fractalEvolution = r.number<P::FractalEvolution>();
  out->fractalOffset = r.xyz<P::FractalOffsetX>();
  out->sphereSize = r.number<P::SphereSize>();
  out->sphereFeather = r.number<P::SphereFeather>();
}

// The anchor is a point row plus a Z row, whereas position, rotation and scale are triples. The
// reader methods differ for that reason and cannot be swapped.
void evalTransform(const NodeSnapshot& node, double time, TransformParams* out) {
  if (!out) return;
  *out = TransformParams{};
  if (!enoughTracks(node, kTransformParamRows)) return;
  using P = TransformParam;
  const TrackReader r(node, time);
  out->anchor = r.xy<P::AnchorXY>();
  out->anchorZ = r.number<P::AnchorZ>();
  out->position = r.xyz<P::PositionX>();
  out->rotation = r.xyz<P::RotationX>();
  out->scale = r.xyz<P::ScaleX>();
  out->particlesScale = r.number<P::ParticlesScale>();
  out->particlesOpacity = r.number<P::ParticlesOpacity>();
}

// Reads the settings of each replicate type at once, without looking at replicateType, so fields
// that the chosen type does not use are filled as well.
void evalReplica(const NodeSnapshot& node, double time, ReplicaParams* out) {
  if (!out) return;
  *out = ReplicaParams{};
  if (!enoughTracks(node, kReplicaParamRows)) return;
  using P = ReplicaParam;
  const TrackReader r(node, time);
  out->replicateType = r.popup<P::ReplicateType>();
  out->replicates = r.number<P::Replicates>();
  out->density = r.number<P::Density>();
  out->origin = r.xy<P::OriginXY>();
  out->originZ = r.number<P::OriginZ>();
  out->offset = r.xyz<P::OffsetX>();
  out->angle = r.xyz<P::AngleX>();
  out->scale = r.xyz<P::ScaleX>();
  out->pathOffset = r.number<P::PathOffset>();
  out->orientToPath = r.check<P::OrientToPath>();
  // These two fields hold 0 or 1 and nothing else, so code using them can treat them as a plain
  // choice.
  out->anchorUse = twoWay<P::AnchorUse>(r);
  out->offsetUsing = twoWay<P::OffsetUsing>(r);
  out->offsetPosition = r.number<P::OffsetPosition>();
  out->offsetAngle = r.number<P::OffsetAngle>();
  out->offsetColor = r.number<P::OffsetColor>();
  out->offsetOpacity = r.number<P::OffsetOpacity>();
  out->innerAngle = r.xyz<P::InnerAngleX>();
  out->originalOpacity = r.number<P::OriginalOpacity>();
  out->gridColumns = r.number<P::GridColumns>();
  out->gridRows = r.number<P::GridRows>();
  out->gridLayers = r.number<P::GridLayers>();
  out->gridSpacing = r.xyz<P::GridSpacingX>();
  out->fullGrid = r.check<P::FullGrid>();
  out->sphereRadius = r.number<P::SphereRadius>();
  out->fullSphere = r.check<P::FullSphere>();
  out->cornerType = r.popup<P::CornerType>();
  out->copiesPerLine = r.number<P::CopiesPerLine>();
  out->scatterSize = r.xyz<P::ScatterSizeX>();
  out->flowScale = r.number<P::FlowScale>();
  out->flowStrength = r.number<P::FlowStrength>();
  out->flowEvolution = r.number<P::FlowEvolution>();
  // Not to be confused with the offset triple or with pathOffset: three rows with similar names
  // fill three separate fields.
  out->alongPathOffset = r.number<P::Offset>();
  out->applyOriginal = r.check<P::ApplyOriginal>();
  out->linkAgeCopies = r.check<P::LinkAgeCopies>();
  out->replicatesTrim = r.number<P::ReplicatesTrim>();
  out->randomType = r.popup<P::RandomType>();
  // From here the field names carry a "random" prefix that the row names lack, so match them by
  // enumerator when adding a row.
  out->randomReplicates = r.number<P::ReplicatesNumber>();
  out->randomChance = r.number<P::ReplicatesChance>();
  out->randomEmitterRotation = r.number<P::EmitterRotation>();
  out->randomEmitterPosition = r.number<P::EmitterPosition>();
  out->randomParticleScale = r.number<P::ParticleScale>();
  out->randomParticleOpacity = r.number<P::ParticleOpacity>();
  out->addFaces = r.check<P::AddFaces>();
  out->facesOnly = r.check<P::FacesOnly>();
  out->skipExisting = r.check<P::SkipExisting>();
  out->facesSize = r.number<P::FacesSize>();
  out->averageDistances = r.check<P::AverageDistances>();
  out->doNotRotate = r.check<P::DoNotRotate>();
  out->replicateLastOnly = r.check<P::ReplicateLastOnly>();
  out->randomSeed = r.number<P::RandomSeed>();
  out->reseed = r.check<P::Reseed>();
}

}  // namespace fl
