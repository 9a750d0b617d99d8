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
#include "support/support.h"

namespace fltest {

inline constexpr const char* kPanelMatchName = "VXFL Node Panel";

class PanelModuleFixture : public ::testing::Test {
 protected:
  // Loads the module and calls its entry.
  void start() {
    std::string error;
    plugin = host::GeneralPlugin::load(h, freshCopy(pluginPath("FlarionPanel"), dir, "FlarionPanel.so"), error);
    ASSERT_TRUE(plugin) << error;
  }

  // Calls the death hooks and unloads the module.
  void stop() {
    host::shutDown(h);
    plugin.reset();
  }

  void TearDown() override {
    if (plugin) stop();
    EXPECT_EQ(h.leaks(), "");
  }

  // The panel's lines of the shared log, without time stamp, "panel: " and line end.
  std::vector<std::string> panelLines() const {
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

  host::WorkspacePanel& panel() { return *h.panels.findPanel(kPanelMatchName); }

  TempDir dir;
  TempDir logDir;
  ScopedEnv tmp{"TMPDIR", logDir.path()};
  host::Host h;
  std::unique_ptr<host::GeneralPlugin> plugin;
};

}  // namespace fltest
