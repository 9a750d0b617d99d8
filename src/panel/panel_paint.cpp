// Painting the whole panel into the software canvas on every repaint: background, graph or the
// state without a layer, toolbar, header, and the help card or a toolbar tip on top. Reads the
// view's state and changes nothing.
#include <algorithm>
#include <array>
#include <cmath>

#include "hostapi/identity.h"
#include "panel/canvas.h"
#include "panel/font.h"
#include "panel/graph_rules.h"
#include "panel/kind_icons.h"
#include "panel/logo.h"
#include "panel/panel_geometry.h"
#include "panel/panel_paint.h"
#include "panel/panel_view.h"
#include "tables/node_kind.h"

namespace fl::panel {
namespace {

constexpr Rgba grey(int v, float a = 1) { return {float(v) / 255.0f, float(v) / 255.0f, float(v) / 255.0f, a}; }
constexpr Rgba rgb(int r, int g, int b, float a = 1) { return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, a}; }

constexpr Rgba kBackground = grey(12), kBoxFill = grey(25), kOutline = grey(52), kSelected = grey(250);
constexpr Rgba kAccent = rgb(64, 150, 243), kHoveredWire = rgb(229, 72, 77);
constexpr Rgba kDot = grey(140), kHoverRing = grey(118), kDim = grey(105), kStatus = grey(128);
constexpr float kNameSize = 19, kNameWidthScale = 0.87f, kNameMinWidthScale = 0.74f, kNameRoom = 104;
constexpr float kHeaderSize = 19.5f, kHeaderWidthScale = 0.91f;
constexpr float kSmall = 13;

// Particle has no case of its own and takes the default, as does a kind outside the enum. Only
// enabled nodes get these colours; paintGraph passes kDim for the others.
Rgba iconColour(int32_t kind) {
  switch (NodeKind(kind)) {
    case NodeKind::Emitter: return grey(215);
    case NodeKind::Force: return grey(205);
    case NodeKind::Auxiliary: return grey(212);
    case NodeKind::Turbulence: return grey(208);
    case NodeKind::MotionPath: return grey(210);
    case NodeKind::Transform: return grey(208);
    case NodeKind::Replica: return grey(208);
    default: return grey(188);
  }
}

// The text starts at 50 and may use width - 62, which keeps 12 free at the right edge.
void drawStatus(Canvas& c, const PanelView& v) {
  if (!v.status.empty()) c.drawText(regularFont(), kSmall, 1, 50, v.height - 12, v.status, kStatus, v.width - 62);
}

// Bits, because one side of a box can have wires both leaving and arriving. paintGraph then draws
// the arriving style.
enum Mark : uint8_t { kStart = 1, kEnd = 2 };

}  // namespace

const char* const kToolbarNames[8] = {"Emitter",    "Particle",    "Force",     "Auxiliary",
                                      "Turbulence", "Motion Path", "Transform", "Replica"};

float drawButton(Canvas& c, const RectF& r, std::string_view text) {
  c.fillRect(r.x, r.y, r.w, r.h, grey(46));
  c.strokeRect(r.x, r.y, r.w, r.h, 1, grey(88));
  const float t = semiboldFont().measure(13.5f, 1, text);
  c.drawText(semiboldFont(), 13.5f, 1, nearest((r.w - t) * 0.5f + r.x), r.y + 17.5f, text, grey(232), 0);
  return t;
}

NodeNameLayout nodeNameLayout(const std::string& name, bool showsAll) {
  NodeNameLayout o{kNameWidthScale, kNameRoom};
  if (showsAll) o.limit -= 6 + regularFont().measure(kSmall, 1, "all");
  const float measured = semiboldFont().measure(kNameSize, kNameWidthScale, name);
  // At scale 0.87 with 104 of room, a name measuring 120 gets 104 * 0.87 / 120 = 0.754 and just
  // fits. One measuring 140 would need 0.646, so it stops at 0.74 and is left to the text limit to
  // shorten.
  if (measured > o.limit) o.widthScale = std::max(kNameMinWidthScale, o.limit * kNameWidthScale / measured);
  return o;
}

