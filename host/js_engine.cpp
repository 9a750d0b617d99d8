#include "host/js_engine.h"

#include <js/ArrayBuffer.h>
#include <js/ContextOptions.h>
#include <js/Conversions.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <js/Proxy.h>
#include <js/String.h>

#include <unistd.h>

#include <cstdlib>

#include "host/engine_allocations.h"
#include "host/utf16.h"

namespace host {

bool jsEngineStarted() {
  // Shut down at exit, after the exiting thread's engine (thread-local objects go before what
  // atexit runs), so the engine's helper threads are joined before its statics go. A child forked
  // from the process has none of those threads, and waits for them forever: it leaves the engine
  // as it is.
  static pid_t owner = 0;
  static const bool started = [] {
    // The engine's imports of the allocator are pointed at the count's stand-ins before any thread
    // can call into it (its helper threads start with it): expressions are evaluated only where
    // that worked.
    countEngineAllocations();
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

// The first `most` UTF-16 units of `s` as UTF-8 (a character that would pass them left out),
// read without making the string whole: one made by joining others may be far longer than what is
// read. False when out of memory.
bool headUtf8(JSContext* cx, JS::HandleString s, std::size_t most, std::string& out) {
  std::string bytes(3 * most, '\0');  // a unit takes at most 3 bytes, a pair of them 4
  const auto done = JS_EncodeStringToUTF8BufferPartial(cx, s, mozilla::Span<char>(bytes.data(), bytes.size()));
  if (!done) return false;
  const std::size_t written = mozilla::Get<1>(*done);
  std::size_t units = 0, end = 0;
  while (end < written) {
    const auto lead = uint8_t(bytes[end]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t width = length == 4 ? 2 : 1;
    if (units + width > most) break;
    units += width;
    end += length;
  }
  bytes.resize(end);
  out = std::move(bytes);
  return true;
}

// The text of `s` cut to `most` UTF-16 units, "..." after them. False when out of memory.
bool shownText(JSContext* cx, JS::HandleString s, std::size_t most, std::string& out) {
  if (JS_GetStringLength(s) <= most) return wholeUtf8(cx, s, out);
  if (!headUtf8(cx, s, most, out)) return false;
  out += "...";
  return true;
}

// The message an error was made with, its own property read without running any code (near the
// end of the stack the error cannot be made text), cut to `most` characters; a fixed text for any
// other value.
std::string errorMessage(JSContext* cx, JS::HandleValue e, std::size_t most) {
  JS::RootedObject error(cx, e.isObject() && !js::IsProxy(&e.toObject()) ? &e.toObject() : nullptr);
  js::ESClass kind = js::ESClass::Other;
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> message(cx);
  std::string out;
  if (error && JS::GetBuiltinClass(cx, error, &kind) && kind == js::ESClass::Error &&
      JS_GetOwnPropertyDescriptor(cx, error, "message", &message) && message.isSome() && message->isDataDescriptor() &&
      message->value().isString()) {
    JS::RootedString text(cx, message->value().toString());
    if (shownText(cx, text, most, out)) return out;
  }
  JS_ClearPendingException(cx);
  return "an exception that cannot be shown as text";
}

}  // namespace

std::string exceptionText(JSContext* cx, std::size_t most) {
  if (!JS_IsExceptionPending(cx)) return {};
  JS::RootedValue e(cx);
  const bool got = JS_GetPendingException(cx, &e);
  JS_ClearPendingException(cx);
  JS::RootedString text(cx, got ? JS::ToString(cx, e) : nullptr);
  std::string out;
  if (!text || !shownText(cx, text, most, out)) {
    JS_ClearPendingException(cx);
    return errorMessage(cx, e, most);
  }
  return out;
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
