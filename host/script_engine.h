// The host's scripting engine (SpiderMonkey, as the expressions): each run gets a fresh global,
// so nothing one script leaves behind reaches the next unless the object model installed in it
// holds it, and what a finished run held is collected within a bounded number of runs. Scripts
// run one at a time on a thread of their own (the engine allows one context per thread, and the
// threads that evaluate expressions hold theirs); the caller waits, and stops a run that outlasts
// the time limit.
#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct JSContext;

namespace host {

// How long a script may run unless the host is told otherwise: wall-clock seconds.
inline constexpr double kScriptSeconds = 600;
// Runs between two collections of the scripts' engine (a stopped run is followed by one at once):
// what finished runs held waits for at most this many runs.
inline constexpr int kRunsPerCollection = 100;

// For the installers: runs a part of the object model's script-side text, named `name` in errors,
// in the global of the run being set up; false with the exception pending when it fails. Every
// run's fresh global runs the same texts: each is compiled once on the scripts' thread and kept.
// Only an installer may call it, with the context it was handed: anywhere else (another context,
// a native, a finisher) it is refused, with an error raised where the context has a global.
// `whole` compiles the text's functions with it, for a text whose functions every run calls (the
// bounds' installing ones): else each is compiled as a run first calls it, in each run that does.
bool runPrelude(JSContext* cx, const char* name, const char* text, bool whole = false);

struct ScriptOutcome {
  bool ok = false;
  std::string result;  // String(value of the last statement) on success
  // The exception's text on failure (where eval was refused code, the bound after it), or "script
  // stopped after T s (limit N s)": T the wall-clock seconds it ran, to a tenth.
  std::string error;
};

class ScriptEngine {
 public:
  // Adds globals (the scripting object model) to the current global of every new run; false on
  // failure, which fails the run.
  using Installer = std::function<bool(JSContext*)>;
  void addGlobals(Installer installer);
  // Called at the end of every run, on the thread that ran it, with whether it succeeded: what puts
  // right what a script that failed or was stopped could not finish itself.
  using Finisher = std::function<void(bool ok)>;
  void addFinisher(Finisher finisher);
  // Seconds (more than 0) a run may take before it is stopped; a stop cannot be caught, and comes
  // once the step running then is over (script_bounds.h bounds what one call of a built-in takes).
  void setTimeLimit(double seconds);
  // Not to be called from the natives of a running script: it would wait for itself.
  ScriptOutcome run(const std::string& text);
  // How many texts have been run, and the last of them: only the last is kept, whatever its
  // length, so a host that runs many long texts holds one.
  std::size_t runCount() const;
  std::string lastText() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Installer> installers_;
  std::vector<Finisher> finishers_;
  std::size_t runs_ = 0;
  std::string lastText_;
  double seconds_ = kScriptSeconds;
};

}  // namespace host
