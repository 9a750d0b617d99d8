/*
 * Packs a drag into four 64-bit words and unpacks it again. encodeDrag fills the words at the
 * click; decodeDrag checks tag, part, parameter and frame before it hands anything out, and
 * eventParamIndex relies on that check to find the parameter. Both directions must agree on the
 * bit layout, so a change in one needs the other.
 */
#include "nodes/drag_continuation.h"

#include <algorithm>

namespace fl {
namespace {

// The clamp and the uint16_t step keep a negative edge in its own 16 bits: -5 becomes 0xFFFB, and
// field16 turns it back into -5.
uint64_t word16(int32_t v, int shift) { return uint64_t(uint16_t(int16_t(std::clamp(v, -32768, 32767)))) << shift; }
int32_t field16(uint64_t w, int shift) { return int16_t(uint16_t(w >> shift)); }

}  // namespace

void encodeDrag(PF_EventExtra& event, DragPart part, int32_t index, DragSide side, int32_t param,
                const PF_Rect& frame) {
  PF_DoClickEventInfo& c = event.u.do_click;
  // Part sits in bits 0 to 3, side plus one from bit 4: a right tangent handle gives 2 | 2 << 4 =
  // 0x22 under the tag.
  c.continue_refcon[0] = kDragTag | uint64_t(part) | (uint64_t(int32_t(side) + 1) << 4);
  c.continue_refcon[1] = uint64_t(uint32_t(index));
  c.continue_refcon[2] = uint64_t(uint32_t(param));
  c.continue_refcon[3] =
      word16(frame.left, 0) | word16(frame.top, 16) | word16(frame.right, 32) | word16(frame.bottom, 48);
  c.send_drag = 1;
}

bool decodeDrag(const PF_DoClickEventInfo& c, DragState& out) {
  const uint64_t w0 = c.continue_refcon[0];
  const int32_t part = int32_t(w0 & 0xF);
  if ((w0 & ~uint64_t(0xFFFF)) != kDragTag || part < 1 || part > 3) return false;
  const int32_t param = int32_t(uint32_t(c.continue_refcon[2]));
  const uint64_t f = c.continue_refcon[3];
  const PF_Rect frame{field16(f, 0), field16(f, 16), field16(f, 32), field16(f, 48)};
  if (param <= 0 || frame.right <= frame.left || frame.bottom <= frame.top) return false;
  const uint64_t side = (w0 >> 4) & 0x3;  // the side plus one
  out = DragState{DragPart(part),
                  side == 0   ? DragSide::Left
                  : side == 2 ? DragSide::Right
                              : DragSide::None,
                  int32_t(uint32_t(c.continue_refcon[1])), param, frame};
  return true;
}

int32_t eventParamIndex(const PF_EventExtra* event) {
  if (!event) return 0;
  DragState drag;
  if (event->e_type == PF_Event_DRAG && decodeDrag(event->u.do_click, drag)) return drag.param;
  return event->effect_win.index;
}

}  // namespace fl
