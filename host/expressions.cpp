#include "host/expressions.h"

#include <jsapi.h>
#include <js/Array.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/HeapAPI.h>
#include <js/Principals.h>
#include <js/PropertyAndElement.h>
#include <js/Promise.h>
#include <js/Proxy.h>
#include <js/RegExp.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/String.h>
#include <js/ValueArray.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "host/expression_watchdog.h"
#include "host/host.h"
#include "host/js_engine.h"
#include "host/layer_xform.h"

namespace host {
namespace {

// What one thread's engine may hold in its collected heap; past it an evaluation is out of memory.
constexpr uint32_t kHeapBytes = uint32_t(128) << 20;
// The stack below the engine's limit (see stackMargin); the room between the limit for the
// engine's own code and the one for scripts, where it reports "too much recursion" and collects;
// and what must be left above the scripts' limit for the engine to start (it cannot report
// running out of stack while it starts) and run a text.
constexpr std::size_t kMinStackMargin = std::size_t(64) << 10;
constexpr std::size_t kMaxStackMargin = std::size_t(1) << 20;
constexpr std::size_t kScriptReserve = std::size_t(32) << 10;
constexpr std::size_t kStartStack = std::size_t(128) << 10;
// Longest exception text recorded, and longest layer name looked up.
constexpr std::size_t kShownChars = 400;
constexpr std::size_t kNameChars = 4096;
// Expression texts kept made per thread before the keep is emptied.
constexpr std::size_t kKeptTexts = 4096;

// Layer objects read their streams through the native functions below, at the comp time of the
// expression being run; they hold only an id. Work inside one call of a built-in is out of the
// watch's reach and the engine has no bound of its own on the length of a string, so the string
// methods and JSON.parse refuse a string of more than 2^18 characters: no one call of them then
// runs for long (a search within such a string, at its worst, well under a second). Then
// everything reachable from the global and the built-ins reachable only through instances is
// frozen, so no expression can change what another computes, and the global takes nothing new.
// The last value is the function every evaluation calls: its parameters are the expression's own
// values, which no text can make fail, and strict direct eval keeps the text's declarations to
// that one call.
constexpr const char* kPrelude = R"JS(
function __L(id){this.__id=id;}
(function(){
  var P=__L.prototype;
  function g(name,num){Object.defineProperty(P,name,{get:function(){return __ls(this.__id,num);}});}
  g('anchorPoint',0);g('position',1);g('scale',2);g('rotation',3);g('zRotation',3);
  g('xRotation',8);g('yRotation',9);g('orientation',10);
  Object.defineProperty(P,'transform',{get:function(){return this;}});
  Object.defineProperty(P,'name',{get:function(){return __lname(this.__id);}});
  P.toWorld=function(p){
    if(!p||typeof p.length!=='number'||p.length<2)throw new TypeError('toWorld needs a point');
    return __toWorld(this.__id,p[0],p[1],p.length>2?p[2]:0);
  };
})();
function __layer(id){return new __L(id);}
var thisComp={layer:function(x){return __layer(__layerId(x));}};
(function(){
  'use strict';
  var apply=Reflect.apply,define=Object.defineProperty,max=262144,S=String.prototype,parse=JSON.parse;
  function short(s){
    if(s.length>max)
      throw new RangeError('a string of '+s.length+' characters: longer than the '+max+' an expression may work on');
    return s;
  }
  Reflect.ownKeys(S).forEach(function(k){
    var f=S[k],w;
    if(typeof f!=='function'||k==='constructor'||k==='toString'||k==='valueOf'||k===Symbol.iterator)return;
    w={m(){
      if(this===null||this===undefined)return apply(f,this,arguments);
      return apply(f,short(typeof this==='string'?this:`${this}`),arguments);
    }}.m;
    define(w,'name',{value:f.name});define(w,'length',{value:f.length});define(S,k,{value:w});
  });
  define(JSON,'parse',{value:{parse(text,reviver){return apply(parse,JSON,[short(`${text}`),reviver]);}}.parse});
})();
(function(){
  'use strict';
  delete globalThis.WebAssembly;delete globalThis.Atomics;delete globalThis.SharedArrayBuffer;
  var seen=new Set();
  function freeze(o){
    if(o===null||(typeof o!=='object'&&typeof o!=='function')||seen.has(o))return;
    seen.add(o);
    var keys=Reflect.ownKeys(o);
    for(var i=0;i<keys.length;i++){
      var d=Reflect.getOwnPropertyDescriptor(o,keys[i]);
      if(!d)continue;
      if('value' in d)freeze(d.value);else{freeze(d.get);freeze(d.set);}
    }
    freeze(Reflect.getPrototypeOf(o));
    Object.freeze(o);
  }
  [globalThis,function*(){},(function*(){})(),async function(){},async function*(){},(async function*(){})(),
   [][Symbol.iterator](),''[Symbol.iterator](),new Map()[Symbol.iterator](),new Set()[Symbol.iterator](),
   /a/[Symbol.matchAll]('a'),Promise.resolve()].forEach(freeze);
})();
(function(time,value,__id,__expression){'use strict';var thisLayer=__layer(__id);return eval(__expression);})
)JS";

// Run in a realm of its own, which no expression reaches: when the text's last statement is an
// expression, the body of a function that returns it (the statements before it as they stand);
// null when the text must go through eval. Both parts are parsed again alone and must give the
// same trees, so the function means what the text means.
constexpr const char* kSplitter = R"JS(
(function(text){
  if(/[\r\u2028\u2029]/.test(text))return null;
  var P=Reflect.parse,S=JSON.stringify;
  try{
    var body=P(text,{loc:true}).body,last=body[body.length-1];
    if(!last||last.type!=='ExpressionStatement')return null;
    var lines=text.split('\n'),starts=[0];
    for(var i=0;i<lines.length;i++)starts.push(starts[i]+lines[i].length+1);
    function at(p){return starts[p.line-1]+p.column;}
    var prefix=text.slice(0,at(last.loc.start));
    var expr=text.slice(at(last.expression.loc.start),at(last.expression.loc.end));
    var bare=P(text).body;
    if(S(P(prefix).body)!==S(bare.slice(0,-1)))return null;
    if(S(P('('+expr+'\n)').body[0].expression)!==S(bare[bare.length-1].expression))return null;
    return prefix+'\nreturn ('+expr+'\n);';
  }catch(e){return null;}
})
)JS";

