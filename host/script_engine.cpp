#include "host/script_engine.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/Interrupt.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/experimental/JSStencil.h>
#include <jsapi.h>
#include <mozilla/RefPtr.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "host/js_engine.h"
#include "host/script_bounds.h"

namespace host {
namespace {

// What the scripts' collected heap may hold.
constexpr uint32_t kHeapBytes = uint32_t(1) << 30;
// The script thread's stack, and the part of it scripts may use: about 10,000 calls deep, the rest
// left to the host's own frames. On a deeper stack, recursion that catches its own overflow
// (`function g(){try{g()}catch(e){g()}}`) keeps the engine from noticing a stop for seconds.
constexpr std::size_t kStackBytes = std::size_t(8) << 20;
constexpr std::size_t kScriptStackBytes = std::size_t(1) << 20;
// How often a run told to stop is told again until it has.
constexpr auto kStopTick = std::chrono::milliseconds(10);

struct Request {
  const std::string& text;
  const std::vector<ScriptEngine::Installer>& installers;
  const std::vector<ScriptEngine::Finisher>& finishers;
  double seconds;
};

// What the runs on the thread share. Every run's global is made in the zone of one bare global
// kept for the thread: the code the engine builds for a zone (its inline caches) then serves every
// run, where a zone of each run's own had it built again, with the page-protection changes that
// go with it, in each (most of a short run's time), and the engine's own collection triggers count
// all runs' allocations (a run's own zone never reached them, so no finished run was collected).
// The model's texts are kept compiled; the runs since the last collection are counted.
struct RunMemory {
  explicit RunMemory(JSContext* cx) : home(cx) {}
  JS::PersistentRootedObject home;
  std::map<std::string, RefPtr<JS::Stencil>> texts;  // by name, a zero character and the text
  int runs = 0;
};

// The run whose installers are running on this thread, while they run: the one place runPrelude
// may reach the kept texts (they belong to the scripts' thread) and a fresh global to run in.
struct SettingUp {
  SettingUp(JSContext* context, RunMemory& kept) : cx(context), memory(kept) { current = this; }
  ~SettingUp() { current = nullptr; }
  SettingUp(const SettingUp&) = delete;
  SettingUp& operator=(const SettingUp&) = delete;
  JSContext* const cx;
  RunMemory& memory;
  static thread_local const SettingUp* current;
};
thread_local const SettingUp* SettingUp::current = nullptr;

// One run in a fresh global: the bounds on one call, the model's globals, then the text; its last
// value as text. The standard classes are made as the run first names them (the global's class
// resolves them): making all of them in every global cost more than the rest of a short run.
ScriptOutcome execute(JSContext* cx, const Request& r, RunMemory& memory, const std::atomic<bool>& stopped,
                      std::chrono::steady_clock::time_point started) {
  ScriptOutcome out;
  scriptCodeRefused();  // what an earlier run left
  if (!memory.home) memory.home = newGlobal(cx);
  JS::RootedObject global(cx, memory.home ? newGlobal(cx, memory.home) : nullptr);
  if (!global) {
    out.error = "the script engine is out of memory";
    return out;
  }
  JSAutoRealm realm(cx, global);
  bool ok = true;
  {
    const SettingUp setUp(cx, memory);
    ok = installScriptBounds(cx, global);
    for (const ScriptEngine::Installer& install : r.installers) ok = ok && install(cx);
  }
  JS::CompileOptions compile(cx);
  compile.setFileAndLine("script", 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  JS::RootedValue value(cx);
  ok = ok && source.init(cx, r.text.data(), r.text.size(), JS::SourceOwnership::Borrowed) &&
       JS::Evaluate(cx, compile, source, &value);
  JS::RootedString result(cx, ok ? JS::ToString(cx, value) : nullptr);
  out.ok = result && wholeUtf8(cx, result, out.result);
  if (out.ok) return out;
  out.result.clear();
  if (stopped) {
    // The time it took, which passes the limit by what its last step took past it.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    char text[96];
    std::snprintf(text, sizeof text, "script stopped after %.1f s (limit %g s)", took.count(), r.seconds);
    out.error = text;
  } else {
    out.error = exceptionText(cx);
    if (out.error.empty()) out.error = "the script failed without an error to show";
    // The engine's words for code the host refused do not say why: the bound follows the error,
    // which stays as the script has it.
    if (const std::size_t refused = scriptCodeRefused())
      out.error += " (eval was given code of " + std::to_string(refused) + " characters: more than the " +
                   std::to_string(kScriptCodeChars) + " a script may have compiled)";
  }
  JS_ClearPendingException(cx);
  return out;
}

// The one thread that runs scripts, started on first use and kept to the end of the process. A
// child forked from the process has the thread's state but not the thread: there it runs nothing
// and leaves the context alone at exit.
class ScriptThread {
 public:
  static ScriptThread& get() {
    static ScriptThread* thread = [] {
      auto* t = new ScriptThread;
      t->start();
      return t;
    }();
    return *thread;
  }

  // Runs the request there and waits; past its seconds the run is told to stop, and the wait
  // goes on until it has (a long built-in call notices only once it returns).
  ScriptOutcome run(const Request& r) {
    if (getpid() != owner_) return {false, {}, "the script engine is not available in a forked process"};
    std::lock_guard<std::mutex> oneAtATime(serial_);
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return ready_; });
    if (!cx_) return {false, {}, "the script engine could not start"};
    request_ = &r;
    done_ = false;
    stopped_ = false;
    started_ = std::chrono::steady_clock::now();
    wake_.notify_all();
    const auto deadline = started_ + std::chrono::duration<double>(r.seconds);
    if (!wake_.wait_until(lock, deadline, [this] { return done_; })) {
      stopped_ = true;
      while (!done_) {
        JS_RequestInterruptCallback(cx_);
        wake_.wait_for(lock, kStopTick, [this] { return done_; });
      }
    }
    request_ = nullptr;
    return std::move(outcome_);
  }

