// What the script model's native functions share: their arguments read as the model needs them,
// their answers, the errors they raise, and the one way each part hands its natives to a script's
// global. Texts cross whole both ways: a zero character stays, and a text that is not Unicode (a
// lone surrogate) is refused, never cut or replaced.
#pragma once
#include <jsapi.h>
#include <js/CallArgs.h>
#include <js/Conversions.h>
#include <js/PropertySpec.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// The longest text a native takes from a script (a name, a match name, an undo group's or a menu
// command's name, a path, a prompt, an expression, a number given as text), but a task's (its own
// bound): reading a text, or converting it to a number, is one step that no stop reaches (a name of
// 2^29 characters took 8.6 s), so a longer one is refused before it is read, with an Error that
// names the bound. Far past any the project holds; its own limits (an expression's 64 KiB) apply as
// it is saved.
inline constexpr std::size_t kScriptTextChars = std::size_t(1) << 20;

// Raises a script error of the kind (JSEXN_ERR, JSEXN_TYPEERR or JSEXN_REFERENCEERR) with the
// message; false, for a native to return.
bool raiseScriptError(JSContext* cx, JSExnType kind, const std::string& message);

// The whole text of a script string as UTF-8; false with a TypeError raised when it holds a lone
// surrogate.
bool textOfString(JSContext* cx, JS::HandleString s, std::string& out);

// One call of a native. What only reads never fails; what may run the script's own code (a
// conversion, an element read) or meet a text that is not Unicode returns false with the exception
// raised (or the run stopped), and the native returns false at once. The script's code may add
// layers and effects, which moves those in the project: a native reads all its arguments before
// it looks up what they name.
class ScriptCall {
 public:
  ScriptCall(JSContext* context, unsigned argc, JS::Value* vp) : cx(context), args_(JS::CallArgsFromVp(argc, vp)) {}
  JSContext* const cx;

  // A number argument's whole part, clamped to the int32 range; 0 for NaN or any other value.
  int32_t integer(unsigned i) const;
  // A number argument; NaN for any other value.
  double number(unsigned i) const;
  // An effect's uid argument. A script can overwrite a handle's uid with any value; one no uid can
  // be (NaN, beyond the exact whole numbers) gives 0, which names no effect.
  int64_t effectUid(unsigned i) const;
  bool isTrue(unsigned i) const { return args_.get(i).isTrue(); }
  bool truthy(unsigned i) const { return JS::ToBoolean(args_.get(i)); }
  bool isFunction(unsigned i) const;
  // The argument converted as the language does (ToNumber, or with `asNumber` Number(), which takes
  // a BigInt too; ToString), a text past `maxChars` (kScriptTextChars for a number's) refused before
  // it is read.
  bool toNumber(unsigned i, double& out, bool asNumber = false) const;
  bool text(unsigned i, std::string& out, std::size_t maxChars = kScriptTextChars) const;
  // The length of a string argument in UTF-16 units (a bound below its UTF-8 bytes), read without
  // copying it; 0 for any other value.
  std::size_t textLength(unsigned i) const;
  // The length of an array argument, 0 when it is not a plain array.
  bool arrayLength(unsigned i, uint32_t& length) const;
  // Element k of an array argument: with `convert`, ToNumber of it; else a number or NaN.
  bool element(unsigned i, uint32_t k, bool convert, double& out) const;

  bool answer(double v) {
    args_.rval().setNumber(v);
    return true;
  }
  bool answer(int32_t v) {
    args_.rval().setInt32(v);
    return true;
  }
  bool answer(bool v) {
    args_.rval().setBoolean(v);
    return true;
  }
  bool answerText(const std::string& text);
  bool answerNull() {
    args_.rval().setNull();
    return true;
  }
  bool answerNumbers(const double* values, uint32_t n);
  // What the native was asked about is not in the project: a ReferenceError.
  bool gone() const;

 private:
  JS::CallArgs args_;
};

// Number(argument 0), as the language converts it (a BigInt too), for the model's script-side
// shapes: a text past kScriptTextChars is refused before it is read.
bool numberOf(ScriptCall& c);

// The engine's entry for a native written over ScriptCall: a C++ exception never reaches the
// engine's frames, it becomes a script error.
template <bool (*F)(ScriptCall&)>
bool native(JSContext* cx, unsigned argc, JS::Value* vp) {
  ScriptCall call(cx, argc, vp);
  try {
    return F(call);
  } catch (...) {
    return raiseScriptError(cx, JSEXN_ERR, "the host failed to answer");
  }
}

// Puts an object `name` holding the natives on the current global; false on failure. A part's
// script-side shapes run with runPrelude (script_engine.h).
bool putNatives(JSContext* cx, const char* name, const JSFunctionSpec* natives);

}  // namespace host