ExpressionEngine& engine() { return Host::current().expressions; }

// One engine per thread that evaluates expressions: its context, global and watch.
struct JsThread {
  JSContext* cx = nullptr;
  std::unique_ptr<JS::PersistentRootedObject> global;
  std::unique_ptr<JS::PersistentRootedValue> call;  // the prelude's last value
  std::unique_ptr<JS::PersistentRootedObject> emptyMatch;  // a regular expression matching ""
  std::unique_ptr<JS::PersistentRootedObject> regExp;      // the global RegExp
  std::unique_ptr<JS::PersistentRootedValue> split;  // kSplitter, in its own realm
  // Per text: the function made from it, or (when it has none) the text as an engine string.
  std::unordered_map<std::string, std::unique_ptr<JS::PersistentRootedValue>> texts;
  std::unique_ptr<WatchedRun> watch;
  DroppedJobs jobs;
  std::string failure;  // why the engine could not start, when it could not
  int depth = 0;
  bool codeRefused = false;  // this top-level evaluation gave eval or Function too long a text

  JsThread() = default;
  ~JsThread() {
    watch.reset();  // the watchdog no longer touches cx
    texts.clear();
    call.reset();
    split.reset();
    emptyMatch.reset();
    regExp.reset();
    global.reset();
    if (cx) JS_DestroyContext(cx);
  }
  bool stopping() const { return watch && watch->stopped() != RunStop::None; }
  // Whether the engine runs, started on first use; false with the reason. Started where too
  // little of the stack is left, it is not: a later evaluation from higher up may start it.
  bool ready(std::string& why);
  void start(uintptr_t limit);
};

JsThread& jsThread() {
  thread_local JsThread t;
  return t;
}

bool stopping(JSContext* cx) { return static_cast<JsThread*>(JS_GetContextPrivate(cx))->stopping(); }

bool onInterrupt(JSContext* cx) { return !stopping(cx); }

