// The Motion Path node's parameters. Row r is parameter index r + 1; the names below are those indices.
// See node_tables.h for the rules every node table keeps.
#pragma once
#include <cstdint>

#include "tables/param_rows.h"

namespace fl {

enum class MotionPathParam : int32_t {
  PathLayer = 1,
  PathNull = 2,
  ParticlesStart = 3,
  FollowOverLife = 4,
  NodeId = 5,
  InputId = 6,
  PanelX = 7,
  PanelY = 8,
};

namespace table_rows::motion_path {

using P = MotionPathParam;

inline constexpr NamedRow<P> kRows[] = {
    {P::PathLayer, layer("Path Layer", 1)},
    {P::PathNull, button("Path Null", 2, kNullLabel)},
    {P::ParticlesStart, popup("Particles Start", 3, 1, "On the Path|At the Emitter")},
    {P::FollowOverLife, curve("Follow Over Life", 4, 1)},
    FL_WIRING_ROWS(47),
};
static_assert(inIndexOrder(kRows));

}  // namespace table_rows::motion_path

inline constexpr auto traluneParams = specsOf(table_rows::motion_path::kRows);
inline constexpr int32_t kTraluneParamRows = int32_t(traluneParams.size());

constexpr const auto& paramRowsOf(MotionPathParam) { return traluneParams; }

}  // namespace fl
