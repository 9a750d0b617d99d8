// The host's scripting engine: each run gets a fresh context, so nothing one script
// leaves behind reaches the next unless the object model installed in it holds it.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct duk_hthread;

namespace host {

struct ScriptOutcome {
  bool ok = false;
  std::string result;  // String(value of the last statement) on success
  std::string error;   // the exception's text on failure
};

class ScriptEngine {
 public:
  using Installer = std::function<void(duk_hthread*)>;
  // Adds globals (the scripting object model) to every new context.
  void addGlobals(Installer installer);
  ScriptOutcome run(const std::string& text);
  // Texts run so far, in order.
  std::vector<std::string> history() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Installer> installers_;
  std::vector<std::string> history_;
};

}  // namespace host
