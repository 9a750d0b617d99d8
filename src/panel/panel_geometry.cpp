/*
 * Turns node positions, the pan and the view size into rectangles, points and segments, and
 * answers the simple hit questions about them. Node boxes come from `screenBox`, and the dots and
 * wires are derived from those boxes. The help card's height depends on the wrapped text and the
 * logo, and its two buttons hang from the card's lower right corner. Nothing here keeps state, so
 * callers ask again after a pan, move or resize.
 */
#include "panel/panel_geometry.h"

#include <algorithm>
#include <cmath>

#include "panel/font.h"
#include "panel/logo.h"
#include "panel/panel_view.h"

namespace fl::panel {

const char* const kHelpText =
    "1. Apply Effect > Veltrix > Flarion to a comp-sized solid: it comes with an Emitter and a Particle, connected.\n"
    "2. Select that layer: this panel shows its node graph.\n"
    "3. Add Emitters, Particles, Forces, Auxiliaries, Turbulence, Motion Path, Transform and Replica nodes with the "
    "buttons on the left. They come unconnected.\n"
    "\n"
    "Drag a node to move it; click it to show its effect.\n"
    "Drag a box on the background to select nodes (Shift: add more; Shift+click a node: in or out of the "
    "selection); drag one of them to move them all; Delete deletes them.\n"
    "Drag from a dot on any side of a node onto another node to connect them: an Emitter to a Particle; a "
    "Particle to an Auxiliary (it emits from that Particle's particles) and the Auxiliary to a Particle that shows "
    "them; a Force, a Turbulence, a Motion Path, a Transform or a Replica to a Particle (that system only - "
    "unconnected, they act on every system).\n"
    "Click a wire to cut it (Alt+click a dot: every wire there).\n"
    "Alt+click a node to delete it; double-click it to switch it on or off.\n"
    "Drag with the right or middle button (or scroll) to pan. The lock keeps the panel on the current layer.";

// The graph's origin is the corner below the header and right of the toolbar: a node at (0, 0)
// with no pan starts at (38, 33).
NodeBox screenBox(const GraphNode& n, V2 pan) {
  const float left = kToolbarWidth + pan.x + float(n.panelX), top = kHeaderHeight + pan.y + float(n.panelY);
  return {left, top, left + kBoxWidth, top + kBoxHeight};
}

// 77 and 17 are half the box's width and height, here and in `wireSegment`, and must change with
// `kBoxWidth` and `kBoxHeight`.
V2 dotPoint(const NodeBox& b, int32_t side) {
  switch (side) {
    case 0: return {b.left + 77, b.top};
    case 1: return {b.right, b.top + 17};
    case 2: return {b.left + 77, b.bottom};
    default: return {b.left, b.top + 17};
  }
}

WireSegment wireSegment(const NodeBox& f, const NodeBox& t) {
  // Gap between the boxes along each axis, negative where they overlap. The axis with the larger
  // gap decides which sides the wire joins, and a tie goes to top and bottom. With corners (100,
  // 100) and (300, 150) the gaps are 46 and 16, so the wire runs from the right side at (254, 117)
  // to the left side at (300, 167).
  const float dx = std::max(f.left - t.right, t.left - f.right);
  const float dy = std::max(f.top - t.bottom, t.top - f.bottom);
  WireSegment w;
  if (dy >= dx) {
    const bool up = t.top < f.top;
    w.start = {f.left + 77, up ? f.top : f.bottom};
    w.fromSide = up ? 0 : 2;
    const bool down = f.top <= t.top;
    w.end = {t.left + 77, down ? t.top : t.bottom};
    w.toSide = down ? 0 : 2;
  } else {
    const bool leftward = t.left < f.left;
    w.start = {leftward ? f.left : f.right, f.top + 17};
    w.fromSide = leftward ? 3 : 1;
    const bool rightward = f.left <= t.left;
    w.end = {rightward ? t.left : t.right, t.top + 17};
    w.toSide = rightward ? 3 : 1;
  }
  return w;
}

float segmentDistance(V2 p, V2 a, V2 b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  float t = 0;
  // Clamping holds the nearest point within the segment: for (0, 0) to (10, 0), the point (14, 3)
  // gives t = 1 and distance 5, not 3.
  if (len2 > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
  return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// Buttons are 36 high at a step of 37, so the one-pixel strip between two of them belongs to
// neither.
int32_t toolbarButtonAt(float x, float y) {
  for (int32_t i = 0; i < 8; ++i)
    if (RectF{0, kButtonTop + kButtonStep * float(i), kToolbarWidth, kButtonHeight}.contains(x, y)) return i;
  return -1;
}

RectF lockButton() { return {0, 0, kLockWidth, kHeaderButtonHeight}; }

float helpLabelWidth() { return semiboldFont().measure(19.5f, 0.91f, "Help"); }

RectF helpButton(float width) {
  const float left = width - 18 - helpLabelWidth();
  return {left, 0, width - 6 - left, kHeaderButtonHeight};
}

std::vector<std::string> wrapText(const PanelFont& font, std::string_view text, float width) {
  std::vector<std::string> lines;
  size_t p = 0;
  while (true) {
    const size_t lf = text.find('\n', p);
    const std::string_view para = text.substr(p, lf == std::string_view::npos ? std::string_view::npos : lf - p);
    std::string line;
    size_t w = 0;
    while (true) {
      const size_t blank = para.find(' ', w);
      const std::string_view word = para.substr(w, blank == std::string_view::npos ? std::string_view::npos : blank - w);
      std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
      // The first word of a line is taken without measuring, which keeps an overlong word whole
      // and stops it from producing an empty line before it.
      if (!line.empty() && font.measure(13, 1, candidate) > width) {
        lines.push_back(line);
        line = std::string(word);
      } else {
        line = std::move(candidate);
      }
      if (blank == std::string_view::npos) break;
      w = blank + 1;
    }
    // Pushed even when empty, so a blank line in the text keeps its row and counts towards the
    // card's height.
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    p = lf + 1;
  }
  return lines;
}

RectF layoutHelpCard(const PanelView& view) {
  const Image& logo = decodeLogo();
  const float w = view.width, h = view.height;
  const float cw = std::min(w - 24, 420.0f);
  // The logo's height when scaled to the card's inner width; an empty logo takes no room.
  const float g = logo.width > 0 ? float(logo.height) * (cw - 24) / float(logo.width) : 0;
  const float lines = float(wrapText(regularFont(), kHelpText, cw - 24).size());
  float ch = g + 48 + 18 * lines + 52;
  // In a low view the card gives up height only from the logo's share, at most all of it. The text
  // and buttons keep theirs, so the card can still be taller than the view; its top then stays at
  // 12.
  if (h - 24 < ch) ch -= std::min(ch - (h - 24), g);
  return {nearest((w - cw) * 0.5f), nearest(std::max((h - ch) * 0.5f, 12.0f)), cw, ch};
}

RectF okButton(const RectF& c) { return {c.x + c.w - 76, c.y + c.h - 38, 64, 26}; }
RectF linkButton(const RectF& c) { return {c.x + c.w - 204, c.y + c.h - 38, 120, 26}; }

}  // namespace fl::panel