 private:
  static bool onInterrupt(JSContext* cx) { return !static_cast<ScriptThread*>(JS_GetContextPrivate(cx))->stopped_; }
  static void* main(void* self) {
    static_cast<ScriptThread*>(self)->loop();
    return nullptr;
  }
  // The context goes before the engine shuts down: this handler is registered after the engine's.
  static void stopAtExit() {
    ScriptThread& t = get();
    if (getpid() != t.owner_) return;
    {
      std::lock_guard<std::mutex> lock(t.mutex_);
      t.quit_ = true;
      t.stopped_ = true;
      if (t.cx_) JS_RequestInterruptCallback(t.cx_);
    }
    t.wake_.notify_all();
    pthread_join(t.thread_, nullptr);
  }

  void start() {
    owner_ = getpid();
    pthread_attr_t attr;
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
      started = pthread_attr_setstacksize(&attr, kStackBytes) == 0 && pthread_create(&thread_, &attr, main, this) == 0;
      pthread_attr_destroy(&attr);
    }
    if (!started) ready(nullptr);
  }

  void ready(JSContext* cx) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cx_ = cx;
      ready_ = true;
    }
    wake_.notify_all();
  }

  void loop() {
    JSContext* cx = newContext(kHeapBytes, this, jobs_, onInterrupt, [](JSContext* c) {
      JS_SetNativeStackQuota(c, kScriptStackBytes);
      setScriptCodeBound(c);
      return true;
    });
    if (cx) std::atexit(stopAtExit);
    ready(cx);
    if (!cx) return;
    serve(cx);
    JS_DestroyContext(cx);
  }

  // Runs requests until told to quit; what the runs share goes before the context.
  void serve(JSContext* cx) {
    RunMemory memory(cx);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return quit_ || (request_ && !done_); });
      if (quit_) break;
      const Request& r = *request_;
      const auto started = started_;
      lock.unlock();
      ScriptOutcome outcome = execute(cx, r, memory, stopped_, started);
      // The run's global is garbage now: after a stopped run (which may have built without end)
      // it is collected at once, else with the others every kRunsPerCollection runs.
      if (stopped_ || ++memory.runs >= kRunsPerCollection) {
        JS_GC(cx);
        memory.runs = 0;
      }
      for (const ScriptEngine::Finisher& finish : r.finishers) finish(outcome.ok);
      lock.lock();
      outcome_ = std::move(outcome);
      done_ = true;
      wake_.notify_all();
    }
  }

  std::mutex serial_;  // held by the caller of a run for all of it
  std::mutex mutex_;
  std::condition_variable wake_;
  pthread_t thread_{};
  pid_t owner_ = 0;  // the process the thread runs in
  JSContext* cx_ = nullptr;
  DroppedJobs jobs_;
  bool ready_ = false, quit_ = false, done_ = false;
  std::atomic<bool> stopped_{false};
  const Request* request_ = nullptr;
  std::chrono::steady_clock::time_point started_;  // of the request, which its time limit counts from
  ScriptOutcome outcome_;
};

}  // namespace

bool runPrelude(JSContext* cx, const char* name, const char* text, bool whole) {
  // Elsewhere the kept texts would be another thread's, or there would be no run's global.
  const SettingUp* setUp = SettingUp::current;
  if (!setUp || setUp->cx != cx) {
    if (JS::CurrentGlobalOrNull(cx))
      JS_ReportErrorUTF8(cx, "%s: the model's text runs only while a script run is set up", name);
    return false;
  }
  JS::CompileOptions options(cx);
  options.setFileAndLine(name, 1);
  if (whole) options.setForceFullParse();
  JS::RootedScript script(cx);
  JS::RootedValue ignored(cx);
  RefPtr<JS::Stencil>& compiled = setUp->memory.texts[std::string(name) + '\0' + text];
  JS::SourceText<mozilla::Utf8Unit> source;
  if (!compiled && source.init(cx, text, std::strlen(text), JS::SourceOwnership::Borrowed))
    compiled = JS::CompileGlobalScriptToStencil(cx, options, source);
  if (compiled) script = JS::InstantiateGlobalStencil(cx, JS::InstantiateOptions(options), compiled);
  return script && JS_ExecuteScript(cx, script, &ignored);
}

void ScriptEngine::addGlobals(Installer installer) {
  std::lock_guard<std::mutex> lock(mutex_);
  installers_.push_back(std::move(installer));
}

void ScriptEngine::addFinisher(Finisher finisher) {
  std::lock_guard<std::mutex> lock(mutex_);
  finishers_.push_back(std::move(finisher));
}

void ScriptEngine::setTimeLimit(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  seconds_ = seconds;
}

std::size_t ScriptEngine::runCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runs_;
}

std::string ScriptEngine::lastText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastText_;
}

ScriptOutcome ScriptEngine::run(const std::string& text) {
  std::vector<Installer> installers;
  std::vector<Finisher> finishers;
  double seconds = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++runs_;
    lastText_ = text;
    installers = installers_;
    finishers = finishers_;
    seconds = seconds_;
  }
  return ScriptThread::get().run(Request{text, installers, finishers, seconds});
}

}  // namespace host
