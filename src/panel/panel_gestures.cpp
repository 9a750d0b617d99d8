// The view's pointer and key input: presses, drags and releases in each area of the panel, the
// hover and cursor feedback, and the hit tests that find nodes, dots and wires.
#include <algorithm>
#include <cmath>

#include "panel/graph_rules.h"
#include "panel/panel_geometry.h"
#include "panel/panel_view.h"
#include "tables/node_kind.h"

namespace fl::panel {
namespace {

// Bits of the `modifiers` argument. `kPanButton` is no key: it marks a press that pans instead of
// acting on what lies under it.
constexpr int32_t kShift = 1, kAlt = 2, kCtrl = 4, kPanButton = 8;

bool inGraphArea(float x, float y) { return x >= kToolbarWidth && y >= kHeaderHeight; }

}  // namespace

// Searches from the last node to the first, so where boxes overlap the later node takes the point.
// Parts of a box panned under the header or toolbar do not count.
int32_t PanelView::nodeAt(float x, float y) const {
  if (!inGraphArea(x, y)) return -1;
  for (size_t i = snapshot.nodes.size(); i-- > 0;)
    if (screenBox(snapshot.nodes[i], pan).contains(x, y)) return int32_t(i);
  return -1;
}

// The reach of 8 extends outside the box, so this can find a node where `nodeAt` finds none. Dots
// of one box are at least 34 apart, so no point is within reach of two of them.
int32_t PanelView::dotAt(float x, float y, int32_t* side) const {
  if (!inGraphArea(x, y)) return -1;
  for (size_t i = snapshot.nodes.size(); i-- > 0;) {
    const NodeBox b = screenBox(snapshot.nodes[i], pan);
    for (int32_t s = 0; s < 4; ++s) {
      const V2 d = dotPoint(b, s);
      const float dx = x - d.x, dy = y - d.y;
      if (dx * dx + dy * dy <= kDotReachSquared) {
        if (side) *side = s;
        return int32_t(i);
      }
    }
  }
  return -1;
}

// The node from which a press here would start a connection. Besides the dots, a modifier offers
// the 9 pixels at its left edge and a source the 9 at its bottom edge; the rest of the body is
// left for moving the node.
int32_t PanelView::dragSourceAt(float x, float y) const {
  if (!inGraphArea(x, y)) return -1;
  const int32_t dot = dotAt(x, y);
  if (dot >= 0) return dot;
  const int32_t n = nodeAt(x, y);
  if (n < 0) return -1;
  const GraphNode& node = snapshot.nodes[size_t(n)];
  const NodeBox b = screenBox(node, pan);
  if (isModifierKind(node.kind)) return x <= b.left + 9 ? n : -1;
  if (isSourceKind(node.kind)) return y >= b.top + 25 ? n : -1;
  return -1;  // a Particle's body starts no connection
}

// The result is a position in `allWires(snapshot)`, so it holds only until the nodes or their
// inputs change.
int32_t PanelView::wireAt(float x, float y) const {
  if (!inGraphArea(x, y) || nodeAt(x, y) >= 0) return -1;  // boxes cover wires
  const std::vector<Wire> wires = allWires(snapshot);
  int32_t best = -1;
  float bestDistance = 0;
  for (size_t k = 0; k < wires.size(); ++k) {
    const WireSegment seg = wireSegment(screenBox(snapshot.nodes[size_t(wires[k].from)], pan),
                                        screenBox(snapshot.nodes[size_t(wires[k].to)], pan));
    const float d = segmentDistance({x, y}, seg.start, seg.end);
    if (d <= kWireReach && (best < 0 || d <= bestDistance)) {  // of equal distances the later wins
      best = int32_t(k);
      bestDistance = d;
    }
  }
  return best;
}

// Areas are tested from the top layer down: help card, header, toolbar, graph. A press that starts
// a gesture records its kind in `gesture.state`: 1 moves nodes, 2 pans, 3 draws a connection, 4
// holds a toolbar button, 5 draws a selection box; 0 is idle. False comes back only where the
// press changed nothing.
bool PanelView::mouseDown(float x, float y, int32_t modifiers, int32_t clickCount) {
  if (modifiers & kPanButton) {
    if (helpOpen || y < kHeaderHeight || x < kToolbarWidth || !snapshot.valid) return false;
    gesture.reset();
    gesture.state = 2;
    gesture.pressPoint = {x, y};
    // Kept so that each move sets the pan from the press instead of adding steps, and so that a
    // cancel can restore it.
    gesture.panAtPress = pan;
    return true;
  }
  // While the card is open it takes every ordinary press, even one beside it, which closes it. The
  // link leaves it open.
  if (helpOpen) {
    const RectF card = layoutHelpCard(*this);
    if (okButton(card).contains(x, y)) {
      helpOpen = false;
    } else if (linkButton(card).contains(x, y)) {
      host->openUrl(kMakerAddress);
    } else if (!card.contains(x, y)) {
      helpOpen = false;
    }
    return true;
  }
  if (y < kHeaderHeight) {
    if (lockButton().contains(x, y)) {
      if (!snapshot.valid) return false;
      locked = !locked;
      return true;
    }
    if (helpButton(width).contains(x, y)) {
      helpOpen = true;
      helpHovered = false;
      return true;
    }
    return false;
  }
  if (x < kToolbarWidth) {
    const int32_t button = toolbarButtonAt(x, y);
    if (button < 0) return false;
    // The press only arms the button; the node is added in `mouseUp` if the release is on the same
    // button.
    gesture.reset();
    gesture.state = 4;
    gesture.index = button;
    hoveredButton = button;
    return true;
  }
  if (!snapshot.valid) return false;
  status.clear();
  int32_t side = 0;
  const int32_t dot = dotAt(x, y, &side);
  const bool alt = modifiers & kAlt;
  // Tested before the node itself, because a dot's reach overlaps its box: Alt near a dot cuts
  // wires, Alt elsewhere on the box deletes the node.
  if (alt && dot >= 0) {
    const std::vector<Wire> wires = allWires(snapshot);
    std::vector<int32_t> cut;
    for (size_t k = 0; k < wires.size(); ++k) {
      const WireSegment seg = wireSegment(screenBox(snapshot.nodes[size_t(wires[k].from)], pan),
                                          screenBox(snapshot.nodes[size_t(wires[k].to)], pan));
      // A wire counts only if it meets this node on the pressed side. Sides come from
      // `wireSegment`, so they depend on where both boxes are now.
      if ((wires[k].from == dot && seg.fromSide == side) || (wires[k].to == dot && seg.toSide == side))
        cut.push_back(int32_t(k));
    }
    cutWiresAtDot(dot, cut);
    // The hovered wire is a position in the wire list, which the cut may have changed.
    hoveredWire = -1;
    return true;
  }
  // A second click skips this, so a double-click on a node's connecting edge still reaches the
  // switch below.
  if (!alt && clickCount < 2) {
    const int32_t source = dragSourceAt(x, y);
    if (source >= 0) {
      gesture.reset();
      gesture.state = 3;
      gesture.index = source;
      gesture.pressPoint = gesture.currentPoint = {x, y};
      hoveredWire = -1;
      return true;
    }
  }
  const int32_t node = nodeAt(x, y);
  if (node < 0) {
    const int32_t wire = wireAt(x, y);
    if (wire >= 0) {
      cutWire(wire);
      return true;
    }
    gesture.reset();
    gesture.state = 5;
    gesture.pressPoint = gesture.currentPoint = {x, y};
    gesture.additive = (modifiers & (kShift | kCtrl)) != 0;
    gesture.savedSelection = selection;
    // Run at once with a box of no size: without Shift or Ctrl, a plain click on the background
    // clears the selection.
    boxSelectUpdate();
    return true;
  }
  // The selection holds Node IDs, while gestures, `deleteNodes` and `switchNode` work with
  // positions in `snapshot.nodes`.
  const int32_t id = snapshot.nodes[size_t(node)].nodeId;
  if (alt) {
    deleteNodes({node});
  } else if (clickCount >= 2) {
    switchNode(node);
  } else if (modifiers & (kShift | kCtrl)) {
    std::vector<int32_t> next = selection;
    const auto at = std::find(next.begin(), next.end(), id);
    if (at != next.end()) next.erase(at);
    else next.push_back(id);
    select(next, true);
  } else {
    // A node that is already selected keeps the others selected and only moves to the end of the
    // list, so pressing one of a group can drag them all.
    if (isSelected(node)) {
      selection.erase(std::remove(selection.begin(), selection.end(), id), selection.end());
      selection.push_back(id);
      normalizeSelection();
    } else {
      select({id}, true);
    }
    gesture.reset();
    gesture.state = 1;
    gesture.index = node;
    gesture.pressPoint = {x, y};
    // Filled after the selection is settled, so the pressed node is included. The positions are
    // the base for each move and for undoing the drag.
    for (int32_t i : selectedIndices())
      gesture.dragRecords.push_back({i, snapshot.nodes[size_t(i)].panelX, snapshot.nodes[size_t(i)].panelY});
  }
  return true;
}

bool PanelView::mouseMove(float x, float y, int32_t) {
  switch (gesture.state) {
    case 0: {
      const int32_t oldButton = hoveredButton;
      const bool oldHelp = helpHovered;
      hoveredButton = toolbarButtonAt(x, y);
      helpHovered = !helpOpen && helpButton(width).contains(x, y);
      const bool hover = updateHover(x, y);
      updateCursor(x, y);
      return hoveredButton != oldButton || helpHovered != oldHelp || hover;
    }
    case 1: {
      if (gesture.index < 0 || size_t(gesture.index) >= snapshot.nodes.size()) return false;
      // Movement under 2 on both axes is ignored until the drag has begun; after that, small
      // offsets count too, so nodes can be brought back to where they were.
      if (!gesture.moved && std::abs(x - gesture.pressPoint.x) < 2 && std::abs(y - gesture.pressPoint.y) < 2)
        return false;
      // The whole group shares one offset, which keeps its layout. With nodes at x = 30 and 200, a
      // pull of -50 is limited to -30 and gives 0 and 170.
      double ox = double(x) - double(gesture.pressPoint.x), oy = double(y) - double(gesture.pressPoint.y);
      for (const DragRecord& r : gesture.dragRecords) {  // no dragged node goes below 0
        ox = std::max(ox, -r.x);
        oy = std::max(oy, -r.y);
      }
      for (const DragRecord& r : gesture.dragRecords) {
        // Indices were taken at the press, so one that lies past the end of the present list is
        // skipped.
        if (r.index < 0 || size_t(r.index) >= snapshot.nodes.size()) continue;
        snapshot.nodes[size_t(r.index)].panelX = r.x + ox;
        snapshot.nodes[size_t(r.index)].panelY = r.y + oy;
      }
      gesture.moved = true;
      cursor = int32_t(CursorShape::Move);
      return true;
    }
    case 2:
      pan = {x - gesture.pressPoint.x + gesture.panAtPress.x, y - gesture.pressPoint.y + gesture.panAtPress.y};
      cursor = int32_t(CursorShape::Move);
      return true;
    case 3: {
      gesture.currentPoint = {x, y};
      // Boxes come before dots here, the reverse of `updateHover`, so a box under the pointer wins
      // over a neighbour's dot. `mouseUp` looks in the same order, so the highlighted node is the
      // one that gets connected.
      hoveredNode = nodeAt(x, y);
      if (hoveredNode < 0) hoveredNode = dotAt(x, y);
      hoveredWire = -1;
      cursor = int32_t(CursorShape::Cross);
      return true;
    }
    case 4: {
      const int32_t old = hoveredButton;
      // Leaving the pressed button turns its highlight off and returning turns it on again; other
      // buttons do not light up meanwhile.
      hoveredButton = toolbarButtonAt(x, y) == gesture.index ? gesture.index : -1;
      return hoveredButton != old;
    }
    case 5:
      gesture.currentPoint = {x, y};
      boxSelectUpdate();
      return true;
    default: return false;
  }
}

void PanelView::boxSelectUpdate() {
  const float bx = std::min(gesture.pressPoint.x, gesture.currentPoint.x);
  const float by = std::min(gesture.pressPoint.y, gesture.currentPoint.y);
  const float bw = std::abs(gesture.currentPoint.x - gesture.pressPoint.x);
  const float bh = std::abs(gesture.currentPoint.y - gesture.pressPoint.y);
  // Starts again from the selection at the press, not from the last result, so a shrinking box
  // lets go of nodes it no longer touches.
  std::vector<int32_t> next = gesture.additive ? gesture.savedSelection : std::vector<int32_t>{};
  for (const GraphNode& n : snapshot.nodes) {
    const NodeBox b = screenBox(n, pan);
    // Partial overlap is enough, but edges that merely touch do not count.
    const bool overlaps = bx < b.right && b.left < bx + bw && by < b.bottom && b.top < by + bh;
    if (overlaps && std::find(next.begin(), next.end(), n.nodeId) == next.end()) next.push_back(n.nodeId);
  }
  selection = std::move(next);
  normalizeSelection();
}

bool PanelView::mouseUp(float x, float y, int32_t) {
  // Taken out and reset first, so the actions below run with no gesture in progress.
  Gesture g = std::move(gesture);
  gesture.reset();
  updateHover(x, y);
  updateCursor(x, y);
  const bool validIndex = g.index >= 0 && size_t(g.index) < snapshot.nodes.size();
  switch (g.state) {
    case 1:
      if (!g.moved) {
        // A click on one of several selected nodes narrows the selection to it. This waits for the
        // release because at the press it could still become a group drag.
        if (validIndex && selection.size() >= 2) select({snapshot.nodes[size_t(g.index)].nodeId}, true);
      } else {
        std::vector<DragRecord> records;
        for (const DragRecord& r : g.dragRecords)
          if (r.index >= 0 && size_t(r.index) < snapshot.nodes.size()) records.push_back(r);
        // The records carry the positions from before the drag; the snapshot already holds the new
        // ones.
        moveNodes(records);
      }
      return true;
    case 2: return true;
    case 3:
      // Under 3 pixels on both axes it was a click on a connecting edge, so it selects the node
      // instead of connecting.
      if (std::abs(x - g.pressPoint.x) < 3 && std::abs(y - g.pressPoint.y) < 3) {
        if (validIndex && nodeAt(x, y) == g.index) select({snapshot.nodes[size_t(g.index)].nodeId}, true);
      } else {
        int32_t target = nodeAt(x, y);
        if (target < 0) target = dotAt(x, y);
        if (target >= 0 && target != g.index && validIndex) connect(g.index, target);
      }
      return true;
    case 4:
      if (toolbarButtonAt(x, y) == g.index) {
        hoveredButton = g.index;
        // The index is within 0 to 7, since a press that hits no button starts no gesture.
        addFromToolbar(kToolbarKinds[g.index]);
      } else {
        hoveredButton = -1;
      }
      return true;
    case 5: {
      // Put back for a moment because `boxSelectUpdate` reads the box and the saved selection from
      // the member.
      gesture = std::move(g);
      gesture.currentPoint = {x, y};
      boxSelectUpdate();
      gesture.reset();
      const std::vector<int32_t> chosen = selection;
      // While the box was drawn only the list changed; the final selection goes through `select`
      // once, as it does for a click.
      select(chosen, true);
      return true;
    }
    default: return false;
  }
}

// Looks for a dot, then a box, then a wire, so at most one of node and wire is hovered. Both are
// cleared first, which also covers leaving the graph area.
bool PanelView::updateHover(float x, float y) {
  const int32_t oldNode = hoveredNode, oldWire = hoveredWire;
  hoveredNode = -1;
  hoveredWire = -1;
  if (!helpOpen && inGraphArea(x, y) && snapshot.valid) {
    hoveredNode = dotAt(x, y);
    if (hoveredNode < 0) hoveredNode = nodeAt(x, y);
    if (hoveredNode < 0) hoveredWire = wireAt(x, y);
  }
  return hoveredNode != oldNode || hoveredWire != oldWire;
}

// Follows the order of `mouseDown`, so the cursor tells what a plain press would do: Hand for
// buttons and wires, Cross for starting a connection, Move for a node's body.
void PanelView::updateCursor(float x, float y) {
  const auto set = [this](CursorShape c) { cursor = int32_t(c); };
  if (helpOpen) {
    const RectF card = layoutHelpCard(*this);
    set(okButton(card).contains(x, y) || linkButton(card).contains(x, y) ? CursorShape::Hand : CursorShape::Arrow);
    return;
  }
  if ((snapshot.valid && lockButton().contains(x, y)) || toolbarButtonAt(x, y) >= 0 ||
      helpButton(width).contains(x, y)) {
    set(CursorShape::Hand);
    return;
  }
  if (!snapshot.valid) return set(CursorShape::Arrow);
  if (dragSourceAt(x, y) >= 0) return set(CursorShape::Cross);
  if (nodeAt(x, y) >= 0) return set(CursorShape::Move);
  set(wireAt(x, y) >= 0 ? CursorShape::Hand : CursorShape::Arrow);
}

// Code 1 cancels; code 2 deletes the selected nodes, but only when idle, since a running gesture
// holds node positions that a deletion would shift.
bool PanelView::keyCommand(int32_t code) {
  if (code == 1) return cancelGesture();
  if (code != 2 || helpOpen || gesture.state != 0 || !snapshot.valid) return false;
  const std::vector<int32_t> chosen = selectedIndices();
  if (chosen.empty()) return false;
  deleteNodes(chosen);
  return true;
}

// Each call takes back one thing: the help card, else the running gesture, else the selection.
// Connection and toolbar gestures have changed nothing yet, so dropping them is enough.
bool PanelView::cancelGesture() {
  if (helpOpen) {
    helpOpen = false;
    return true;
  }
  if (gesture.state != 0) {
    if (gesture.state == 1) {
      for (const DragRecord& r : gesture.dragRecords) {
        if (r.index < 0 || size_t(r.index) >= snapshot.nodes.size()) continue;
        snapshot.nodes[size_t(r.index)].panelX = r.x;
        snapshot.nodes[size_t(r.index)].panelY = r.y;
      }
    } else if (gesture.state == 2) {
      pan = gesture.panAtPress;
    } else if (gesture.state == 5) {
      selection = gesture.savedSelection;
      normalizeSelection();
    }
    gesture.reset();
    return true;
  }
  if (snapshot.valid && !selection.empty()) {
    select({}, true);
    return true;
  }
  return false;
}

bool PanelView::scroll(float dx, float dy) {
  // A NaN or infinity added to the pan would stay in it and spoil every later position.
  if (helpOpen || !snapshot.valid || (dx == 0 && dy == 0) || !std::isfinite(dx) || !std::isfinite(dy)) return false;
  pan = {pan.x + dx, pan.y + dy};
  return true;
}

// Drags survive the pointer leaving the panel, except a held toolbar button, which is dropped so
// that a later release adds nothing.
bool PanelView::mouseLeave() {
  bool result;
  if (hoveredButton >= 0 || helpHovered || gesture.state != 0) {
    // Read before the flags are cleared below.
    result = hoveredButton >= 0 || helpHovered;
    if (gesture.state == 4) gesture.reset();
    hoveredButton = -1;
    helpHovered = false;
    // Tested after the reset above, so a dropped toolbar press clears the hover too, while a
    // running drag keeps its target.
    if (gesture.state == 0) {
      hoveredNode = -1;
      hoveredWire = -1;
    }
  } else {
    result = hoveredNode >= 0 || hoveredWire >= 0;
    hoveredButton = -1;
    hoveredNode = -1;
    hoveredWire = -1;
    helpHovered = false;
  }
  cursor = int32_t(CursorShape::Arrow);
  return result;
}

}  // namespace fl::panel
