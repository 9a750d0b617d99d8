// The panel's host side: reads a layer's node graph from the host's project and makes the
// panel's edits there through the AEGP suites the panel's entry acquired. It keeps nothing of
// the project between calls: every operation finds its comp, layer and effect again by id.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aegp_scene.h"
#include "panel/panel_host.h"
#include "panel/panel_view.h"
#include "panel/platform_view.h"

namespace fl::panel {

// The suites the entry acquired, in the order it acquires them; any may be null. The command,
// register and workspace panel suites are the entry's own; here they only count as present.
struct PanelSuites {
  int32_t pluginId = 0;
  const AEGP_ItemSuite13* item = nullptr;
  const AEGP_CompSuite15* comp = nullptr;
  const AEGP_LayerSuite14* layer = nullptr;
  const AEGP_EffectSuite4* effect = nullptr;
  const AEGP_StreamSuite9* stream = nullptr;
  const AEGP_DynamicStreamSuite5* dynamicStream = nullptr;
  const AEGP_CollectionSuite2* collection = nullptr;
  const AEGP_UtilitySuite13* utility = nullptr;
  const AEGP_MemorySuite1* memory = nullptr;
  const void* command = nullptr;
  const void* registerSuite = nullptr;
  const void* workspacePanel = nullptr;
  const AEGP_ProjSuite9* project = nullptr;

  bool complete() const;
};

// A selected effect: its layer's id and its 0-based place in that layer's stack.
struct SelectedEffect {
  int32_t layerId = 0;
  int32_t index = 0;
};

class AeHost : public PanelHost {
 public:
  explicit AeHost(const PanelSuites& suites) : s_(suites) {}
  AeHost(const AeHost&) = delete;
  AeHost& operator=(const AeHost&) = delete;

  // What the panel's owner keeps with the host side: the view (talking to this host), the window
  // view it is shown in (null when none could be made) and when the graph was last re-read.
  PanelView view{this};
  std::unique_ptr<PlatformView> window;
  int64_t lastRefreshNs = 0;

  int32_t readGraph(const LayerRef* locked, const LayerRef* remembered, GraphSnapshot& out) override;
  void beginUndo(const std::string& name) override;
  void endUndo() override;
  bool setNodeParam(const GraphSnapshot& s, const NodeRef& node, int32_t which, double value) override;
  int32_t addNode(const GraphSnapshot& s, int32_t kind, int32_t position, const double values[4]) override;
  bool deleteNode(const GraphSnapshot& s, const NodeRef& node) override;
  bool setNodeEnabled(const GraphSnapshot& s, const NodeRef& node, bool on) override;
  void selectNode(const GraphSnapshot& s, const GraphNode& node) override;
  void selectNodes(const GraphSnapshot& s, const std::vector<GraphNode>& nodes) override;
  void openUrl(const std::string& address) override;
  void requestIdle() override;

  // The text of the last selection script run (kept for inspection).
  const std::string& lastSelectionScript() const { return lastScript_; }

  // Helpers, each 0, false or null when a host call fails or answers nothing.
  AEGP_CompH findCompByItemId(int32_t itemId);
  void collectSelection(AEGP_CompH comp, std::vector<AEGP_LayerH>* layers, std::vector<SelectedEffect>* effects);
  int32_t readLayerGraph(AEGP_CompH comp, AEGP_ItemH compItem, AEGP_LayerH layer, GraphSnapshot& out,
                         const std::vector<SelectedEffect>& selected);
  std::string utf16HandleToString(AEGP_MemHandle h);  // frees the handle
  int32_t effectKindAt(AEGP_LayerH layer, int32_t index);
  int32_t kindOfInstalledEffect(AEGP_InstalledEffectKey key);
  AEGP_StreamRefH effectOwnStream(AEGP_EffectRefH effect);  // the caller disposes it
  bool openNodeEffect(const GraphSnapshot& s, const NodeRef& node, AEGP_EffectRefH& effect);
  int32_t findNodeEffectById(AEGP_LayerH layer, AEGP_EffectRefH added, int32_t kind, int32_t nodeId, int32_t expected);

 private:
  bool hasMainEffect(AEGP_LayerH layer);
  AEGP_LayerH layerById(AEGP_CompH comp, int32_t layerId);
  // Opens one wiring value of a node effect and hands it to `use`; false when it cannot be read.
  bool withWiring(AEGP_EffectRefH effect, int32_t kind, int32_t which,
                  const std::function<bool(AEGP_StreamRefH, AEGP_StreamValue2&)>& use);
  bool readWiring(AEGP_EffectRefH effect, int32_t kind, int32_t which, double& value);
  bool writeWiring(AEGP_EffectRefH effect, int32_t kind, int32_t which, double value);
  int32_t nodeIdOf(AEGP_EffectRefH effect, int32_t kind);

  PanelSuites s_;
  std::string lastScript_;
  // For the life of the panel: installed keys of the node kinds, and kinds by installed key.
  // Only successful look-ups are kept, so one failed read does not hide a kind for good.
  std::map<int32_t, AEGP_InstalledEffectKey> keyByKind_;
  std::map<AEGP_InstalledEffectKey, int32_t> kindByKey_;
};

}  // namespace fl::panel