// Compiling is out of the watch's reach too: what eval and the Function constructors compile is
// bounded as an expression's text is.
bool codeAllowed(JSContext* cx, JS::RuntimeCode kind, JS::HandleString code) {
  if (kind != JS::RuntimeCode::JS || !code) return false;
  if (JS_GetStringLength(code) <= kMaxExpressionBytes) return true;
  static_cast<JsThread*>(JS_GetContextPrivate(cx))->codeRefused = true;
  return false;
}

const JSSecurityCallbacks kSecurity = {codeAllowed, nullptr};

// The text of the pending exception, cut to kShownChars; empty when the run was stopped
// (nothing pending). Reading it may run the text's own code, still under the watch.
std::string shownException(JSContext* cx) { return exceptionText(cx, kShownChars); }

// Natives never let a C++ exception reach the engine's frames, and stop at once when the run
// was told to.
template <class F>
bool guarded(JSContext* cx, F&& f) {
  if (stopping(cx)) return false;
  try {
    const bool ok = f();
    return ok && !stopping(cx);
  } catch (...) {
    JS_ReportErrorASCII(cx, "the host failed to answer");
    return false;
  }
}

// The layer of the running expression's comp for the id in `v`; null outside one or for an
// unknown id.
const Layer* frameLayer(const JS::Value& v, const ExpressionEngine::Frame*& f) {
  f = engine().frame();
  const double id = v.isNumber() ? v.toNumber() : 0;
  if (!f || !(id >= 1 && id <= 2147483647.0)) return nullptr;
  return findLayer(*f->comp, int32_t(id));
}

bool pushNumbers(JSContext* cx, const double* v, int n, JS::MutableHandleValue out) {
  if (n == 1) {
    out.setNumber(v[0]);
    return true;
  }
  JS::RootedValueArray<4> items(cx);
  for (int i = 0; i < n; ++i) items[std::size_t(i)].setNumber(v[i]);
  JSObject* arr = JS::NewArrayObject(cx, JS::HandleValueArray::subarray(items, 0, std::size_t(n)));
  if (!arr) return false;
  out.setObject(*arr);
  return true;
}

bool layerId(JSContext* cx, unsigned argc, JS::Value* vp) {
  const JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return guarded(cx, [&] {
    const ExpressionEngine::Frame* f = engine().frame();
    int32_t id = 0;
    if (f && args.get(0).isNumber()) {
      const double index = args[0].toNumber();  // 1 is the top layer
      if (index >= 1 && index <= double(f->comp->layers.size()) && index == std::floor(index))
        id = f->comp->layers[std::size_t(index) - 1].id;
    } else if (f && args.get(0).isString() && JS_GetStringLength(args[0].toString()) <= kNameChars) {
      JS::RootedString s(cx, args[0].toString());
      std::string name;  // whole: a name may hold a zero character
      if (!wholeUtf8(cx, s, name)) return false;
      for (const Layer& l : f->comp->layers)
        if (l.name == name) {
          id = l.id;
          break;
        }
    }
    if (id == 0) {
      JS_ReportErrorASCII(cx, "no such layer in this comp");
      return false;
    }
    args.rval().setInt32(id);
    return true;
  });
}

bool layerStream(JSContext* cx, unsigned argc, JS::Value* vp) {
  const JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return guarded(cx, [&] {
    const ExpressionEngine::Frame* f = nullptr;
    const Layer* l = frameLayer(args.get(0), f);
    if (!l || !args.get(1).isInt32()) {
      JS_ReportErrorASCII(cx, "layer gone");
      return false;
    }
    const int32_t number = args[1].toInt32();
    const StreamValue v = transformValueAt(*f->comp, *l, number, f->compTime - l->timeOffset, false);
    if (stopping(cx)) return false;
    const LayerStreamInfo* info = transformStreamInfo(number);
    return pushNumbers(cx, v.data(), info && valueCount(info->type) == 1 ? 1 : 3, args.rval());
  });
}

bool layerName(JSContext* cx, unsigned argc, JS::Value* vp) {
  const JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return guarded(cx, [&] {
    const ExpressionEngine::Frame* f = nullptr;
    const Layer* l = frameLayer(args.get(0), f);
    if (!l) {
      JS_ReportErrorASCII(cx, "layer gone");
      return false;
    }
    JSString* s = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(l->name.data(), l->name.size()));
    if (!s) return false;
    args.rval().setString(s);
    return true;
  });
}

