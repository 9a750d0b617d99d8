#include "host/expressions.h"

#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/Exception.h>
#include <js/GCAPI.h>
#include <js/GlobalObject.h>
#include <js/HeapAPI.h>
#include <js/MemoryMetrics.h>
#include <js/Object.h>
#include <js/Principals.h>
#include <js/PropertyAndElement.h>
#include <js/Proxy.h>
#include <js/RegExp.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/String.h>
#include <js/ValueArray.h>
#include <js/experimental/TypedData.h>
#include <js/friend/ErrorMessages.h>
#include <jsapi.h>
#include <jsfriendapi.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "host/call_bounds.h"
#include "host/engine_allocations.h"
#include "host/expression_watchdog.h"
#include "host/host.h"
#include "host/js_engine.h"
#include "host/layer_xform.h"
#include "host/params.h"
#include "host/shown_text.h"

namespace host {
namespace {

// What one thread's engine may hold in its collected heap, half the memory bound (lowered with it
// by tests); past it an evaluation is out of memory.
constexpr uint32_t kHeapBytes = uint32_t(kExpressionMemoryBytes / 2);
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

// The longest string a string method, JSON.parse or the RegExp constructor takes and a built-in
// makes, the most character comparisons one search may ask (m characters sought in n ask
// (n - m + 1) * m at worst) and the most keys one call may list: no one call of them then runs for
// long. Work inside one call of a built-in is out of the watch's reach, and the engine's own bound
// on a string's length is 2^30.
constexpr std::size_t kMaxStringChars = std::size_t(1) << 18;
constexpr std::size_t kMaxSearchComparisons = std::size_t(1) << 28;
constexpr std::size_t kMaxListedKeys = std::size_t(1) << 16;
// The characters of the keys a proxy's ownKeys trap gives, all of them, which the engine makes
// property keys in one call: 64 a key on average.
constexpr std::size_t kMaxListedChars = kMaxListedKeys * 64;
// The processor time an evaluation must itself have taken for a stop to be put down to its text
// (for memory it is half the bound, grown while it ran).
constexpr auto kToBlameNs = int64_t(kExpressionSeconds * 0.5e9);
// The engine collects garbage whenever what it holds has grown by a fifth since its last
// collection, in its collected heap or outside it from 16 MiB on (strings' characters, array
// elements, buffers); by its own defaults it lets it grow by half, and a small heap collected
// often to three times as much. Each collection during an evaluation has the engine's memory
// measured at the next interrupt, and marks the last measure as out of date for the next reader's
// start (see knownBytes).
constexpr uint32_t kGrowthPercent = 120;
// The codes whose compile's bytes are kept: an expression's text, and the code given to eval or a
// Function constructor, at most kMaxExpressionBytes each.
constexpr std::size_t kMeasuredCompiles = 1024;
constexpr std::size_t kMeasuredChars = std::size_t(1) << 24;
constexpr uint32_t kMallocBaseMiB = 16;
// The most bytes one count of buffers may say (the count is a double from the text's side).
constexpr double kMostCounted = double(std::size_t(1) << 60);
// Longest name in a stream's place as reported (layer, effect and parameter names).
constexpr std::size_t kPlaceNameBytes = 100;

// Layer objects read their streams through the native functions below, at the comp time of the
// expression being run; they hold only an id.
constexpr const char* kLayers = R"JS(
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
)JS";

// Buffers are counted against the memory bound as they are made, not at the engine's next
// collection, which a text making them in straight code never reaches. The ArrayBuffer and
// typed-array constructors (which the typed arrays' from, of, slice, map, filter and subarray and
// a buffer's slice reach through `constructor` and the species) are each taken over by a proxy
// (its name and length the constructor's, shown as native code) that hands the host's counting
// native the bytes the call will make, when its argument says so without running the text's code
// (a length, made a number here once as the constructor would, or a typed array to copy); a view
// of a buffer makes none. The bounds on one call, run after, take these over again and make a
// typed array of other values by its length (call_bounds.cpp): any other argument is counted
// once made. Whether a value is a typed array or a buffer is asked of a native, which throws
// nothing. The slices, maps and filters say what they made too: where an instance's `constructor`
// or species is taken away they reach the engine's own constructor, whose typed arrays the
// engine's measure of its memory does not see (those not made through a proxy are told apart).
// The native may refuse (see countBuffers). Run with the natives, the counting one then removed.
constexpr const char* kCounted = R"JS(
(function(count,size){
  'use strict';
  var apply=Reflect.apply,construct=Reflect.construct,define=Object.defineProperty,trunc=Math.trunc,
      AB=ArrayBuffer,TA=Object.getPrototypeOf(Int8Array).prototype,
      proxied=new WeakSet(),add=WeakSet.prototype.add,has=WeakSet.prototype.has;
  function isObject(v){return v!==null&&(typeof v==='object'||typeof v==='function');}
  function made(v){count(size(v,true),true,false);return v;}
  [AB,Int8Array,Uint8Array,Uint8ClampedArray,Int16Array,Uint16Array,Int32Array,Uint32Array,Float32Array,
   Float64Array,BigInt64Array,BigUint64Array].forEach(function(F){
    var bytes=F===AB?1:F.BYTES_PER_ELEMENT;
    var P=new Proxy(F,{construct:function(t,args,target){
      var a=args[0],after=false;
      if(args.length>0&&(F===AB||!isObject(a)))args[0]=a=+a;
      if(!isObject(a)){
        count(a>0?trunc(a)*bytes:0,false,false);
      }else{
        var length=size(a,false);
        if(length>=0)count(length*bytes,false,false);
        else after=size(a,true)<0;  // a view of a buffer makes nothing
      }
      var v=construct(F,args,target);
      if(F!==AB)apply(add,proxied,[v]);
      return after?made(v):v;
    }});
    define(F.prototype,'constructor',{value:P});
    define(globalThis,F.name,{value:P});
  });
  ['slice','map','filter'].forEach(function(k){
    var f=TA[k];
    define(TA,k,{value:new Proxy(f,{apply:function(t,self,args){
      var v=apply(f,self,args),n=size(v,true);
      count(n,true,n>0&&!apply(has,proxied,[v]));
      return v;
    }})});
  });
  var slice=AB.prototype.slice;
  define(AB.prototype,'slice',{value:new Proxy(slice,{apply:function(t,self,args){return made(apply(slice,self,args));}})});
})(__countBuffers,__bufferSize);
delete globalThis.__countBuffers;
)JS";

