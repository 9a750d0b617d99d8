// The headless host: one per process at a time. Plug-ins reach it through the C tables
// it hands out (basic suite, utility callbacks), which find it as Host::current().
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/aegp_refs.h"
#include "host/custom_ui.h"
#include "host/expressions.h"
#include "host/gpu_device.h"
#include "host/memory.h"
#include "host/panel_room.h"
#include "host/params.h"
#include "host/path_refs.h"
#include "host/project.h"
#include "host/script_engine.h"
#include "host/script_model.h"
#include "host/stream_flags.h"
#include "host/suites.h"
#include "host/testing.h"
#include "host/undo.h"
#include "host/unread_footage.h"
#include "host/window_standin.h"
#include "aegp_utility.h"
#include "pf_effect.h"

namespace host {

struct AegpRegistration {
  int32_t id;
  std::string name;
};

class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host& current();
  static bool exists();

  Faults faults;
  TestBounds bounds;
  AbortSwitch abort;
  LiveCounts counts;
  CallLog calls;
  Memory memory{counts};
  SuiteRegistry suites;
  ScriptEngine scripts;
  ScriptModel scriptModel;
  UndoHistory undo;                  // steps of the project changes the suites make
  std::atomic<int64_t> idleRequests{0};  // AEGP_CauseIdleRoutinesToBeCalled
  ExpressionEngine expressions;  // runs the project's stream expressions
  UnreadFootage unreadFootage;   // checked-out layers' footage that could not be read, reported
  // The open project, the effect instances bound to it, and what the AEGP suites hand out over it.
  Project project;
  EffectBindings bindings;
  AegpRefs refs{counts};
  PathRefs paths{counts};  // masks, outlines and segment tables
  StreamFlags streamFlags;  // dynamic-stream flags of effect parameters, not saved with the project
  UiState ui;
  WindowStandIn window;  // the desktop the editors ask for menus, the pointer and the clock
  GpuDevices gpu;
  PanelRoom panels;  // what general plug-ins registered: commands, hooks, workspace panels, alerts

  SPBasicSuite* basicSuite() { return &basic_; }
  PF_UtilCallbacks* utils() { return &utils_; }

  // RegisterWithAEGP: every registration gets its own plug-in ID.
  int32_t registerAegp(const std::string& name);
  std::vector<AegpRegistration> registrations() const;

  // The installed-effect key of a match name: numbered from 1 in the order first asked, the
  // same for the rest of the session; the name of a key, false for an unknown one.
  int32_t installedKey(const std::string& matchName);
  bool installedName(int32_t key, std::string& matchName) const;

  // The installed-effect list, in the order installed (host::installPluginEffects installs a
  // plug-in folder's once their parameters are learnt); installing a match name again keeps its
  // place.
  void installEffect(const std::string& matchName);
  void uninstallEffect(const std::string& matchName);
  std::vector<std::string> installedList() const;
  bool isInstalled(const std::string& matchName) const;

  // The parameters of an effect kind, learnt when an effect of that match name adds them (its
  // definition and default, as a new instance holds it): what scripts address and set them by,
  // and what a new effect of the kind gets (host::newEffectStreams).
  void learnParam(const std::string& matchName, int32_t index, const Param& param);
  // The disk id of parameter `index`; false until an effect of that name has added it.
  bool diskIdOf(const std::string& matchName, int32_t index, int32_t& diskId) const;
  bool knownParam(const std::string& matchName, int32_t index, Param& out) const;
  int32_t knownParamCount(const std::string& matchName) const;  // the highest index learnt, 0 none
  int32_t knownParamIndex(const std::string& matchName, int32_t diskId) const;  // -1 none

  // The main window, run by the thread that made the host.
  const AEGP_PlatformWindow* mainWindow() const { return &mainWindow_; }

  // Empty when the plug-ins left nothing behind: suites held, handles, locks.
  std::string leaks() const;

 private:
  SPBasicSuite basic_{};
  AEGP_PlatformWindow mainWindow_{};
  PF_UtilCallbacks utils_{};
  mutable std::mutex mutex_;
  std::vector<AegpRegistration> registrations_;
  int32_t nextPluginId_ = 1;
  std::vector<std::string> installed_;  // key k names installed_[k - 1]
  std::vector<std::string> catalog_;  // the installed-effect list
  std::map<std::pair<std::string, int32_t>, Param> knownParams_;
};

// A parameter's stream match name: the effect's match name, "-" and the disk id in at least four
// digits, the name scripts and the stream suite know it by.
std::string paramMatchName(const std::string& effectMatchName, int32_t diskId);

// Installs the AEGP utility and memory suites (registration, scripts, memory handles).
void installUtilitySuites(Host& host);
// Installs the command, register and workspace panel suites of general plug-ins.
void installPanelSuites(Host& host);
// Toggles a registered workspace panel: shows it (a new container window, the create-panel hook
// called) or closes it (its window destroyed).
void togglePanel(Host& host, const std::string& matchName);
// Installs the AEGP suites that read the project (effects, streams, layers, comps, items, footage).
void installSceneSuites(Host& host);
// Installs the suites for masks, lights, text outlines and the effect's paths.
void installOutlineSuites(Host& host);
// Offers the Layer Mask suite with or without its feather-falloff call, as older hosts lack it.
void offerMaskFeatherFalloff(Host& host, bool offered);

}  // namespace host
