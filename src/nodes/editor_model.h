// What the curve and gradient editor of a node effect works on: the working copy read from
// and written to the parameter's 528-byte handle, the built-in presets, flipping, removing
// points and stops, and the slope shown at a point.
#pragma once
#include <cstdint>

#include "pf_effect.h"
#include "pf_params.h"
#include "values/curve.h"

namespace fl {

inline constexpr int32_t kCurvePresetCount = 6;
int32_t curvePresetCount();
const char* curvePresetName(int32_t index);  // "" beyond the last
int32_t gradientPresetCount();
const char* gradientPresetName(int32_t index);

// Index beyond the presets: nothing. "Ramp up" and "Ramp down" keep the curve's
// interpolation, the others make it smooth.
void makeCurvePreset(int32_t index, Curve& c);

void flipCurve(Curve& c);
void flipGradient(Gradient& g);
// The entries after i move down by one; callers remove only interior curve points and stops
// of a gradient of more than two.
void removeCurvePoint(Curve& c, int32_t i);
void removeGradientStop(Gradient& g, int32_t i);

// The point's own tangent, else the slope between its neighbours for an interior point, else 0.
float curveSlopeAt(const Curve& c, int32_t i);

// The parameter's value; false (and `out` untouched) for a null or unreadable handle.
bool readCurveParam(PF_InData* in, PF_Handle h, Curve& out);
bool readGradientParam(PF_InData* in, PF_Handle h, Gradient& out);
// Writes the 528-byte stored form; a null handle or one of another size is never written.
bool writeCurveParam(PF_InData* in, PF_Handle h, const Curve& c);
bool writeGradientParam(PF_InData* in, PF_Handle h, const Gradient& g);

// Normalises the working copy, writes it into the parameter and, when that worked, marks the
// parameter changed.
bool commitEdit(PF_InData* in, PF_ParamDef& param, Curve& c);
bool commitEdit(PF_InData* in, PF_ParamDef& param, Gradient& g);

}  // namespace fl
