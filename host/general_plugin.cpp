/*
 * Plays the host's part towards a general plug-in: loading runs its entry once, and from then on
 * control reaches it through the hooks and panels held in host.panels. Each round of hooks walks a
 * copy of its list, so a hook may register more without upsetting the loop. The panel functions
 * look their panel up by match name and do nothing when it is not found.
 */
#include "host/general_plugin.h"

namespace host {

std::unique_ptr<GeneralPlugin> GeneralPlugin::load(Host& host, const std::string& path, std::string& error) {
  auto module = Module::load(path, error);
  if (!module) return nullptr;
  if (!module->generalEntry()) {
    error = path + " is not a general plug-in";
    return nullptr;
  }
  std::unique_ptr<GeneralPlugin> p(new GeneralPlugin);
  p->module_ = std::move(module);
  p->pluginId_ = host.registerAegp(path);
  AEGP_GlobalRefcon refcon = nullptr;
  host.calls.add("EntryPointFunc " + std::to_string(p->pluginId_));
  // An error from the entry does not fail the load: it is kept, and the caller must ask
  // entryResult().
  p->entryResult_ = p->module_->generalEntry()(host.basicSuite(), kAegpApiMajor, kAegpApiMinor, p->pluginId_, &refcon);
  return p;
}

bool chooseCommand(Host& host, AEGP_Command command) {
  A_Boolean handled = 0;
  for (int32_t priority : {AEGP_HP_BeforeAE, AEGP_HP_AfterAE}) {
    // A hook may register or open things; walk a copy.
    const auto hooks = host.panels.commandHooks;
    // The copy is taken anew for each priority, so a hook registered during the first pass can
    // already run in the second. A handled command still goes to the later hooks, which see it in
    // `handled`.
    for (const CommandHookEntry& h : hooks) {
      if (h.priority != priority || (h.command != AEGP_Command_ALL && h.command != command)) continue;
      A_Boolean mine = 0;
      h.hook(nullptr, h.refcon, command, priority, handled, &mine);
      handled = handled || mine;
    }
  }
  return handled != 0;
}

void updateMenus(Host& host) {
  const auto hooks = host.panels.updateMenuHooks;
  for (const auto& h : hooks) h.hook(nullptr, h.refcon, 0);
}

A_long idle(Host& host, A_long maxSleepMs) {
  host.idleRequests = 0;  // this round answers them; those the hooks make ask for the next
  const auto hooks = host.panels.idleHooks;
  // All hooks share one sleep value, so each sees what the one before it left.
  for (const auto& h : hooks) h.hook(nullptr, h.refcon, &maxSleepMs);
  return maxSleepMs;
}

void togglePanel(Host& host, const std::string& matchName) {
  WorkspacePanel* p = host.panels.findPanel(matchName);
  if (!p) return;
  if (p->shown) {
    destroyPanelWindow(host, matchName);
    p->shown = p->frontmost = false;
    return;
  }
  p->shown = p->frontmost = true;
  p->container = host.window.createWindow(host.panels.panelWidth, host.panels.panelHeight);
  p->functions = AEGP_PanelFunctions1{};
  p->panelRefcon = nullptr;
  ++p->opened;
  host.calls.add("create panel " + matchName);
  const A_Err err = p->hook(nullptr, p->refcon, reinterpret_cast<AEGP_PlatformViewRef>(p->container),
                            reinterpret_cast<AEGP_PanelH>(p), &p->functions, &p->panelRefcon);
  if (err != A_Err_NONE) host.calls.add("create panel failed " + std::to_string(err));
}

void setPanelFrontmost(Host& host, const std::string& matchName, bool front) {
  if (WorkspacePanel* p = host.panels.findPanel(matchName); p && p->shown) p->frontmost = front;
}

void destroyPanelWindow(Host& host, const std::string& matchName) {
  WorkspacePanel* p = host.panels.findPanel(matchName);
  // Only the container is cleared here, not `shown`: after the window is destroyed from outside,
  // the next toggle closes the panel rather than reopening it.
  if (!p || !p->container) return;
  host.window.destroyWindow(p->container);
  p->container = 0;
}

void shutDown(Host& host) {
  // The test matters, since toggling a hidden panel would open it.
  for (WorkspacePanel& p : host.panels.panels)
    if (p.shown) togglePanel(host, p.matchName);
  const auto hooks = host.panels.deathHooks;
  for (const auto& h : hooks) h.hook(nullptr, h.refcon);
}

}  // namespace host