// Index of the node a connection drag (gesture state 3) would connect to if released now, or -1.
// The index checks come first because resolveConnection is given both indices, and the dragged
// node itself is not a target.
int32_t PanelView::dropTarget() const {
  if (gesture.state != 3 || gesture.index < 0 || size_t(gesture.index) >= snapshot.nodes.size()) return -1;
  if (hoveredNode < 0 || hoveredNode == gesture.index || size_t(hoveredNode) >= snapshot.nodes.size()) return -1;
  return resolveConnection(snapshot, gesture.index, hoveredNode).ok ? hoveredNode : -1;
}

void PanelView::paint(Canvas& c) const {
  c.clear(kBackground.r, kBackground.g, kBackground.b);
  // The graph is clipped to the area right of the toolbar and below the header. The max calls keep
  // the clip from getting a negative size when the panel is smaller than those two.
  c.pushClip(kToolbarWidth, kHeaderHeight, std::max(width - kToolbarWidth, 0.0f), std::max(height - kHeaderHeight, 0.0f));
  if (snapshot.valid) paintGraph(c);
  else paintNoLayer(c);
  c.popClip();
  // Toolbar, header and card come after popClip since they lie outside the graph's clip or across
  // it. The card must be last because it dims everything already painted.
  paintToolbar(c);
  paintHeader(c);
  if (helpOpen) paintHelpCard(c);
  else paintToolbarTip(c);
}

