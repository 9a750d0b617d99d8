// The Force node's parameters. Row r is parameter index r + 1; the names below are those indices.
// See node_tables.h for the rules every node table keeps.
#pragma once
#include <cstdint>

#include "tables/param_rows.h"

namespace fl {

enum class ForceParam : int32_t {
  Gravity = 1,
  GravityRandom = 2,
  WindAndSpinOverLife = 3,
  WindX = 4,
  WindY = 5,
  WindZ = 6,
  Spin = 7,
  SpinFrequency = 8,
  SpinResist = 9,
  AirDensity = 10,
  NodeId = 11,
  InputId = 12,
  PanelX = 13,
  PanelY = 14,
};

namespace table_rows::force {

using P = ForceParam;

inline constexpr NamedRow<P> kRows[] = {
    {P::Gravity, number("Gravity", 1, 0, -kBig, kBig, -100, 100)},
    {P::GravityRandom, percent("Gravity Random", 2, 0)},
    {P::WindAndSpinOverLife, curve("Wind and Spin Over Life", 3, 1)},
    {P::WindX, number("Wind X", 4, 0, -kBig, kBig, -100, 100)},
    {P::WindY, number("Wind Y", 5, 0, -kBig, kBig, -100, 100)},
    {P::WindZ, number("Wind Z", 6, 0, -kBig, kBig, -100, 100)},
    {P::Spin, number("Spin", 7, 0, 0, 100000, 0, 100)},
    {P::SpinFrequency, number("Spin Frequency", 8, 0, 0, 1190, 0, 10, 2)},
    {P::SpinResist, number("Spin Resist", 9, 0, 0, 100000, 0, 100)},
    {P::AirDensity, number("Air Density", 10, 0, 0, kBig, 0, 100)},
    FL_WIRING_ROWS(47),
};
static_assert(inIndexOrder(kRows));

}  // namespace table_rows::force

inline constexpr auto forceParams = specsOf(table_rows::force::kRows);
inline constexpr int32_t kForceParamRows = int32_t(forceParams.size());

constexpr const auto& paramRowsOf(ForceParam) { return forceParams; }

}  // namespace fl
