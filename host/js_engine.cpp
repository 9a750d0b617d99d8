#include "host/js_engine.h"

#include <js/Initialization.h>
#include <js/String.h>

#include <unistd.h>

#include <cstdlib>

#include "host/utf16.h"

namespace host {

bool jsEngineStarted() {
  // Shut down at exit, after the exiting thread's engine (thread-local objects go before what
  // atexit runs), so the engine's helper threads are joined before its statics go. A child forked
  // from the process has none of those threads, and waits for them forever: it leaves the engine
  // as it is.
  static pid_t owner = 0;
  static const bool started = [] {
    if (!JS_Init()) return false;
    owner = getpid();
    std::atexit([] {
      if (getpid() == owner) JS_ShutDown();
    });
    return true;
  }();
  return started;
}

bool wholeUtf8(JSContext* cx, JS::HandleString s, std::string& out, bool* lone) {
  std::u16string units(JS_GetStringLength(s), u'\0');
  if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(units.data(), units.size()), s)) return false;
  out = utf8OfWhole(units, lone);
  return true;
}

JSObject* DroppedJobs::getIncumbentGlobal(JSContext* cx) { return JS::CurrentGlobalOrNull(cx); }

}  // namespace host