// Wires are drawn first and record in marks which box sides they touch; the node pass then reads
// marks to choose each dot. Boxes therefore cover the wires, and the drag line and selection
// rectangle end up on top of both.
void PanelView::paintGraph(Canvas& c) const {
  const std::vector<GraphNode>& nodes = snapshot.nodes;
  const std::vector<Wire> wires = allWires(snapshot);
  std::vector<std::array<uint8_t, 4>> marks(nodes.size(), {0, 0, 0, 0});
  for (size_t k = 0; k < wires.size(); ++k) {
    const Wire& w = wires[k];
    const WireSegment seg = wireSegment(screenBox(nodes[size_t(w.from)], pan), screenBox(nodes[size_t(w.to)], pan));
    Rgba colour = grey(200);
    float lineWidth = 1;
    // hoveredWire is an index into the order allWires returns, so whatever sets it must use that
    // same order. The highlight is left out while a gesture is running.
    if (int32_t(k) == hoveredWire && gesture.state == 0) {
      colour = kHoveredWire;
      lineWidth = 2;
    } else if (w.type == WireType::ModifierToParticle) {
      colour = nodes[size_t(w.from)].on ? grey(165) : grey(105);
    }
    c.drawLine(seg.start.x, seg.start.y, seg.end.x, seg.end.y, lineWidth, colour);
    marks[size_t(w.from)][size_t(seg.fromSide)] |= kStart;
    marks[size_t(w.to)][size_t(seg.toSide)] |= kEnd;
  }
  const bool connecting = gesture.state == 3 && gesture.index >= 0 && size_t(gesture.index) < nodes.size();
  const int32_t target = dropTarget();
  const float allWidth = regularFont().measure(kSmall, 1, "all");
  for (size_t i = 0; i < nodes.size(); ++i) {
    const GraphNode& n = nodes[i];
    const NodeBox b = screenBox(n, pan);
    // 28 and 23 are the toolbar's 38 and the header's 33 less 10, so a box is skipped only once it
    // is well under them. Its wires were already drawn, so a link to a box out of view stays
    // visible.
    if (b.left > width + 10 || b.top > height || b.right < 28 || b.bottom < 23) continue;
    const bool highlighted =
        int32_t(i) == hoveredNode || (connecting && (int32_t(i) == gesture.index || int32_t(i) == target));
    for (int32_t side = 0; side < 4; ++side) {
      const V2 p = dotPoint(b, side);
      const uint8_t m = marks[i][size_t(side)];
      // An arriving wire wins over a leaving one on the same side. Filling with the background
      // first hides the wire's end inside the ring.
      if (m & kEnd) {
        c.fillCircle(p.x, p.y, 5, kBackground);
        c.strokeCircle(p.x, p.y, 5, 1, kDot);
      } else if (m & kStart) {
        c.fillCircle(p.x, p.y, 4, kDot);
      } else if (highlighted) {
        c.fillCircle(p.x, p.y, 5, kBackground);
        c.strokeCircle(p.x, p.y, 5, 1, kHoverRing);
      }
    }
    // Painted after the dots, so the box covers any part of them that lies inside it.
    c.fillRect(b.left, b.top, kBoxWidth, kBoxHeight, kBoxFill);
    // The drop target's outline takes precedence over the selection's, so a selected node still
    // shows that it can receive the connection.
    if (int32_t(i) == target) c.strokeRect(b.left, b.top, kBoxWidth, kBoxHeight, 2, kAccent);
    else if (isSelected(int32_t(i))) c.strokeRect(b.left, b.top, kBoxWidth, kBoxHeight, 2, kSelected);
    else c.strokeRect(b.left, b.top, kBoxWidth, kBoxHeight, 1, kOutline);
    drawKindIcon(c, n.kind, b.left + 21, b.top + 17, n.on ? iconColour(n.kind) : kDim);
    // An input id that matches no Particle node counts as every system, just like an id of 0 or
    // less. With inputId 7 and no Particle whose nodeId is 7, a modifier still shows "all".
    const bool everySystem = n.inputId <= 0 || std::none_of(nodes.begin(), nodes.end(), [&](const GraphNode& p) {
      return p.kind == int32_t(NodeKind::Particle) && p.nodeId == n.inputId;
    });
    const bool showAll = isModifierKind(n.kind) && everySystem;
    if (showAll) c.drawText(regularFont(), kSmall, 1, b.right - 8 - allWidth, b.top + 22, "all", kDim, 0);
    const NodeNameLayout name = nodeNameLayout(n.name, showAll);
    c.drawText(semiboldFont(), kNameSize, name.widthScale, b.left + 42, b.top + 24, n.name, n.on ? grey(238) : kDim,
               name.limit);
  }
  if (connecting) {
    const NodeBox s = screenBox(nodes[size_t(gesture.index)], pan);
    // Over a valid target the line snaps to the path between the two boxes; otherwise it follows
    // the pointer.
    if (target >= 0) {
      const WireSegment seg = wireSegment(s, screenBox(nodes[size_t(target)], pan));
      c.drawLine(seg.start.x, seg.start.y, seg.end.x, seg.end.y, 1.5f, kAccent);
    } else {
      const V2 p = gesture.currentPoint;
      // Signed distances of the pointer beyond the box, negative inside it. The larger one picks
      // the side: 50 below and 20 to the right gives dy 50 >= dx 20, so the line leaves from the
      // bottom edge.
      const float dx = std::max(s.left - p.x, p.x - s.right), dy = std::max(s.top - p.y, p.y - s.bottom);
      V2 from;
      if (dy >= dx) from = {s.left + 77, p.y >= s.top + 17 ? s.bottom : s.top};
      else from = {p.x < s.left + 77 ? s.left : s.right, s.top + 17};
      c.drawLine(from.x, from.y, p.x, p.y, 1.5f, kAccent);
    }
  }
  if (gesture.state == 5) {
    // The minimum and absolute difference give a proper rectangle whichever way the drag runs.
    // Under 1 in either direction nothing is drawn.
    const float x = std::min(gesture.pressPoint.x, gesture.currentPoint.x);
    const float y = std::min(gesture.pressPoint.y, gesture.currentPoint.y);
    const float w = std::abs(gesture.currentPoint.x - gesture.pressPoint.x);
    const float h = std::abs(gesture.currentPoint.y - gesture.pressPoint.y);
    if (w >= 1 && h >= 1) {
      c.fillRect(x, y, w, h, rgb(64, 150, 243, 0.12f));
      c.strokeRect(x, y, w, h, 1, rgb(64, 150, 243, 0.85f));
    }
  }
  if (nodes.empty())
    c.drawText(regularFont(), kSmall, 1, 62, 67, "Add an Emitter and a Particle with the buttons on the left.", kStatus, 0);
  drawStatus(c, *this);
}

