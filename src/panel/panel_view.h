// The panel's model and controller: the graph of the shown layer after the repairs of the graph
// rules, the panel's own selection, pan, gesture, hover and status, and the undoable edits.
// Every edit that changes the project is queued and runs later from the host's idle hook, each
// inside one host undo group that also carries the repairs still to be written.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geometry/vec.h"
#include "panel/graph.h"
#include "panel/panel_host.h"

namespace fl::panel {

enum class CursorShape : int32_t { Arrow = 0, Hand = 1, Move = 2, Cross = 3 };

// A node of a drag and its position at the press.
struct DragRecord {
  int32_t index = -1;
  double x = 0, y = 0;
};

class PanelView {
 public:
  struct Gesture {
    int32_t state = 0;  // 0 idle, 1 node press or drag, 2 pan, 3 connection drag, 4 toolbar press, 5 box selection
    int32_t index = -1;
    V2 pressPoint{};
    V2 panAtPress{};
    V2 currentPoint{};
    bool moved = false;
    std::vector<DragRecord> dragRecords;
    bool additive = false;
    std::vector<int32_t> savedSelection;
    void reset() { *this = Gesture{}; }
  };

  explicit PanelView(PanelHost* host) : host(host) {}

  PanelHost* host;
  float width = 400, height = 500;
  GraphSnapshot snapshot;
  std::string signature;
  LayerRef rememberedLayer;
  bool locked = false;
  int32_t anchor = -1;
  std::vector<int32_t> selection;  // Node IDs; the last one is the primary
  V2 pan{};
  Gesture gesture;
  bool helpOpen = false;
  int32_t hoveredButton = -1;
  bool helpHovered = false;
  int32_t hoveredNode = -1;
  int32_t hoveredWire = -1;
  std::string status;
  int32_t cursor = int32_t(CursorShape::Arrow);
  std::vector<int32_t> pendingNodeIds;
  std::vector<int32_t> pendingInputIds;
  std::vector<int32_t> pendingPositions;
  std::vector<std::function<void()>> pendingActions;

  void reload();
  // Reloads; true when the picture changed (graph, primary node, selection or lock).
  bool refresh();
  void applyPendingWrites();
  // Runs the queue as it is now; an exception stops it, drops the rest and reaches the caller.
  bool runPendingActions();
  void withUndo(const std::string& name, std::function<void()> edit);
  void select(const std::vector<int32_t>& nodeIds, bool showInHost);
  void normalizeSelection();
  bool isSelected(int32_t node) const;
  std::vector<int32_t> selectedIndices() const;

  // The edits. Each shows its result at once and queues the host calls.
  void deleteNodes(const std::vector<int32_t>& nodes);
  void addFromToolbar(int32_t kind);
  void addNodeAction(int32_t kind);
  void connect(int32_t from, int32_t onto);
  void cutWire(int32_t wire);
  // Cuts every wire (indices in wire order) found at one dot of node `node`.
  void cutWiresAtDot(int32_t node, const std::vector<int32_t>& wires);
  void switchNode(int32_t node);
  // The move edit for the drag records whose index is valid, with the nodes' current positions.
  void moveNodes(const std::vector<DragRecord>& records);

 private:
  struct InputWrite {
    GraphNode node;
    int32_t value = 0;
  };
  // The node an edit named when it was queued, found again by kind and Node ID in the current
  // snapshot of the same layer; -1 when it is gone.
  int32_t relocate(const LayerRef& layer, const GraphNode& node) const;
  LayerRef shownLayer() const { return {snapshot.compId, snapshot.layerId}; }
  void queueInputWrites(const std::string& name, std::vector<InputWrite> writes);
  InputWrite cutOf(int32_t wire) const;
};

}  // namespace fl::panel
