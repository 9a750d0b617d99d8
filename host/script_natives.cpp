/*
 * Carries values between scripts and the host's natives over the SpiderMonkey API. ScriptCall
 * reads a call's arguments and sets its return value; a reader that fails returns false with the
 * exception pending, which the native passes straight on. Texts are measured before they are
 * copied out as UTF-8, and the host's own errors go through raiseScriptError.
 */
#include "host/script_natives.h"

#include <js/Array.h>
#include <js/BigInt.h>
#include <js/CallAndConstruct.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/PropertyAndElement.h>
#include <js/String.h>

#include <cmath>
#include <limits>

#include "host/js_engine.h"

namespace host {
namespace {

// The error kinds natives raise, by error number, each with its message as the one argument.
const JSErrorFormatString kErrorFormats[] = {{"HostError", "{0}", 1, JSEXN_ERR},
                                             {"HostTypeError", "{0}", 1, JSEXN_TYPEERR},
                                             {"HostReferenceError", "{0}", 1, JSEXN_REFERENCEERR}};

// The engine calls this back with the number raiseScriptError chose, an index into kErrorFormats.
const JSErrorFormatString* errorFormat(void*, unsigned number) {
  return number < std::size(kErrorFormats) ? &kErrorFormats[number] : nullptr;
}

// Whether the text is within `maxChars`; an Error naming the bound raised when it is not.
bool withinBound(JSContext* cx, JSString* s, std::size_t maxChars) {
  const std::size_t length = JS_GetStringLength(s);
  return length <= maxChars ||
         raiseScriptError(cx, JSEXN_ERR,
                          "a text of " + std::to_string(length) + " characters: longer than the " +
                              std::to_string(maxChars) + " a script may hand the host");
}

}  // namespace

// The numbers must follow the order of kErrorFormats; a kind other than the two tested becomes a
// plain Error.
bool raiseScriptError(JSContext* cx, JSExnType kind, const std::string& message) {
  const unsigned number = kind == JSEXN_TYPEERR ? 1 : kind == JSEXN_REFERENCEERR ? 2 : 0;
  JS_ReportErrorNumberUTF8(cx, errorFormat, nullptr, number, message.c_str());
  return false;
}

// A lone surrogate comes back as a flag, so its TypeError is raised here. Use out only when this
// returns true.
bool textOfString(JSContext* cx, JS::HandleString s, std::string& out) {
  bool lone = false;
  if (!wholeUtf8(cx, s, out, &lone)) return false;
  if (lone) return raiseScriptError(cx, JSEXN_TYPEERR, "the text holds a lone surrogate, which is not Unicode text");
  return true;
}

int32_t ScriptCall::integer(unsigned i) const {
  const double v = number(i);
  // NaN must go first: fmin and fmax ignore it, and it would come out as the largest int32.
  if (std::isnan(v)) return 0;
  // Clamped before the cast, which is undefined outside the range: 3e9 gives 2147483647, -2.7
  // gives -2.
  return int32_t(std::fmax(double(std::numeric_limits<int32_t>::min()),
                           std::fmin(double(std::numeric_limits<int32_t>::max()), std::trunc(v))));
}

double ScriptCall::number(unsigned i) const {
  const JS::Value v = args_.get(i);
  return v.isNumber() ? v.toNumber() : std::numeric_limits<double>::quiet_NaN();
}

// NaN fails both comparisons and gives 0; a fraction is cut, so 5.9 gives 5.
int64_t ScriptCall::effectUid(unsigned i) const {
  const double uid = number(i);
  return uid >= 1 && uid <= 9007199254740992.0 ? int64_t(uid) : 0;
}

bool ScriptCall::isFunction(unsigned i) const {
  const JS::Value v = args_.get(i);
  return v.isObject() && JS::IsCallable(&v.toObject());
}

// Both are ToNumber (or for Number() ToNumeric) of ToPrimitive, which runs the script's code: the
// text it gives is checked between the two.
bool ScriptCall::toNumber(unsigned i, double& out, bool asNumber) const {
  JS::RootedValue v(cx, args_.get(i));
  // An object is made primitive first, so that a long text from its valueOf or toString meets the
  // bound before ToNumber parses it.
  if (v.isObject()) {
    JS::RootedObject o(cx, &v.toObject());
    if (!JS::ToPrimitive(cx, o, JSTYPE_NUMBER, &v)) return false;
  }
  // ToNumber throws a TypeError on a BigInt where Number() converts it: 5n gives 5.
  if (asNumber && v.isBigInt()) {
    out = JS::BigIntToNumber(v.toBigInt());
    return true;
  }
  return (!v.isString() || withinBound(cx, v.toString(), kScriptTextChars)) && JS::ToNumber(cx, v, &out);
}

// A rooted value made from a call's result here is made empty and then given it: GCC 12 takes the
// other form for a dangling pointer.
bool ScriptCall::text(unsigned i, std::string& out, std::size_t maxChars) const {
  JS::RootedString s(cx);
  s = JS::ToString(cx, args_.get(i));
  return s && withinBound(cx, s, maxChars) && textOfString(cx, s, out);
}

// An object that would convert to a long text gives 0 here, so text() still needs its own bound.
std::size_t ScriptCall::textLength(unsigned i) const {
  const JS::Value v = args_.get(i);
  return v.isString() ? JS_GetStringLength(v.toString()) : 0;
}

// A value that is no array is not an error: the result is true with length 0, and false means an
// exception.
bool ScriptCall::arrayLength(unsigned i, uint32_t& length) const {
  length = 0;
  if (!args_.get(i).isObject()) return true;
  JS::RootedObject array(cx, &args_[i].toObject());
  bool isArray = false;
  return JS::IsArrayObject(cx, array, &isArray) && (!isArray || JS::GetArrayLength(cx, array, &length));
}

// Argument i must be an object, which a nonzero arrayLength() has shown. For the element "5",
// convert gives 5, otherwise NaN.
bool ScriptCall::element(unsigned i, uint32_t k, bool convert, double& out) const {
  JS::RootedObject array(cx, &args_[i].toObject());
  JS::RootedValue v(cx);
  if (!JS_GetElement(cx, array, k, &v)) return false;
  if (convert) return JS::ToNumber(cx, v, &out);
  out = v.isNumber() ? v.toNumber() : std::numeric_limits<double>::quiet_NaN();
  return true;
}

bool ScriptCall::answerText(const std::string& text) {
  JSString* s = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size()));
  if (!s) return false;
  args_.rval().setString(s);
  return true;
}

// The array stays rooted because setting elements can trigger a collection.
bool ScriptCall::answerNumbers(const double* values, uint32_t n) {
  JS::RootedObject array(cx);
  array = JS::NewArrayObject(cx, n);
  if (!array) return false;
  for (uint32_t k = 0; k < n; ++k)
    if (!JS_SetElement(cx, array, k, values[k])) return false;
  args_.rval().setObject(*array);
  return true;
}

bool numberOf(ScriptCall& c) {
  double v = 0;
  return c.toNumber(0, v, true) && c.answer(v);
}

bool ScriptCall::gone() const { return raiseScriptError(cx, JSEXN_REFERENCEERR, "not in the project"); }

// The holder is filled before it goes on the global, so a failure to define the functions leaves
// no half-filled object there.
bool putNatives(JSContext* cx, const char* name, const JSFunctionSpec* natives) {
  JS::RootedObject global(cx), holder(cx);
  global = JS::CurrentGlobalOrNull(cx);
  holder = JS_NewPlainObject(cx);
  return global && holder && JS_DefineFunctions(cx, holder, natives) && JS_DefineProperty(cx, global, name, holder, 0);
}

}  // namespace host
