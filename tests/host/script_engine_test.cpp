// The host's script engine itself: a run past the time limit is stopped whatever the script does
// to go on, and the engine is ready for the next; results come back whole; long texts are built
// in time proportional to their length; every run has a fresh global, and what finished runs held
// is collected; the model's texts run only while a run is set up.
#include <gtest/gtest.h>
#include <js/CallArgs.h>
#include <js/GCAPI.h>
#include <js/Realm.h>
#include <js/RealmIterators.h>
#include <jsapi.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/js_engine.h"
#include "support/script_stop.h"

namespace {

TEST(ScriptEngine, StopsWhatRunsPastItsLimit) {
  host::Host h;
  h.scripts.setTimeLimit(1);
  for (const char* text : {
           "while(true){}",
           "for(;;){try{while(true){}}catch(e){}finally{continue;}}",  // a stop is not caught
           "function g(){try{g()}catch(e){g()}}g()",  // recursion that outlives its own overflow
           "var s='';while(true)s=String(s.length)",
           "app.beginUndoGroup('x');while(true){}",
       }) {
    SCOPED_TRACE(text);
    const host::ScriptOutcome o = h.scripts.run(text);
    EXPECT_FALSE(o.ok);
    // The time it took, which the stop cannot come before.
    EXPECT_EQ(o.error.rfind("script stopped after ", 0), 0u) << o.error;
    EXPECT_GE(fltest::scriptStoppedAfter(o.error, 1), 1.0) << o.error;
  }
  const host::ScriptOutcome next = h.scripts.run("1+1");
  EXPECT_TRUE(next.ok) << next.error;
  EXPECT_EQ(next.result, "2");
  // Recursion without an end fails at once, as an error of its own.
  const host::ScriptOutcome deep = h.scripts.run("function f(){return f()+1;}f()");
  EXPECT_FALSE(deep.ok);
  EXPECT_EQ(fltest::scriptStoppedAfter(deep.error, 1), -1) << deep.error;
}

// One call of a built-in is bounded in a script as in an expression, so that a stop reaches the
// script about when it is asked for: what one call would take long over (the keys of a long string,
// a long string for a string method, long code for eval) is refused at once, with the bound in the
// error. Scripts make longer strings (a task's text may be 64 MiB), and so a BigInt is made of a
// bounded text only. What the bounds let through gives what the built-in gives.
TEST(ScriptEngine, OneCallIsBounded) {
  host::Host h;
  h.scripts.setTimeLimit(10);
  const std::string code = "EvalError: eval or Function was given code of more than 65536 characters";
  // eval's refusal is the engine's own error, which the host cannot word: the bound follows it.
  const std::string evalCode =
      "EvalError: call to eval() blocked by CSP (eval was given code of 65538 characters: more than the 65536 a script "
      "may have compiled)";
  const struct {
    const char* script;
    bool ok;
    std::string says;  // the result, or the error
  } cases[] = {
      {"Object.keys('x'.repeat(2**23)).length", false,
       "RangeError: a listing of up to 8388608 keys: more than the 65536 a script may list in one call"},
      {"BigInt('9'.repeat(300000))>0n", false,
       "RangeError: a BigInt of a text of 300000 characters: longer than the 65536 a script may make one of"},
      {"BigInt.asUintN(8,{valueOf(){return '9'.repeat(65537)}})", false,
       "RangeError: a BigInt of a text of 65537 characters: longer than the 65536 a script may make one of"},
      {"('x'.repeat(1<<18)+'y').indexOf('y')", false,
       "RangeError: a string of 262145 characters: longer than the 262144 a script may work on"},
      // A regular expression's match takes what a string method takes.
      {"/a+/.exec('a'.repeat(262145))", false,
       "RangeError: a string of 262145 characters: longer than the 262144 a script may work on"},
      {"/a+/.exec('a'.repeat(262144))[0].length", true, "262144"},
      {"'x'.repeat(2**26+1).length", false,
       "RangeError: making a string of 67108865 characters: longer than the 67108864 a script may make"},
      {"eval('1;'.repeat(32769))", false, evalCode},  // 65,538 characters
      {"try{eval('1;'.repeat(32769))}catch(e){throw new Error('ctx: '+e)}", false, "Error: ctx: " + evalCode},
      {"Function('1;'.repeat(32769))", false, code},
      // The Function constructors' code is their parameters, the commas between them and the body,
      // whatever words the engine puts around it.
      {"try{Function.apply(null,Array(32769).fill('a').concat(''))}catch(e){String(e)}", true, code},
      {"Function.apply(null,Array(32768).fill('a').concat('')).length", true, "32768"},
      {"typeof Function(' '.repeat(65536))", true, "function"},
      {"typeof (async function*(){}).constructor('a','b',' '.repeat(65533))", true, "function"},
      // No Intl, as in expressions; the locale methods of strings are bounded string methods.
      {"[typeof Intl,'a'.localeCompare('b')].join()", true, "undefined,-1"},
      {"'x'.repeat(2**26).length", true, "67108864"},
      {"eval('1;'.repeat(32767)+'2')", true, "2"},  // 65,535 characters
      {"[BigInt(' 12 '),BigInt({[Symbol.toPrimitive](h){return h==='number'?'5':'6'}}),BigInt({valueOf(){return 7}}),"
       "BigInt.asIntN(8,'255'),typeof BigInt(1),0n.constructor===BigInt].join()",
       true, "12,5,7,-1,bigint,true"},
      {"Array.from(new Int16Array({length:3,0:1,1:2,2:-3})).join()", true, "1,2,-3"},
      {"new Int8Array({length:1,[Symbol.iterator]:function*(){yield 4;yield 5;}}).join()", true, "4,5"},
      {"class A extends Uint8Array{};var a=new A({length:2,1:7});[a instanceof A,a.join()].join()", true, "true,0,7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const host::ScriptOutcome o = h.scripts.run(c.script);
    EXPECT_EQ(o.ok, c.ok) << o.error;
    EXPECT_EQ(c.ok ? o.result : o.error, c.says);
  }
}

// A typed array of an array-like's values is filled where a stop reaches it: the engine made one of
// 2^31 - 1 elements in one call that read every value (about 40 s here), which a limit of 1 s did
// not stop. The array-like is an object of a class of the test's own whose resolve hook counts the
// values read (it has none, so each is undefined) without running a script's code, which would let
// a stop in: the stop comes partway through them.
std::atomic<uint64_t> valuesRead{0};

bool countValue(JSContext*, JS::HandleObject, JS::HandleId id, bool* resolved) {
  if (id.isInt()) ++valuesRead;
  *resolved = false;
  return true;
}

TEST(ScriptEngine, AStopReachesATypedArrayFilledFromAnArrayLike) {
  static const JSClassOps ops = {nullptr, nullptr, nullptr, nullptr, countValue,
                                 nullptr, nullptr, nullptr, nullptr, nullptr};
  static const JSClass counted = {"CountedValues", 0, &ops, nullptr, nullptr, nullptr};
  host::Host h;
  h.scripts.setTimeLimit(1);
  h.scripts.addGlobals([](JSContext* cx) {
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx)), like(cx, JS_NewObject(cx, &counted));
    return like && JS_DefineProperty(cx, like, "length", 2147483647.0, 0) &&
           JS_DefineProperty(cx, global, "countedValues", like, 0);
  });
  const host::ScriptOutcome o = h.scripts.run("new Int8Array(countedValues).length");
  EXPECT_FALSE(o.ok);
  EXPECT_GE(fltest::scriptStoppedAfter(o.error, 1), 1.0) << o.error;
  // None may be read yet where making the array itself took the limit (under ThreadSanitizer).
  EXPECT_LT(valuesRead.load(), 2147483647u);
}

