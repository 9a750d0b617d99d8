// The Turbulence node's parameters. Row r is parameter index r + 1; the names below are those indices.
// See node_tables.h for the rules every node table keeps.
#pragma once
#include <cstdint>

#include "tables/param_rows.h"

namespace fl {

// Each value is the row position plus 1, so NoiseScale = 14 reads rows[13]. Inserting a name in
// the middle shifts every later index, including the wiring.
enum class TurbulenceParam : int32_t {
  TurbulenceType = 1,
  // Starts disabled, alongside the default Normal of the supervised Turbulence Type.
  ChooseAxis = 2,
  // Supervised, with Infinite as the default. The origin rows and the two sphere rows start
  // disabled to go with it.
  TurbulenceAffect = 3,
  AffectedProperties = 4,
  TurbulenceRandomize = 5,
  TurbulenceOriginXY = 6,
  TurbulenceOriginZ = 7,
  // Offset limits differ by property: position and rotation accept up to 1e7 either way, while
  // scale, color and opacity stop at 10000.
  PositionOffset = 8,
  ScaleOffset = 9,
  ColorOffset = 10,
  OpacityOffset = 11,
  RotationOffset = 12,
  TurbulenceOverLife = 13,
  NoiseScale = 14,
  // Kept to 1..8 with no decimals; slider and valid range are the same here.
  NoiseLevels = 15,
  NoiseAmplitude = 16,
  NoiseFrequency = 17,
  FractalSpeed = 18,
  // Evolution and the three fractal offsets accept up to 1e9 either way, a thousand times the kBig
  // limit on Fractal Speed.
  FractalEvolution = 19,
  FractalOffsetX = 20,
  FractalOffsetY = 21,
  FractalOffsetZ = 22,
  SphereSize = 23,
  SphereFeather = 24,
  // Also written as 25 in nodeIdParamIndex, and the two must agree.
  NodeId = 25,
  InputId = 26,
  PanelX = 27,
  PanelY = 28,
};

namespace table_rows::turbulence {

using P = TurbulenceParam;

// Ids equal indices up to 24; the wiring rows at indices 25..28 use ids 47..50. Sphere feather
// spells out its maximum of 100 only because the flags argument comes after it.
inline constexpr NamedRow<P> kRows[] = {
    {P::TurbulenceType, popup("Turbulence Type", 1, 1, "Normal|Curl|One Axis|Flat Curl", kParamSupervise)},
    {P::ChooseAxis, popup("Choose axis", 2, 1, "Axis X|Axis Y|Axis Z", kParamDisabled)},
    {P::TurbulenceAffect, popup("Turbulence affect", 3, 1, "Infinite|Inside Sphere|Outside Sphere", kParamSupervise)},
    {P::AffectedProperties, popup("Affected Properties", 4, 1, "All|Position|Scale|Color|Opacity|Rotation",
        kParamSupervise)},
    {P::TurbulenceRandomize, percent("Turbulence Randomize", 5, 0)},
    {P::TurbulenceOriginXY, point("Turbulence Origin XY", 6, kParamDisabled)},
    {P::TurbulenceOriginZ, number("Turbulence Origin Z", 7, 0, -kBig, kBig, -1000, 1000, 1, kParamDisabled)},
    {P::PositionOffset, number("Position offset", 8, 0, -1e7, 1e7, -1000, 1000)},
    {P::ScaleOffset, number("Scale offset", 9, 0, -10000, 10000, -100, 100)},
    {P::ColorOffset, number("Color offset", 10, 0, -10000, 10000, -100, 100)},
    {P::OpacityOffset, number("Opacity offset", 11, 0, -10000, 10000, -100, 100)},
    {P::RotationOffset, number("Rotation offset", 12, 0, -1e7, 1e7, -360, 360)},
    {P::TurbulenceOverLife, curve("Turbulence Over Life (Percent)", 13, 1)},
    {P::NoiseScale, number("Noise Scale", 14, 100, 0, kBig, 0, 1000)},
    {P::NoiseLevels, number("Noise Levels", 15, 3, 1, 8, 1, 8, 0)},
    {P::NoiseAmplitude, number("Noise Amplitude", 16, 50, -1e7, 1e7, 0, 200)},
    {P::NoiseFrequency, number("Noise frequency", 17, 15, 0, kBig, 0, 100)},
    {P::FractalSpeed, number("Fractal Speed", 18, 0, -kBig, kBig, -100, 100)},
    {P::FractalEvolution, number("Fractal Evolution", 19, 0, -1e9, 1e9, -100, 100)},
    {P::FractalOffsetX, number("Fractal Offset X", 20, 0, -1e9, 1e9, -1000, 1000)},
    {P::FractalOffsetY, number("Fractal Offset Y", 21, 0, -1e9, 1e9, -1000, 1000)},
    {P::FractalOffsetZ, number("Fractal Offset Z", 22, 0, -1e9, 1e9, -1000, 1000)},
    {P::SphereSize, number("Sphere size", 23, 100, 0, 1e9, 0, 2000, 1, kParamDisabled)},
    {P::SphereFeather, percent("Sphere feather", 24, 100, 100, kParamDisabled)},
    FL_WIRING_ROWS(47),
};
// Guards row order at compile time, so a row moved without its enum value cannot build.
static_assert(inIndexOrder(kRows));

}  // namespace table_rows::turbulence

inline constexpr auto turbulenceParams = specsOf(table_rows::turbulence::kRows);
// Comes to 28, the 24 rows written out plus the four from the wiring macro.
inline constexpr int32_t kTurbulenceParamRows = int32_t(turbulenceParams.size());

// paramRow finds this overload through the enum's namespace, so it must stay in fl beside
// TurbulenceParam.
constexpr const auto& paramRowsOf(TurbulenceParam) { return turbulenceParams; }

}  // namespace fl
