#include "host/script_engine.h"

#include <duktape.h>

#include <memory>

namespace host {
namespace {

// A script's heap, destroyed also when an installer or a result copy throws.
struct HeapDestroy {
  void operator()(duk_context* ctx) const { duk_destroy_heap(ctx); }
};
using Heap = std::unique_ptr<duk_context, HeapDestroy>;

}  // namespace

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
  const Heap heap(duk_create_heap_default());
  duk_context* ctx = heap.get();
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
  return outcome;
}

}  // namespace host