// Then everything reachable from the global and the built-ins reachable only through instances is
// frozen, so no expression can change what another computes, and the global takes nothing new.
// The last value is the function every evaluation calls: its parameters are the expression's own
// values, which no text can make fail, and strict direct eval keeps the text's declarations to
// that one call.
constexpr const char* kFrozen = R"JS(
(function(){
  'use strict';
  delete globalThis.WebAssembly;delete globalThis.Atomics;delete globalThis.SharedArrayBuffer;delete globalThis.Intl;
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

// The whole prelude: the layer objects, the counted buffers, the bounded built-ins with the
// expressions' bounds (call_bounds.h), which take the counted constructors over, the freeze.
std::string prelude() {
  const CallBounds bounds{kMaxStringChars, kMaxStringChars, kMaxExpressionBytes, kMaxSearchComparisons,
                          kMaxListedKeys,  kMaxListedChars, "an expression"};
  return std::string(kLayers) + kCounted + callBoundsText(bounds) + kFrozen;
}

ExpressionEngine& engine() { return Host::current().expressions; }

// One engine per thread that evaluates expressions: its context, global and watch.
struct JsThread {
  JSContext* cx = nullptr;
  std::unique_ptr<JS::PersistentRootedObject> global;
  std::unique_ptr<JS::PersistentRootedValue> call;         // the prelude's last value
  std::unique_ptr<JS::PersistentRootedObject> emptyMatch;  // a regular expression matching ""
  std::unique_ptr<WatchedRun> watch;
  DroppedJobs jobs;
  std::string failure;  // why the engine could not start, when it could not
  int depth = 0;
  // Of this top-level evaluation: the characters of the code eval or Function was last refused (0
  // for none, and once the error has said so), why the code last refused could not be measured
  // (empty likewise), the place
  // of the text a stop was put down to (empty while none was), the memory bound, whether the
  // engine ran out of memory, and what it held (and was asked for) when it was stopped for memory,
  // as the measure knows it or (`stoppedByCount`) as the count of its allocations does.
  std::size_t codeRefused = 0;
  std::string codeUnmeasured;
  std::string stoppedPlace;
  std::size_t memoryBound = kExpressionMemoryBytes;
  uint32_t heapBound = kHeapBytes;
  bool outOfMemory = false;
  std::size_t stoppedBytes = 0;
  bool stoppedByCount = false;
  // What compiling each code took, by its text (up to kMeasuredCompiles codes of kMeasuredChars
  // characters in all, then forgotten together).
  std::unordered_map<std::u16string, std::size_t> compileBytes;
  std::size_t compileChars = 0;
  // The engine's allocations on this thread while a top-level evaluation runs, bounded where they
  // are made, and whether their count, nearing the bound, asked for a collection.
  EngineAllocations allocations;
  bool collectAsked = false;
  // The context runs without the young generation: its store buffer's tables are allocations the
  // engine cannot do without, too large to be let through a refusal (engine_allocations.h).
  std::unique_ptr<JS::AutoDisableGenerationalGC> oneGeneration;
  // The engine's memory at the last measure, the bytes of buffers counted as made since the last
  // collection, and those of this top-level evaluation's typed arrays that the measure does not see
  // (kCounted); a collection since makes the measure out of date. A collection during an
  // evaluation asks for a measure; one is being taken (its own collection asks for none).
  std::size_t measuredBytes = 0;
  std::size_t madeSince = 0;
  std::size_t unseenBytes = 0;
  bool measureOutOfDate = true;
  bool measureAsked = false;
  bool measuring = false;

  JsThread() = default;
  ~JsThread() {
    watch.reset();  // the watchdog no longer touches cx
    call.reset();
    emptyMatch.reset();
    global.reset();
    oneGeneration.reset();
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

JsThread& jsThread(JSContext* cx) { return *static_cast<JsThread*>(JS_GetContextPrivate(cx)); }

bool stopping(JSContext* cx) { return jsThread(cx).stopping(); }

std::size_t usableSize(const void* p) { return malloc_usable_size(const_cast<void*>(p)); }

// What the engine of this thread holds: its collected heap and what its strings, objects and
// buffers hold outside it. A walk over the heap, so measured only when the watch asks.
std::size_t engineBytes(JSContext* cx) {
  JS::ServoSizes sizes;
  if (!JS::AddServoSizeOf(cx, usableSize, nullptr, &sizes)) return 0;
  return sizes.gcHeapUsed + sizes.gcHeapUnused + sizes.gcHeapAdmin + sizes.mallocHeap + sizes.nonHeap;
}

// What the engine holds as far as the last measure and the counts since know it.
std::size_t heldBytes(const JsThread& t) { return t.measuredBytes + t.unseenBytes + t.madeSince; }

// The engine's memory measured, what is garbage collected first when `collect` says or when what
// it holds (the buffers made since the last collection counted too: the measure misses the young
// ones) and `asked` (bytes about to be made) pass the bound; past it still, the run is stopped.
void measureMemory(JSContext* cx, JsThread& t, std::size_t asked = 0, bool collect = false) {
  t.measuring = true;
  if (!collect) t.measuredBytes = engineBytes(cx);
  if (collect || heldBytes(t) + asked > t.memoryBound) {
    JS_GC(cx);  // no buffer made since, then (see onCollected)
    t.measuredBytes = engineBytes(cx);
  }
  t.measuring = false;
  t.measureOutOfDate = t.measureAsked = false;
  if (heldBytes(t) + asked > t.memoryBound && !t.stoppedByCount) {
    t.stoppedBytes = heldBytes(t) + asked;
    t.watch->stopForMemory();
  }
}

// What the engine holds now as far as it is known without a walk over its heap (heldBytes), the
// buffers made since the last collection counted garbage or not (collected and measured first
// when they are many). Other growth without a collection is less than a collection's step
// (kGrowthPercent); after one, the engine is measured again.
std::size_t knownBytes(JSContext* cx, JsThread& t) {
  if (t.madeSince > t.memoryBound / 8)
    measureMemory(cx, t, 0, true);
  else if (t.measureOutOfDate)
    measureMemory(cx, t);
  return heldBytes(t);
}

// The engine ran out of memory, its collected heap full or refused more by the system: a memory
// stop, put down by the same rule to the text that took what the engine held. Measured as it is,
// garbage and all (the text that took it has just returned), at least as the count knows it when
// the measure itself finds no memory. Where the count of its allocations refused one, the stop is
// the bound's, as the count put it.
void stopForOutOfMemory(JSContext* cx, JsThread& t) {
  JS_ClearPendingException(cx);
  if (t.stoppedByCount) return;
  t.measuring = true;
  t.stoppedBytes = std::max(engineBytes(cx) + t.unseenBytes, heldBytes(t));
  t.measuring = false;
  t.outOfMemory = true;
  t.watch->stopForMemory();
}

// A memory stop by the count of the engine's allocations, put down to the text by what the count
// held (with what was asked) when it first stopped the evaluation.
void stopByCount(JsThread& t, std::size_t bytes) {
  if (!t.stoppedByCount) {
    t.stoppedBytes = bytes;
    t.stoppedByCount = true;
  }
  t.watch->stopForMemory();
}

// Told by the count of the engine's allocations on this thread, from inside the allocator, where
// asking for an interrupt that may wait is all the engine may be asked: nearing the bound, what
// is garbage is collected and the engine measured at the next interrupt; an allocation refused is
// a memory stop (the engine goes on to report running out of memory), as a measure past the bound
// is, put down to the text by what the evaluation had made and asked for when the first was
// refused.
void allocationsTold(void* owner, std::size_t bytes, bool refused) {
  JsThread& t = *static_cast<JsThread*>(owner);
  if (!refused) {
    t.collectAsked = true;
  } else {
    stopByCount(t, bytes);
  }
  JS_RequestInterruptCallbackCanWait(t.cx);
}

// The evaluation goes on unless it was told to stop; when the watch or a collection asks, the
// engine's memory is measured, and collected first when the count of its allocations asks.
bool onInterrupt(JSContext* cx) {
  JsThread& t = jsThread(cx);
  const bool watchAsked = t.watch->memoryCheckAsked();
  const bool collect = std::exchange(t.collectAsked, false);
  if ((std::exchange(t.measureAsked, false) || watchAsked || collect) && t.depth > 0) {
    measureMemory(cx, t, 0, collect);
    if (collect) noticeAgain(t.allocations);
  }
  return !t.stopping();
}

// After a collection the buffers made before it are in a measure or gone, and the last measure is
// out of date; while an evaluation runs it asks for a measure at the next interrupt (the engine's
// state is its collector's until the callback returns). As one begins, what the count made so far
// is what the helper threads may free of it.
void onCollected(JSContext* cx, JSGCStatus status, JS::GCReason, void*) {
  JsThread& t = jsThread(cx);
  if (status == JSGC_BEGIN && t.depth > 0) collectionBegins(t.allocations);
  if (status != JSGC_END) return;
  t.madeSince = 0;
  if (t.measuring) return;
  t.measureOutOfDate = true;
  if (t.depth == 0) return;
  t.measureAsked = true;
  JS_RequestInterruptCallback(cx);
}

// The memory held so far by the evaluation on this thread, as its count knows it, with `asked`
// more, when past the bound: a memory stop, put down to the text as the count's are.
bool stoppedByItsCount(JsThread& t, std::size_t asked = 0) {
  const std::size_t held = std::max(countedBytes(t.allocations) + asked, peakBytes(t.allocations));
  if (t.depth == 0 || held <= t.memoryBound) return false;
  stopByCount(t, held);
  return true;
}

// Why a compile failed: on a slip of the code's own (its syntax, or what the engine refuses of
// it), on what only the code's place allows (`new.target` outside a function, `super.x` outside a
// method, `super()` outside a derived class's constructor), or on too little stack left or no
// memory, which says nothing of what compiling the code takes: then `why` is the engine's message.
enum class CompileFailure { OwnSlip, PlaceSlip, Unmeasured };

CompileFailure compileFailure(JSContext* cx, std::string& why) {
  JS::RootedValue e(cx);
  JS::RootedObject o(cx, JS_GetPendingException(cx, &e) && e.isObject() ? &e.toObject() : nullptr);
  const JSErrorReport* report = o ? JS_ErrorFromException(cx, o) : nullptr;
  if (!report || report->errorNumber == JSMSG_OVER_RECURSED) {
    why = report && report->message() ? report->message().c_str() : "the engine ran out of memory";
    return CompileFailure::Unmeasured;
  }
  return report->errorNumber == JSMSG_BAD_NEWTARGET || report->errorNumber == JSMSG_BAD_SUPERPROP ||
                 report->errorNumber == JSMSG_BAD_SUPERCALL
             ? CompileFailure::PlaceSlip
             : CompileFailure::OwnSlip;
}

// What compiling `code` takes of the count at most. Compiling checks the syntax of each regular
// expression in the code with allocations the engine cannot do without (a refusal there ends the
// process), in proportion to the expression but many times its length (tens of kilobytes of
// character classes take hundreds of megabytes): measured by compiling the code once with nothing
// refused, and kept by its text for the evaluations after, which compile it again. eval compiles
// code in its caller's place, where `new.target`, `super` and `super()` may stand: code that fails
// alone on one of them is measured again as a method's body (sloppy, as its caller may be) and,
// failing there on `super()`, as a derived class's constructor (strict, the one place `super()` may
// stand), its first line made a comment where it is a `#!` line, which only the start of code may
// hold. Code that fails on a slip of its own is not compiled again: the real compile meets the slip
// as soon as the measure did, or sooner. So does code that compiles in none, unless it names what
// only its caller's place allows beside the slip: that is taken to need a quarter of the bound at
// least. The measure's time is the evaluation's: past the time limit no further compile is made,
// and what was measured is not kept (the evaluation is stopped). A compile that fails for too
// little stack (where the real compile, with a little more, may get past where the measure
// stopped) or memory leaves the code unmeasured: nothing then, and nothing kept.
std::optional<std::size_t> compileBytes(JSContext* cx, JsThread& t, JS::HandleString code) {
  std::u16string text(JS_GetStringLength(code), u'\0');
  if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(text.data(), text.size()), code)) {
    JS_ClearPendingException(cx);
    return 0;  // the compile that follows fails the same way
  }
  if (const auto known = t.compileBytes.find(text); known != t.compileBytes.end()) return known->second;
  const std::size_t from = countedBytes(t.allocations);
  openWindow(t.allocations);
  ++t.allocations.unrefused;
  CompileFailure failure = CompileFailure::OwnSlip;  // of the last compile that failed
  std::string why;
  auto compiles = [&](const std::u16string& code) {
    JS::CompileOptions options(cx);
    options.setFileAndLine("measured", 1);
    JS::SourceText<char16_t> source;
    bool compiled = false;
    if (source.init(cx, code.data(), code.size(), JS::SourceOwnership::Borrowed)) {
      JS::Rooted<JSScript*> script(cx, JS::Compile(cx, options, source));
      compiled = script != nullptr;
    }
    if (!compiled) failure = compileFailure(cx, why);
    JS_ClearPendingException(cx);
    return compiled;
  };
  const auto placeSlip = [&] { return failure == CompileFailure::PlaceSlip && !t.stopping(); };
  std::u16string body = text;
  if (body.starts_with(u"#!")) body.replace(0, 2, u"//");
  bool known = compiles(text);
  const bool ownSlip = !known && failure == CompileFailure::OwnSlip;
  if (!known && placeSlip()) known = compiles(u"({m(){\n" + body + u"\n}})");
  if (!known && placeSlip()) known = compiles(u"(class extends Object{constructor(){\n" + body + u"\n}})");
  --t.allocations.unrefused;
  if (!known && failure == CompileFailure::Unmeasured) {
    t.codeUnmeasured = why;
    return std::nullopt;
  }
  std::size_t bytes = windowPeakBytes(t.allocations) > from ? windowPeakBytes(t.allocations) - from : 0;
  const auto names = [&](std::u16string_view word) { return text.find(word) != std::u16string::npos; };
  if (!known && !ownSlip && (names(u"new.target") || names(u"super") || text.starts_with(u"#!")))
    bytes = std::max(bytes, t.memoryBound / 4);
  if (t.stopping()) return bytes;
  if (t.compileBytes.size() >= kMeasuredCompiles || t.compileChars + text.size() > kMeasuredChars) {
    t.compileBytes.clear();
    t.compileChars = 0;
  }
  t.compileChars += text.size();
  t.compileBytes.emplace(std::move(text), bytes);
  return bytes;
}

// Compiling is out of the watch's reach too: what eval and the Function constructors compile
// (every text among it) is bounded as an expression's text is, and compiled only where what it
// takes fits under the memory bound (a memory stop otherwise), so that nothing the compile cannot
// do without is refused, and only while the evaluation may go on (its measure may have taken the
// time); code whose compile could not be measured is refused.
bool codeAllowed(JSContext* cx, JS::RuntimeCode kind, JS::HandleString code) {
  if (kind != JS::RuntimeCode::JS || !code) return false;
  JsThread& t = jsThread(cx);
  if (stoppedByItsCount(t)) return false;
  if (!codeWithinBound(cx, code, kMaxExpressionBytes)) {
    t.codeRefused = JS_GetStringLength(code);
    return false;
  }
  if (t.depth == 0) return true;
  const std::optional<std::size_t> bytes = compileBytes(cx, t, code);
  return bytes && !t.stopping() && !stoppedByItsCount(t, *bytes);
}

const JSSecurityCallbacks kSecurity = {codeAllowed, nullptr};

// The text of the pending exception, cut to kShownChars; empty when the run was stopped
// (nothing pending). Reading it may run the text's own code, still under the watch.
std::string shownException(JSContext* cx) { return exceptionText(cx, kShownChars); }

// Why the engine failed: the pending exception's text, or nothing when it is the engine's own out
// of memory, which is made a memory stop (a text may throw "out of memory" itself: that is only
// its message).
std::string pendingFailure(JSContext* cx) {
  if (!JS_IsThrowingOutOfMemory(cx)) return shownException(cx);
  stopForOutOfMemory(cx, jsThread(cx));
  return {};
}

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

// What the text's buffers and typed arrays make, counted by the prelude (kCounted): `bytes` about to
// be made, or (the second argument true) just made, which the engine's measure does not see when
// the third is true. When what the engine holds as far as the counts know could pass the bound,
// what is garbage is collected and the engine measured at once; bytes about to be made that would
// take it past are refused with a memory stop, which the text cannot catch.
bool countBuffers(JSContext* cx, unsigned argc, JS::Value* vp) {
  const JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  JsThread& t = jsThread(cx);
  if (t.depth == 0) return true;  // the prelude's own
  return guarded(cx, [&] {
    const double n = args.get(0).isNumber() ? args[0].toNumber() : 0;
    const std::size_t bytes = n > 0 ? std::size_t(std::min(n, kMostCounted)) : 0;
    const bool made = args.get(1).isTrue();
    if (made && args.get(2).isTrue())
      t.unseenBytes += bytes;
    else if (made)
      t.madeSince += bytes;
    if (heldBytes(t) + (made ? 0 : bytes) > t.memoryBound) {
      measureMemory(cx, t, made ? 0 : bytes, true);
      if (!made) t.madeSince = bytes;
    } else if (!made) {
      t.madeSince += bytes;
    }
    return true;
  });
}

// A regular expression's work begins (true) or ends: the count refuses nothing meanwhile, as
// compiling a pattern allocates what the engine cannot do without (a refusal there ends the
// process). It is not begun once the evaluation held more than the bound (a memory stop, at once);
// one such work takes what its pattern and string take (each of at most kMaxStringChars), past
// which the evaluation is stopped as it returns.
bool regExpWork(JSContext* cx, unsigned argc, JS::Value* vp) {
  const JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() == 0) {  // asked whether the engine's allocations are counted
    args.rval().setBoolean(true);
    return true;
  }
  JsThread& t = jsThread(cx);
  if (!args.get(0).isTrue()) {
    if (t.allocations.unrefused > 0) --t.allocations.unrefused;
    return true;
  }
  if (stoppedByItsCount(t)) return false;
  ++t.allocations.unrefused;
  return true;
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

const JSFunctionSpec kNatives[] = {JS_FN("__layerId", layerId, 1, 0),           JS_FN("__ls", layerStream, 2, 0),
                                   JS_FN("__lname", layerName, 1, 0),           JS_FN("__toWorld", toWorld, 4, 0),
                                   JS_FN("__countBuffers", countBuffers, 3, 0), JS_FS_END};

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

// Standard classes and the host's natives in `g`, then the prelude run there; its value must be a
// function.
bool evaluatePrelude(JSContext* cx, JS::HandleObject g, JS::MutableHandleValue fn) {
  JSAutoRealm realm(cx, g);
  JS::CompileOptions compile(cx);
  compile.setFileAndLine("prelude", 1);
  const std::string text = prelude();
  JS::SourceText<mozilla::Utf8Unit> source;
  return JS::InitRealmStandardClasses(cx) && JS_DefineFunctions(cx, g, kNatives) &&
         defineCallBoundNatives(cx, g, regExpWork) &&
         source.init(cx, text.data(), text.size(), JS::SourceOwnership::Borrowed) &&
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
  if (!countEngineAllocations()) {
    failure = "the expression engine's allocations cannot be counted";
    return;
  }
  cx = newContext(kHeapBytes, this, jobs, onInterrupt, [limit](JSContext* c) {
    JS_SetSecurityCallbacks(c, &kSecurity);
    return setStackLimits(c, limit);
  });
  if (!cx) return fail();
  oneGeneration = std::make_unique<JS::AutoDisableGenerationalGC>(cx);
  JS_SetGCCallback(cx, onCollected, nullptr);
  for (const JSGCParamKey key :
       {JSGC_HIGH_FREQUENCY_SMALL_HEAP_GROWTH, JSGC_HIGH_FREQUENCY_LARGE_HEAP_GROWTH, JSGC_LOW_FREQUENCY_HEAP_GROWTH})
    JS_SetGCParameter(cx, key, kGrowthPercent);
  JS_SetGCParameter(cx, JSGC_MALLOC_THRESHOLD_BASE, kMallocBaseMiB);
  JS::RootedObject g(cx, newGlobal(cx));
  JS::RootedValue fn(cx);
  if (!g || !evaluatePrelude(cx, g, &fn)) return fail();
  JSAutoRealm realm(cx, g);
  JS::RootedObject empty(cx, JS::NewUCRegExpObject(cx, u"", 0, JS::RegExpFlags(JS::RegExpFlag::NoFlags)));
  if (!empty) return fail();
  global = std::make_unique<JS::PersistentRootedObject>(cx, g);
  emptyMatch = std::make_unique<JS::PersistentRootedObject>(cx, empty);
  call = std::make_unique<JS::PersistentRootedValue>(cx, fn);
  watch = std::make_unique<WatchedRun>([c = cx] { JS_RequestInterruptCallback(c); });
  allocations.told = allocationsTold;
  allocations.owner = this;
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
      error = pendingFailure(cx);
      if (error.empty()) error = notArray;
      return false;
    }
    JS::RootedValue item(cx);
    for (int i = 0; i < n; ++i) {
      if (!JS_GetElement(cx, arr, uint32_t(i), &item)) {
        error = pendingFailure(cx);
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

// One call of the prelude's function over the text, whose eval makes the text ready and runs it,
// all of it watched; false with a reason otherwise.
bool call(JsThread& t, const Layer& l, const Stream& s, double compTime, const StreamValue& before, StreamValue& out,
          std::string& error) {
  JSContext* cx = t.cx;
  JSAutoRealm realm(cx, *t.global);
  // The last match of a regular expression is kept by the realm: each evaluation starts from an
  // empty match on "" (any match on "" leaves the same), not from another's. Always: a text may
  // set RegExp.input apart from the match it keeps.
  std::size_t from = 0;
  JS::RootedValue matched(cx);
  if (!JS::ExecuteRegExp(cx, *t.global, *t.emptyMatch, u"", 0, &from, true, &matched)) {
    error = pendingFailure(cx);
    return false;
  }
  JS::RootedValueArray<4> args(cx);
  args[0].setNumber(compTime);
  args[2].setInt32(l.id);
  JSString* text = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(s.expression.data(), s.expression.size()));
  if (text) args[3].setString(text);
  JS::RootedValue result(cx);
  const bool ok = text && pushNumbers(cx, before.data(), valueCount(s.type), args[1]) &&
                  JS_CallFunctionValue(cx, nullptr, *t.call, args, &result) && readResult(cx, s, result, out, error);
  if (!ok && error.empty()) error = pendingFailure(cx);
  return ok;
}

// Where `s` sits in its layer, for messages: the layer, and the effect and parameter (counted from
// 1, as the host does, and named when the host knows the name) or the layer's own stream. Names
// come from the project: each is shown fit for a line and bounded (see shownText).
std::string streamPlace(const Layer& l, const Stream& s) {
  const auto quoted = [](std::string_view name) { return "\"" + shownText(name, kPlaceNameBytes) + "\""; };
  std::string place = "layer " + quoted(l.name);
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
      if (&l.effects[e].params[i] == &s) {
        const LayerEffect& effect = l.effects[e];  // its own name not copied: it may be long
        place += ", effect " + std::to_string(e + 1) + " " +
                 quoted(effect.name.empty() ? effectName(effect) : std::string_view(effect.name)) + ", parameter " +
                 std::to_string(i + 1);
        Param known;  // its name, once an effect of the kind has added its parameters
        if (Host::current().knownParam(l.effects[e].matchName, int32_t(i + 1), known))
          place += " " + quoted(known.def.name);
        return place;
      }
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
  StreamValue out = before;
  std::string error;
  Blame blame = Blame::Own;
  bool ok = false;
  if (std::find(active_.begin(), active_.end(), &s) != active_.end()) {
    error = "a cycle, its stream is read while it is evaluated";
  } else {
    active_.push_back(&s);
    frames_.push_back(Frame{&c, layerTime + l.timeOffset});
    ok = run(l, s, layerTime, before, out, error, blame);
    frames_.pop_back();
    active_.pop_back();
  }
  if (ok) return out;
  const std::string place = streamPlace(l, s);
  record(place + ": " + error);
  if (blame == Blame::Stopped) {
    switchedOff_.emplace(s.expression, error);
    report(s.expression, place + ": expression " + error + "; switched off for the rest of the run");
  } else if (blame == Blame::Own && !reported_.contains(s.expression)) {
    report(s.expression, place + ": expression failed: " + shownText(error, kReportedBytes, true));
  } else if (blame == Blame::Host && !hostReported_) {
    hostReported_ = true;
    if (report_) report_("expressions not evaluated: " + error + "; their streams keep their values before");
  }
  return before;
}

bool ExpressionEngine::run(const Layer& l, const Stream& s, double layerTime, const StreamValue& before,
                           StreamValue& out, std::string& error, Blame& blame) {
  if (s.expression.size() > kMaxExpressionBytes) {
    error = "the expression is longer than " + std::to_string(kMaxExpressionBytes) + " bytes";
    return false;
  }
  JsThread& t = jsThread();
  if (!t.ready(error)) {
    blame = Blame::Host;
    return false;
  }
  const bool top = t.depth == 0;
  if (top) {
    t.codeRefused = 0;
    t.codeUnmeasured.clear();
    t.outOfMemory = t.stoppedByCount = false;
    t.memoryBound = Host::current().bounds.expressionMemoryBytes;
    if (const auto heap = uint32_t(std::min<std::size_t>(t.memoryBound / 2, kHeapBytes)); heap != t.heapBound)
      JS_SetGCParameter(t.cx, JSGC_MAX_BYTES, t.heapBound = heap);
    t.allocations.bound = t.memoryBound;
    t.collectAsked = false;
    startCounting(t.allocations);
    t.watch->begin();
  }
  const int64_t startedNs = t.watch->usedNs();
  ++t.depth;
  bool ok = false;
  // The engine's memory as this evaluation starts, for a reader's, as measured and as counted.
  std::size_t startBytes = 0;
  const std::size_t startCounted = countedBytes(t.allocations);
  try {  // the host's own allocations; the depth and the watch must be put back whatever happens
    if (!top) startBytes = knownBytes(t.cx, t);
    if (!t.stopping()) ok = call(t, l, s, layerTime + l.timeOffset, before, out, error);
    // An evaluation that made the process hold more than the bound, by allocations too small to
    // refuse, in straight code that never came to an interrupt, is stopped as it returns, by its
    // count's peak: what it held then is garbage now, and no measure would see it.
    if (top && !t.stopping()) stoppedByItsCount(t);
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
    else if (t.outOfMemory)
      std::snprintf(limit, sizeof limit, "stopped: the expression engine ran out of memory");
    else
      std::snprintf(limit, sizeof limit, "stopped: the expression held more than %zu MiB", t.memoryBound >> 20);
    error = limit;
    // A stop is put down to the innermost text whose evaluation itself took half the limit or more
    // (the outermost at the latest), not to one that was only running when it came, read by the
    // text that took it or reading it: processor time, or memory grown since it started (half of
    // what the engine held when it ran out, where that was less than the bound). The others fail
    // with it but are not to blame.
    const std::size_t from = t.stoppedByCount ? startCounted : startBytes;
    const std::size_t took = t.stoppedBytes > from ? t.stoppedBytes - from : 0;
    const bool tookIt = stop == RunStop::Time ? t.watch->usedNs() - startedNs >= kToBlameNs
                                              : took > 0 && took >= std::min(t.memoryBound, t.stoppedBytes) / 2;
    blame = Blame::Elsewhere;
    if (!t.stoppedPlace.empty()) {
      error += " (in the expression of " + t.stoppedPlace + ")";
    } else if (!top && !tookIt) {
      error += " (in the expression that read it)";
    } else {
      blame = Blame::Stopped;
      t.stoppedPlace = streamPlace(l, s);
    }
  } else if (!ok) {
    if (error.empty()) error = "stopped";
    // The engine's words for code the host refused do not say why: the bound, or why the code's
    // compile could not be measured, follows the error, which stays as the text has it.
    const bool evalRefused = error.starts_with("EvalError: call to eval() blocked by CSP");
    if (const std::size_t refused = std::exchange(t.codeRefused, 0); refused && evalRefused)
      error += " (eval was given code of " + std::to_string(refused) + " characters: more than the " +
               std::to_string(kMaxExpressionBytes) + " an expression may have compiled)";
    else if (const std::string why = std::exchange(t.codeUnmeasured, {});
             !why.empty() && (evalRefused || error.starts_with("EvalError: call to Function() blocked by CSP")))
      error += " (what compiling the code takes could not be measured: " + why + ")";
  }
  if (top) {
    stopCounting();
    t.watch->end();
    t.stoppedPlace.clear();
    t.measureAsked = false;
    t.unseenBytes = 0;
    // What a stopped run allocated goes now, not with some later evaluation, and so does what the
    // engine wants collected where the run never came to an interrupt (straight code): the host's
    // own allocations come next.
    if (stop != RunStop::None)
      JS_GC(t.cx);
    else
      JS_MaybeGC(t.cx);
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

void ExpressionEngine::report(const std::string& text, const std::string& line) {
  reported_.insert(text);
  if (report_) report_(line);
}

void ExpressionEngine::reportFailuresTo(std::function<void(const std::string&)> report) {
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
