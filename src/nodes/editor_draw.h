// How the curve and gradient editors look: every part painted through the host's drawing
// suites from the layout, each primitive making and freeing its own path, pen or brush.
#pragma once
#include <cstdint>

#include "hostapi/drawbot_suites.h"
#include "nodes/editor_layout.h"
#include "values/curve.h"

namespace fl {

struct Rgba {
  float r, g, b, a;
};

// The colour of the value texts: the host's text colour when it stands out from the panel
// background, else a dark or light grey by the theme.
Rgba hostUIColors(PF_InData* in);

void drawCurveEditor(const DrawbotSuites& s, const EditorLayout& l, const Curve& c, int32_t selected, bool pasteOk,
                     const char* axisLabel, const Rgba& text);
void drawGradientEditor(const DrawbotSuites& s, const EditorLayout& l, const Gradient& g, int32_t selected,
                        bool pasteOk);

}  // namespace fl
