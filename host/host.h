// The headless host: one per process at a time. Plug-ins reach it through the C tables
// it hands out (basic suite, utility callbacks), which find it as Host::current().
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/aegp_refs.h"
#include "host/custom_ui.h"
#include "host/gpu_device.h"
#include "host/memory.h"
#include "host/path_refs.h"
#include "host/project.h"
#include "host/script_engine.h"
#include "host/stream_flags.h"
#include "host/suites.h"
#include "host/testing.h"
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
  LiveCounts counts;
  CallLog calls;
  Memory memory{counts};
  SuiteRegistry suites;
  ScriptEngine scripts;
  // The open project, the effect instances bound to it, and what the AEGP suites hand out over it.
  Project project;
  EffectBindings bindings;
  AegpRefs refs{counts};
  PathRefs paths{counts};  // masks, outlines and segment tables
  StreamFlags streamFlags;  // dynamic-stream flags of effect parameters, not saved with the project
  UiState ui;
  GpuDevices gpu;

  SPBasicSuite* basicSuite() { return &basic_; }
  PF_UtilCallbacks* utils() { return &utils_; }

  // RegisterWithAEGP: every registration gets its own plug-in ID.
  int32_t registerAegp(const std::string& name);
  std::vector<AegpRegistration> registrations() const;

  // Empty when the plug-ins left nothing behind: suites held, handles, locks.
  std::string leaks() const;

 private:
  SPBasicSuite basic_{};
  PF_UtilCallbacks utils_{};
  mutable std::mutex mutex_;
  std::vector<AegpRegistration> registrations_;
  int32_t nextPluginId_ = 1;
};

// Installs the AEGP utility and memory suites (registration, scripts, memory handles).
void installUtilitySuites(Host& host);
// Installs the AEGP suites that read the project (effects, streams, layers, comps, items, footage).
void installSceneSuites(Host& host);
// Installs the suites for masks, lights, text outlines and the effect's paths.
void installOutlineSuites(Host& host);
// Offers the Layer Mask suite with or without its feather-falloff call, as older hosts lack it.
void offerMaskFeatherFalloff(Host& host, bool offered);

}  // namespace host
