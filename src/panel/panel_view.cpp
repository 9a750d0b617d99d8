/*
 * Keeps a snapshot of the shown layer's node graph in step with the host and turns panel actions
 * into host edits. reload() reads the graph, works out repairs, and reconciles the selection and
 * any running gesture with it. An edit waits in pendingActions until runPendingActions() runs it;
 * it then reloads, writes outstanding repairs, makes its change inside an undo group and reloads
 * again. Since that happens on a newer snapshot, edits to existing nodes carry copies of them and
 * find them again through relocate(), not by index. The selection holds node IDs, while anchor is
 * the snapshot index of its last one.
 */
#include "panel/panel_view.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "panel/graph_rules.h"
#include "tables/node_kind.h"

namespace fl::panel {
namespace {

// Plain integers, because GraphNode::kind and the host's parameter calls work with integers rather
// than the enums.
constexpr int32_t kParticle = int32_t(NodeKind::Particle);
constexpr int32_t kAuxiliary = int32_t(NodeKind::Auxiliary);
constexpr int32_t kNodeIdParam = int32_t(WiringParam::NodeId), kInputIdParam = int32_t(WiringParam::InputId),
                  kPanelXParam = int32_t(WiringParam::PanelX), kPanelYParam = int32_t(WiringParam::PanelY);

// Positions are written as whole numbers, halves away from zero, staying in doubles.
double wholePixels(double v) { return std::round(v); }

// Ends the host undo group on every path out of an action.
class UndoScope {
 public:
  UndoScope(PanelHost& host, const std::string& name) : host_(host) { host_.beginUndo("Flarion: " + name); }
  ~UndoScope() { end(); }
  // The flag lets an early end() and the destructor both run while the host sees a single endUndo
  // for the one beginUndo.
  void end() {
    if (open_) host_.endUndo();
    open_ = false;
  }

