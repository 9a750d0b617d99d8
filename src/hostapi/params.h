// Parameter tables: one constant row per parameter, added to the host in order. The
// index of a row's parameter is its row number plus one (index 0 is the input layer);
// indices are a contract between deliverables, so a refused row keeps its place.
#pragma once
#include <cstdint>

#include "pf_effect.h"

namespace fl {

enum ParamKind : int32_t {
  kParamGroupStart = 0,
  kParamGroupEnd = 1,
  kParamFloat = 2,
  kParamAngle = 3,
  kParamCheckbox = 4,
  kParamPopup = 5,
  kParamColor = 6,
  kParamPoint = 7,
  kParamLayer = 8,
  kParamButton = 9,
  kParamCurve = 10,
  kParamGradient = 11,
  kParamNoData = 12,
  kParamText = 13,
  kParamIdSlider = 14,  // hidden numbers such as the node wiring
  kParamPath = 15
};

enum ParamFlag : uint32_t {
  kParamCollapsed = 0x1,
  kParamSupervise = 0x2,     // the effect is told of changes
  kParamNoTimeVary = 0x4,
  kParamInvisible = 0x8,
  kParamDisabled = 0x10,
  kParamOldProjectsOff = 0x20  // checkboxes: projects saved before the row see it off
};

struct ParamSpec {
  int32_t kind;        // ParamKind
  const char* name;    // at most 31 bytes are used
  int32_t diskId;      // persistent id in saved projects, unique within one effect
  double validMin, validMax, sliderMin, sliderMax;
  double defaultValue;  // meaning by kind
  int16_t precision;
  uint32_t flags;       // ParamFlag bits
  const char* text;     // popup items separated by "|", checkbox or button label
  float extra[4];       // colour channels, a point's y, a curve's constant level
};

inline bool isArbitraryKind(int32_t kind) {
  return kind == kParamCurve || kind == kParamGradient || kind == kParamText;
}

// Adds every row with add_param at index -1. A refused row is logged and replaced by an
// invisible checkbox with the same name and disk id. 4 when a default value cannot be
// made (rows already added stay), the stand-in's error when that is refused too, else 0.
// The caller sets num_params itself (count + 1).
PF_Err addParams(PF_InData* in, PF_OutData* out, const ParamSpec* rows, int32_t count);

}  // namespace fl
