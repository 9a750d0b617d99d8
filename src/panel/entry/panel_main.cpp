// The node panel's deliverable: its entry, the hooks through which the host drives it, and the
// module's load and unload lines in the log.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "aegp_panel.h"
#include "hostapi/pipl.h"
#include "panel/ae_host.h"
#include "panel/panel_log.h"
#include "panel/win_view.h"
#include "platform/window.h"

namespace {

using fl::panel::panelLog;

constexpr fl::pipl::GeneralIdentity kIdentity{"Flarion", "General Plugin", AEGP_ENTRY_POINT_NAME,
                                              fl::fourCC("AEgx")};
// AEGP_RegisterCreatePanelHook, AEGP_IsShown and AEGP_ToggleVisibility all find the panel by this
// exact string, so it must be the same in the three calls. The user reads kMenuName instead, as
// menu entry and panel title.
constexpr const char* kPanelName = "VXFL Node Panel";
constexpr const char* kMenuName = "Flarion";
// Least time between two periodic refreshes: 120 ms while the panel is frontmost, 400 ms while it
// is shown but behind.
constexpr int64_t kFrontPeriodNs = 120000000, kBehindPeriodNs = 400000000;
// Much shorter than the refresh periods, because idleHook also runs pending actions, and those do
// not wait for a period to pass.
constexpr A_long kFrontSleepMs = 6, kBehindSleepMs = 24;

// Process-wide state, touched only on the host's user-interface thread.
struct State {
  SPBasicSuite* basic = nullptr;
  AEGP_PluginID pluginId = 0;
  fl::panel::PanelSuites suites;
  // Registration cannot go on without this suite and the next two; EntryPointFunc gives up when
  // one of them is null.
  const AEGP_CommandSuite1* command = nullptr;
  const AEGP_RegisterSuite6* registerSuite = nullptr;
  const AEGP_WorkspacePanelSuite1* workspace = nullptr;
  // 0 means that no command was obtained; both menu hooks then do nothing.
  AEGP_Command menuCommand = 0;
  // Made when the panel is first opened and kept when its window goes away, so a reopened panel
  // finds the same view again. deathHook frees it.
  std::unique_ptr<fl::panel::AeHost> ae;
  bool idleLogged = false;
};
State g;

// The suites in the order acquired, with the slot each fills.
struct SuiteSlot {
  const char* name;
  int32_t version;
  const void** slot;
};
// The array is a fresh copy on each call, but its slots point into g, so writing through them
// changes the shared state. Acquiring and releasing both walk this list; a suite left out here
// would be neither fetched nor given back.
std::array<SuiteSlot, 13> suiteSlots() {
  auto& s = g.suites;
  return {{
      {kAEGPItemSuite, kAEGPItemSuiteVersion13, reinterpret_cast<const void**>(&s.item)},
      {kAEGPCompSuite, kAEGPCompSuiteVersion15, reinterpret_cast<const void**>(&s.comp)},
      {kAEGPLayerSuite, kAEGPLayerSuiteVersion14, reinterpret_cast<const void**>(&s.layer)},
      {kAEGPEffectSuite, kAEGPEffectSuiteVersion4, reinterpret_cast<const void**>(&s.effect)},
      {kAEGPStreamSuite, kAEGPStreamSuiteVersion9, reinterpret_cast<const void**>(&s.stream)},
      {kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5, reinterpret_cast<const void**>(&s.dynamicStream)},
      {kAEGPCollectionSuite, kAEGPCollectionSuiteVersion2, reinterpret_cast<const void**>(&s.collection)},
      {kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13, reinterpret_cast<const void**>(&s.utility)},
      {kAEGPMemorySuite, kAEGPMemorySuiteVersion1, reinterpret_cast<const void**>(&s.memory)},
      {kAEGPCommandSuite, kAEGPCommandSuiteVersion1, reinterpret_cast<const void**>(&g.command)},
      {kAEGPRegisterSuite, kAEGPRegisterSuiteVersion6, reinterpret_cast<const void**>(&g.registerSuite)},
      {kAEGPWorkspacePanelSuite, kAEGPWorkspacePanelSuiteVersion1, reinterpret_cast<const void**>(&g.workspace)},
      {kAEGPProjSuite, kAEGPProjSuiteVersion9, reinterpret_cast<const void**>(&s.project)},
  }};
}

void appendEntry(std::string& list, const std::string& entry) {
  if (!list.empty()) list += ", ";
  list += entry;
}

// Only filled slots are released, so this also works after a partial acquisition, and a second
// call releases nothing.
void releaseSuites() {
  for (const SuiteSlot& s : suiteSlots())
    if (*s.slot && g.basic) g.basic->ReleaseSuite(s.name, s.version);
  // Clearing is a pass of its own after the releases. Resetting g.suites then also drops the
  // copies of the command, register and workspace pointers, which the slots do not reach.
  for (const SuiteSlot& s : suiteSlots()) *s.slot = nullptr;
  g.suites = fl::panel::PanelSuites{};
  g.basic = nullptr;
  g.pluginId = 0;
}

// Hands the error back so that a caller can make the next step depend on it, and gathers the
// failures in one text for the alert, such as "AEGP_RegisterIdleHook (13), AEGP_RegisterDeathHook
// (13)".
A_Err reportStep(std::string& refused, const char* call, A_Err err) {
  if (err == A_Err_NONE) return A_Err_NONE;
  panelLog("%s failed: error %d", call, int(err));
  appendEntry(refused, std::string(call) + " (" + std::to_string(err) + ")");
  return err;
}

// Whether the panel is shown and frontmost; both true without the suite.
void panelShown(bool& shown, bool& front) {
  // These defaults also stand when AEGP_IsShown fails, so a failed query leaves the panel
  // refreshing at the front rate.
  shown = front = true;
  if (!g.workspace) return;
  A_Boolean s = 0, f = 0;
  if (g.workspace->AEGP_IsShown(kPanelName, &s, &f) == A_Err_NONE) {
    shown = s != 0;
    front = f != 0;
  }
}

// The window object can outlast the real window until idleHook or createPanelHook drops it, hence
// the isAlive test besides the null tests.
void invalidateWindow() {
  if (g.ae && g.ae->window && g.ae->window->isAlive()) g.ae->window->invalidate();
}

// Registered for all commands, so it must leave foreign ones alone: handled is set for the panel's
// own command only. The test for 0 keeps command 0 from matching a menuCommand that was never
// obtained.
A_Err commandHook(AEGP_GlobalRefcon, AEGP_CommandRefcon, AEGP_Command command, int32_t, A_Boolean,
                  A_Boolean* handled) {
  if (command == 0 || command != g.menuCommand) return A_Err_NONE;
  if (g.workspace) g.workspace->AEGP_ToggleVisibility(kPanelName);
  if (handled) *handled = 1;
  return A_Err_NONE;
}

// The check mark means shown and frontmost; a panel hidden behind another tab has none. When the
// query fails the mark stays as it was.
A_Err updateMenuHook(AEGP_GlobalRefcon, AEGP_UpdateMenuRefcon, AEGP_WindowType) {
  if (g.menuCommand == 0 || !g.command) return A_Err_NONE;
  g.command->AEGP_EnableCommand(g.menuCommand);
  A_Boolean shown = 0, front = 0;
  if (g.workspace && g.workspace->AEGP_IsShown(kPanelName, &shown, &front) == A_Err_NONE)
    g.command->AEGP_CheckMarkMenuCommand(g.menuCommand, shown && front);
  return A_Err_NONE;
}

// The periodic work: pending actions first, then the window's state, then a refresh if one is due.
// Exceptions end here because they must not unwind into the host.
A_Err idleHook(AEGP_GlobalRefcon, AEGP_IdleRefcon, A_long* maxSleep) {
  try {
    if (!g.idleLogged) {
      g.idleLogged = true;
      panelLog("idle hook called");
    }
    if (!g.ae) return A_Err_NONE;
    fl::panel::AeHost& ae = *g.ae;
    // Runs before the window tests, so actions already queued are carried out even when the window
    // has closed or is hidden. Stamping the time afterwards puts the next periodic refresh a whole
    // period away.
    if (!ae.view.pendingActions.empty()) {
      const bool ran = ae.view.runPendingActions();
      ae.lastRefreshNs = fl::steadyNowNs();
      if (ran) invalidateWindow();
    }
    if (!ae.window) return A_Err_NONE;
    // Only the dead window is dropped; the host object and its view stay for the next opening.
    if (!ae.window->isAlive()) {
      ae.window.reset();
      return A_Err_NONE;
    }
    bool shown = true, front = true;
    panelShown(shown, front);
    // A hidden panel neither refreshes nor shortens the host's sleep.
    if (!shown) return A_Err_NONE;
    const int64_t period = front ? kFrontPeriodNs : kBehindPeriodNs;
    const int64_t now = fl::steadyNowNs();
    // A gesture in progress holds the refresh back; the first idle call after it ends catches up.
    // At the front, with the last refresh at 0 ms, a call at 114 ms does nothing and one at 120 ms
    // refreshes.
    if (ae.view.gesture.state == 0 && now - ae.lastRefreshNs >= period) {
      ae.lastRefreshNs = now;
      if (ae.view.refresh()) ae.window->invalidate();
    }
    const A_long sleep = front ? kFrontSleepMs : kBehindSleepMs;
    // Only ever lowers the host's value: at the front 50 becomes 6, while 3 stays 3.
    if (maxSleep && *maxSleep > sleep) *maxSleep = sleep;
  } catch (...) {
  }
  return A_Err_NONE;
}

// The order matters: the window holds a pointer to the view inside the host object, and that
// object was built on the suites, so the suites go last.
A_Err deathHook(AEGP_GlobalRefcon, AEGP_DeathRefcon) {
  if (g.ae) g.ae->window.reset();
  g.ae.reset();
  releaseSuites();
  return A_Err_NONE;
}

// On entry count is the room in sizes, counted in pairs; on return it is the number written. A
// count of 1 yields 300, 400; 5 is cut to 2 and a negative one to 0.
A_Err panelSnapSizes(AEGP_PanelRefcon, int32_t* sizes, A_long* count) {
  if (!sizes || !count) return A_Err_NONE;
  static constexpr int32_t kSizes[] = {300, 400, 460, 560};
  const A_long n = *count < 0 ? 0 : *count > 2 ? 2 : *count;
  for (A_long i = 0; i < 2 * n; ++i) sizes[i] = kSizes[i];
  *count = n;
  return A_Err_NONE;
}

A_Err panelFlyoutItems(AEGP_PanelRefcon, AEGP_FlyoutMenuH, A_long* count) {
  if (count) *count = 0;
  return A_Err_NONE;
}

A_Err panelFlyoutCommand(AEGP_PanelRefcon, AEGP_Command) { return A_Err_NONE; }

A_Err createPanelHook(AEGP_GlobalRefcon, AEGP_CreatePanelRefcon, AEGP_PlatformViewRef container, AEGP_PanelH panel,
                      AEGP_PanelFunctions1* functions, AEGP_PanelRefcon* refcon) {
  try {
    if (panel && g.workspace) g.workspace->AEGP_SetTitle(panel, kMenuName);
    if (functions) *functions = AEGP_PanelFunctions1{panelSnapSizes, panelFlyoutItems, panelFlyoutCommand};
    if (!g.ae) {
      g.ae = std::make_unique<fl::panel::AeHost>(g.suites);
      g.ae->view.width = 400;
      g.ae->view.height = 500;
    } else {
      // The old window goes before the new one is made, since both would use the same view.
      g.ae->window.reset();
    }
    // The result may be null. The panel is then still reported as created, and only the log line
    // tells the difference.
    g.ae->window = fl::panel::createWinView(container, &g.ae->view);
    panelLog("panel opened (container %p, view %s)", container, g.ae->window ? "made" : "NOT made");
    // Reads the graph at once, so the new window need not wait for an idle call to have something
    // to show.
    g.ae->view.refresh();
    if (g.ae->window) g.ae->window->invalidate();
    // A borrowed pointer: g.ae remains the owner.
    if (refcon) *refcon = g.ae.get();
    return A_Err_NONE;
  } catch (...) {
    panelLog("panel: could not be made (exception)");
    return A_Err_GENERIC;
  }
}

// Asks the dynamic loader which module holds this function's own address, which gives the path of
// the plug-in and not of the host program. Empty when the lookup fails.
std::string selfPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&selfPath), &info) || !info.dli_fname) return {};
  return std::string(info.dli_fname).substr(0, PATH_MAX);
}