NoLayerLayout layoutNoLayer(float w, float h, const Image& logo) {
  NoLayerLayout o;
  const float lw = float(logo.width), lh = float(logo.height);
  o.d = std::min(w - 86, 380.0f);
  o.e = lw > 0 ? lh * o.d / lw : 0;
  // The width is tried first and the height caps it. A 760 x 380 logo in a 486 x 601 panel gets d
  // = 380 and e = 190; at height 223 the cap makes e = 100 and d = 200.
  if (o.e > h - 123) {
    o.e = std::max(h - 123, 0.0f);
    o.d = lh > 0 ? lw * o.e / lh : 0;
  }
  // Centres the logo and 40 for the hint below the 33 of the header. With 486 x 601 and e = 190,
  // top is 169 + 33 = 202 and the baseline 420. The floor of 16 matters only below a height of
  // 105, where e is already 0.
  o.top = std::max((h - 33 - o.e - 40) * 0.5f, 16.0f) + 33;
  o.logoX = nearest((w - 38 - o.d) * 0.5f + 38);
  o.logoY = nearest(o.top);
  o.baseline = nearest(o.e + o.top + 28);
  return o;
}

void PanelView::paintNoLayer(Canvas& c) const {
  const Image& logo = decodeLogo();
  const NoLayerLayout l = layoutNoLayer(width, height, logo);
  // A logo too small to read is left out, and this also catches the negative d of a panel narrower
  // than 86. The hint keeps the baseline computed with the logo's size.
  if (l.e > 10 && l.d > 20) c.drawImage(logo, l.logoX, l.logoY, l.d, l.e, 1);
  const char* hint = "Select a layer with Flarion applied.";
  const float t = regularFont().measure(14, 1, hint);
  c.drawText(regularFont(), 14, 1, nearest(std::max((width - 38 - t) * 0.5f, 12.0f) + 38), l.baseline, hint, grey(170),
             width - 62);
  drawStatus(c, *this);
}

void PanelView::paintToolbar(Canvas& c) const {
  const float below = std::max(height - kHeaderHeight, 0.0f);
  c.fillRect(0, kHeaderHeight, kToolbarWidth, below, grey(20));
  c.fillRect(37, kHeaderHeight, 1, below, grey(27));
  const Rgba icon = snapshot.valid ? grey(192) : grey(90);
  for (int32_t i = 0; i < 8; ++i) {
    const float y = kButtonTop + kButtonStep * float(i);
    int m = 0;
    // Shifts all the button's greys together: 7 lighter when hovered, 6 darker while pressed.
    // Dragging a pressed button's pointer away drops the effect, as hoveredButton no longer
    // matches.
    if (i == hoveredButton) m = (gesture.state == 4 && gesture.index == i) ? -6 : 7;
    c.fillGradientRect(0, y, 38, 36, grey(42 + m), grey(24 + m));
    c.fillRect(0, y + 1, 38, 1, grey(47 + m));
    c.fillRect(0, y + 34, 38, 2, grey(36 + m));
    c.fillRect(35, y + 1, 2, 33, grey(42 + m));
    c.fillRect(0, y + 36, 38, 1, grey(21));
    // The loop index, hoveredButton, kToolbarKinds and kToolbarNames share one order, so
    // reordering the buttons means changing both tables.
    drawKindIcon(c, kToolbarKinds[i], 17.5f, y + 17.5f, icon);
  }
}

