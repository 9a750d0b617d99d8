// A drag in the editor survives between host events in the click's four continuation words:
// what is dragged, which point or stop, the parameter and the editor's frame. The host hands
// them back on every drag, whichever row it names.
#pragma once
#include <cstdint>

#include "pf_custom_ui.h"

namespace fl {

inline constexpr uint64_t kDragTag = 0x464C0000;
enum class DragPart : int32_t { CurvePoint = 1, Tangent = 2, GradientStop = 3 };
enum class DragSide : int32_t { Left = -1, None = 0, Right = 1 };

struct DragState {
  DragPart part;
  DragSide side;
  int32_t index;  // point or stop; not checked against the value, which may have changed since
  int32_t param;
  PF_Rect frame;
};

// Writes the words and asks the host for drags.
void encodeDrag(PF_EventExtra& event, DragPart part, int32_t index, DragSide side, int32_t param, const PF_Rect& frame);
// The drag the words hold; false when they hold none (another tag or part, a parameter <= 0, an
// empty frame).
bool decodeDrag(const PF_DoClickEventInfo& click, DragState& out);

// The parameter an event belongs to: a drag of the editor names its parameter in its words;
// anything else is the effect-controls row the host names.
int32_t eventParamIndex(const PF_EventExtra* event);

}  // namespace fl
