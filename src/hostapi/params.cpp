#include "hostapi/params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "hostapi/param_handles.h"
#include "pf_params.h"

namespace fl {
namespace {

constexpr int32_t kCurveUiHeight = 150;

void copyName(PF_ParamDef& def, const char* name) {
  if (!name) return;
  std::strncpy(def.name, name, sizeof def.name - 1);
  def.name[sizeof def.name - 1] = 0;
}

// Degrees or pixels to 16.16, truncated, held inside the fixed-point range.
PF_Fixed toFixed(double v) {
  const double f = v * 65536.0;
  // Only NaN differs from itself; clamp would pass it through and the cast to an integer would be
  // undefined. Infinities are left to the clamp, and an input of 1.5 gives 98304.
  if (!(f == f)) return 0;
  return PF_Fixed(std::clamp(f, -2147483648.0, 2147483647.0));
}

int32_t truncInt(double v, int32_t lo, int32_t hi) {
  // NaN gives 0; otherwise the fraction is dropped toward zero before the limits apply, so -2.9
  // becomes -2.
  if (!(v == v)) return 0;
  return int32_t(std::clamp(std::trunc(v), double(lo), double(hi)));
}

uint8_t channel(float v) {
  const float c = std::isnan(v) ? 0.0f : std::min(1.0f, std::max(0.0f, v));
  // In double, so that a product just below a half is not rounded up to it in float.
  return uint8_t(std::lround(double(c) * 255.0));
}

// One more than the number of bars: "A|B|C" gives 3, a null or empty list 1.
int16_t choiceCount(const char* text) {
  if (!text || !*text) return 1;
  return int16_t(1 + std::count(text, text + std::strlen(text), '|'));
}

// Groups, no-data rows and buttons have fixed flags and return before the row's own flags are
// read.
PF_ParamFlags hostFlags(const ParamSpec& row) {
  switch (row.kind) {
    case kParamGroupStart:
      return PF_ParamFlag_START_COLLAPSED;
    case kParamGroupEnd:
    case kParamNoData:
      return 0;
    case kParamButton:
      return PF_ParamFlag_SUPERVISE;
    default:
      break;
  }
  PF_ParamFlags f = 0;
  if (row.flags & kParamNoTimeVary) f |= PF_ParamFlag_CANNOT_TIME_VARY;
  if (row.flags & kParamSupervise) f |= PF_ParamFlag_SUPERVISE;
  const bool invisible = row.flags & kParamInvisible;
  // Angles and floats start collapsed whenever they are visible, with or without kParamCollapsed;
  // id sliders never do; the other kinds need the flag and must be visible.
  bool collapsed;
  if (row.kind == kParamAngle || row.kind == kParamFloat)
    collapsed = !invisible;
  else if (row.kind == kParamIdSlider)
    collapsed = false;
  else
    collapsed = (row.flags & kParamCollapsed) && !invisible;
  if (collapsed) f |= PF_ParamFlag_START_COLLAPSED;
  // Id sliders with ids 22 to 25 or from 47 up cannot vary over time even without
  // kParamNoTimeVary; ids such as 26 or 46 follow the row's flag.
  if (row.kind == kParamIdSlider && (row.diskId > 46 || (row.diskId >= 22 && row.diskId <= 25)))
    f |= PF_ParamFlag_CANNOT_TIME_VARY;
  if (row.kind == kParamCheckbox && (row.flags & kParamOldProjectsOff)) f |= PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS;
  return f;
}

// Curve, gradient, text and no-data rows get fixed UI flags, so kParamInvisible and kParamDisabled
// have no effect on them.
void setUiFlags(const ParamSpec& row, PF_ParamDef& def) {
  switch (row.kind) {
    case kParamCurve:
    case kParamGradient:
      def.ui_flags = PF_PUI_CONTROL;
      def.ui_height = kCurveUiHeight;
      return;
    case kParamText:
      def.ui_flags = PF_PUI_INVISIBLE;
      def.ui_height = 0;
      return;
    case kParamNoData:
      def.ui_flags = PF_PUI_TOPIC;
      return;
    default:
      if (row.flags & kParamInvisible) def.ui_flags |= PF_PUI_INVISIBLE;
      if (row.flags & kParamDisabled) def.ui_flags |= PF_PUI_DISABLED;
  }
}

// Fills everything but an arbitrary row's default handle. False for an unknown kind.
bool fillDefinition(const ParamSpec& row, PF_ParamDef& def) {
  def = PF_ParamDef{};
  if (row.kind != kParamGroupEnd) copyName(def, row.name);
  def.uu.id = row.diskId;
  def.flags = hostFlags(row);
  setUiFlags(row, def);
  switch (row.kind) {
    case kParamGroupStart:
      def.param_type = PF_Param_GROUP_START;
      break;
    case kParamGroupEnd:
      def.param_type = PF_Param_GROUP_END;
      break;
    case kParamFloat:
    case kParamIdSlider: {
      def.param_type = PF_Param_FLOAT_SLIDER;
      PF_FloatSliderDef& s = def.u.fs_d;
      s.valid_min = float(row.validMin);
      s.valid_max = float(row.validMax);
      s.slider_min = float(row.sliderMin);
      s.slider_max = float(row.sliderMax);
      s.value = row.defaultValue;
      s.dephault = float(row.defaultValue);
      s.precision = row.precision;
      s.display_flags = 0;
      break;
    }
    case kParamAngle:
      def.param_type = PF_Param_ANGLE;
      def.u.ad.value = def.u.ad.dephault = toFixed(row.defaultValue);
      break;
    case kParamCheckbox:
      def.param_type = PF_Param_CHECKBOX;
      def.u.bd.dephault = row.defaultValue != 0.0 ? 1 : 0;
      // With kParamOldProjectsOff, value is 0 while dephault keeps the row's default. The
      // USE_VALUE_FOR_OLD_PROJECTS flag set in hostFlags makes the host give that 0 to projects
      // saved before the row existed, and the default to new instances.
      def.u.bd.value = (row.flags & kParamOldProjectsOff) ? 0 : def.u.bd.dephault;
      def.u.bd.u.nameptr = row.text;
      break;
    case kParamPopup:
      def.param_type = PF_Param_POPUP;
      def.u.pd.num_choices = choiceCount(row.text);
      // Clamped to 16 bits first, so that the narrower dephault holds the same number as value.
      def.u.pd.value = truncInt(row.defaultValue, INT16_MIN, INT16_MAX);
      def.u.pd.dephault = int16_t(def.u.pd.value);
      def.u.pd.u.namesptr = row.text;
      break;
    case kParamColor: {
      def.param_type = PF_Param_COLOR;
      const PF_Pixel p{255, channel(row.extra[0]), channel(row.extra[1]), channel(row.extra[2])};
      def.u.cd.value = def.u.cd.dephault = p;
      break;
    }
    case kParamPoint:
      def.param_type = PF_Param_POINT;
      def.u.td.x_value = def.u.td.x_dephault = toFixed(row.defaultValue);
      def.u.td.y_value = def.u.td.y_dephault = toFixed(row.extra[0]);
      def.u.td.restrict_bounds = 0;
      break;
    case kParamLayer:
      def.param_type = PF_Param_LAYER;
      def.u.ld.dephault = row.defaultValue >= 0.5 ? PF_LayerDefault_MYSELF : PF_LayerDefault_NONE;
      break;
    case kParamButton:
      def.param_type = PF_Param_BUTTON;
      def.u.button_d.u.namesptr = row.text;
      break;
    case kParamCurve:
    case kParamGradient:
    case kParamText:
      def.param_type = PF_Param_ARBITRARY_DATA;
      def.u.arb_d.id = int16_t(row.diskId);
      break;
    case kParamNoData:
      def.param_type = PF_Param_NO_DATA;
      break;
    case kParamPath:
      def.param_type = PF_Param_PATH;
      def.u.path_d.dephault = truncInt(row.defaultValue, INT32_MIN, INT32_MAX);
      break;
    default:
      return false;
  }
  return true;
}

PF_Handle newDefaultHandle(PF_InData* in, const ParamSpec& row) {
  switch (row.kind) {
    case kParamCurve: {
      Curve c;
      setCurveConstant(c, row.extra[0]);
      return newCurveHandle(in, c);
    }
    case kParamGradient: {
      Gradient g;
      setGradientPreset(0, g);
      return newGradientHandle(in, g);
    }
    default:
      return newTextHandle(in, std::string());
  }
}

}  // namespace

PF_Err addParams(PF_InData* in, [[maybe_unused]] PF_OutData* out, const ParamSpec* rows, int32_t count) {
  if (count <= 0 || !rows) return PF_Err_NONE;
  if (!in || !in->inter.add_param) return PF_Err_INVALID_CALLBACK;
  for (int32_t i = 0; i < count; ++i) {
    const ParamSpec& row = rows[i];
    PF_ParamDef def;
    if (!fillDefinition(row, def)) {
      // An unknown kind never reaches the host; it still takes its index.
      def = PF_ParamDef{};
      def.param_type = -1;
    }
    PF_Handle dephault = nullptr;
    if (def.param_type == PF_Param_ARBITRARY_DATA) {
      dephault = newDefaultHandle(in, row);
      if (!dephault) return PF_Err_OUT_OF_MEMORY;
      def.u.arb_d.dephault = dephault;
    }
    const PF_Err err = def.param_type < 0 ? PF_Err_UNRECOGNIZED_PARAM_TYPE : in->inter.add_param(in->effect_ref, -1, &def);
    if (err == PF_Err_NONE) continue;  // the host owns the default handle now

    // The host did not take the handle, so it is freed here. in->utils needs no check, because a
    // default handle is only made when it is set.
    if (dephault) in->utils->host_dispose_handle(dephault);
    logLine("PF_ADD_PARAM failed for '%s' (id %d): %d - adding a stand-in", row.name ? row.name : "", row.diskId,
            int(err));
    // A new zeroed definition, so that nothing from the refused row's union, such as the handle
    // just freed, reaches the host.
    PF_ParamDef standIn{};
    if (row.kind != kParamGroupEnd) copyName(standIn, row.name);
    standIn.uu.id = row.diskId;
    standIn.param_type = PF_Param_CHECKBOX;
    standIn.ui_flags = PF_PUI_INVISIBLE;
    standIn.u.bd.u.nameptr = "";
    if (const PF_Err e = in->inter.add_param(in->effect_ref, -1, &standIn)) return e;
  }
  return PF_Err_NONE;
}

}  // namespace fl