void PanelView::paintHeader(Canvas& c) const {
  const float w = width;
  c.fillRect(0, 0, w, 31, grey(19));
  c.fillRect(0, 31, w, 1, grey(28));
  c.fillRect(0, 32, w, 1, grey(31));
  c.fillRect(0, 0, 20, 31, grey(12));
  c.fillRect(20, 0, 1, 31, grey(36));
  const Rgba lock = snapshot.valid ? grey(200) : grey(80);
  c.fillRect(3, 20, 11, 7, lock);
  c.pushClip(0, 10, 18, 7.1f);  // the shackle's upper half
  c.strokeCircle(8.5f, 17.1f, 3.3f, 1.6f, lock);
  c.popClip();
  c.drawLine(5.2f, 17.1f, 5.2f, 20.2f, 1.6f, lock);
  // The left leg always reaches the body, which starts at 20. The right one does so only when
  // locked; ending at 18.2 it leaves the gap of an open padlock.
  c.drawLine(11.8f, 17.1f, 11.8f, locked ? 20.2f : 18.2f, 1.6f, lock);

  const float t = helpLabelWidth();
  const float l = w - 18 - t;
  c.drawText(semiboldFont(), kHeaderSize, kHeaderWidthScale, l + 6, 27, "Help", helpHovered ? grey(255) : grey(238), 0);

  // Names are clipped at the left edge of the Help label's area, so the minimum widths given to
  // them below cannot run into it.
  c.pushClip(21, 0, std::max(l - 21, 0.0f), 31);
  PanelFont& f = semiboldFont();
  const float m = l - 36;
  if (snapshot.valid) {
    const float cw = f.measure(kHeaderSize, kHeaderWidthScale, snapshot.compName);
    const float b = f.measure(kHeaderSize, kHeaderWidthScale, "|");
    const float n = f.measure(kHeaderSize, kHeaderWidthScale, snapshot.layerName);
    const float compLimit = compNameLimit(cw, b, n, m);
    const float d = c.drawText(f, kHeaderSize, kHeaderWidthScale, 24, 27, snapshot.compName, grey(238), compLimit);
    c.drawText(f, kHeaderSize, kHeaderWidthScale, d + 42, 27, "|", grey(238), 0);
    // d is the drawn width of the comp name, so d + 42 is the start of 24 plus a gap of 18. The
    // second gap of 18 follows the bar; together they are the 36 in compNameLimit.
    const float lx = d + 42 + b + 18;
    c.drawText(f, kHeaderSize, kHeaderWidthScale, lx, 27, snapshot.layerName, grey(238), std::max(10.0f, l - 12 - lx));
  } else if (!snapshot.compName.empty()) {
    c.drawText(f, kHeaderSize, kHeaderWidthScale, 24, 27, snapshot.compName, grey(238), m);
  }
  c.popClip();
}

float compNameLimit(float c, float b, float n, float m) {
  // The layer name is reserved its own width, but at most 60% of m, and the comp name gets the
  // rest, at least 40. For c = 300, b = 5, n = 200, m = 400 that is 400 - 41 - 200 = 159, plus
  // 0.5, which keeps rounding from shortening a name that fits exactly.
  return std::min(c, std::max(40.0f, m - (b + 36) - std::min(0.6f * m, n))) + 0.5f;
}

HelpLogo helpLogoSize(const RectF& card, size_t lines, const Image& logo) {
  const float lw0 = float(logo.width), lh0 = float(logo.height);
  HelpLogo o;
  // The text comes first: 18 a line, as paintHelpCard spaces them, plus 100 for the rest. A card
  // 300 high with 6 lines leaves 92 for the logo, and 0 is the least. A result wider than the card
  // less its 12 margins is then scaled down by width.
  o.h = std::max(0.0f, card.h - (18 * float(lines) + 100));
  o.w = lh0 > 0 ? lw0 * o.h / lh0 : 0;
  if (card.w - 24 < o.w) {
    o.h = lh0 * (card.w - 24) / lw0;
    o.w = card.w - 24;
  }
  return o;
}