 private:
  PanelHost& host_;
  bool open_ = true;
};

// Gives "delete Foo" for one node and "delete 3 nodes" for three, so the front node is read only
// when exactly one exists.
std::string countedName(const std::string& verb, const std::vector<GraphNode>& nodes) {
  return nodes.size() == 1 ? verb + " " + nodes.front().name : verb + " " + std::to_string(nodes.size()) + " nodes";
}

}  // namespace

// Replaces the snapshot with the host's present graph. The fresh graph is repaired and compared
// with the old snapshot first, and moved into place only near the end, so everything above that
// move can still see both.
void PanelView::reload() {
  GraphSnapshot fresh;
  const LayerRef lockedLayer = shownLayer();
  host->readGraph(locked && lockedLayer.isSet() ? &lockedLayer : nullptr, &rememberedLayer, fresh);
  // The lock holds only while the same layer can be read. Losing the layer, or getting another one
  // back, releases it.
  if (locked && (!fresh.valid || fresh.compId != snapshot.compId || fresh.layerId != snapshot.layerId)) locked = false;
  // These lists are indices into one particular snapshot, so they are rebuilt with it. Repairs
  // left unwritten from the last read are found again if they are still needed.
  pendingNodeIds.clear();
  pendingInputIds.clear();
  pendingPositions.clear();
  if (fresh.valid) {
    pendingNodeIds = assignNodeIds(fresh);
    pendingInputIds = resolveImplicitInputs(fresh);
    pendingPositions = layoutUnplacedNodes(fresh);
  }
  const bool sameLayer = fresh.compId == snapshot.compId && fresh.layerId == snapshot.layerId;
  // The host's selection is taken over only while no gesture runs, so a press or box selection is
  // not disturbed halfway.
  if (gesture.state == 0) {
    // Only a change on the host's side counts. Otherwise each reload would overwrite a selection
    // made in the panel that the host has not been told about yet.
    if (fresh.selected != snapshot.selected || !sameLayer) {
      if (!fresh.selected.empty()) {
        std::vector<int32_t> ids;
        for (int32_t effect : fresh.selected)
          for (const GraphNode& n : fresh.nodes)
            if (n.index == effect) ids.push_back(n.nodeId);
        // The primary node stays primary if the host still selects it: with 7 as the old primary,
        // host order 7, 4, 9 becomes 4, 9, 7.
        if (!selection.empty()) {
          const int32_t primary = selection.back();
          const auto it = std::find(ids.begin(), ids.end(), primary);
          if (it != ids.end()) {
            ids.erase(it);
            ids.push_back(primary);
          }
        }
        // An empty host selection on the same layer leaves the panel's selection alone. On another
        // layer the old node IDs mean nothing, so they go.
        selection = std::move(ids);
      } else if (!sameLayer) {
        selection.clear();
      }
    }
  } else if (!sameLayer || gesture.index >= int32_t(fresh.nodes.size())) {
    // The gesture refers to nodes by index, which no longer holds once the layer differs or the
    // list has become too short.
    gesture.reset();
  } else if (gesture.state == 1 && gesture.moved) {
    // Dragged positions exist only in the old snapshot until the move is written. Copying them
    // over keeps the nodes under the pointer instead of jumping back to the host's values.
    for (const DragRecord& r : gesture.dragRecords) {
      if (r.index < 0 || std::size_t(r.index) >= fresh.nodes.size() || std::size_t(r.index) >= snapshot.nodes.size())
        continue;
      fresh.nodes[std::size_t(r.index)].panelX = snapshot.nodes[std::size_t(r.index)].panelX;
      fresh.nodes[std::size_t(r.index)].panelY = snapshot.nodes[std::size_t(r.index)].panelY;
    }
  }
  if (fresh.valid) rememberedLayer = {fresh.compId, fresh.layerId};
  snapshot = std::move(fresh);
  signature = graphSignature(snapshot);
  // Must follow the move of the snapshot, since it checks the IDs and finds the anchor in the
  // current nodes.
  normalizeSelection();
}

// Compares the state before and after reload().
bool PanelView::refresh() {
  const std::string oldSignature = signature;
  const int32_t oldAnchor = anchor;
  const bool oldLocked = locked;
  const std::vector<int32_t> oldSelection = selection;
  reload();
  if (signature != oldSignature) {
    // A wire is known only by its place in the wire order, which a changed graph may shift. A
    // hovered node index is kept as long as it is in range.
    hoveredWire = -1;
    if (hoveredNode >= int32_t(snapshot.nodes.size())) hoveredNode = -1;
    return true;
  }
  // The signature leaves the host's selection out: a change of it shows as a change of ours.
  return anchor != oldAnchor || selection != oldSelection || locked != oldLocked;
}

// Sends to the host the repaired values the snapshot already holds. The lists must come from the
// reload() that made this snapshot; they are emptied at the end so that no repair is written
// twice. Callers open the undo group.
void PanelView::applyPendingWrites() {
  const auto each = [&](const std::vector<int32_t>& list, auto write) {
    for (int32_t i : list)
      if (i >= 0 && std::size_t(i) < snapshot.nodes.size()) write(snapshot.nodes[std::size_t(i)]);
  };
  each(pendingNodeIds, [&](const GraphNode& n) { host->setNodeParam(snapshot, n, kNodeIdParam, n.nodeId); });
  each(pendingInputIds, [&](const GraphNode& n) { host->setNodeParam(snapshot, n, kInputIdParam, n.inputId); });
  each(pendingPositions, [&](const GraphNode& n) {
    host->setNodeParam(snapshot, n, kPanelXParam, wholePixels(n.panelX));
    host->setNodeParam(snapshot, n, kPanelYParam, wholePixels(n.panelY));
  });
  pendingNodeIds.clear();
  pendingInputIds.clear();
  pendingPositions.clear();
}

bool PanelView::runPendingActions() {
  std::vector<std::function<void()>> queue;
  // The swap gives this run its own list: an action that queues another one adds to pendingActions
  // for a later run and does not grow the vector being looped over.
  queue.swap(pendingActions);
  for (std::function<void()>& action : queue) action();
  return !queue.empty();
}

// The edit runs after the caller has returned, so it must capture by value whatever it needs. It
// can rely on a fresh snapshot whose repairs have been written.
void PanelView::withUndo(const std::string& name, std::function<void()> edit) {
  pendingActions.push_back([this, name, edit = std::move(edit)] {
    {
      UndoScope group(*host, name);
      // What the edit names is found again in the project as it is now, not as it was when the
      // edit was queued: an edit before it, or the user, may have changed the stack since.
      reload();
      applyPendingWrites();
      edit();
    }
    // Runs after the scope has closed the undo group, and brings the results of the edit into the
    // snapshot.
    reload();
  });
  host->requestIdle();
}

// The panel's selection changes at once, while the host is told later from the queue. That action
// opens no undo group and reads the selection as it is when it runs.
void PanelView::select(const std::vector<int32_t>& nodeIds, bool showInHost) {
  selection = nodeIds;
  normalizeSelection();
  if (!showInHost) return;
  pendingActions.push_back([this] {
    std::vector<GraphNode> copies;
    for (int32_t i : selectedIndices()) copies.push_back(snapshot.nodes[std::size_t(i)]);
    // Moves the primary node to the end of the list. Nodes 1, 3, 5 with anchor 3 become 1, 5, 3;
    // if the primary is already last, nothing is swapped.
    for (std::size_t k = 0; k + 1 < copies.size(); ++k)
      if (anchor >= 0 && copies[k].index == snapshot.nodes[std::size_t(anchor)].index) std::swap(copies[k], copies.back());
    host->selectNodes(snapshot, copies);
  });
  host->requestIdle();
}

// Drops IDs that no node carries, and repeats after their first occurrence, then points anchor at
// the last ID left. For example 4, 7, 4 becomes 4, 7 and the primary is 7. An empty result leaves
// anchor at -1.
void PanelView::normalizeSelection() {
  std::vector<int32_t> kept;
  for (int32_t id : selection) {
    const bool carried =
        std::any_of(snapshot.nodes.begin(), snapshot.nodes.end(), [&](const GraphNode& n) { return n.nodeId == id; });
    if (carried && std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
  }
  selection = std::move(kept);
  anchor = -1;
  if (selection.empty()) return;
  for (std::size_t i = 0; i < snapshot.nodes.size(); ++i)
    if (snapshot.nodes[i].nodeId == selection.back()) {
      anchor = int32_t(i);
      break;
    }
}

bool PanelView::isSelected(int32_t node) const {
  if (node < 0 || std::size_t(node) >= snapshot.nodes.size()) return false;
  return std::find(selection.begin(), selection.end(), snapshot.nodes[std::size_t(node)].nodeId) != selection.end();
}

// Returns indices in snapshot order, not in the order of selection, so the primary is not
// necessarily last.
std::vector<int32_t> PanelView::selectedIndices() const {
  std::vector<int32_t> out;
  for (std::size_t i = 0; i < snapshot.nodes.size(); ++i)
    if (isSelected(int32_t(i))) out.push_back(int32_t(i));
  return out;
}

int32_t PanelView::relocate(const LayerRef& layer, const GraphNode& node) const {
  // Node IDs are compared within one layer only. Without this check, an edit queued for one layer
  // could land on a node of another that has the same kind and ID.
  if (!snapshot.valid || snapshot.compId != layer.compId || snapshot.layerId != layer.layerId) return -1;
  for (std::size_t i = 0; i < snapshot.nodes.size(); ++i)
    if (snapshot.nodes[i].kind == node.kind && snapshot.nodes[i].nodeId == node.nodeId) return int32_t(i);
  return -1;
}

void PanelView::queueInputWrites(const std::string& name, std::vector<InputWrite> writes) {
  // Shows the new inputs straight away. The queued part writes them again from its own copies,
  // because the reload before it replaces this snapshot.
  for (const InputWrite& w : writes)
    for (GraphNode& n : snapshot.nodes)
      if (n.index == w.node.index) n.inputId = w.value;
  withUndo(name, [this, layer = shownLayer(), writes = std::move(writes)] {
    for (const InputWrite& w : writes) {
      const int32_t at = relocate(layer, w.node);
      if (at >= 0) host->setNodeParam(snapshot, snapshot.nodes[std::size_t(at)], kInputIdParam, w.value);
    }
  });
}

// Works from copies, since the indices passed in hold only for the present snapshot. The deleted
// nodes stay in that snapshot until the queued action reloads it.
void PanelView::deleteNodes(const std::vector<int32_t>& nodes) {
  std::vector<GraphNode> gone;
  for (int32_t i : nodes)
    if (i >= 0 && std::size_t(i) < snapshot.nodes.size()) gone.push_back(snapshot.nodes[std::size_t(i)]);
  if (gone.empty()) return;
  std::stable_sort(gone.begin(), gone.end(), [](const GraphNode& a, const GraphNode& b) { return a.index > b.index; });
  const auto deleted = [&](const GraphNode& n) {
    return std::any_of(gone.begin(), gone.end(), [&](const GraphNode& g) { return g.index == n.index; });
  };
  const auto pointsAtDeleted = [&](int32_t input) {
    // Input values below 1 are not node IDs, so they never count as pointing at a deleted node.
    return input >= 1 && std::any_of(gone.begin(), gone.end(), [&](const GraphNode& g) { return g.nodeId == input; });
  };
  std::vector<InputWrite> rewires;
  for (const GraphNode& n : snapshot.nodes) {
    if (deleted(n) || !pointsAtDeleted(n.inputId)) continue;
    // Surviving nodes that pointed at a deleted one get the unconnected value of their kind: -1
    // for particles and auxiliaries, 0 for modifiers. If node 4 goes, a modifier with input 4 gets
    // 0.
    if (n.kind == kParticle || n.kind == kAuxiliary) rewires.push_back({n, -1});
    else if (isModifierKind(n.kind)) rewires.push_back({n, 0});
  }
  for (const InputWrite& w : rewires)
    for (GraphNode& n : snapshot.nodes)
      if (n.index == w.node.index) n.inputId = w.value;
  withUndo(countedName("delete", gone), [this, layer = shownLayer(), gone, rewires] {
    for (const InputWrite& w : rewires) {
      const int32_t at = relocate(layer, w.node);
      if (at >= 0) host->setNodeParam(snapshot, snapshot.nodes[std::size_t(at)], kInputIdParam, w.value);
    }
    // All targets are looked up before the first deletion, because the snapshot is not read again
    // between deletions.
    std::vector<GraphNode> targets;
    for (const GraphNode& g : gone) {
      const int32_t at = relocate(layer, g);
      if (at >= 0) targets.push_back(snapshot.nodes[std::size_t(at)]);
    }
    // Highest first, so the places of the others stay as read.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const GraphNode& a, const GraphNode& b) { return a.index > b.index; });
    for (const GraphNode& t : targets) host->deleteNode(snapshot, t);
  });
  selection.clear();
  // With the selection empty, this resets anchor to -1.
  normalizeSelection();
  hoveredNode = -1;
  hoveredWire = -1;
}

// Queues addNodeAction() directly instead of using withUndo(), because that action opens its own
// undo group and has to select the new node after the group has closed.
void PanelView::addFromToolbar(int32_t kind) {
  if (!snapshot.valid) {
    status = "Select a layer with Flarion first (Effect > Veltrix > Flarion).";
    return;
  }
  status.clear();
  pendingActions.push_back([this, kind] { addNodeAction(kind); });
  host->requestIdle();
}

void PanelView::addNodeAction(int32_t kind) {
  if (!snapshot.valid) return;
  int32_t at = 0;
  {
    UndoScope group(*host, "add " + nodeKindName(kind));
    // As in withUndo: the repairs, the reference and the place are those of the project as it
    // is now, so no repair read before the stack changed lands on another effect.
    reload();
    // Checked again because the layer may have gone since the button was pressed. The scope still
    // closes the undo group on this return.
    if (!snapshot.valid) return;
    const std::vector<GraphNode>& nodes = snapshot.nodes;
    const GraphNode* ref = nullptr;
    if (anchor >= 0 && std::size_t(anchor) < nodes.size()) {
      ref = &nodes[std::size_t(anchor)];
    } else {
      // With no primary node, an auxiliary is placed by the last particle in the list, as the loop
      // runs on past earlier ones. Failing that, the last node serves as reference.
      if (kind == kAuxiliary)
        for (const GraphNode& n : nodes)
          if (n.kind == kParticle) ref = &n;
      if (!ref && !nodes.empty()) ref = &nodes.back();
    }
    applyPendingWrites();
    const int32_t nextId = nextNodeId(snapshot);
    // The new effect goes right after the main effect and all nodes: with the main effect at 2 and
    // nodes at 3 and 5, it is asked for at 6.
    int32_t wanted = snapshot.mainIndex;
    for (const GraphNode& n : nodes) wanted = std::max(wanted, n.index);
    ++wanted;
    const std::vector<GraphNode> others = nodes;  // the new node is not among them
    double x = kStartX, y = kStartY;
    // A modifier starts one column to the right of the reference, other kinds one row below it.
    // The searches then shift the place away from existing nodes.
    if (isModifierKind(kind)) {
      if (ref) {
        x = ref->panelX + kColumnStep;
        y = ref->panelY;
      }
      findModifierColumn(x, y, others, -1);
    } else if (ref) {
      x = ref->panelX + ((kind == kParticle && isSourceKind(ref->kind)) ? 6 : 0);
      y = ref->panelY + kRowStep;
      if (kind == kAuxiliary) findFreeColumn(x, y, others, -1);
    }
    if (!others.empty()) findFreeRow(x, y, others, -1);
    const bool unconnected = kind == kParticle || kind == kAuxiliary;
    // The new node starts with its ID, an unconnected input and its position, so it needs no
    // separate parameter writes.
    const double values[4] = {double(nextId), unconnected ? -1.0 : 0.0, wholePixels(x), wholePixels(y)};
    at = host->addNode(snapshot, kind, wanted, values);
    if (at == 0) status = "Could not add the node effect (is the effect installed?).";
  }
  reload();
  if (at == 0) return;
  // The node is found by the place the host reported, since its index in the new snapshot is not
  // known beforehand.
  for (const GraphNode& n : snapshot.nodes)
    if (n.index == at) {
      selection = {n.nodeId};
      normalizeSelection();
      host->selectNodes(snapshot, {n});
      return;
    }
}

// The node whose input changes is the one resolveConnection() names, which need not be the one
// dropped on. A refusal only sets the status, and an input that already has the value queues
// nothing.
void PanelView::connect(int32_t from, int32_t onto) {
  const ConnectResult r = resolveConnection(snapshot, from, onto);
  if (!r.ok) {
    status = r.message;
    return;
  }
  const GraphNode& target = snapshot.nodes[std::size_t(r.target)];
  if (target.inputId == r.value) return;
  queueInputWrites("connect " + snapshot.nodes[std::size_t(from)].name + " > " + snapshot.nodes[std::size_t(onto)].name,
                   {{target, r.value}});
}

// The link is stored on the modifier for a modifier wire, so its source is cleared with 0; for
// other wires the target is cleared with -1. The index must be valid, which both callers check
// first.
PanelView::InputWrite PanelView::cutOf(int32_t wire) const {
  const Wire w = allWires(snapshot)[std::size_t(wire)];
  if (w.type == WireType::ModifierToParticle) return {snapshot.nodes[std::size_t(w.from)], 0};
  return {snapshot.nodes[std::size_t(w.to)], -1};
}

void PanelView::cutWire(int32_t wire) {
  const std::vector<Wire> wires = allWires(snapshot);
  if (wire < 0 || std::size_t(wire) >= wires.size()) return;
  const Wire& w = wires[std::size_t(wire)];
  const std::string name =
      "disconnect " + snapshot.nodes[std::size_t(w.from)].name + " > " + snapshot.nodes[std::size_t(w.to)].name;
  queueInputWrites(name, {cutOf(wire)});
  hoveredWire = -1;
}

void PanelView::cutWiresAtDot(int32_t node, const std::vector<int32_t>& wires) {
  const int32_t count = int32_t(allWires(snapshot).size());
  // The writes are collected before any is applied, because the indices refer to the wires of the
  // unchanged snapshot. Going out together, they make one undo step.
  std::vector<InputWrite> writes;
  for (int32_t w : wires)
    if (w >= 0 && w < count) writes.push_back(cutOf(w));
  if (writes.empty() || node < 0 || std::size_t(node) >= snapshot.nodes.size()) return;
  queueInputWrites("disconnect " + snapshot.nodes[std::size_t(node)].name, std::move(writes));
  hoveredWire = -1;
}

void PanelView::switchNode(int32_t node) {
  if (node < 0 || std::size_t(node) >= snapshot.nodes.size()) return;
  GraphNode& n = snapshot.nodes[std::size_t(node)];
  // The wanted state is fixed now, so the queued edit sets it rather than toggling whatever the
  // host has by then.
  const bool on = !n.on;
  withUndo((on ? "switch on " : "switch off ") + n.name, [this, layer = shownLayer(), copy = n, on] {
    const int32_t at = relocate(layer, copy);
    if (at >= 0) host->setNodeEnabled(snapshot, snapshot.nodes[std::size_t(at)], on);
  });
  n.on = on;
}

void PanelView::moveNodes(const std::vector<DragRecord>& records) {
  // The copies carry the dragged positions past the reload that precedes the edit, which would
  // otherwise bring back the host's old ones.
  std::vector<GraphNode> moved;
  for (const DragRecord& r : records)
    if (r.index >= 0 && std::size_t(r.index) < snapshot.nodes.size()) moved.push_back(snapshot.nodes[std::size_t(r.index)]);
  if (moved.empty()) return;
  withUndo(countedName("move", moved), [this, layer = shownLayer(), moved] {
    for (const GraphNode& m : moved) {
      const int32_t at = relocate(layer, m);
      if (at < 0) continue;
      host->setNodeParam(snapshot, snapshot.nodes[std::size_t(at)], kPanelXParam, wholePixels(m.panelX));
      host->setNodeParam(snapshot, snapshot.nodes[std::size_t(at)], kPanelYParam, wholePixels(m.panelY));
    }
  });
}

}  // namespace fl::panel