bool toWorld(JSContext* cx, unsigned argc, JS::Value* vp) {
  const JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return guarded(cx, [&] {
    double p[3];
    for (unsigned i = 0; i < 3; ++i)
      if (!JS::ToNumber(cx, args.get(i + 1), &p[i])) return false;  // may run the text's valueOf
    const ExpressionEngine::Frame* f = nullptr;
    const Layer* l = frameLayer(args.get(0), f);
    if (!l) {
      JS_ReportErrorASCII(cx, "layer gone");
      return false;
    }
    const LayerMatrix m = layerToWorld(*f->comp, *l, f->compTime);
    if (stopping(cx)) return false;
    double w[3];
    for (int j = 0; j < 3; ++j) w[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
    return pushNumbers(cx, w, 3, args.rval());
  });
}

const JSFunctionSpec kNatives[] = {JS_FN("__layerId", layerId, 1, 0), JS_FN("__ls", layerStream, 2, 0),
                                   JS_FN("__lname", layerName, 1, 0), JS_FN("__toWorld", toWorld, 4, 0),
                                   JS_FS_END};

// This thread's stack: its low end and size; false when the system does not say.
bool threadStack(uintptr_t& low, std::size_t& size) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* at = nullptr;
  const bool known = pthread_attr_getstack(&attr, &at, &size) == 0 && at && size > 0;
  pthread_attr_destroy(&attr);
  low = reinterpret_cast<uintptr_t>(at);
  return known;
}

// Stack below the engine's limit, which its frames never reach on their own: room for what it
// runs between two checks and for the host's frames a native runs there. An eighth of the stack,
// from 64 KiB to 1 MiB.
std::size_t stackMargin(std::size_t size) { return std::clamp(size / 8, kMinStackMargin, kMaxStackMargin); }

// The engine's stack limits: `limit` for its own code, kScriptReserve above it for scripts. The
// engine counts a quota down from the stack base it recorded when the context was made (the top
// of the stack, whatever was in use then), so that base is read back from the limit a first
// quota gives. False when the base is not above the scripts' limit.
bool setStackLimits(JSContext* cx, uintptr_t limit) {
  constexpr std::size_t kProbe = 4096;
  JS_SetNativeStackQuota(cx, kProbe);
  const uintptr_t base = JS::RootingContext::get(cx)->nativeStackLimit[JS::StackForSystemCode] + (kProbe - 1);
  if (base <= limit + kScriptReserve) return false;
  const std::size_t quota = base - limit + 1;
  JS_SetNativeStackQuota(cx, quota, quota - kScriptReserve, quota - kScriptReserve);
  return true;
}

