/*
 * Turns three edges of the editor's row into fixed-height boxes for plot, buttons and text, and
 * supplies label column widths, either estimated from group nesting or remembered per parameter.
 */
#include "nodes/editor_layout.h"

#include <algorithm>
#include <cmath>

namespace fl {

EditorLayout layoutEditor(float left, float top, float right, bool curve) {
  EditorLayout l{};
  l.plotX = left;
  l.plotY = top + 7;
  // Edges 0 and 400 give a plot 315 wide and side buttons from 325 to 386, inside the frame.
  l.plotW = std::max(80.0f, std::round(right - 85 - left));
  l.plotH = 99;
  l.innerX = left + 5;
  l.innerY = top + 12;
  l.innerW = l.plotW - 11;
  l.innerH = 89;
  const float b = left + l.plotW + 10;
  // At the minimum plot of 80 the 50 wins, so the row of three runs 166 wide, past the plot.
  const float w = std::max(50.0f, std::floor((l.plotW - 16) / 3));
  int32_t n = 0;
  l.buttons[n++] = {b, top + 7, 61, 21, EditorButton::Toggle};
  l.buttons[n++] = {b, top + 32, 61, 21, EditorButton::Flip};
  if (curve) {
    l.buttons[n++] = {b, top + 86, 21, 21, EditorButton::Previous};
    l.buttons[n++] = {b + 25, top + 86, 21, 21, EditorButton::Next};
  }
  l.buttons[n++] = {left, top + 116, w, 21, EditorButton::Copy};
  l.buttons[n++] = {left + w + 8, top + 116, w, 21, EditorButton::Paste};
  l.buttons[n++] = {left + 2 * (w + 8), top + 116, w, 21, EditorButton::Presets};
  l.buttonCount = n;
  l.textX = left + l.plotW + 11;
  l.textY1 = top + 66;
  l.textY2 = top + 80;
  return l;
}

int32_t groupDepth(const ParamSpec* table, int32_t rows, int32_t p) {
  if (!table || rows <= 0 || p < 2) return 0;
  int32_t depth = 0;
  // Parameter i is described by table[i - 1], so the loop ends before p's own row.
  for (int32_t i = 1; i < p && i <= rows; ++i) {
    if (table[i - 1].kind == kParamGroupStart) ++depth;
    if (table[i - 1].kind == kParamGroupEnd) depth = std::max(0, depth - 1);
  }
  return depth;
}

float defaultLabelWidth(int32_t depth) { return float(17 * std::min(std::max(depth, 0), 8) + 25); }

float& labelWidthFor(EditorMemory& m, int32_t ordinal, int32_t param) {
  // Clearing has to come before the lookup, or it would invalidate the reference being returned.
  if (m.labelWidths.size() > kMaxSelections) m.labelWidths.clear();
  return m.labelWidths[{ordinal, param}];
}

}  // namespace fl
