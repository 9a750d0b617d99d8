// The panel's host side over the headless host: the real node effects installed from the built
// plug-in folder, a small project made in the test, the suites handed to AeHost as the panel's
// entry would, and nothing left live at the end of each test.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/effect_values.h"
#include "host/host.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "panel/ae_host.h"
#include "tools/flarion-host/panel_suites.h"
#include "support/support.h"
#include "tables/node_kind.h"

namespace fltest {

inline const char* matchNameOf(int32_t kind) {
  switch (fl::NodeKind(kind)) {
    case fl::NodeKind::Emitter: return "VXFL Emitter";
    case fl::NodeKind::Particle: return "VXFL Particle";
    case fl::NodeKind::Main: return "VXFL Flarion";
    case fl::NodeKind::Force: return "VXFL Force";
    case fl::NodeKind::Auxiliary: return "VXFL Auxiliary";
    case fl::NodeKind::Turbulence: return "VXFL Turbulence";
    case fl::NodeKind::MotionPath: return "VXFL Motion Path";
    case fl::NodeKind::Transform: return "VXFL Transform";
    case fl::NodeKind::Replica: return "VXFL Replica";
    default: return "";
  }
}

// The wiring values a node effect is given in a test: Node ID, Input ID, Panel X, Panel Y.
struct Wiring {
  double id = -1, input = 0, x = -1, y = -1;
};

class PanelHostFixture : public ::testing::Test {
 protected:
  static host::PluginFolder& plugins() {
    static host::PluginFolder folder = [] {
      host::PluginFolder f;
      std::string error;
      if (!host::loadPluginFolder(pluginFolder(), f, error))
        ADD_FAILURE() << error;
      return f;
    }();
    return folder;
  }

  void SetUp() override {
    ASSERT_GE(host::installPluginEffects(h, plugins()), 9);
    // Comp 5 first, so a walk of the project meets it before comp 1.
    h.project = host::parseProject(R"({"version": 1, "items": [
        {"id": 5, "type": "comp", "name": "Other", "width": 100, "height": 100, "frameRate": 30, "duration": 1,
         "layers": [{"id": 1, "name": "Far"}]},
        {"id": 7, "type": "solid", "name": "Dark Solid", "width": 100, "height": 100},
        {"id": 1, "type": "comp", "name": "Main Comp", "width": 100, "height": 100, "frameRate": 30, "duration": 1,
         "layers": [{"id": 1, "name": "Particles"}, {"id": 2, "name": "", "source": 7}, {"id": 3, "name": "Plain"}]}]})",
                                   host::installedEffects());
    h.project.viewerComp = 1;
    held = std::make_unique<flhost::HeldPanelSuites>(h);
    s = held->s;
    ae = std::make_unique<fl::panel::AeHost>(s);
    h.calls.clear();
  }

  void TearDown() override {
    ae.reset();
    held.reset();
    EXPECT_EQ(h.leaks(), "");
  }

  host::Layer& layer(int32_t id, int32_t comp = 1) { return *host::findLayer(*host::findComp(h.project, comp), id); }

  // Adds an effect of a kind below the layer's effects, with the values a new one has, then the
  // given wiring (node kinds only), switch and name.
  host::LayerEffect& addEffect(int32_t layerId, int32_t kind, Wiring w = {}, bool on = true,
                               const std::string& name = "", int32_t comp = 1) {
    host::LayerEffect e;
    e.matchName = matchNameOf(kind);
    e.name = name;
    e.active = on;
    host::Layer& l = layer(layerId, comp);
    e.params = host::newEffectStreams(h, e.matchName, host::effectLayer(h.project, *host::findComp(h.project, comp), l));
    EXPECT_FALSE(e.params.empty()) << kind;
    l.effects.push_back(std::move(e));
    host::assignEffectUids(h.project);
    if (kind != int32_t(fl::NodeKind::Main)) {
      const double v[4] = {w.id, w.input, w.x, w.y};
      for (int i = 0; i < 4; ++i) wiring(l.effects.back(), i) = v[i];
    }
    return l.effects.back();
  }

  static double& wiring(host::LayerEffect& e, int32_t which) {
    const int32_t index = fl::nodeIdParamIndex(fl::nodeKindOf(e.matchName)) + which;
    return e.params[std::size_t(index - 1)].value[0];
  }

  host::Host h;
  std::unique_ptr<flhost::HeldPanelSuites> held;
  fl::panel::PanelSuites s;
  std::unique_ptr<fl::panel::AeHost> ae;
};

}  // namespace fltest