// A typed array made from many values is filled where a stop reaches it: the engine made each of
// an array's values a number or a BigInt in one call, which a limit of 1 s did not stop (a string
// made by `+`, say, made whole there; 1,000 decimal texts of 16,383 digits took 21 s). Here each
// of 500,000 values is an object whose valueOf is a native of the test's own: it counts the values
// made, each in 20 µs of the test's clock, without running a script's code, which would let a stop
// in; it gives the text "1", which every kind makes 1. Made from an array, from one with its
// iterator replaced (the built-ins are a script's own to change, and the values gathered are the
// iterator's), from a generator's values, a proxy over the array or a subclass's argument, the
// typed array is stopped partway through them.
std::atomic<uint64_t> valuesMade{0};

bool countedOne(JSContext* cx, unsigned argc, JS::Value* vp) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
  while (std::chrono::steady_clock::now() < until) {
  }
  ++valuesMade;
  JSString* one = JS_NewStringCopyZ(cx, "1");
  if (!one) return false;
  JS::CallArgsFromVp(argc, vp).rval().setString(one);
  return true;
}

TEST(ScriptEngine, AStopReachesATypedArrayMadeFromManyValues) {
  constexpr uint64_t kValues = 500000;
  host::Host h;
  h.scripts.setTimeLimit(1);
  h.scripts.addGlobals([](JSContext* cx) {
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
    return JS_DefineFunction(cx, global, "countedOne", countedOne, 0, 0) != nullptr;
  });
  const char* const made[] = {
      "new Float64Array(a)",
      "Array.prototype[Symbol.iterator]=function*(){for(var i=0;i<this.length;i++)yield this[i]};new Int32Array(a)",
      "var next=Object.getPrototypeOf([][Symbol.iterator]()).next;"
      "Object.getPrototypeOf([][Symbol.iterator]()).next=function(){return next.call(this)};new Uint8Array(a)",
      "new BigInt64Array((function*(){yield* a})())",
      "new Float32Array(new Proxy(a,{}))",
      "new (class extends BigUint64Array{})(a)",
  };
  for (const char* m : made) {
    SCOPED_TRACE(m);
    valuesMade = 0;
    const host::ScriptOutcome o = h.scripts.run("var o={valueOf:countedOne},a=[];for(var i=0;i<" +
                                                std::to_string(kValues) + ";i++)a.push(o);" + m + ".length");
    EXPECT_FALSE(o.ok);
    EXPECT_GE(fltest::scriptStoppedAfter(o.error, 1), 1.0) << o.error;
    EXPECT_LT(valuesMade.load(), kValues);
  }
  // A few of them make their typed array, each value made once.
  valuesMade = 0;
  const host::ScriptOutcome few = h.scripts.run(
      "var o={valueOf:countedOne};[new Float64Array([o,o]),new BigInt64Array(new Set([o])),"
      "new Uint8ClampedArray({length:2,0:o,1:o})].join(';')");
  EXPECT_TRUE(few.ok) << few.error;
  EXPECT_EQ(few.result, "1,1;1;1,1");
  EXPECT_EQ(valuesMade.load(), 5u);
}

