// The host's side of general plug-ins: the menu commands they add, the hooks they register, the
// dockable panels of the workspace and the alerts they show. Driven by host/general_plugin.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "aegp_panel.h"

namespace host {

struct MenuCommand {
  AEGP_Command command = 0;
  std::string name;
  int32_t menu = 0;
  bool enabled = false;
  bool checked = false;
};

struct CommandHookEntry {
  int32_t plugin = 0, priority = 0;
  AEGP_Command command = 0;  // AEGP_Command_ALL: every command
  AEGP_CommandHook hook = nullptr;
  void* refcon = nullptr;
};

template <class Hook>
struct HookEntry {
  int32_t plugin = 0;
  Hook hook = nullptr;
  void* refcon = nullptr;
};

// A dockable panel a plug-in registered by match name.
struct WorkspacePanel {
  std::string matchName;
  int32_t plugin = 0;
  AEGP_CreatePanelHook hook = nullptr;
  void* refcon = nullptr;
  bool hostPaintsBackground = false;
  bool shown = false, frontmost = false;
  std::string title;
  uint64_t container = 0;  // the window of the open panel, 0 while closed
  AEGP_PanelFunctions1 functions{};
  AEGP_PanelRefcon panelRefcon = nullptr;
  int32_t opened = 0;  // times the create-panel hook was called
};

struct PanelRoom {
  AEGP_Command nextCommand = 1;
  std::vector<MenuCommand> windowMenu;  // the Window menu, sorted inserts in name order
  std::vector<MenuCommand> otherMenus;
  std::vector<CommandHookEntry> commandHooks;
  std::vector<HookEntry<AEGP_UpdateMenuHook>> updateMenuHooks;
  std::vector<HookEntry<AEGP_IdleHook>> idleHooks;
  std::vector<HookEntry<AEGP_DeathHook>> deathHooks;
  std::vector<WorkspacePanel> panels;
  int32_t panelWidth = 400, panelHeight = 500;  // the client size of a panel window when it opens
  std::vector<std::string> alerts;  // AEGP_ReportInfo, in order

  MenuCommand* findCommand(AEGP_Command command);
  WorkspacePanel* findPanel(const std::string& matchName);
};

}  // namespace host