// Standard classes in `g`, then the text run there; its value must be a function. The realm of
// the expressions gets the host's natives, the splitter's gets the parser.
bool evaluateIn(JSContext* cx, JS::HandleObject g, const char* name, const char* text, bool parser,
                JS::MutableHandleValue fn) {
  if (!g) return false;
  JSAutoRealm realm(cx, g);
  JS::CompileOptions compile(cx);
  compile.setFileAndLine(name, 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  return JS::InitRealmStandardClasses(cx) &&
         (parser ? JS_InitReflectParse(cx, g) : JS_DefineFunctions(cx, g, kNatives)) &&
         source.init(cx, text, std::strlen(text), JS::SourceOwnership::Borrowed) &&
         JS::Evaluate(cx, compile, source, fn) && fn.isObject();
}

bool JsThread::ready(std::string& why) {
  if (watch) return true;
  if (failure.empty()) {
    uintptr_t low = 0;
    std::size_t size = 0;
    if (!threadStack(low, size)) {
      failure = "the expression engine cannot find this thread's stack";
    } else {
      const uintptr_t limit = low + stackMargin(size);
      const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
      const std::size_t left = here > limit + kScriptReserve ? here - limit - kScriptReserve : 0;
      if (left < kStartStack) {
        why = "too little stack left on this thread for the expression engine (" + std::to_string(left >> 10) +
              " KiB, " + std::to_string(kStartStack >> 10) + " KiB needed)";
        return false;
      }
      start(limit);
      if (watch) return true;
    }
  }
  why = failure;
  return false;
}

void JsThread::start(uintptr_t limit) {
  auto fail = [this] {
    if (cx) JS_ClearPendingException(cx);
    failure = "the expression engine could not start";
  };
  cx = newContext(kHeapBytes, this, jobs, onInterrupt, [limit](JSContext* c) {
    JS_SetSecurityCallbacks(c, &kSecurity);
    return setStackLimits(c, limit);
  });
  if (!cx) return fail();
  JS::RootedObject g(cx, newGlobal(cx));
  JS::RootedValue fn(cx);
  if (!g || !evaluateIn(cx, g, "prelude", kPrelude, false, &fn)) return fail();
  JSAutoRealm realm(cx, g);
  JS::RootedObject empty(cx, JS::NewUCRegExpObject(cx, u"", 0, JS::RegExpFlags(JS::RegExpFlag::NoFlags)));
  JS::RootedValue regExpCtor(cx);
  std::size_t from = 0;
  JS::RootedValue matched(cx);
  if (!empty || !JS_GetProperty(cx, g, "RegExp", &regExpCtor) || !regExpCtor.isObject() ||
      !JS::ExecuteRegExp(cx, g, empty, u"", 0, &from, true, &matched))
    return fail();
  JS::RootedValue splitter(cx);
  JS::RootedObject tool(cx, newGlobal(cx));
  if (!evaluateIn(cx, tool, "splitter", kSplitter, true, &splitter)) return fail();
  global = std::make_unique<JS::PersistentRootedObject>(cx, g);
  split = std::make_unique<JS::PersistentRootedValue>(cx, splitter);
  emptyMatch = std::make_unique<JS::PersistentRootedObject>(cx, empty);
  regExp = std::make_unique<JS::PersistentRootedObject>(cx, &regExpCtor.toObject());
  call = std::make_unique<JS::PersistentRootedValue>(cx, fn);
  watch = std::make_unique<WatchedRun>([c = cx] { JS_RequestInterruptCallback(c); });
}

// Brackets making a text ready to run, which the evaluation's time does not count: the text's
// size bounds it.
struct Unwatched {
  WatchedRun& watch;
  explicit Unwatched(WatchedRun& w) : watch(w) { watch.pause(); }
  ~Unwatched() { watch.resume(); }
  Unwatched(const Unwatched&) = delete;
  Unwatched& operator=(const Unwatched&) = delete;
};

// What runs a text, made once per text on this thread: a function of (time, value, layer id)
// when its last statement is an expression, else the text for the prelude's eval. Made in the
// expressions' realm, its time not counted (its memory is).
bool compiled(JsThread& t, const std::string& text, JS::MutableHandleValue out) {
  auto it = t.texts.find(text);
  if (it != t.texts.end()) {
    out.set(*it->second);
    return true;
  }
  const Unwatched unwatched(*t.watch);
  JSContext* cx = t.cx;
  JS::RootedString str(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size())));
  if (!str) return false;
  JS::RootedValue body(cx);
  {
    JSAutoRealm tool(cx, &t.split->toObject());
    JS::RootedValue arg(cx, JS::StringValue(str));
    if (!JS_WrapValue(cx, &arg) || !JS_CallFunctionValue(cx, nullptr, *t.split, JS::HandleValueArray(arg), &body))
      return false;
  }
  if (!JS_WrapValue(cx, &body)) return false;
  out.setString(str);
  if (body.isString()) {
    JS::RootedString bodyText(cx, body.toString());
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, bodyText);
    if (!chars) return false;
    const std::string source =
        "(function(time,value,__id){'use strict';var thisLayer=__layer(__id);{" + std::string(chars.get()) + "\n}})";
    JS::CompileOptions compile(cx);
    compile.setFileAndLine("expression", 1);
    JS::SourceText<mozilla::Utf8Unit> src;
    if (!src.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed) ||
        !JS::Evaluate(cx, compile, src, out))
      return false;
  }
  if (t.texts.size() >= kKeptTexts) t.texts.clear();
  t.texts.emplace(text, std::make_unique<JS::PersistentRootedValue>(cx, out));
  return true;
}

