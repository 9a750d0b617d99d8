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

class Canvas;
struct RectF;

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

  // Input from the window, in logical pixels; each returns true when the window must repaint.
  // Modifier bits: Shift 1, Alt 2, Ctrl 4, 8 for the pan (right or middle) button.
  bool mouseDown(float x, float y, int32_t modifiers, int32_t clickCount);
  bool mouseMove(float x, float y, int32_t modifiers);
  bool mouseUp(float x, float y, int32_t modifiers);
  bool scroll(float dx, float dy);
  bool keyCommand(int32_t code);  // 1 cancel, 2 delete
  bool cancelGesture();
  bool mouseLeave();
  bool updateHover(float x, float y);
  void updateCursor(float x, float y);
  void boxSelectUpdate();

  // Hit tests on the current snapshot; -1 when nothing is hit.
  int32_t nodeAt(float x, float y) const;
  int32_t dotAt(float x, float y, int32_t* side = nullptr) const;
  int32_t dragSourceAt(float x, float y) const;
  int32_t wireAt(float x, float y) const;  // index in allWires order

  // Draws the whole panel; changes nothing.
  void paint(Canvas& canvas) const;
  void paintGraph(Canvas& canvas) const;
  void paintNoLayer(Canvas& canvas) const;
  void paintToolbar(Canvas& canvas) const;
  void paintHeader(Canvas& canvas) const;
  void paintHelpCard(Canvas& canvas) const;
  RectF toolbarTipRect() const;
  void paintToolbarTip(Canvas& canvas) const;
  // During a connection drag, the hovered node when the drop would be accepted; else -1.
  int32_t dropTarget() const;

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
