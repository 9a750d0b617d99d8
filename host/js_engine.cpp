#include "host/js_engine.h"

#include <js/ArrayBuffer.h>
#include <js/ContextOptions.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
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
    // No buffer of 2 GiB or more (8 GiB otherwise): one is reserved whole before any measure.
    JS::SetLargeArrayBuffersEnabled(false);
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

namespace {

// The message an error was made with, read without running any code (near the end of the stack
// the error cannot be made text), cut to `most` bytes at a character's start; a fixed text for
// any other value.
std::string errorMessage(JSContext* cx, JS::HandleValue e, std::size_t most) {
  JS::RootedObject error(cx, e.isObject() ? &e.toObject() : nullptr);
  const JSErrorReport* report = error ? JS_ErrorFromException(cx, error) : nullptr;
  if (!report || !report->message()) return "an exception that cannot be shown as text";
  const std::string text = report->message().c_str();
  if (text.size() <= most) return text;
  std::size_t end = most;
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

}  // namespace

std::string exceptionText(JSContext* cx, std::size_t most) {
  if (!JS_IsExceptionPending(cx)) return {};
  JS::RootedValue e(cx);
  const bool got = JS_GetPendingException(cx, &e);
  JS_ClearPendingException(cx);
  JS::RootedString text(cx, got ? JS::ToString(cx, e) : nullptr);
  const std::size_t length = text ? JS_GetStringLength(text) : 0;
  if (length > most) text = JS_NewDependentString(cx, text, 0, most);
  std::string out;
  if (!text || !wholeUtf8(cx, text, out)) {
    JS_ClearPendingException(cx);
    return errorMessage(cx, e, most);
  }
  return length > most ? out + "..." : out;
}

JSObject* newGlobal(JSContext* cx, JSObject* zoneOf) {
  static const JSClass global = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};
  JS::RealmOptions options;
  if (zoneOf) options.creationOptions().setNewCompartmentInExistingZone(zoneOf);
  return JS_NewGlobalObject(cx, &global, nullptr, JS::FireOnNewGlobalHook, options);
}

JSContext* newContext(uint32_t heapBytes, void* owner, JS::JobQueue& jobs, JSInterruptCallback onInterrupt,
                      const std::function<bool(JSContext*)>& prepare) {
  JSContext* cx = jsEngineStarted() ? JS_NewContext(heapBytes) : nullptr;
  if (!cx) return nullptr;
  JS_SetContextPrivate(cx, owner);
  JS::SetJobQueue(cx, &jobs);
  JS::ContextOptionsRef(cx).setWasm(false).setAsmJS(false);
  if (prepare(cx)) {
    JS_AddInterruptCallback(cx, onInterrupt);
    if (JS::InitSelfHostedCode(cx)) return cx;
  }
  JS_DestroyContext(cx);
  return nullptr;
}

JSObject* DroppedJobs::getIncumbentGlobal(JSContext* cx) { return JS::CurrentGlobalOrNull(cx); }

}  // namespace host
