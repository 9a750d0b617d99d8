// The panel deliverable loaded into the headless host as the host loads it: a fresh copy of the
// module per test (its own globals), the shared log in a folder of the test's own, the host's
// suites and hooks in its panel room.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/general_plugin.h"
#include "host/host.h"
#include "panel/ae_host.h"
#include "panel/win_view.h"
#include "panel_fixture.h"
#include "support/support.h"

namespace fltest {

inline constexpr const char* kPanelMatchName = "VXFL Node Panel";

// The loaded module of one test, with its log folder.
struct LoadedPanel {
  // Loads the module and calls its entry.
  void start(host::Host& h) {
    std::string error;
    plugin = host::GeneralPlugin::load(h, freshCopy(pluginPath("FlarionPanel"), dir, "FlarionPanel.so"), error);
    ASSERT_TRUE(plugin) << error;
  }
  // Calls the death hooks and unloads the module.
  void stop(host::Host& h) {
    if (!plugin) return;
    host::shutDown(h);
    plugin.reset();
  }

  // The panel's lines of the shared log, without time stamp, "panel: " and line end.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const std::string& line : readLines(logDir.file("Flarion.log"))) {
      const auto at = line.find(" panel: ");
      if (at == std::string::npos) continue;
      std::string text = line.substr(at + 8);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      out.push_back(text);
    }
    return out;
  }

  TempDir dir;
  TempDir logDir;
  ScopedEnv tmp{"TMPDIR", logDir.path()};
  std::unique_ptr<host::GeneralPlugin> plugin;
};

class PanelModuleFixture : public ::testing::Test {
 protected:
  void start() { loaded.start(h); }
  void stop() { loaded.stop(h); }
  void TearDown() override {
    stop();
    EXPECT_EQ(h.leaks(), "");
  }
  std::vector<std::string> panelLines() const { return loaded.lines(); }
  host::WorkspacePanel& panel() { return *h.panels.findPanel(kPanelMatchName); }

  LoadedPanel loaded;
  host::Host h;
  std::unique_ptr<host::GeneralPlugin>& plugin = loaded.plugin;
};

// The module over a project: the panel shown through its Window menu command on a layer
// [Flarion, Emitter, Particle] that is selected, with the module's own AeHost and window view.
class PanelWindowFixture : public PanelHostFixture {
 protected:
  void SetUp() override {
    PanelHostFixture::SetUp();
    addEffect(1, int32_t(fl::NodeKind::Main));
    addEffect(1, int32_t(fl::NodeKind::Emitter), {0, 0, -1, -1});
    addEffect(1, int32_t(fl::NodeKind::Particle), {0, -1, -1, -1});
    host::setSelected(h.project, layer(1), true);
    loaded.start(h);
    ASSERT_TRUE(host::chooseCommand(h, h.panels.windowMenu.at(0).command));
    container = panel().container;
    ASSERT_NE(panelHost(), nullptr);
    ASSERT_NE(winView(), nullptr);
  }
  void TearDown() override {
    loaded.stop(h);
    PanelHostFixture::TearDown();
  }

  host::WorkspacePanel& panel() { return *h.panels.findPanel(kPanelMatchName); }
  // The module's own objects, reached as the host reaches them.
  fl::panel::AeHost* panelHost() { return static_cast<fl::panel::AeHost*>(panel().panelRefcon); }
  fl::panel::PanelView& view() { return panelHost()->view; }
  fl::panel::WinView* winView() {
    host::WindowStandIn::Window* w = h.window.findWindow(container);
    auto it = w ? w->properties.find(fl::panel::kWindowProperty) : decltype(w->properties.end()){};
    return w && it != w->properties.end() ? static_cast<fl::panel::WinView*>(it->second) : nullptr;
  }

  static intptr_t at(int32_t x, int32_t y) { return host::pointParam(x, y); }
  intptr_t send(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0) {
    return h.window.send(container, message, wparam, lparam);
  }

  LoadedPanel loaded;
  uint64_t container = 0;
};

}  // namespace fltest
