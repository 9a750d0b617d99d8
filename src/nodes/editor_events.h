// The curve and gradient editor's answer to the host's custom-UI events: it draws itself,
// sets the cursor, and turns clicks and drags into edits of its parameter, written back at
// once so the host records an ordinary change.
#pragma once
#include <cstdint>

#include "hostapi/params.h"
#include "pf_custom_ui.h"
#include "pf_effect.h"

namespace fl {

// Always 0; the effects are the parameter's value and change flag, the event's out-flags and
// cursor, and the host's redraw. `row` is the parameter's table row (a curve or gradient),
// `depth` the parameter groups open at it.
PF_Err handleCurveUIEvent(PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_EventExtra* event,
                          const ParamSpec& row, int32_t ordinal, const char* axisLabel, int32_t depth);

// The preset chosen from a popup menu below the pointer moved by (dx, dy): an index, -1
// dismissed, -2 no menu could be shown.
int32_t showPresetMenu(const char* const* names, int32_t count, float dx, float dy);

// Marks the event handled, asks the host to redraw the whole window and to do it now.
void requestRedraw(PF_EventExtra& event, PF_InData* in);

}  // namespace fl
