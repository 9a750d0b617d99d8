// What each node's choices show, hide and grey out, as data over the named parameter
// indices, and the two steps that apply it: visibility through the streams' hidden flag in
// the host's project (not undoable), enables through the parameters' disabled UI flag.
#pragma once
#include <cstdint>
#include <span>

#include "pf_effect.h"
#include "pf_params.h"
#include "tables/node_kind.h"
#include "tables/param_rows.h"

namespace fl {

// A set of control values, bit v for value v: popups count from 1, a checkbox is 0 or 1.
using ValueSet = uint64_t;
inline constexpr ValueSet kAnyValue = ~ValueSet(0);
constexpr ValueSet valueSet(std::initializer_list<int32_t> values) {
  ValueSet s = 0;
  for (int32_t v : values) s |= ValueSet(1) << v;
  return s;
}
constexpr bool holds(ValueSet s, int32_t v) { return v >= 0 && v < 64 && ((s >> v) & 1) != 0; }

// A controlling parameter and the host type it must have to be read; type 0 takes any.
struct Control {
  int32_t index = 0;
  int32_t hostType = 0;
};
template <auto P>
requires PopupRow<P>
inline constexpr Control popupControl{paramIndex(P), PF_Param_POPUP};
template <auto P>
requires CheckboxRow<P>
inline constexpr Control checkboxControl{paramIndex(P), PF_Param_CHECKBOX};

// Parameters first..last are shown while control A's value is in `whenA` and control B's in
// `whenB`. A missing or mistyped control reads as its first item.
struct ShownRange {
  int32_t first, last;
  ValueSet whenA, whenB = kAnyValue;
};
struct VisibilityRules {
  Control a, b;
  std::span<const ShownRange> ranges;
};

// The parameter at `index` is enabled while its control's value is in `enabledWhen`; a
// missing or mistyped control reads as 0, which no set here holds.
struct EnableRule {
  Control control;
  int32_t index;
  ValueSet enabledWhen;
};
// Rules applied together. When one of `needs` is missing or of another type, the group
// changes nothing.
struct EnableGroup {
  std::span<const int32_t> triggers;  // the parameters whose change applies the group
  std::span<const Control> needs;
  std::span<const EnableRule> rules;
};

struct NodeRules {
  std::span<const int32_t> visibilityTriggers;
  VisibilityRules visibility;
  std::span<const EnableGroup> enables;
};

// Empty rules for the nodes without any (Force, Transform, Motion Path).
const NodeRules& nodeRules(NodeKind kind);

// Sets the hidden flag of every stream in the rules' ranges that differs from what the
// controls want; true when the host took at least one change. Nothing in Premiere Pro.
bool updateVisibility(PF_InData* in, PF_ParamDef* params[], const VisibilityRules& rules);
void updateEnables(PF_InData* in, PF_ParamDef* params[], const EnableGroup& group);

// Command 13: the rules the changed parameter triggers; a visibility change asks the host
// to refresh the controls. Command 14: every rule, no refresh.
void applyChangedParamRules(const NodeRules& rules, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                            int32_t changedIndex);
void applyAllParamRules(const NodeRules& rules, PF_InData* in, PF_ParamDef* params[]);

}  // namespace fl
