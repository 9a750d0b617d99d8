// What the host's two users of SpiderMonkey share, stream expressions (host/expressions.cpp) and
// scripts (host/script_engine.cpp): the engine started once per process, a context made ready for
// a thread, the promise-job queue every context needs as soon as a text makes a promise, which
// drops the jobs (a text is one synchronous run; nothing it queued runs after its answer was
// taken), new globals, and the engine's strings and exceptions read whole.
#pragma once
#include <jsapi.h>
#include <js/Promise.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace host {

// Starts the engine on first use and shuts it down at exit, after whatever was registered with
// atexit once this returned (so a thread that holds a context must let it go from a handler
// registered after this call). False when the engine cannot start.
bool jsEngineStarted();

// The whole text of an engine string as UTF-8, zero characters included; a lone surrogate becomes
// U+FFFD and sets `lone` when given. False when out of memory.
bool wholeUtf8(JSContext* cx, JS::HandleString s, std::string& out, bool* lone = nullptr);

// The text of the pending exception, which is cleared, cut to `most` characters ("..." after
// them) and read from its first characters, never made whole; empty when none is pending (the run
// was stopped). Making it text may run the script's own code; an error that cannot be made text
// (near the end of the stack) gives its message.
std::string exceptionText(JSContext* cx, std::size_t most = std::numeric_limits<std::size_t>::max());

// A global of the plain global class, in a realm of its own, in a zone of its own or in the zone
// of `zoneOf` when given; null when out of memory.
JSObject* newGlobal(JSContext* cx, JSObject* zoneOf = nullptr);

// A context for this thread: its collected heap capped at `heapBytes`, `owner` as its private,
// promise jobs given to `jobs`, no WebAssembly or asm.js, `onInterrupt` asked whether to go on
// when interrupted. `prepare` sets what must be in place before the engine's own code is set up
// (the stack limits) and may refuse. Null when the engine cannot start or `prepare` refused.
JSContext* newContext(uint32_t heapBytes, void* owner, JS::JobQueue& jobs, JSInterruptCallback onInterrupt,
                      const std::function<bool(JSContext*)>& prepare);

class DroppedJobs final : public JS::JobQueue {
 public:
  JSObject* getIncumbentGlobal(JSContext* cx) override;
  bool enqueuePromiseJob(JSContext*, JS::HandleObject, JS::HandleObject, JS::HandleObject, JS::HandleObject) override {
    return true;
  }
  void runJobs(JSContext*) override {}
  bool empty() const override { return true; }

 private:
  struct Saved final : SavedJobQueue {};
  js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext*) override { return js::MakeUnique<Saved>(); }
};

}  // namespace host