std::string programPath() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length; a
  // failure returns -1 and gives an empty string.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

// Runs as the loader maps the module, before the host can call the entry. A log with this line but
// no EntryPointFunc line therefore shows that the module was loaded but not entered.
__attribute__((constructor)) void moduleLoaded() {
  panelLog("loaded %s (in %s)", selfPath().c_str(), programPath().c_str());
}
__attribute__((destructor)) void moduleUnloaded() { panelLog("unloaded"); }

}  // namespace

FL_EMBED_PIPL(kIdentity);

// Acquires the suites, then registers the menu command and the hooks. It returns A_Err_NONE on
// every path; failures reach the user through the log and the alert.
extern "C" __attribute__((visibility("default"))) A_Err EntryPointFunc(struct SPBasicSuite* basic, A_long major,
                                                                       A_long minor, AEGP_PluginID pluginId,
                                                                       AEGP_GlobalRefcon*) {
  try {
    panelLog("Flarion %s (built %s %s): EntryPointFunc (AEGP API %d.%d, plug-in id %d)", fl::kVersionText,
             __DATE__, __TIME__, int(major), int(minor), int(pluginId));
    g.basic = basic;
    g.pluginId = pluginId;
    g.suites.pluginId = pluginId;
    std::string missing;
    // Goes on after a failure so that the log and the alert can name every suite that was not
    // provided.
    for (const SuiteSlot& s : suiteSlots()) {
      *s.slot = nullptr;
      if (!basic || basic->AcquireSuite(s.name, s.version, s.slot) != kSPNoError || !*s.slot) {
        *s.slot = nullptr;
        appendEntry(missing, std::string(s.name) + " v" + std::to_string(s.version));
      }
    }
    // Must come before the first createPanelHook, which builds the host object from g.suites.
    g.suites.command = g.command;
    g.suites.registerSuite = g.registerSuite;
    g.suites.workspacePanel = g.workspace;
    // Without these three there is no way to register or toggle the panel, so the suites already
    // acquired are given back. Lacking any other suite is only reported, and registration
    // continues.
    if (!g.command || !g.registerSuite || !g.workspace) {
      panelLog("not registered: no %s", missing.c_str());
      releaseSuites();
      return A_Err_NONE;
    }
    if (missing.empty())
      panelLog("all suites");
    else
      panelLog("missing %s: the panel cannot read layers", missing.c_str());

    std::string refused;
    // The menu entry needs the command number, so it is inserted only once that number has been
    // obtained.
    if (reportStep(refused, "AEGP_GetUniqueCommand", g.command->AEGP_GetUniqueCommand(&g.menuCommand)) == A_Err_NONE)
      reportStep(refused, "AEGP_InsertMenuCommand",
                 g.command->AEGP_InsertMenuCommand(g.menuCommand, kMenuName, AEGP_Menu_WINDOW,
                                                   AEGP_MENU_INSERT_SORTED));
    else
      g.menuCommand = 0;
    // Each hook is registered whether or not the one before was accepted, so one refusal does not
    // take the others with it.
    const auto* r = g.registerSuite;
    reportStep(refused, "AEGP_RegisterCommandHook",
               r->AEGP_RegisterCommandHook(pluginId, AEGP_HP_BeforeAE, AEGP_Command_ALL, commandHook, nullptr));
    reportStep(refused, "AEGP_RegisterUpdateMenuHook", r->AEGP_RegisterUpdateMenuHook(pluginId, updateMenuHook, nullptr));
    reportStep(refused, "AEGP_RegisterIdleHook", r->AEGP_RegisterIdleHook(pluginId, idleHook, nullptr));
    reportStep(refused, "AEGP_RegisterDeathHook", r->AEGP_RegisterDeathHook(pluginId, deathHook, nullptr));
    reportStep(refused, "AEGP_RegisterCreatePanelHook",
               g.workspace->AEGP_RegisterCreatePanelHook(pluginId, kPanelName, createPanelHook, nullptr, 1));
    if (refused.empty()) panelLog("registered Window > %s (command %d)", kMenuName, int(g.menuCommand));

    // The alert itself needs the utility suite, which may be among those not provided; the log
    // lines are then the only report.
    if ((!refused.empty() || !missing.empty()) && g.suites.utility && g.suites.utility->AEGP_ReportInfo) {
      std::string alert = "Flarion panel: ";
      if (!refused.empty()) alert += "After Effects refused " + refused + ". ";
      if (!missing.empty()) alert += "After Effects did not provide " + missing + ". ";
      alert += "Details are in the log (%TEMP%\\Flarion.log).";
      g.suites.utility->AEGP_ReportInfo(pluginId, alert.c_str());
    }
  } catch (...) {
  }
  return A_Err_NONE;
}
