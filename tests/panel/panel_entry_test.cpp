// The panel deliverable's entry and hooks, driven through the loaded module: what it logs,
// registers and shows when the host gives or refuses suites and calls, the Window menu command
// and its check mark, the snap sizes and the shut-down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel_entry_fixture.h"

namespace fltest {
namespace {

using ::testing::HasSubstr;

// Loads the panel module into the headless host, afresh for each test, and compares what it leaves
// there with fixed expectations: log lines, menu entries, hooks, alerts and the order of suite
// calls. The module acquires its suites while it loads, so refused suites, failing calls or a
// replaced suite table have to be in place before start(). After that the tests mostly act through
// the host: chooseCommand opens and closes the panel, updateMenus brings the check mark up to
// date. TearDown stops the module and checks for leaks; a test that has called stop() itself loses
// nothing, since the second call finds no plugin and returns.
class PanelEntryTest : public PanelModuleFixture {};

// The log lines after the load line, as the entry wrote them.
std::vector<std::string> afterLoad(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  // rfind with position 0 is a prefix test, so a line "unloaded" is kept: it does not begin with
  // "loaded ".
  for (const std::string& l : lines)
    if (l.rfind("loaded ", 0) != 0) out.push_back(l);
  return out;
}

TEST_F(PanelEntryTest, WithEverySuiteItRegistersTheWindowCommandAndEveryHook) {
  // Two commands already in the Window menu: the panel's goes between them by name.
  const AEGP_CommandSuite1* commands = nullptr;
  // The test borrows the command suite only to fill the menu and releases it before start(), so
  // the live suite count further down holds the module's suites alone.
  ASSERT_EQ(h.suites.acquire(kAEGPCommandSuite, kAEGPCommandSuiteVersion1, reinterpret_cast<const void**>(&commands)),
            kSPNoError);
  // These two take command numbers 1 and 2, which is why the panel's own command is expected to be
  // 3 here and 1 in the refusal cases, where nothing was inserted before.
  AEGP_Command a = 0, t = 0;
  commands->AEGP_GetUniqueCommand(&a);
  commands->AEGP_InsertMenuCommand(a, "Align", AEGP_Menu_WINDOW, AEGP_MENU_INSERT_SORTED);
  commands->AEGP_GetUniqueCommand(&t);
  commands->AEGP_InsertMenuCommand(t, "Tools", AEGP_Menu_WINDOW, AEGP_MENU_INSERT_SORTED);
  h.suites.release(kAEGPCommandSuite, kAEGPCommandSuiteVersion1);

  start();
  EXPECT_EQ(plugin->entryResult(), A_Err_NONE);
  const auto lines = panelLines();
  // One line each for the load, the entry point, the suites and the menu command; the indexing
  // below relies on all four being there.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("loaded ", 0), 0u);
  EXPECT_THAT(lines[0], HasSubstr("FlarionPanel.so (in "));
  EXPECT_THAT(lines[1], ::testing::MatchesRegex(
                            "Flarion 1\\.15\\.0 \\(built .+\\): EntryPointFunc \\(AEGP API 13\\.28, plug-in id [0-9]+\\)"));
  // The closing bracket is part of the match, so an id of 1 does not pass for 12.
  EXPECT_THAT(lines[1], HasSubstr("plug-in id " + std::to_string(plugin->pluginId()) + ")"));
  EXPECT_EQ(lines[2], "all suites");
  ASSERT_EQ(h.panels.windowMenu.size(), 3u);
  EXPECT_EQ(h.panels.windowMenu[0].name, "Align");
  EXPECT_EQ(h.panels.windowMenu[1].name, "Flarion");
  EXPECT_EQ(h.panels.windowMenu[2].name, "Tools");
  const AEGP_Command mine = h.panels.windowMenu[1].command;
  EXPECT_EQ(mine, 3);
  EXPECT_EQ(lines[3], "registered Window > Flarion (command 3)");

  ASSERT_EQ(h.panels.commandHooks.size(), 1u);
  // The hook is registered for all commands, not just the panel's, so the module itself has to
  // tell its own number from the others.
  EXPECT_EQ(h.panels.commandHooks[0].command, AEGP_Command_ALL);
  EXPECT_EQ(h.panels.commandHooks[0].priority, AEGP_HP_BeforeAE);
  EXPECT_EQ(h.panels.updateMenuHooks.size(), 1u);
  EXPECT_EQ(h.panels.idleHooks.size(), 1u);
  EXPECT_EQ(h.panels.deathHooks.size(), 1u);
  ASSERT_EQ(h.panels.panels.size(), 1u);
  EXPECT_EQ(h.panels.panels[0].matchName, kPanelMatchName);
  EXPECT_TRUE(h.panels.panels[0].hostPaintsBackground);
  EXPECT_TRUE(h.panels.alerts.empty());
  // One for each name in the order list of the next test; a suite added to the module changes both
  // places.
  EXPECT_EQ(h.counts.live("suite"), 13);

  // Shut-down releases every suite; unloading logs last.
  stop();
  EXPECT_EQ(h.counts.live("suite"), 0);
  // The log file lies in the fixture's folder, not in the module, so it can still be read after
  // the unload.
  EXPECT_EQ(panelLines().back(), "unloaded");
}

TEST_F(PanelEntryTest, SuitesAreAcquiredAtTheirVersionsAndReleasedInTheSameOrder) {
  // Both lists are compared with this one, so the release runs first to last as well, not in
  // reverse.
  const std::vector<std::string> order = {
      "AEGP Item Suite 13",       "AEGP Comp Suite 15",       "AEGP Layer Suite 14",
      "AEGP Effect Suite 4",      "AEGP Stream Suite 9",      "AEGP Dynamic Stream Suite 5",
      "AEGP Collection Suite 2",  "AEGP Utility Suite 13",    "AEGP Memory Suite 1",
      "AEGP Command Suite 1",     "AEGP Register Suite 6",    "AEGP Workspace Panel Suite 1",
      "AEGP Proj Suite 9"};
  // Picks the call log entries that begin with the verb and cuts it off, so "acquire X 1" and
  // "release X 1" both become "X 1" and compare with the same list.
  const auto suiteCalls = [&](const std::string& verb) {
    std::vector<std::string> out;
    for (const std::string& e : h.calls.entries())
      if (e.rfind(verb, 0) == 0) out.push_back(e.substr(verb.size()));
    return out;
  };
  h.calls.clear();
  start();
  EXPECT_EQ(suiteCalls("acquire "), order);
  // Cleared again so that the second list holds only what the shut-down does.
  h.calls.clear();
  stop();
  EXPECT_EQ(suiteCalls("release "), order);
}

struct RefusalCase {
  const char* name;
  // Suite name and version, refused together: the host then answers as if it lacked that version.
  std::vector<std::pair<const char*, int32_t>> refusedSuites;
  // Name of the host call and the error code it returns; the code turns up again in the log line
  // and in the alert.
  std::vector<std::pair<const char*, int32_t>> failedCalls;
  std::vector<std::string> lines;  // after the entry's first line
  bool registered;                 // the hooks and the panel
  // Empty where nothing gets registered: those cases are told in the log only.
  std::vector<std::string> alerts;
};

class PanelRefusalTest : public PanelModuleFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PanelRefusalTest, LogsRegistersAndAlertsAsTheHostAllows) {
  const RefusalCase& c = GetParam();
  // Faults go in before start(), because the entry asks for its suites and registers its hooks
  // during the load.
  for (const auto& [name, version] : c.refusedSuites) h.faults.refuseSuite(name, version);
  for (const auto& [call, err] : c.failedCalls) h.faults.failCall(call, err);
  start();
  // Even when nothing could be registered the entry reports no error to the host; the log line
  // tells the difference.
  EXPECT_EQ(plugin->entryResult(), A_Err_NONE);
  auto lines = afterLoad(panelLines());
  ASSERT_FALSE(lines.empty());
  // Drops the entry point line, whose build text and plug-in id vary; the assertion above keeps
  // this from erasing in an empty list.
  lines.erase(lines.begin());
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(h.panels.panels.size(), c.registered ? 1u : 0u);
  EXPECT_EQ(h.panels.deathHooks.size(), c.registered ? 1u : 0u);
  EXPECT_EQ(h.panels.alerts, c.alerts);
  // The menu is checked only for unregistered cases: a registered panel can still lack its menu
  // command, as in NoUniqueCommand.
  if (!c.registered) {
    EXPECT_TRUE(h.panels.windowMenu.empty());
    EXPECT_TRUE(h.panels.commandHooks.empty());
    EXPECT_EQ(h.counts.live("suite"), 0);  // every suite acquired was given back
  }
}

// The tail of each expected alert; the log lines do not carry it.
const std::string kDetails = "Details are in the log (%TEMP%\\Flarion.log).";

// The cases split in two. Without the command, register, memory or workspace panel suite nothing
// is registered; without the dynamic stream suite, or after a refused call, the panel still is.
// Several missing suites are named in the order they are acquired, so Memory comes before Register
// although the case lists them the other way round. With a refused call and a missing suite there
// is one alert, which names the call first, while the log names the suite first.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelRefusalTest,
    ::testing::Values(
        RefusalCase{"NoDynamicStream",
                    {{kAEGPDynamicStreamSuite, 5}},
                    {},
                    {"missing AEGP Dynamic Stream Suite v5: the panel cannot read layers",
                     "registered Window > Flarion (command 1)"},
                    true,
                    {"Flarion panel: After Effects did not provide AEGP Dynamic Stream Suite v5. " + kDetails}},
        RefusalCase{"NoCommandSuite",
                    {{kAEGPCommandSuite, 1}},
                    {},
                    {"not registered: no AEGP Command Suite v1"},
                    false,
                    {}},
        RefusalCase{"NoRegisterSuiteNorMemory",
                    {{kAEGPRegisterSuite, 6}, {kAEGPMemorySuite, 1}},
                    {},
                    {"not registered: no AEGP Memory Suite v1, AEGP Register Suite v6"},
                    false,
                    {}},
        RefusalCase{"NoWorkspacePanelSuite",
                    {{kAEGPWorkspacePanelSuite, 1}},
                    {},
                    {"not registered: no AEGP Workspace Panel Suite v1"},
                    false,
                    {}},
        RefusalCase{"IdleHookRefusedAndNoDynamicStream",
                    {{kAEGPDynamicStreamSuite, 5}},
                    {{"AEGP_RegisterIdleHook", 7}},
                    {"missing AEGP Dynamic Stream Suite v5: the panel cannot read layers",
                     "AEGP_RegisterIdleHook failed: error 7"},
                    true,
                    {"Flarion panel: After Effects refused AEGP_RegisterIdleHook (7). After Effects did not provide "
                     "AEGP Dynamic Stream Suite v5. " +
                     kDetails}},
        RefusalCase{"NoUniqueCommand",
                    {},
                    {{"AEGP_GetUniqueCommand", 3}},
                    {"all suites", "AEGP_GetUniqueCommand failed: error 3"},
                    true,
                    {"Flarion panel: After Effects refused AEGP_GetUniqueCommand (3). " + kDetails}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelEntryTest, TheMenuCommandTogglesThePanelCheckedOnlyWhileShownAndFrontmost) {
  start();
  // at() throws on an empty menu, so a failed registration ends the test here instead of reading
  // past the end.
  const AEGP_Command mine = h.panels.windowMenu.at(0).command;
  // The enabled and checked states are read only after updateMenus, here and after each change
  // below.
  host::updateMenus(h);
  EXPECT_TRUE(h.panels.findCommand(mine)->enabled);
  EXPECT_FALSE(h.panels.findCommand(mine)->checked);

  // Another command is not the panel's.
  EXPECT_FALSE(host::chooseCommand(h, mine + 100));
  EXPECT_FALSE(panel().shown);

  EXPECT_TRUE(host::chooseCommand(h, mine));
  ASSERT_TRUE(panel().shown);
  EXPECT_EQ(panel().title, "Flarion");
  EXPECT_NE(panel().container, 0u);
  host::updateMenus(h);
  EXPECT_TRUE(h.panels.findCommand(mine)->checked);

  host::setPanelFrontmost(h, kPanelMatchName, false);
  host::updateMenus(h);
  EXPECT_FALSE(h.panels.findCommand(mine)->checked);

  // The panel is still shown here, only not frontmost: the command hides it rather than bringing
  // it forward.
  EXPECT_TRUE(host::chooseCommand(h, mine));
  EXPECT_FALSE(panel().shown);
  // Hiding the panel also destroys its window, so the next opening starts from a new one.
  EXPECT_EQ(h.window.liveWindows(), 0u);
  host::updateMenus(h);
  EXPECT_FALSE(h.panels.findCommand(mine)->checked);
}

TEST_F(PanelEntryTest, ACreationThatThrowsIsLoggedAnsweredWithOneAndLeavesTheWindowAlone) {
  start();
  const AEGP_Command mine = h.panels.windowMenu.at(0).command;
  // The window layer runs out of memory when the window view puts its property on the window.
  h.window.propertiesOutOfMemory = true;
  // The command still counts as handled although the creation behind it fails.
  ASSERT_TRUE(host::chooseCommand(h, mine));
  EXPECT_EQ(h.calls.count("create panel failed 1"), 1);
  const std::vector<std::string> lines = panelLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "panel: could not be made (exception)"), 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("panel opened", 0) == 0; }),
            0);
  // The window keeps the default procedure and no property.
  const host::WindowStandIn::Window& w = *h.window.findWindow(panel().container);
  EXPECT_EQ(w.proc, nullptr);
  EXPECT_TRUE(w.properties.empty());

  // With memory again, closing and opening the panel makes its view.
  h.window.propertiesOutOfMemory = false;
  // The failed panel still counts as shown, so the first choice closes it and the second opens it
  // anew.
  ASSERT_TRUE(host::chooseCommand(h, mine));
  ASSERT_TRUE(host::chooseCommand(h, mine));
  // Still 1, the failure from before: the call log was not cleared, and the second opening added
  // none.
  EXPECT_EQ(h.calls.count("create panel failed"), 1);
  EXPECT_NE(h.window.findWindow(panel().container)->proc, nullptr);
  EXPECT_THAT(panelLines().back(), HasSubstr(", view made)"));
}