// The result as the stream's value; false with a reason otherwise. Reading an array's elements
// may run the text's getters, still under the watch.
bool readResult(JSContext* cx, const Stream& s, JS::HandleValue result, StreamValue& out, std::string& error) {
  const int n = valueCount(s.type);
  StreamValue v{};
  const std::string notArray = "the result is not an array of " + std::to_string(n) + " numbers";
  if (n == 1) {
    if (!result.isNumber()) {
      error = "the result is not a number";
      return false;
    }
    v[0] = result.toNumber();
  } else {
    bool isArray = false;
    uint32_t length = 0;
    JS::RootedObject arr(cx, result.isObject() ? &result.toObject() : nullptr);
    if (!arr || js::IsProxy(arr) || !JS::IsArrayObject(cx, arr, &isArray) || !isArray ||
        !JS::GetArrayLength(cx, arr, &length) || length != uint32_t(n)) {
      error = shownException(cx);
      if (error.empty()) error = notArray;
      return false;
    }
    JS::RootedValue item(cx);
    for (int i = 0; i < n; ++i) {
      if (!JS_GetElement(cx, arr, uint32_t(i), &item)) {
        error = shownException(cx);
        return false;
      }
      if (!item.isNumber()) {
        error = notArray;
        return false;
      }
      v[std::size_t(i)] = item.toNumber();
    }
  }
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[std::size_t(i)])) {
      error = "the result is not finite";
      return false;
    }
  out = v;
  return true;
}

// One call of the prelude's function over the text; false with a reason otherwise.
bool call(JsThread& t, const Layer& l, const Stream& s, double compTime, const StreamValue& before, StreamValue& out,
          std::string& error) {
  JSContext* cx = t.cx;
  JSAutoRealm realm(cx, *t.global);
  // The last match of a regular expression is kept by the realm: each evaluation starts from an
  // empty match on "" (any match on "" leaves the same), not from another's.
  JS::RootedValue input(cx);
  if (!JS_GetProperty(cx, *t.regExp, "input", &input)) {
    error = shownException(cx);
    return false;
  }
  if (!input.isString() || JS_GetStringLength(input.toString()) != 0) {
    std::size_t from = 0;
    JS::RootedValue matched(cx);
    if (!JS::ExecuteRegExp(cx, *t.global, *t.emptyMatch, u"", 0, &from, true, &matched)) {
      error = shownException(cx);
      return false;
    }
  }
  JS::RootedValueArray<4> args(cx);
  args[0].setNumber(compTime);
  args[2].setInt32(l.id);
  JS::RootedValue run(cx), result(cx);
  const bool ok = compiled(t, s.expression, &run) && pushNumbers(cx, before.data(), valueCount(s.type), args[1]) &&
                  (run.isString() ? (args[3].set(run), JS_CallFunctionValue(cx, nullptr, *t.call, args, &result))
                                  : JS_CallFunctionValue(cx, nullptr, run, JS::HandleValueArray::subarray(args, 0, 3),
                                                         &result)) &&
                  readResult(cx, s, result, out, error);
  if (!ok && error.empty()) error = shownException(cx);
  return ok;
}

// Where `s` sits in its layer, for messages: the layer, and the effect and parameter (counted from
// 1, as the host does) or the layer's own stream.
std::string streamPlace(const Layer& l, const Stream& s) {
  std::string place = "layer \"" + l.name + "\"";
  auto named = [&](const std::map<int32_t, Stream>& streams, const LayerStreamInfo* (*info)(int32_t)) {
    for (const auto& [number, stream] : streams)
      if (&stream == &s) {
        const LayerStreamInfo* i = info ? info(number) : nullptr;
        place += ", " + (i ? std::string(i->name) : "stream " + std::to_string(number));
        return true;
      }
    return false;
  };
  for (std::size_t e = 0; e < l.effects.size(); ++e)
    for (std::size_t i = 0; i < l.effects[e].params.size(); ++i)
      if (&l.effects[e].params[i] == &s)
        return place + ", effect " + std::to_string(e + 1) + " \"" + effectName(l.effects[e]) + "\", parameter " +
               std::to_string(i + 1);
  if (named(l.transform, transformStreamInfo) || named(l.light.streams, lightStreamInfo) ||
      named(l.camera.streams, nullptr))
    return place;
  for (const Mask& m : l.masks)
    for (const auto& [stream, name] :
         {std::pair{&m.opacity, "opacity"}, {&m.feather, "feather"}, {&m.expansion, "expansion"}})
      if (stream == &s) return place + ", mask " + std::to_string(m.id) + " " + name;
  if (&l.text.size == &s) return place + ", text size";
  return place;
}

}  // namespace

