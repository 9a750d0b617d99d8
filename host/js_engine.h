// What the host's two users of SpiderMonkey share, stream expressions (host/expressions.cpp) and
// scripts (host/script_engine.cpp): the engine started once per process, the promise-job queue
// every context needs as soon as a text makes a promise, which drops the jobs (a text is one
// synchronous run; nothing it queued runs after its answer was taken), and the engine's strings
// read whole.
#pragma once
#include <jsapi.h>
#include <js/Promise.h>

#include <string>

namespace host {

// Starts the engine on first use and shuts it down at exit, after whatever was registered with
// atexit once this returned (so a thread that holds a context must let it go from a handler
// registered after this call). False when the engine cannot start.
bool jsEngineStarted();

// The whole text of an engine string as UTF-8, zero characters included; a lone surrogate becomes
// U+FFFD and sets `lone` when given. False when out of memory.
bool wholeUtf8(JSContext* cx, JS::HandleString s, std::string& out, bool* lone = nullptr);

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