TEST(ScriptEngine, ResultsAndLongTextsComeBackWhole) {
  host::Host h;
  // A generous bound (these end in about a second) that a join taking time in the square of its
  // length, over a minute here, would not meet.
  h.scripts.setTimeLimit(30);
  struct {
    const char* script;
    std::string result;
  } cases[] = {
      {"'a\\u0000b'", std::string("a\0b", 3)},
      {"'\\ud83d\\ude00'", "\xF0\x9F\x98\x80"},
      {"new Array(10000001).join('x').length", "10000000"},
      {"var a=[];for(var i=0;i<1000000;i++)a.push('abcdefghij');a.join('').length", "10000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const host::ScriptOutcome o = h.scripts.run(c.script);
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.result, c.result);
  }
}

// Runs share the engine's zone and the model's compiled texts, never a global: what one run
// changes of the built-ins, of the model or of its global is not there in the next.
TEST(ScriptEngine, EachRunHasAFreshGlobal) {
  host::Host h;
  ASSERT_TRUE(h.scripts
                  .run("var leftover=1;Object.prototype.extra=1;Array.prototype.push=null;JSON.stringify=null;"
                       "delete this.Map;app.scheduleTask=null;delete this.Folder;1")
                  .ok);
  const host::ScriptOutcome next = h.scripts.run(
      "[typeof leftover,typeof ({}).extra,typeof [].push,typeof JSON.stringify,typeof Map,"
      "typeof app.scheduleTask,typeof Folder].join()");
  EXPECT_TRUE(next.ok) << next.error;
  EXPECT_EQ(next.result, "undefined,undefined,function,function,function,function,function");
}

// What a finished run held goes with it, however many run: the realms of this test's runs, marked
// by an installer of its own, are counted at the start of each run (the current one among them),
// and the engine's collected heap is read there too.
TEST(ScriptEngine, FinishedRunsAreCollected) {
  struct Probe {
    int alive = 0;
    int most = 0;
    std::vector<uint32_t> heap;  // the collected heap's bytes at the start of each run
  } probe;
  host::Host h;
  h.scripts.addGlobals([&probe](JSContext* cx) {
    JS::SetRealmPrivate(JS::GetCurrentRealmOrNull(cx), &probe);
    probe.alive = 0;
    JS::IterateRealms(cx, &probe, [](JSContext*, void* data, JS::Realm* realm, const JS::AutoRequireNoGC&) {
      if (JS::GetRealmPrivate(realm) == data) ++static_cast<Probe*>(data)->alive;
    });
    probe.most = std::max(probe.most, probe.alive);
    probe.heap.push_back(JS_GetGCParameter(cx, JSGC_BYTES));
    return true;
  });
  // However the collections are timed, never more than a small part of the runs made is alive.
  constexpr int kRuns = 1000;
  for (int i = 0; i < kRuns; ++i) ASSERT_TRUE(h.scripts.run("1").ok);
  EXPECT_LT(probe.most, kRuns / 4);

  // A run that leaves 16 MB of objects on its global (a million, each a cell of at least 16
  // bytes): they are there at the start of the next run, and gone once as many runs as a
  // collection waits for have followed.
  constexpr uint32_t kHeld = 16u << 20;
  ASSERT_TRUE(h.scripts.run("var keep=[];for(var i=0;i<1e6;i++)keep.push({});keep.length").ok);
  for (int i = 0; i <= host::kRunsPerCollection; ++i) ASSERT_TRUE(h.scripts.run("1").ok);
  const std::size_t after = probe.heap.size() - std::size_t(host::kRunsPerCollection) - 1;
  EXPECT_GE(probe.heap[after], kHeld);
  EXPECT_LT(probe.heap.back() + kHeld / 2, probe.heap[after]);
}

