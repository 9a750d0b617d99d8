// The Emitter node's parameters. Row r is parameter index r + 1; the names below are those indices.
// See node_tables.h for the rules every node table keeps.
#pragma once
#include <cstdint>

#include "tables/param_rows.h"

namespace fl {

// These values are positions, not disk ids: Type is index 2 but is stored under id 29. Code that
// reads by index and code that addresses ids must not swap the two.
enum class EmitterParam : int32_t {
  // Hidden, with eleven items against the four of Type. Item numbers do not carry over between
  // them: 4 is Layer here and Path there.
  LegacyType = 1,
  Type = 2,
  Emitting = 3,
  ParticlesPerSecond = 4,
  Origin = 5,
  OriginZ = 6,
  BoxProperties = 7,
  // X, Y and Z sit on consecutive rows, so paramAfter can step from this name to the other two.
  // The sphere rows reuse the same labels, leaving the enum name and the disk id to tell them
  // apart.
  BoxSizeX = 8,
  BoxSizeY = 9,
  BoxSizeZ = 10,
  BoxPropertiesGroupEnd = 11,
  SphereProperties = 12,
  SphereSizeX = 13,
  SphereSizeY = 14,
  SphereSizeZ = 15,
  SpherePropertiesGroupEnd = 16,
  PathProperties = 17,
  Path = 18,
  TextMaskEmitType = 19,
  // Precision 0, unlike the one decimal that number() gives by default.
  PathSampleFrame = 20,
  PathOffset = 21,
  PathTrim = 22,
  PathTrimEnd = 23,
  PathEmitRange = 24,
  // The valid range starts at 0.1, so zero is outside it.
  PathSubdivide = 25,
  // The curve starts at level 0, where Speed Over Life starts at 1.
  MoveWithEmitter = 26,
  SpeedAlongPath = 27,
  SpeedRandomness = 28,
  PathPropertiesGroupEnd = 29,
  Controller = 30,
  OriginTimeSample = 31,
  Speed = 32,
  SpeedRandom = 33,
  SpeedOverLife = 34,
  Inertia = 35,
  AngleX = 36,
  AngleY = 37,
  AngleZ = 38,
  // Supervised like Type; the Orient rows and Direction Span after it start disabled.
  Direction = 39,
  OrientX = 40,
  OrientY = 41,
  OrientZ = 42,
  DirectionSpan = 43,
  TimeOffset = 44,
  // Must equal the Emitter case of nodeIdParamIndex. The other three wiring rows have to follow
  // directly, since they are addressed as offsets 1 to 3 from this one.
  RandomSeed = 45,
  NodeId = 46,
  InputId = 47,
  PanelX = 48,
  PanelY = 49,
  // These hidden scales come after the wiring rows, so NodeId is not the fourth row from the end
  // as it is in the Auxiliary table.
  ControllerScaleX = 50,
  ControllerScaleY = 51,
  ControllerScaleZ = 52,
};

namespace table_rows::emitter {

using P = EmitterParam;

// Disk ids 1..52 are each used once, but out of row order: 1, 29, 2..5, 30..52, then 6..28. A new
// row therefore needs an id above 52, whatever its position.
inline constexpr NamedRow<P> kRows[] = {
    {P::LegacyType, popup("Type (1.1)", 1, 1,
        "Point|Box|Sphere|Layer|Text and Masks|Grid|Light|Ring|Object|Spline|Layer Path", kParamInvisible)},
    {P::Type, popup("Type", 29, 1, "Point|Box|Sphere|Path", kParamSupervise)},
    {P::Emitting, popup("Emitting", 2, 1, "Default|Once|Sequence|Randomizer")},
    {P::ParticlesPerSecond, number("Particles Per Second", 3, 100, 0, kBig, 0, 1000)},
    {P::Origin, point("Origin", 4)},
    {P::OriginZ, number("Origin Z", 5, 50, -kBig, kBig, -1000, 1000)},
    {P::BoxProperties, group("Box Properties", 30)},
    {P::BoxSizeX, number("Size X", 31, 400, 0, kBig, 0, 2000)},
    {P::BoxSizeY, number("Size Y", 32, 400, 0, kBig, 0, 2000)},
    {P::BoxSizeZ, number("Size Z", 33, 400, 0, kBig, 0, 2000)},
    {P::BoxPropertiesGroupEnd, groupEnd(34)},
    {P::SphereProperties, group("Sphere Properties", 35)},
    {P::SphereSizeX, number("Size X", 36, 400, 0, kBig, 0, 2000)},
    {P::SphereSizeY, number("Size Y", 37, 400, 0, kBig, 0, 2000)},
    {P::SphereSizeZ, number("Size Z", 38, 400, 0, kBig, 0, 2000)},
    {P::SpherePropertiesGroupEnd, groupEnd(39)},
    {P::PathProperties, group("Path Properties", 40)},
    {P::Path, path("Path", 41)},
    {P::TextMaskEmitType, popup("Text / Mask Emit Type", 42, 1, "Volume|Edge|Edge Weighted")},
    {P::PathSampleFrame, number("Path Sample Frame", 43, 0, 0, kBig, 0, 1000, 0)},
    {P::PathOffset, number("Path Offset", 44, 0, -kBig, kBig, 0, 100)},
    {P::PathTrim, percent("Path Trim", 45, 0)},
    {P::PathTrimEnd, percent("Path Trim End", 46, 100)},
    {P::PathEmitRange, percent("Path Emit Range", 47, 100)},
    {P::PathSubdivide, number("Path Subdivide (Pixels)", 48, 1, 0.1, 1000, 0.1, 100)},
    {P::MoveWithEmitter, curve("Move With Emitter", 49, 0)},
    {P::SpeedAlongPath, number("Speed Along Path", 50, 0, -kBig, kBig, -100, 100)},
    {P::SpeedRandomness, percent("Speed Randomness", 51, 0)},
    {P::PathPropertiesGroupEnd, groupEnd(52)},
    {P::Controller, button("Controller", 6, kNullLabel)},
    {P::OriginTimeSample, popup("Origin Time Sample", 7, 1, kTimeSamples)},
    {P::Speed, number("Speed", 8, 100, 0, kBig, 0, 1000)},
    {P::SpeedRandom, percent("Speed Random", 9, 0, 1000)},
    {P::SpeedOverLife, curve("Speed Over Life", 10, 1)},
    {P::Inertia, percent("Inertia", 11, 50)},
    {P::AngleX, angle("Angle X", 12)},
    {P::AngleY, angle("Angle Y", 13)},
    {P::AngleZ, angle("Angle Z", 14)},
    {P::Direction, popup("Direction", 15, 1, kDirections, kParamSupervise)},
    {P::OrientX, angle("Orient X", 16, kParamDisabled)},
    {P::OrientY, angle("Orient Y", 17, kParamDisabled)},
    {P::OrientZ, angle("Orient Z", 18, kParamDisabled)},
    {P::DirectionSpan, number("Direction Span", 19, 60, 0, 360, 0, 360, 1, kParamDisabled)},
    {P::TimeOffset, number("Time Offset (frames)", 20, 0, -kBig, kBig, -100, 100)},
    {P::RandomSeed, number("Random Seed", 21, 50, -kBig, kBig, 0, 100)},
    FL_WIRING_ROWS(22),
    {P::ControllerScaleX, hidden("Controller Scale X", 26, 100, 1)},
    {P::ControllerScaleY, hidden("Controller Scale Y", 27, 100, 1)},
    {P::ControllerScaleZ, hidden("Controller Scale Z", 28, 100, 1)},
};
// If the Type and Emitting rows were swapped, row 1 would carry the name 3 where 2 is expected and
// the build would stop. Disk ids are not compared.
static_assert(inIndexOrder(kRows));

}  // namespace table_rows::emitter

// Drops the name tags at compile time, leaving a plain array that can be handed over as a pointer
// and a count.
inline constexpr auto emitterParams = specsOf(table_rows::emitter::kRows);
inline constexpr int32_t kEmitterParamRows = int32_t(emitterParams.size());

// Returns a reference to static storage, which lets paramRow bind it in a constant expression.
constexpr const auto& paramRowsOf(EmitterParam) { return emitterParams; }

}  // namespace fl