ExpressionEngine::~ExpressionEngine() = default;

StreamValue ExpressionEngine::evaluate(const Comp& c, const Layer& l, const Stream& s, double layerTime) {
  const StreamValue before = valueAt(s, layerTime);
  if (!s.expressionEnabled || s.expression.empty()) return before;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++evaluations_;
  if (const auto off = switchedOff_.find(s.expression); off != switchedOff_.end()) {
    record(streamPlace(l, s) + ": switched off in this run, " + off->second);
    return before;
  }
  for (const Stream* a : active_)
    if (a == &s) {
      record(streamPlace(l, s) + ": expression cycle");
      return before;
    }
  StreamValue out = before;
  std::string error;
  bool stopped = false;
  active_.push_back(&s);
  frames_.push_back(Frame{&c, layerTime + l.timeOffset});
  const bool ok = run(l, s, layerTime, before, out, error, stopped);
  frames_.pop_back();
  active_.pop_back();
  if (ok) return out;
  record(streamPlace(l, s) + ": " + error);
  if (stopped) {
    switchedOff_.emplace(s.expression, error);
    if (report_) report_(streamPlace(l, s) + ": expression " + error + "; switched off for the rest of the run");
  }
  return before;
}

bool ExpressionEngine::run(const Layer& l, const Stream& s, double layerTime, const StreamValue& before,
                           StreamValue& out, std::string& error, bool& stopped) {
  if (s.expression.size() > kMaxExpressionBytes) {
    error = "the expression is longer than " + std::to_string(kMaxExpressionBytes) + " bytes";
    return false;
  }
  JsThread& t = jsThread();
  if (!t.ready(error)) return false;
  const bool top = t.depth == 0;
  if (top) {
    t.watch->begin();
    t.codeRefused = false;
  }
  ++t.depth;
  bool ok = false;
  try {  // the host's own allocations; the depth and the watch must be put back whatever happens
    ok = call(t, l, s, layerTime + l.timeOffset, before, out, error);
  } catch (...) {
    error = "the host failed to evaluate";
  }
  --t.depth;
  const RunStop stop = t.watch->stopped();
  if (stop != RunStop::None) {
    ok = false;
    char limit[96];
    if (stop == RunStop::Time)
      std::snprintf(limit, sizeof limit, "stopped after %g s of processor time", kExpressionSeconds);
    else
      std::snprintf(limit, sizeof limit, "stopped: allocated more than %zu MiB", kExpressionGrowthBytes >> 20);
    error = limit;
  } else if (!ok && t.codeRefused) {
    error = "eval or Function was given code of more than " + std::to_string(kMaxExpressionBytes) + " characters";
  } else if (!ok && error.empty()) {
    error = "stopped";
  }
  if (top) {
    t.watch->end();
    stopped = stop != RunStop::None;
    // What a stopped or failed run allocated goes now, not with some later evaluation.
    if (stopped) JS_GC(t.cx);
  }
  return ok;
}

void ExpressionEngine::record(std::string error) {
  ++errorCount_;
  errors_.push_back(std::move(error));
  if (errors_.size() > kKeptErrors) errors_.pop_front();
}

std::vector<std::string> ExpressionEngine::errors() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return {errors_.begin(), errors_.end()};
}

int64_t ExpressionEngine::errorCount() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return errorCount_;
}

int64_t ExpressionEngine::evaluations() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return evaluations_;
}

void ExpressionEngine::reportStopsTo(std::function<void(const std::string&)> report) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  report_ = std::move(report);
}

void ExpressionEngine::clearErrors() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  errors_.clear();
  errorCount_ = 0;
}

StreamValue streamValue(const Comp& c, const Layer& l, const Stream& s, double layerTime, bool preExpression) {
  if (preExpression || !s.expressionEnabled || s.expression.empty()) return valueAt(s, layerTime);
  return Host::current().expressions.evaluate(c, l, s, layerTime);
}

}  // namespace host
