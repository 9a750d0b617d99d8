// The suites the panel's entry acquires, taken from the headless host as the entry would take them
// and released at the end of the scope, handed out as the one record AeHost takes.
#pragma once
#include <utility>

#include "aegp_panel.h"
#include "host/host.h"
#include "panel/ae_host.h"

namespace flhost {

// Ties the acquired suites to a scope: the constructor fills `s` through take, and the destructor
// gives back what take recorded. The host is held by reference and must outlive this object, and
// the pointers in `s` must not be used after it is gone. A suite the host refuses is simply null
// in `s`, so users have to check.
class HeldPanelSuites {
 public:
  explicit HeldPanelSuites(host::Host& h) : h_(h) {
    s.pluginId = h.registerAegp("FlarionPanel");
    s.item = take<AEGP_ItemSuite13>(kAEGPItemSuite, kAEGPItemSuiteVersion13);
    s.comp = take<AEGP_CompSuite15>(kAEGPCompSuite, kAEGPCompSuiteVersion15);
    s.layer = take<AEGP_LayerSuite14>(kAEGPLayerSuite, kAEGPLayerSuiteVersion14);
    s.effect = take<AEGP_EffectSuite4>(kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
    s.stream = take<AEGP_StreamSuite9>(kAEGPStreamSuite, kAEGPStreamSuiteVersion9);
    s.dynamicStream = take<AEGP_DynamicStreamSuite5>(kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5);
    s.collection = take<AEGP_CollectionSuite2>(kAEGPCollectionSuite, kAEGPCollectionSuiteVersion2);
    s.utility = take<AEGP_UtilitySuite13>(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13);
    s.memory = take<AEGP_MemorySuite1>(kAEGPMemorySuite, kAEGPMemorySuiteVersion1);
    s.command = take<AEGP_CommandSuite1>(kAEGPCommandSuite, kAEGPCommandSuiteVersion1);
    s.registerSuite = take<AEGP_RegisterSuite6>(kAEGPRegisterSuite, kAEGPRegisterSuiteVersion6);
    s.workspacePanel = take<AEGP_WorkspacePanelSuite1>(kAEGPWorkspacePanelSuite, kAEGPWorkspacePanelSuiteVersion1);
    s.project = take<AEGP_ProjSuite9>(kAEGPProjSuite, kAEGPProjSuiteVersion9);
  }
  ~HeldPanelSuites() {
    // Only successful acquisitions are in the list, so each is matched by exactly one release.
    for (const auto& [name, version] : taken_) h_.basicSuite()->ReleaseSuite(name, version);
  }
  // A copy would hold the same list and release every suite a second time.
  HeldPanelSuites(const HeldPanelSuites&) = delete;
  HeldPanelSuites& operator=(const HeldPanelSuites&) = delete;

  fl::panel::PanelSuites s;

 private:
  template <class T>
  const T* take(const char* name, int32_t version) {
    // The cast from void is unchecked, so T has to be the struct that belongs to this name and
    // version.
    const void* p = nullptr;
    if (h_.basicSuite()->AcquireSuite(name, version, &p) != kSPNoError) return nullptr;
    // Keeps the name's pointer, not its text, so names must last as long as this object.
    taken_.emplace_back(name, version);
    return static_cast<const T*>(p);
  }
  host::Host& h_;
  std::vector<std::pair<const char*, int32_t>> taken_;
};

}  // namespace flhost
