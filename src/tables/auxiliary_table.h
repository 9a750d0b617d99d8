// The Auxiliary node's parameters. Row r is parameter index r + 1; the names below are those indices.
// See node_tables.h for the rules every node table keeps.
#pragma once
#include <cstdint>

#include "tables/param_rows.h"

namespace fl {

// paramRow subtracts 1 from a name's value to find its row, so RandomSeed = 28 reads rows[27].
// Group starts and ends take an index too.
enum class AuxiliaryParam : int32_t {
  Emitting = 1,
  ParticlesPerSecond = 2,
  OriginXY = 3,
  OriginZ = 4,
  OriginTimeSample = 5,
  Speed = 6,
  SpeedRandom = 7,
  SpeedOverLife = 8,
  // Valid from -100000 to 100000 with a default of 0, whereas the Emitter's Inertia is a 0..100
  // percentage with a default of 50.
  Inertia = 9,
  LightSize = 10,
  // This row is supervised; the three Orient rows and Direction Span start disabled, alongside its
  // default first item, Uniform.
  Direction = 11,
  OrientX = 12,
  OrientY = 13,
  OrientZ = 14,
  DirectionSpan = 15,
  Emission = 16,
  EmitChance = 17,
  EmitLifeStart = 18,
  EmitLifeEnd = 19,
  Inherit = 20,
  InheritLife = 21,
  InheritSize = 22,
  InheritOpacity = 23,
  InheritColor = 24,
  // Groups nest: Inherit opened inside Emission, so its end must come before Emission's.
  InheritGroupEnd = 25,
  EmissionGroupEnd = 26,
  TimeOffset = 27,
  RandomSeed = 28,
  // nodeIdParamIndex repeats this 29 as a literal, so the two must change together.
  NodeId = 29,
  InputId = 30,
  PanelX = 31,
  PanelY = 32,
};

namespace table_rows::auxiliary {

using P = AuxiliaryParam;

// Disk id and index agree up to 28, then part: the wiring rows have indices 29..32 but ids 47..50.
inline constexpr NamedRow<P> kRows[] = {
    {P::Emitting, popup("Emitting", 1, 1, "Default|Once|At Death", kParamSupervise)},
    {P::ParticlesPerSecond, number("Particles Per Second", 2, 100, 0, kBig, 0, 1000)},
    {P::OriginXY, point("Origin XY", 3)},
    {P::OriginZ, number("Origin Z", 4, 0, -kBig, kBig, -1000, 1000)},
    {P::OriginTimeSample, popup("Origin Time Sample", 5, 1, kTimeSamples)},
    {P::Speed, number("Speed", 6, 100, 0, kBig, 0, 1000)},
    {P::SpeedRandom, percent("Speed Random", 7, 0, 1000)},
    {P::SpeedOverLife, curve("Speed Over Life", 8, 1)},
    {P::Inertia, number("Inertia", 9, 0, -100000, 100000, 0, 100)},
    {P::LightSize, number("Light Size", 10, 0, 0, kBig, 0, 100)},
    {P::Direction, popup("Direction", 11, 1, kDirections, kParamSupervise)},
    {P::OrientX, angle("Orient X", 12, kParamDisabled)},
    {P::OrientY, angle("Orient Y", 13, kParamDisabled)},
    {P::OrientZ, angle("Orient Z", 14, kParamDisabled)},
    {P::DirectionSpan, number("Direction Span", 15, 60, 0, 360, 0, 360, 1, kParamDisabled)},
    {P::Emission, group("Emission", 16)},
    {P::EmitChance, percent("Emit Chance", 17, 100)},
    {P::EmitLifeStart, percent("Emit Life Start", 18, 0)},
    {P::EmitLifeEnd, percent("Emit Life End", 19, 100)},
    {P::Inherit, group("Inherit", 20)},
    {P::InheritLife, percent("Life", 21, 0)},
    {P::InheritSize, percent("Size", 22, 0)},
    {P::InheritOpacity, percent("Opacity", 23, 0)},
    {P::InheritColor, percent("Color", 24, 0)},
    {P::InheritGroupEnd, groupEnd(25)},
    {P::EmissionGroupEnd, groupEnd(26)},
    {P::TimeOffset, number("Time Offset (Frames)", 27, 0, -kBig, kBig, -100, 100)},
    {P::RandomSeed, number("Random Seed", 28, 1000, -kBig, kBig, 0, 10000)},
    FL_WIRING_ROWS(47),
};
// Compares names with positions only; a wrong or repeated disk id still compiles.
static_assert(inIndexOrder(kRows));

}  // namespace table_rows::auxiliary

inline constexpr auto auxiliaryParams = specsOf(table_rows::auxiliary::kRows);
inline constexpr int32_t kAuxiliaryParamRows = int32_t(auxiliaryParams.size());

// Only the argument's type matters: paramRow passes an enum value and overload lookup picks this
// table.
constexpr const auto& paramRowsOf(AuxiliaryParam) { return auxiliaryParams; }

}  // namespace fl