TEST_F(PanelEntryTest, SnapSizesFitTheRoomGivenAndThereAreNoFlyoutItems) {
  start();
  ASSERT_TRUE(host::chooseCommand(h, h.panels.windowMenu.at(0).command));
  const AEGP_PanelFunctions1& f = panel().functions;
  ASSERT_TRUE(f.GetSnapSizes && f.PopulateFlyout && f.DoFlyoutCommand);

  int32_t sizes[10];
  // The filler -7 shows which slots the call leaves untouched.
  std::fill(std::begin(sizes), std::end(sizes), -7);
  // The count is the room on the way in and the number of sizes written on the way out. Each size
  // takes two integers: with room for 1 only 300, 400 is written; with room for 5, which is the
  // whole array, both sizes are written and the count comes back as 2.
  A_long count = 1;
  f.GetSnapSizes(panel().panelRefcon, sizes, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(std::vector<int32_t>(sizes, sizes + 4), (std::vector<int32_t>{300, 400, -7, -7}));

  count = 5;
  f.GetSnapSizes(panel().panelRefcon, sizes, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::vector<int32_t>(sizes, sizes + 6), (std::vector<int32_t>{300, 400, 460, 560, -7, -7}));

  // Starts at 9 so that the 0 below must have been written by the call.
  A_long items = 9;
  f.PopulateFlyout(panel().panelRefcon, nullptr, &items);
  EXPECT_EQ(items, 0);
}

// The host's workspace panel suite with a title call that throws, as a failing host might.
AEGP_WorkspacePanelSuite1 gThrowingWorkspace{};
A_Err throwingSetTitle(AEGP_PanelH, const A_char*) { throw std::runtime_error("title"); }

TEST_F(PanelEntryTest, AHostCallThatThrowsDuringCreationHandsBackNoPanel) {
  const AEGP_WorkspacePanelSuite1* real = nullptr;
  ASSERT_EQ(h.suites.acquire(kAEGPWorkspacePanelSuite, kAEGPWorkspacePanelSuiteVersion1,
                             reinterpret_cast<const void**>(&real)),
            kSPNoError);
  // A copy of the real table, so only the title call differs and the rest of the creation runs as
  // usual.
  gThrowingWorkspace = *real;
  h.suites.release(kAEGPWorkspacePanelSuite, kAEGPWorkspacePanelSuiteVersion1);
  gThrowingWorkspace.AEGP_SetTitle = throwingSetTitle;
  // Goes in under the same name and version before start(), so this is the table the module
  // acquires.
  h.suites.add(kAEGPWorkspacePanelSuite, kAEGPWorkspacePanelSuiteVersion1, &gThrowingWorkspace);

  start();
  h.calls.clear();
  ASSERT_TRUE(host::chooseCommand(h, h.panels.windowMenu.at(0).command));
  EXPECT_EQ(h.calls.count("create panel failed 1"), 1);
  // The host is left with a null refcon, not a pointer to a half-made panel.
  EXPECT_EQ(panel().panelRefcon, nullptr);
  EXPECT_EQ(panelLines().back(), "panel: could not be made (exception)");
}

TEST_F(PanelEntryTest, OnAWindowThatIsGoneTheHostSideIsMadeWithoutAView) {
  start();
  // A window number the host no longer has; the host side is made all the same, 400 x 500.
  const uint64_t gone = h.window.createWindow(400, 500);
  h.window.destroyWindow(gone);
  // Called directly, because the host would pass a window that exists.
  const AEGP_CreatePanelHook hook = panel().hook;
  AEGP_PanelRefcon refcon = nullptr;
  EXPECT_EQ(hook(nullptr, panel().refcon, reinterpret_cast<AEGP_PlatformViewRef>(uintptr_t(gone)), nullptr, nullptr,
                 &refcon),
            A_Err_NONE);
  char expected[64];
  // The text of %p depends on the platform's C library, so the expected line is formatted here
  // rather than written out.
  std::snprintf(expected, sizeof expected, "panel opened (container %p, view NOT made)",
                reinterpret_cast<void*>(uintptr_t(gone)));
  EXPECT_EQ(panelLines().back(), expected);
  ASSERT_NE(refcon, nullptr);
  auto* ae = static_cast<fl::panel::AeHost*>(refcon);
  EXPECT_EQ(ae->window, nullptr);
  EXPECT_FLOAT_EQ(ae->view.width, 400);
  EXPECT_FLOAT_EQ(ae->view.height, 500);
  EXPECT_EQ(ae->lastRefreshNs, 0);
  // Without a window view the idle hook stops before the re-read and leaves the sleep alone.
  EXPECT_EQ(host::idle(h, 30), 30);
  EXPECT_EQ(panel().title, "");  // no panel handle: no title
}

}  // namespace
}  // namespace fltest
