// The Transform node's parameters. Row r is parameter index r + 1; the names below are those indices.
// See node_tables.h for the rules every node table keeps.
#pragma once
#include <cstdint>

#include "tables/param_rows.h"

namespace fl {

enum class TransformParam : int32_t {
  InheritMotion = 1,
  // A point row holding both coordinates, defaulting to 50 percent; Position is three separate
  // numbers instead.
  AnchorXY = 2,
  AnchorZ = 3,
  PositionX = 4,
  PositionY = 5,
  PositionZ = 6,
  RotationX = 7,
  RotationY = 8,
  RotationZ = 9,
  // Scales may be negative, down to -1e6, though the slider shows 0..200. Particles Scale has the
  // same slider but a minimum of 0.
  ScaleX = 10,
  ScaleY = 11,
  ScaleZ = 12,
  ParticlesScale = 13,
  ParticlesOpacity = 14,
  // nodeIdParamIndex returns this 15 for the Transform; inserting a row above means changing both.
  NodeId = 15,
  InputId = 16,
  PanelX = 17,
  PanelY = 18,
};

namespace table_rows::transform {

using P = TransformParam;

// Ids equal indices up to 14; the wiring rows at indices 15..18 use ids 47..50.
inline constexpr NamedRow<P> kRows[] = {
    {P::InheritMotion, layer("Inherit Motion (Null Layer)", 1)},
    {P::AnchorXY, point("Anchor XY", 2)},
    {P::AnchorZ, number("Anchor Z", 3, 0, -1e7, 1e7, -1000, 1000)},
    {P::PositionX, number("Position X", 4, 0, -1e7, 1e7, -1000, 1000)},
    {P::PositionY, number("Position Y", 5, 0, -1e7, 1e7, -1000, 1000)},
    {P::PositionZ, number("Position Z", 6, 0, -1e7, 1e7, -1000, 1000)},
    {P::RotationX, angle("Rotation X", 7)},
    {P::RotationY, angle("Rotation Y", 8)},
    {P::RotationZ, angle("Rotation Z", 9)},
    {P::ScaleX, signedPercent("Scale X", 10, 100, kBig)},
    {P::ScaleY, signedPercent("Scale Y", 11, 100, kBig)},
    {P::ScaleZ, signedPercent("Scale Z", 12, 100, kBig)},
    {P::ParticlesScale, number("Particles Scale", 13, 100, 0, kBig, 0, 200)},
    {P::ParticlesOpacity, number("Particles Opacity", 14, 100, 0, kBig, 0, 200)},
    FL_WIRING_ROWS(47),
};
// Fails the build when a row is out of place, since each name must equal its position plus 1.
static_assert(inIndexOrder(kRows));

}  // namespace table_rows::transform

inline constexpr auto transformParams = specsOf(table_rows::transform::kRows);
inline constexpr int32_t kTransformParamRows = int32_t(transformParams.size());

// The unnamed argument serves only to select this overload by its enum type.
constexpr const auto& paramRowsOf(TransformParam) { return transformParams; }

}  // namespace fl