// The model's texts run in a run's fresh global while its installers set it up, with what the
// scripts' thread keeps of them: later in the run (from a native) or on another thread's context,
// runPrelude refuses with an error instead.
TEST(ScriptEngine, PreludesRunOnlyWhileARunIsSetUp) {
  host::Host h;
  h.scripts.addGlobals([](JSContext* cx) {
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
    const JSNative late = [](JSContext* c, unsigned argc, JS::Value* vp) {
      JS::CallArgsFromVp(argc, vp).rval().setUndefined();
      return host::runPrelude(c, "late", "var late=1;");
    };
    return JS_DefineFunction(cx, global, "latePrelude", late, 0, 0) != nullptr;
  });
  const host::ScriptOutcome o = h.scripts.run("var e='';try{latePrelude()}catch(x){e=String(x)}[e,typeof late].join()");
  EXPECT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.result, "Error: late: the model's text runs only while a script run is set up,undefined");

  bool ran = true, raised = false;
  std::thread([&] {
    host::DroppedJobs jobs;
    JSContext* cx = host::newContext(
        32u << 20, nullptr, jobs, [](JSContext*) { return true; },
        [](JSContext* c) {
          // A mebibyte of the thread's 8: the engine's own start recurses deeper under ThreadSanitizer.
          JS_SetNativeStackQuota(c, 1u << 20);
          return true;
        });
    ASSERT_NE(cx, nullptr);
    {
      JS::RootedObject global(cx, host::newGlobal(cx));
      ASSERT_TRUE(global);
      JSAutoRealm realm(cx, global);
      ran = host::runPrelude(cx, "elsewhere", "1");
      raised = JS_IsExceptionPending(cx);
      JS_ClearPendingException(cx);
    }
    JS_DestroyContext(cx);
  }).join();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(raised);
}

// No ArrayBuffer of 2 GiB or more, for scripts as for expressions (set for the engine of the whole
// process, which reserves a buffer whole): a script asking for one gets a RangeError it may catch.
TEST(ScriptEngine, NoBufferOfTwoGibibytes) {
  host::Host h;
  h.scripts.setTimeLimit(10);
  const host::ScriptOutcome o =
      h.scripts.run("try{new ArrayBuffer(2**31).byteLength}catch(e){e instanceof RangeError?'refused':String(e)}");
  EXPECT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.result, "refused");
}

// A child forked after the engine's thread started has the engine's state but not its thread: a
// run there is refused at once. The child is forked from a thread of its own, so it holds no
// expression engine of the test's main thread, and ends with _exit: the engine's library cannot
// take down what the threads the child lacks were using.
TEST(ScriptEngine, AForkedChildIsToldTheEngineIsNotThere) {
  host::Host h;
  h.scripts.setTimeLimit(1);
  ASSERT_TRUE(h.scripts.run("1").ok);
  std::fflush(nullptr);
  pid_t child = -1;
  std::thread([&] {
    child = fork();
    if (child == 0) {
      const host::ScriptOutcome o = h.scripts.run("2");
      _exit(!o.ok && o.error == "the script engine is not available in a forked process" ? 0 : 3);
    }
  }).join();
  ASSERT_GT(child, 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the child did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(h.scripts.run("1").ok);  // the parent's engine goes on
}

// Threads of the host may run scripts at once: each gets its own answers.
TEST(ScriptEngine, RunsFromManyThreads) {
  host::Host h;
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 20; ++k) results[t] += h.scripts.run(std::to_string(t) + "+''").result;
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t t = 0; t < results.size(); ++t) EXPECT_EQ(results[t], std::string(20, char('0' + t)));
}

}  // namespace
