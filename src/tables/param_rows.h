// What every parameter table is made of: a names enum per table whose values are the
// parameter indices (row + 1; index 0 is the input layer), the rows tagged with those
// names, and the compile-time view of a row by its name. Readers are templated on a name,
// so the kind they expect is checked against the row and a popup's item count comes from
// the row's own item text.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "hostapi/params.h"

namespace fl {

// One table row with the name of its index. A table is written as these, checked to be
// in index order, and handed to the host as the plain rows.
template <typename Name>
struct NamedRow {
  Name name;
  ParamSpec spec;
};

template <typename Name>
constexpr int32_t paramIndex(Name name) {
  return static_cast<int32_t>(name);
}

// The row of a named parameter. Each table's header maps its names enum to its rows (a
// std::array of ParamSpec) with `paramRowsOf(Name)`, found through the enum.
template <auto P>
constexpr const ParamSpec& paramRow() {
  constexpr const auto& rows = paramRowsOf(P);
  static_assert(paramIndex(P) >= 1 && std::size_t(paramIndex(P)) <= rows.size(), "no row at this index");
  return rows[std::size_t(paramIndex(P) - 1)];
}

// The parameter `offset` rows after P, such as the Y and Z after an X.
template <auto P, int32_t offset>
inline constexpr auto paramAfter = static_cast<decltype(P)>(paramIndex(P) + offset);

template <auto P, int32_t kind>
concept RowOfKind = paramRow<P>().kind == kind;

// Rows read as one number: float sliders, angles (degrees) and hidden numbers.
template <auto P>
concept NumberRow = RowOfKind<P, kParamFloat> || RowOfKind<P, kParamAngle> || RowOfKind<P, kParamIdSlider>;
template <auto P>
concept CheckboxRow = RowOfKind<P, kParamCheckbox>;
template <auto P>
concept PopupRow = RowOfKind<P, kParamPopup>;
template <auto P>
concept ColourRow = RowOfKind<P, kParamColor>;
template <auto P>
concept PointRow = RowOfKind<P, kParamPoint>;

constexpr int32_t popupItemCount(const char* items) {
  int32_t n = 1;
  for (; *items; ++items) n += *items == '|';
  return n;
}

// The number of items of a popup row, from its "|"-separated text.
template <auto P>
  requires PopupRow<P>
inline constexpr int32_t popupItems = popupItemCount(paramRow<P>().text);

template <typename Name, std::size_t N>
constexpr std::array<ParamSpec, N> specsOf(const NamedRow<Name> (&rows)[N]) {
  std::array<ParamSpec, N> specs{};
  for (std::size_t i = 0; i < N; ++i) specs[i] = rows[i].spec;
  return specs;
}

// True when row r carries the name of index r + 1, so the names and the rows cannot drift.
template <typename Name, std::size_t N>
constexpr bool inIndexOrder(const NamedRow<Name> (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (paramIndex(rows[i].name) != int32_t(i) + 1) return false;
  return true;
}

// Row builders for the tables.
namespace table_rows {

inline constexpr double kBig = 1e6;

constexpr ParamSpec make(int32_t kind, const char* name, int32_t id, double vmin, double vmax, double smin,
                         double smax, double def, int16_t precision, uint32_t flags, const char* text, float e0 = 0,
                         float e1 = 0, float e2 = 0) {
  return ParamSpec{kind, name, id, vmin, vmax, smin, smax, def, precision, flags, text, {e0, e1, e2, 0}};
}

constexpr ParamSpec noData(int32_t id) { return make(kParamNoData, "", id, 0, 0, 0, 0, 0, 0, 0, nullptr); }
constexpr ParamSpec group(const char* name, int32_t id) {
  return make(kParamGroupStart, name, id, 0, 0, 0, 0, 0, 0, kParamCollapsed, nullptr);
}
constexpr ParamSpec groupEnd(int32_t id) { return make(kParamGroupEnd, "", id, 0, 0, 0, 0, 0, 0, 0, nullptr); }

constexpr ParamSpec number(const char* name, int32_t id, double def, double vmin, double vmax, double smin,
                           double smax, int16_t precision = 1, uint32_t flags = 0) {
  return make(kParamFloat, name, id, vmin, vmax, smin, smax, def, precision, flags, nullptr);
}
// A percentage: valid 0..vmax, slider 0..100 (or to vmax when that is smaller).
constexpr ParamSpec percent(const char* name, int32_t id, double def, double vmax = 100, uint32_t flags = 0) {
  return number(name, id, def, 0, vmax, 0, vmax < 100 ? vmax : 100, 1, flags);
}
// A signed percentage such as a scale: valid -vmax..vmax, slider 0..200.
constexpr ParamSpec signedPercent(const char* name, int32_t id, double def, double vmax) {
  return number(name, id, def, -vmax, vmax, 0, 200, 1);
}
constexpr ParamSpec angle(const char* name, int32_t id, uint32_t flags = 0) {
  return make(kParamAngle, name, id, 0, 0, 0, 0, 0, 0, flags, nullptr);
}
constexpr ParamSpec checkbox(const char* name, int32_t id, bool on, uint32_t flags = 0) {
  return make(kParamCheckbox, name, id, 0, 0, 0, 0, on ? 1 : 0, 0, flags, "On");
}
// `item` counts from 1, as the host shows popups.
constexpr ParamSpec popup(const char* name, int32_t id, int item, const char* items, uint32_t flags = 0) {
  return make(kParamPopup, name, id, 0, 0, 0, 0, item, 0, flags, items);
}
constexpr ParamSpec colour(const char* name, int32_t id, float r, float g, float b) {
  return make(kParamColor, name, id, 0, 0, 0, 0, 0, 0, 0, nullptr, r, g, b);
}
// Position in percent of the comp: 50/50 is its centre (960, 540 on a 1920 x 1080 frame).
constexpr ParamSpec point(const char* name, int32_t id, uint32_t flags = 0) {
  return make(kParamPoint, name, id, 0, 0, 0, 0, 50, 0, flags, nullptr, 50);
}
constexpr ParamSpec layer(const char* name, int32_t id, uint32_t flags = 0) {
  return make(kParamLayer, name, id, 0, 0, 0, 0, 0, 0, flags, nullptr);
}
constexpr ParamSpec button(const char* name, int32_t id, const char* label) {
  return make(kParamButton, name, id, 0, 0, 0, 0, 0, 0, kParamSupervise, label);
}
constexpr ParamSpec curve(const char* name, int32_t id, float level) {
  return make(kParamCurve, name, id, 0, 0, 0, 0, 0, 0, 0, nullptr, level);
}
constexpr ParamSpec gradient(const char* name, int32_t id) {
  return make(kParamGradient, name, id, 0, 0, 0, 0, 0, 0, 0, nullptr);
}
// Hidden text kept with the project, never animated.
constexpr ParamSpec text(const char* name, int32_t id) {
  return make(kParamText, name, id, 0, 0, 0, 0, 0, 0, kParamNoTimeVary | kParamInvisible, nullptr);
}
constexpr ParamSpec path(const char* name, int32_t id) {
  return make(kParamPath, name, id, 0, 0, 0, 0, 0, 0, 0, nullptr);
}
// Hidden numbers: the wiring rows and the Emitter's controller scales. Whether one may
// vary over time follows from its disk id.
constexpr ParamSpec hidden(const char* name, int32_t id, double def, int16_t precision) {
  return make(kParamIdSlider, name, id, -kBig, kBig, 0, 1000, def, precision, kParamInvisible, nullptr);
}

// The four wiring rows of a node table at disk ids first .. first + 3, written where `P`
// names the table's enum (every node table names them NodeId, InputId, PanelX, PanelY).
#define FL_WIRING_ROWS(first)                                                                 \
  {P::NodeId, hidden("Node ID", (first), 0, 0)}, {P::InputId, hidden("Input ID", (first) + 1, 0, 0)}, \
      {P::PanelX, hidden("Panel X", (first) + 2, -1, 1)}, {P::PanelY, hidden("Panel Y", (first) + 3, -1, 1)}

inline constexpr const char* kDirections = "Uniform|Directional|Bi-Directional|Outwards";
inline constexpr const char* kTimeSamples = "Normal|10X|Exact";
inline constexpr const char* kNullLabel = "Create Null Object";

}  // namespace table_rows
}  // namespace fl
