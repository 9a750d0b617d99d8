// What the panel's view asks of the host application. The view never calls the host directly:
// it reads the shown layer as one snapshot and makes every change through these operations.
// Only a snapshot's compId and layerId are used by the operations that take one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "panel/graph.h"

namespace fl::panel {

class PanelHost {
 public:
  virtual ~PanelHost() = default;
  // Resets `out`, then reads the first layer carrying the main effect among: the locked layer,
  // the active comp's selected layers in selection order, the remembered layer when it lies in
  // the active comp. Non-zero when the host's interfaces are missing (nothing read).
  virtual int32_t readGraph(const LayerRef* locked, const LayerRef* remembered, GraphSnapshot& out) = 0;
  virtual void beginUndo(const std::string& name) = 0;
  virtual void endUndo() = 0;
  // Writes one wiring parameter (fl::WiringParam); writes nothing when it already holds the
  // value. True when the value is in place.
  virtual bool setNodeParam(const GraphSnapshot& s, const NodeRef& node, int32_t which, double value) = 0;
  // Applies a node effect, writes the four wiring values and moves it to the wanted place
  // (clamped to the stack). The 1-based index where it ended up, 0 on failure.
  virtual int32_t addNode(const GraphSnapshot& s, int32_t kind, int32_t position, const double values[4]) = 0;
  virtual bool deleteNode(const GraphSnapshot& s, const NodeRef& node) = 0;
  virtual bool setNodeEnabled(const GraphSnapshot& s, const NodeRef& node, bool on) = 0;
  virtual void selectNode(const GraphSnapshot& s, const GraphNode& node) = 0;
  // Makes these node effects the selection in the host's effect controls, the last one primary.
  virtual void selectNodes(const GraphSnapshot& s, const std::vector<GraphNode>& nodes) = 0;
  virtual void openUrl(const std::string& address) = 0;
  virtual void requestIdle() = 0;
};

}  // namespace fl::panel
