// Where the parts of a curve or gradient editor sit inside its row of the effect controls.
// The editor reaches over the host's label column to the left of the control.
#pragma once
#include <cstdint>

#include "hostapi/params.h"
#include "nodes/editor_state.h"

namespace fl {

enum class EditorButton : int32_t { Toggle = 1, Flip = 2, Copy = 3, Paste = 4, Presets = 5, Previous = 6, Next = 7 };

struct ButtonBox {
  float x, y, width, height;
  EditorButton kind;
  bool holds(float px, float py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct EditorLayout {
  float plotX, plotY, plotW, plotH;
  float innerX, innerY, innerW, innerH;
  ButtonBox buttons[7];
  int32_t buttonCount;
  float textX, textY1, textY2;  // curve editors only
};

// `left` is the editor's left edge (the frame's, moved over the label column), `top` and
// `right` the frame's. A curve editor has seven buttons, a gradient editor five.
EditorLayout layoutEditor(float left, float top, float right, bool curve);

// The parameter groups open at parameter p of the table.
int32_t groupDepth(const ParamSpec* table, int32_t rows, int32_t p);
// The label column's width when no draw has told it: 25 plus 17 per open group (at most 8).
float defaultLabelWidth(int32_t depth);
// The stored width of the label column, 0 when new (the memory starts over past 4096).
float& labelWidthFor(EditorMemory& m, int32_t ordinal, int32_t param);

}  // namespace fl