void PanelView::paintHelpCard(Canvas& c) const {
  const RectF card = layoutHelpCard(*this);
  c.fillRect(0, 0, width, height, grey(0, 0.6f));
  c.fillRect(card.x, card.y, card.w, card.h, grey(30));
  c.strokeRect(card.x, card.y, card.w, card.h, 1, grey(72));
  c.pushClip(card.x, card.y, card.w, card.h);
  // The wrap width has to be the one the lines are drawn within, and the line count feeds
  // helpLogoSize, so wrapping must happen before the logo is sized.
  const std::vector<std::string> lines = wrapText(regularFont(), kHelpText, card.w - 24);
  const Image& logo = decodeLogo();
  const HelpLogo lg = helpLogoSize(card, lines.size(), logo);
  // At 8 or less the logo is not drawn, though its height still counts in the offset o of the text
  // below.
  if (lg.h > 8) c.drawImage(logo, nearest((card.w - lg.w) * 0.5f + card.x), nearest(card.y + 12), lg.w, lg.h, 1);
  const float o = card.y + 12 + lg.h + 10;
  c.drawText(semiboldFont(), 15, 1, card.x + 12, o + 15, std::string("Flarion ") + kVersionText + " by Veltrix", grey(245),
             card.w - 24);
  for (size_t i = 0; i < lines.size(); ++i)
    c.drawText(regularFont(), kSmall, 1, card.x + 12, o + 26 + 13 + 18 * float(i), lines[i], grey(205), 0);
  drawButton(c, linkButton(card), kMakerAddress);
  drawButton(c, okButton(card), "OK");
  c.popClip();
}

RectF PanelView::toolbarTipRect() const {
  // An empty rectangle means no tip. The range check also protects the kToolbarNames lookup here
  // and in paintToolbarTip, which returns on an empty rectangle before using the index.
  if (hoveredButton < 0 || hoveredButton > 7 || helpOpen || (gesture.state != 0 && gesture.state != 4)) return {};
  const float t = nearest(semiboldFont().measure(13.5f, 1, kToolbarNames[hoveredButton]));
  // The tip sits beside its button but stays inside the panel. The lower bound of 35 is applied
  // last, so it wins when the panel is too short for both.
  const float y = std::max(35.0f, std::min(height - 25, nearest(33 + 37 * float(hoveredButton) + 6.5f)));
  return {41, y, t + 21, 23};
}

void PanelView::paintToolbarTip(Canvas& c) const {
  const RectF r = toolbarTipRect();
  if (r.w <= 0 || r.h <= 0) return;
  const float mid = r.y + r.h / 2;
  const PointF arrow[3] = {{r.x, mid}, {r.x + 6, mid - 5}, {r.x + 6, mid + 5}};
  c.fillPolygon(arrow, 3, grey(104));
  c.fillRect(r.x + 5, r.y, r.w - 5, r.h, grey(58));
  c.strokeRect(r.x + 5, r.y, r.w - 5, r.h, 1, grey(104));
  // A smaller triangle in the body's colour, drawn after the border. It reaches past the border's
  // left edge and erases it there, so arrow and body look like one outlined shape.
  const PointF inner[3] = {{r.x + 1.6f, mid}, {r.x + 6.2f, mid - 3.9f}, {r.x + 6.2f, mid + 3.9f}};
  c.fillPolygon(inner, 3, grey(58));
  c.drawText(semiboldFont(), 13.5f, 1, r.x + 13, r.y + 16.5f, kToolbarNames[hoveredButton], grey(240), 0);
}

}  // namespace fl::panel
