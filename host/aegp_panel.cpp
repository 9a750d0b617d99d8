// "AEGP Command Suite", "AEGP Register Suite" and "AEGP Workspace Panel Suite": what a general
// plug-in registers, kept in the host's panel room.
#include <algorithm>

#include "aegp_panel.h"
#include "host/host.h"

namespace host {

// Both menu lists are searched, the window menu first. The result points into the list itself, so
// use it before anything is inserted or removed.
MenuCommand* PanelRoom::findCommand(AEGP_Command command) {
  for (auto* list : {&windowMenu, &otherMenus})
    for (MenuCommand& c : *list)
      if (c.command == command) return &c;
  return nullptr;
}

// Null means no registered panel has exactly this name. Registration relies on that to keep names
// unique, and setTitle compares the address of these same elements with the panel handle it is
// given.
WorkspacePanel* PanelRoom::findPanel(const std::string& matchName) {
  for (WorkspacePanel& p : panels)
    if (p.matchName == matchName) return &p;
  return nullptr;
}

namespace {

Host& H() { return Host::current(); }

// Logs the call and answers the test's refusal, if any.
A_Err enter(const char* call) {
  // Logging comes before the refusal is asked for, so a call that the test makes fail still shows
  // up in the log.
  H().calls.add(call);
  return H().faults.callFails(call);
}

A_Err getUniqueCommand(AEGP_Command* command) {
  if (A_Err e = enter("AEGP_GetUniqueCommand")) return e;
  // The pointer is checked before the counter moves, so a failed call uses up no command number.
  if (!command) return A_Err_PARAMETER;
  *command = H().panels.nextCommand++;
  return A_Err_NONE;
}

A_Err insertMenuCommand(AEGP_Command command, const A_char* name, int32_t menu, A_long after) {
  if (A_Err e = enter("AEGP_InsertMenuCommand")) return e;
  PanelRoom& room = H().panels;
  // Only numbers below the counter can have been handed out: with nextCommand at 4, commands 1 to
  // 3 pass and 0 or 4 is refused. A command already in either menu is refused too, so findCommand
  // has at most one match to find.
  if (!name || command <= 0 || command >= room.nextCommand || room.findCommand(command)) return A_Err_PARAMETER;
  MenuCommand c{command, name, menu};
  // Every menu other than the window menu shares one list; the entry keeps the menu number to tell
  // them apart.
  auto& list = menu == AEGP_Menu_WINDOW ? room.windowMenu : room.otherMenus;
  // The end is the fallback for a position out of range. Sorted insertion stops before the first
  // greater name, so an equal name goes after those already there. An index inserts in front of
  // the entry now holding it: in a list of three, 1 makes the new entry the second, while 3
  // appends.
  auto at = list.end();
  if (after == AEGP_MENU_INSERT_SORTED)
    at = std::find_if(list.begin(), list.end(), [&](const MenuCommand& m) { return m.name > c.name; });
  else if (after >= 0 && after < A_long(list.size()))
    at = list.begin() + after;
  list.insert(at, c);
  return A_Err_NONE;
}

// Leaves logging to its two callers, which have each entered under their own call name. A command
// that was handed out but not yet inserted in a menu is refused, since only menu entries carry the
// enabled state.
A_Err setEnabled(AEGP_Command command, bool on) {
  MenuCommand* c = H().panels.findCommand(command);
  if (!c) return A_Err_PARAMETER;
  c->enabled = on;
  return A_Err_NONE;
}
A_Err enableCommand(AEGP_Command command) {
  if (A_Err e = enter("AEGP_EnableCommand")) return e;
  return setEnabled(command, true);
}
A_Err disableCommand(AEGP_Command command) {
  if (A_Err e = enter("AEGP_DisableCommand")) return e;
  return setEnabled(command, false);
}
A_Err checkMark(AEGP_Command command, A_Boolean check) {
  if (A_Err e = enter("AEGP_CheckMarkMenuCommand")) return e;
  MenuCommand* c = H().panels.findCommand(command);
  if (!c) return A_Err_PARAMETER;
  // Any nonzero byte counts as checked.
  c->checked = check != 0;
  return A_Err_NONE;
}

A_Err registerCommandHook(AEGP_PluginID plugin, int32_t priority, AEGP_Command command, AEGP_CommandHook hook,
                          AEGP_CommandRefcon refcon) {
  if (A_Err e = enter("AEGP_RegisterCommandHook")) return e;
  if (!hook) return A_Err_PARAMETER;
  // The command is not looked up, so a hook may be registered before its command is in a menu.
  // Entries stay in registration order; the priority is stored but does not sort them.
  H().panels.commandHooks.push_back({plugin, priority, command, hook, refcon});
  return A_Err_NONE;
}

// Shared body of the three hook registrations below. The hook type is deduced from both the list
// and the function, so a hook cannot land in a list of another kind. Registering the same hook
// twice adds two entries, and the refcon is kept untouched.
template <class Hook>
A_Err addHook(const char* call, std::vector<HookEntry<Hook>>& list, AEGP_PluginID plugin, Hook hook, void* refcon) {
  if (A_Err e = enter(call)) return e;
  if (!hook) return A_Err_PARAMETER;
  list.push_back({plugin, hook, refcon});
  return A_Err_NONE;
}
A_Err registerUpdateMenuHook(AEGP_PluginID plugin, AEGP_UpdateMenuHook hook, AEGP_UpdateMenuRefcon refcon) {
  return addHook("AEGP_RegisterUpdateMenuHook", H().panels.updateMenuHooks, plugin, hook, refcon);
}
A_Err registerDeathHook(AEGP_PluginID plugin, AEGP_DeathHook hook, AEGP_DeathRefcon refcon) {
  return addHook("AEGP_RegisterDeathHook", H().panels.deathHooks, plugin, hook, refcon);
}
A_Err registerIdleHook(AEGP_PluginID plugin, AEGP_IdleHook hook, AEGP_IdleRefcon refcon) {
  return addHook("AEGP_RegisterIdleHook", H().panels.idleHooks, plugin, hook, refcon);
}

A_Err registerCreatePanelHook(AEGP_PluginID plugin, const A_char* matchName, AEGP_CreatePanelHook hook,
                              AEGP_CreatePanelRefcon refcon, A_Boolean paintsBackground) {
  if (A_Err e = enter("AEGP_RegisterCreatePanelHook")) return e;
  // The null test must come before findPanel, whose std::string parameter cannot be built from a
  // null pointer.
  if (!matchName || !hook || H().panels.findPanel(matchName)) return A_Err_PARAMETER;
  WorkspacePanel p;
  p.matchName = matchName;
  p.plugin = plugin;
  p.hook = hook;
  p.refcon = refcon;
  p.hostPaintsBackground = paintsBackground != 0;
  H().panels.panels.push_back(std::move(p));
  return A_Err_NONE;
}
A_Err unregisterCreatePanelHook(const A_char* matchName) {
  if (A_Err e = enter("AEGP_UnRegisterCreatePanelHook")) return e;
  auto& list = H().panels.panels;
  // A null name matches no panel, so nothing is erased and the zero count becomes the parameter
  // error, just as for an unknown name.
  const auto n = std::erase_if(list, [&](const WorkspacePanel& p) { return matchName && p.matchName == matchName; });
  return n ? A_Err_NONE : A_Err_PARAMETER;
}

A_Err setTitle(AEGP_PanelH panel, const A_char* title) {
  if (A_Err e = enter("AEGP_SetTitle")) return e;
  // The handle is the panel's address and is compared, not dereferenced, so a pointer that equals
  // no panel's address ends in the parameter error. A null title ends there too and leaves the old
  // title in place.
  for (WorkspacePanel& p : H().panels.panels)
    if (reinterpret_cast<AEGP_PanelH>(&p) == panel && title) {
      p.title = title;
      return A_Err_NONE;
    }
  return A_Err_PARAMETER;
}

A_Err toggleVisibility(const A_char* matchName) {
  if (A_Err e = enter("AEGP_ToggleVisibility")) return e;
  if (!matchName || !H().panels.findPanel(matchName)) return A_Err_PARAMETER;
  togglePanel(H(), matchName);
  return A_Err_NONE;
}

A_Err isShown(const A_char* matchName, A_Boolean* shown, A_Boolean* frontmost) {
  if (A_Err e = enter("AEGP_IsShown")) return e;
  const WorkspacePanel* p = matchName ? H().panels.findPanel(matchName) : nullptr;
  // Both outputs are required and stay unwritten on error. A panel that is hidden reports
  // frontmost as false even if its own flag is still set.
  if (!p || !shown || !frontmost) return A_Err_PARAMETER;
  *shown = p->shown;
  *frontmost = p->shown && p->frontmost;
  return A_Err_NONE;
}

// These tables are filled by position, so the functions must stay in the order of the suite's
// members.
const AEGP_CommandSuite1 commandSuite{getUniqueCommand, insertMenuCommand, enableCommand, disableCommand, checkMark};
const AEGP_RegisterSuite6 registerSuite{registerCommandHook, registerUpdateMenuHook, registerDeathHook,
                                        registerIdleHook};
const AEGP_WorkspacePanelSuite1 workspaceSuite{registerCreatePanelHook, unregisterCreatePanelHook, setTitle,
                                               toggleVisibility, isShown};

}  // namespace

// The host receives the addresses of the tables above; they have static storage and so outlive any
// host.
void installPanelSuites(Host& host) {
  host.suites.add(kAEGPCommandSuite, kAEGPCommandSuiteVersion1, &commandSuite);
  host.suites.add(kAEGPRegisterSuite, kAEGPRegisterSuiteVersion6, &registerSuite);
  host.suites.add(kAEGPWorkspacePanelSuite, kAEGPWorkspacePanelSuiteVersion1, &workspaceSuite);
}

}  // namespace host
