// Running a general plug-in as the host does: load it, call its entry once, then drive it
// through the hooks it registered (menu commands, menu updates, idle calls, shut-down) and the
// workspace panels it owns.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/module.h"

namespace host {

inline constexpr int32_t kAegpApiMajor = 13, kAegpApiMinor = 28;

class GeneralPlugin {
 public:
  // Loads the module and calls its entry with the basic suite, the API version and a new
  // plug-in ID. Null with a reason when the module cannot be loaded or is no general plug-in.
  static std::unique_ptr<GeneralPlugin> load(Host& host, const std::string& path, std::string& error);

  const Module& module() const { return *module_; }
  int32_t pluginId() const { return pluginId_; }
  A_Err entryResult() const { return entryResult_; }

 private:
  std::unique_ptr<Module> module_;
  int32_t pluginId_ = 0;
  A_Err entryResult_ = 0;
};

// Chooses a menu command: the command hooks registered for it or for all commands, those before
// the host first; true when one handled it.
bool chooseCommand(Host& host, AEGP_Command command);
// Calls the update-menu hooks, as the host does before it shows a menu.
void updateMenus(Host& host);
// One idle round: every idle hook with the host's maximum sleep; returns the sleep they left.
// It answers the requests for idle calls made before it (Host::idleRequests back to 0).
A_long idle(Host& host, A_long maxSleepMs);
// Closes the open panels, then calls the death hooks in the order registered.
void shutDown(Host& host);
// Brings a shown panel to the front or sends it behind other panels.
void setPanelFrontmost(Host& host, const std::string& matchName, bool front);
// The host destroys an open panel's window (as when its frame is closed elsewhere).
void destroyPanelWindow(Host& host, const std::string& matchName);

}  // namespace host
