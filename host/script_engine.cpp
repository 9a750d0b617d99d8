#include "host/script_engine.h"

#include <duktape.h>

namespace host {

void ScriptEngine::addGlobals(Installer installer) {
  std::lock_guard<std::mutex> lock(mutex_);
  installers_.push_back(std::move(installer));
}

std::vector<std::string> ScriptEngine::history() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return history_;
}

ScriptOutcome ScriptEngine::run(const std::string& text) {
  std::vector<Installer> installers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    history_.push_back(text);
    installers = installers_;
  }
  ScriptOutcome outcome;
  duk_context* ctx = duk_create_heap_default();
  if (!ctx) {
    outcome.error = "script engine out of memory";
    return outcome;
  }
  for (auto& install : installers) install(ctx);
  if (duk_peval_lstring(ctx, text.data(), text.size()) == 0) {
    outcome.ok = true;
    outcome.result = duk_safe_to_string(ctx, -1);
  } else {
    outcome.error = duk_safe_to_string(ctx, -1);
  }
  duk_destroy_heap(ctx);
  return outcome;
}

}  // namespace host
