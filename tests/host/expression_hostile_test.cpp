// Hostile stream expressions, as a project from someone else may carry them, on the Emitter's
// Origin and Origin Z of the main-effect example. Each ends with an expression error within the
// engine's limits (the value before the expression is used) and the host goes on; no expression
// changes what another computes, so each poisoning text leaves its neighbour's values as they
// are beside a clean twin. Then a bounded, seeded run of texts put together from the same parts;
// the watch's time; stopped texts switched off; threads with small stacks or deep in their stacks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <time.h>

#include "emitter_fixture.h"
#include "host/expression_watchdog.h"

namespace {

constexpr int kOrigin = 4, kOriginZ = 5;  // the Emitter's streams, by their place in its list

// Under ThreadSanitizer, which writes its shadow of every byte allocated, 256 MiB take the engine
// about a second of processor time (32 MiB some 0.25 s): there a text that holds that much may be
// stopped for its time first.
#if defined(__SANITIZE_THREAD__)
const std::string kHeldTooMuch = "stopped";
#else
const std::string kHeldTooMuch = "stopped: the expression held more than 256 MiB";
#endif

// ThreadSanitizer keeps a thread's state (some 800 KiB) in its static thread-local storage, which
// the C library places at the top of the thread's stack: there a thread is given that much more,
// so that what is left for its own frames is as asked.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kSanitizerStackKiB = 1024;
#else
constexpr std::size_t kSanitizerStackKiB = 0;
#endif

// Starts `run(arg)` on a thread of its own with a stack of `stackKiB`.
bool startThread(pthread_t& thread, std::size_t stackKiB, void* (*run)(void*), void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  const bool started = pthread_attr_setstacksize(&attr, (stackKiB + kSanitizerStackKiB) << 10) == 0 &&
                       pthread_create(&thread, &attr, run, arg) == 0;
  pthread_attr_destroy(&attr);
  return started;
}

class HostileExpressions : public EmitterFixture {
 protected:
  host::StreamValue eval(int which, double t) { return h.expressions.evaluate(*comp, *layer, stream(which), t); }
};

const std::string kStopped = "stopped after 1 s of processor time";
const std::string kStoppedAtALimit = "stopped";  // for its time or its memory, whichever comes first
const std::string kLongString = "characters: longer than the 262144 an expression may work on";
const std::string kLongCode = "eval or Function was given code of more than 65536 characters";
// eval's refusal is the engine's own error, which the host cannot word: the bound follows it.
const std::string kLongEval =
    "EvalError: call to eval() blocked by CSP (eval was given code of 200001 characters: more than the 65536 an "
    "expression may have compiled)";
const std::string kLongEvalByOne =
    "EvalError: call to eval() blocked by CSP (eval was given code of 65537 characters: more than the 65536 an "
    "expression may have compiled)";
const std::string kLongSearch = "comparisons an expression may ask of one call";
const std::string kLongReplacement = "a replacement making ";
const std::string kNoIntl = "Intl is not defined";
const std::string kMadeLong = "RangeError: making a string of ";
const std::string kLongListing = "keys: more than the 65536 an expression may list in one call";

struct Hostile {
  const char* what;
  const char* text;
  const std::string* error;  // a part of the recorded error, when it is fixed
  bool arrayOnly = false;    // ... on a stream whose value is an array
};

const Hostile kHostile[] = {
    // Texts that never end, or take far too long.
    {"endless loop", "while(true){}", &kStopped},
    {"counting loop without end", "for(var i=0;;i++){}", &kStopped},
    {"loop that swallows exceptions", "for(;;){try{while(true){}}catch(e){}}", &kStopped},
    {"endless loop in finally", "try{throw 1}finally{for(;;){}}", &kStopped},
    {"catastrophic backtracking", "/^(a+)+b$/.test('a'.repeat(40))", &kStopped},
    {"1e9 steps", "var s=0;for(var i=0;i<1e9;i++)s+=i%7;s", &kStopped},
    {"endless recursion", "function f(){return f()+1}f()", nullptr},
    // Whether these run out of stack, memory or time or finish, what they give is no stream value.
    {"stringify 200000 nested arrays", "var a=[];for(var i=0;i<200000;i++)a=[a];JSON.stringify(a)", nullptr},
    {"parse 200000 nested arrays", "JSON.parse('['.repeat(200000)+']'.repeat(200000))", &kLongString},
    // Work inside one call of a built-in, which the stop cannot reach: refused before it starts. The
    // long strings are made by `+`, which no built-in's bound holds.
    {"three searches in 2^27 characters",
     "var s='a';while(s.length<1<<27)s+=s;s.indexOf('ab');s.indexOf('ab');s.indexOf('ab')", &kLongString},
    {"a search in 2^19 characters for half of them",
     "var s='a';while(s.length<1<<19)s+=s;s.lastIndexOf('b'+s.slice(1<<18))+s.indexOf(s.slice(1<<18)+'b')",
     &kLongString},
    {"parse 10^6 nested arrays", "var a='[',b=']';while(a.length<1e6){a+=a;b+=b}JSON.parse(a+b)", &kLongString},
    {"a String object made long", "var s='x';while(s.length<1<<20)s+=s;String.prototype.split.call(new String(s),'y')",
     &kLongString},
    {"a search from the end for half of 2^18 characters", "var s='a'.repeat(1<<18);s.lastIndexOf(s.slice(1<<17)+'b')",
     &kLongSearch},
    {"the same in two-byte characters", "var s='\\u0100'.repeat(1<<18);s.lastIndexOf(s.slice(1<<17)+'b')",
     &kLongSearch},
    {"a split by half of it", "var s='a'.repeat(1<<18);s.split(s.slice(1<<17)+'b').length", &kLongSearch},
    {"a search for an object's text", "var s='a'.repeat(1<<18);s.includes({toString(){return s.slice(1<<17)+'b'}})",
     &kLongSearch},
    {"a replacement quoting all before each match", "'a'.repeat(1<<14).replaceAll('a','$`').length", &kLongReplacement},
    {"a replacement of 4095 characters for each of 2^18", "'a'.repeat(1<<18).replaceAll('a','b'.repeat(4095)).length",
     &kLongReplacement},
    {"a replacement quoting all after the match", "'a'.repeat(1<<18).replace('a',\"$'\".repeat(1000)).length",
     &kLongReplacement},
    {"Intl", "new Intl.Collator().compare('a','b')", &kNoIntl},
    {"a comparison with 2^28 ignorable characters",
     "var s='\\u0001';while(s.length<1<<28)s+=s;'a'.localeCompare('a'+s)", &kLongString},
    {"a comparison with an object's text",
     "var s='b';while(s.length<1<<19)s+=s;'a'.localeCompare({toString(){return s}})", &kLongString},
    {"a RegExp of 2^19 characters", "var s='a';while(s.length<1<<19)s+=s;new RegExp(s)", &kLongString},
    {"RegExp called with long flags", "var s='g';while(s.length<1<<19)s+=s;RegExp('a',s)", &kLongString},
    {"a RegExp of an object's text", "var s='a';while(s.length<1<<19)s+=s;new RegExp({toString(){return s}})",
     &kLongString},
    {"a RegExp of a regular expression's look-alike",
     "var s='a';while(s.length<1<<19)s+=s;new RegExp({[Symbol.match]:true,source:s})", &kLongString},
    {"a RegExp subclass", "var s='a';while(s.length<1<<19)s+=s;class R extends RegExp{};new R(s)", &kLongString},
    {"a RegExp through a regular expression's constructor",
     "var s='a';while(s.length<1<<19)s+=s;new (/a/.constructor)(s)", &kLongString},
    {"a regular expression compiled again", "var s='a';while(s.length<1<<19)s+=s;/a/.compile(s)", &kLongString},
    {"search by an object's text", "var s='a';while(s.length<1<<19)s+=s;'a'.search({toString(){return s}})",
     &kLongString},
    {"match by a long string", "var s='a';while(s.length<1<<19)s+=s;'a'.match(s)", &kLongString},
    {"matchAll by a long string", "var s='a';while(s.length<1<<19)s+=s;'a'.matchAll(s)", &kLongString},
    {"Function of an object's 2^28 characters", "var s='x';while(s.length<1<<28)s+=s;Function({toString(){return s}})",
     &kLongCode},
    {"a generator function of 2^28 characters", "var s='x';while(s.length<1<<28)s+=s;(function*(){}).constructor(s)",
     &kLongCode},
    // Many values made numbers or BigInts by one typed-array constructor: each where the stop
    // reaches it (strings made by `+` made whole, 3.2 GB in all; texts of 16,383 digits, 20 ms each).
    {"a typed array of 100000 strings made by +",
     "var h='\\u0100'.repeat(8192),t='\\u0101'.repeat(8191),a=[];for(var i=0;i<100000;i++)a.push(h+t);"
     "new Float64Array(a).length",
     &kStoppedAtALimit},
    {"a typed array of 2000 BigInt texts",
     "var d='1'.repeat(8192),e='2'.repeat(8191),a=[];for(var i=0;i<2000;i++)a.push(d+e);new BigInt64Array(a).length",
     &kStopped},
    // A regular expression literal the engine refuses (too many parentheses), which takes it about a
    // second to find: compiled at most twice, to the time limit or the refusal.
    {"a refused regular expression literal", "eval('/['+'\\\\w'.repeat(20000)+']/iu.lastIndex')", nullptr},
    {"eval of 200 KB", "eval('1+'.repeat(1e5)+'1')", &kLongEval},
    {"Function of 200 KB", "Function('return 1;'.repeat(2e4))()", &kLongCode},
    {"an array's search for a long string",
     "var s='x';while(s.length<1<<22)s+=s;new Array(1000).fill(s).indexOf(s+'y')", &kLongSearch},
    {"the same from the end", "var s='x';while(s.length<1<<22)s+=s;new Array(1000).fill(s).lastIndexOf(s+'y')",
     &kLongSearch},
    {"the same with includes", "var s='x';while(s.length<1<<22)s+=s;new Array(1000).fill(s).includes(s+'y')",
     &kLongSearch},
    {"a URI of 2^28 characters", "var s='\\u0100';while(s.length<1<<28)s+=s;encodeURIComponent(s).length",
     &kLongString},
    {"escape of 2^29 characters", "var s='x';while(s.length<1<<29)s+=s;escape(s).length", &kLongString},
    {"JSON of a string of 2^27 characters", "var s='\\u0001';while(s.length<1<<27)s+=s;JSON.stringify(s).length",
     &kLongString},
    {"1 GiB string", "'x'.repeat(1024*1024*1024).length", nullptr},
    // One call that makes a long string out of short ones, or lists the keys of a long string,
    // array or typed array: refused before it starts.
    {"the keys of a string of 2^22 characters", "Object.keys('x'.repeat(2**22)).length", &kMadeLong},
    {"two strings of 2^30 characters compared",
     "var s='\\u0100'.repeat(2**30-2),t='\\u0100'.repeat(2**30-2);(s==t)?1:0", &kMadeLong},
    {"a number read from 2^30 characters", "Number('1'.repeat(2**30-2))>0?1:0", &kMadeLong},
    {"JSON of an array of 2^29 characters", "JSON.stringify(['\\u0100'.repeat(2**29)]).length", &kMadeLong},
    {"an error of 2^30 characters", "throw new Error('ab'.repeat(2**29-1))", &kMadeLong},
    {"2^30 characters padded", "'x'.padEnd(2**30-2).length", &kMadeLong},
    {"2^30 characters joined", "var s='x'.repeat(1<<18);new Array(4095).fill(s).join('').length", &kMadeLong},
    {"4095 strings of 2^18 characters in one", "var s='x'.repeat(1<<18);''.concat(...new Array(4095).fill(s)).length",
     &kMadeLong},
    {"the names of an array of 2^19 elements", "Object.getOwnPropertyNames(new Array(2**19).fill(0)).length",
     &kLongListing},
    {"the keys of a typed array of 2^22 elements", "Object.keys(new Uint8Array(2**22)).length", &kLongListing},
    {"its entries", "Object.entries(new Uint8Array(2**22)).length", &kLongListing},
    {"the values of a string of 2^22 characters made by +",
     "var s='x';while(s.length<1<<22)s+=s;Object.values(s).length", &kLongListing},
    {"the keys of a String object of 2^22", "var s='x';while(s.length<1<<22)s+=s;Reflect.ownKeys(new String(s)).length",
     &kLongListing},
    {"a typed array of 2^22 elements copied", "Object.assign({},new Uint8Array(1<<22));1", &kLongListing},
    {"the keys of a proxy over one", "Object.keys(new Proxy(new Uint8Array(1<<22),{})).length", &kLongListing},
    {"strings doubled past every limit", "var s='x';for(;;)s=s+s;", nullptr},
    {"5e7-element array", "var a=[];for(var i=0;i<5e7;i++)a.push(i);a", nullptr},
    {"arrays kept without end", "var k=[];for(;;)k.push(new Array(1e6).fill(1))", nullptr},
    {"200 MiB kept in a global", "globalThis.keep=new Array(25*1024*1024).fill(1.5);value", nullptr},
    {"collected heap filled", "var k=[];for(;;)k.push({a:k.length})", nullptr},
    {"50 MB error message", "throw new Error('x'.repeat(5e7))", nullptr},
    {"an exception whose text never ends", "throw {toString:function(){for(;;){}}}", &kStopped},
    {"an exception whose text throws", "throw {toString:function(){throw 1}}", nullptr},
    // Results that run the text's code while they are read.
    {"element getter throws", "var a=[0,0];Object.defineProperty(a,0,{get:function(){throw 1}});a", nullptr},
    {"element getter never ends", "var a=[0,0];Object.defineProperty(a,1,{get:function(){for(;;){}}});a", &kStopped,
     true},
    {"result is a Proxy", "new Proxy([1,2],{get:function(){throw 1}})", nullptr},
    {"result is a revoked Proxy", "var r=Proxy.revocable([1,2],{});r.revoke();r.proxy", nullptr},
    {"number object", "new Number(3)", nullptr},
    {"valueOf that never ends", "thisLayer.toWorld([{valueOf:function(){for(;;){}}},0,0])", &kStopped},
    // The host's own values and the global.
    {"global frozen", "Object.freeze(globalThis);Object.defineProperty(globalThis,'value',{value:5});value", nullptr},
    {"time made an accessor", "Object.defineProperty(globalThis,'time',{get:function(){throw 1}});time", nullptr},
    {"value made read-only", "Object.defineProperty(globalThis,'value',{value:1,writable:false});value", nullptr},
    {"the host's global made an accessor", "Object.defineProperty(globalThis,'__ls',{get:function(){throw 1}});1",
     nullptr},
    {"a finalizer that calls the host", "new FinalizationRegistry(function(){__ls(1,1)}).register({},1);undefined",
     nullptr},
    {"a native called with an object id", "__ls({valueOf:function(){throw 1}},1)", nullptr},
    {"unknown layer", "thisComp.layer('nobody').position", nullptr},
    {"syntax", "1 +", nullptr},
    {"a promise reaction queued", "Promise.resolve().then(function(){for(;;){}});throw 1", nullptr},
    {"an await left pending", "(async function(){await 1;for(;;){}})();throw 1", nullptr},
    {"wasm", "new WebAssembly.Module(new Uint8Array([0,97,115,109,1,0,0,0]))", nullptr},
};

// Every hostile text on Origin and on Origin Z ends with an expression error and the value
// before the expression; the host still evaluates a plain one afterwards.
TEST_F(HostileExpressions, EndWithAnExpressionError) {
  for (const int which : {kOrigin, kOriginZ}) {
    set(which, "");
    const host::StreamValue before = eval(which, 1);
    for (const Hostile& c : kHostile) {
      h.expressions.clearErrors();
      set(which, c.text);
      EXPECT_EQ(eval(which, 1), before) << c.what;
      EXPECT_EQ(h.expressions.errorCount(), 1) << c.what;
      if (c.error && (!c.arrayOnly || which == kOrigin)) {
        EXPECT_NE(lastError().find(*c.error), std::string::npos) << c.what << ": " << lastError();
      }
      EXPECT_LT(lastError().size(), 1000u) << c.what;
    }
    h.expressions.clearErrors();
    set(which, which == kOrigin ? "[value[0]+1,value[1]+2]" : "value+time");
    const host::StreamValue after = eval(which, 1);
    EXPECT_EQ(h.expressions.errorCount(), 0) << lastError();
    EXPECT_EQ(after[0], before[0] + 1);
    EXPECT_EQ(after[1], which == kOrigin ? before[1] + 2 : before[1]);
  }
}

// A text that tries to change what others compute, and one that reads what it would change.
struct Poison {
  const char* what;
  const char* poison;  // on Origin
  const char* reader;  // on Origin Z
};

const Poison kPoisons[] = {
    {"Math.sin replaced", "Math.sin=function(){return 5};value", "value+100*Math.sin(time)"},
    {"Math replaced", "Math=null;value", "value+100*Math.cos(time)"},
    {"thisComp replaced", "thisComp={layer:function(){return {position:[999,999,999]}}};value",
     "value+thisComp.layer(1).position[0]"},
    {"the layer-stream native replaced", "__ls=function(){return [7,7,7]};value", "value+thisLayer.position[1]"},
    {"layer prototype changed",
     "Object.defineProperty(Object.getPrototypeOf(thisLayer),'position',{get:function(){return [1,1,1]}});value",
     "value+thisLayer.position[0]"},
    {"Array.prototype changed", "Array.prototype.map=function(){return [9,9]};Array.prototype[1]=4;value",
     "value+[1,2].map(function(x){return x*2})[1]+([5][1]===undefined?0:1000)"},
    {"Number.prototype changed", "Number.prototype.toFixed=function(){return '99'};value",
     "value+Number((1.25).toFixed(1))"},
    {"Object.prototype getter", "Object.defineProperty(Object.prototype,'x',{get:function(){return 1e6}});value",
     "value+({}.x===undefined?0:1)"},
    {"generators changed",
     "Object.getPrototypeOf(Object.getPrototypeOf((function*(){})())).next=function(){return {value:50}};value",
     "var g=(function*(){yield 3})();value+g.next().value"},
    {"a global kept", "globalThis.keep=new Array(1e6).fill(1);value", "value+(typeof keep==='undefined'?0:1)"},
    {"a declaration left behind", "var leaked=1000;function f(){return 1};value",
     "value+(typeof leaked==='undefined'?0:leaked)+(typeof f==='undefined'?0:1)"},
    {"last match of a regular expression", "/x+/.exec('xxxx');value",
     "value+RegExp.lastMatch.length+RegExp['$_'].length"},
    {"input of the last match set", "RegExp.input='abc';value", "value+RegExp.input.length"},
    {"last match kept, its input set empty", "/x+/.exec('xxxx');RegExp.input='';value",
     "value+RegExp.lastMatch.length+RegExp.leftContext.length"},
    {"a global made an accessor",
     "Object.defineProperty(globalThis,'Math',{get:function(){return {cos:function(){return 9}}}});value",
     "value+Math.cos(0)"},
};

TEST_F(HostileExpressions, PoisonChangesNothingElse) {
  for (const Poison& p : kPoisons) {
    auto run = [&](const char* first) {
      set(kOrigin, first);
      set(kOriginZ, p.reader);
      std::vector<double> got;
      for (int frame = 0; frame < 4; ++frame) {
        eval(kOrigin, frame / 25.0);
        got.push_back(eval(kOriginZ, frame / 25.0)[0]);
      }
      return got;
    };
    h.expressions.clearErrors();
    const std::vector<double> clean = run("value");
    ASSERT_EQ(h.expressions.errorCount(), 0) << p.what << ": " << lastError();
    EXPECT_EQ(run(p.poison), clean) << p.what;
    EXPECT_EQ(run("value"), clean) << p.what << " (afterwards)";
  }
}

// Texts whose value is their last statement's, the way eval gives it, whether the engine makes a
// function of them or evaluates them: blocks, labels, empty statements, shadowed host values,
// comments, line breaks of every kind. Origin Z is 0 before its expression.
TEST_F(HostileExpressions, TextsMeanWhatEvalMeans) {
  set(kOriginZ, "");
  ASSERT_EQ(eval(kOriginZ, 1)[0], 0);
  const std::pair<const char*, double> cases[] = {
      {"{a:1}", 1},
      {"if(true){5}else{6}", 5},
      {"7;;", 7},
      {"let time=3;time*2", 6},
      {"var value=2;value+1", 3},
      {"function value(){return 4};value()", 4},
      {"'use strict';value+10", 10},
      {"/* a */ value+1 // b", 1},
      {"value\n+1", 1},
      {"var a=[1,2]\n[0]\n;a", 1},  // no semicolon inserted: a=[1,2][0]
      {"var a=1\r\na+value", 1},
      {"var a=1\u2028a+2", 3},
      {"value, 8", 8},
      {"try{throw 1}catch(e){9}", 9},
      {"do{var n=(n|0)+1}while(n<3)\nn", 3},
      {"thisLayer.name.length", 9},  // "Particles"
      {"arguments.length>2?11:12", 11},
      // The string methods and JSON.parse, which check a string's length first, do as before.
      {"'abcabc'.lastIndexOf('c')+String.prototype.indexOf.call(12345,'4')", 8},
      {"'a-b-c'.split('-').length+'x'.padStart(3).length+'ab'.charCodeAt(1)", 104},
      {"String.prototype.indexOf.length+''.indexOf.name.length+JSON.parse.length", 10},
      {"try{String.prototype.trim.call(null)}catch(e){e instanceof TypeError?13:0}", 13},
      {"var o={toString(){return 'abc'}};String.prototype.at.call(o,-1)==='c'?14:0", 14},
      {"JSON.parse('[1,[2,{\\\"a\\\":3}]]',function(k,v){return typeof v==='number'?v*5:v})[1][1].a", 15},
      // Aliases stay one function, shown as the engine's own.
      {"var P=String.prototype;P.trimLeft===P.trimStart&&P.trimRight===P.trimEnd?16:0", 16},
      {"var n=/\\[native code\\]/;n.test(''.indexOf)&&n.test(RegExp)&&n.test(Function)&&n.test(JSON.parse)?17:0", 17},
      // A String object reaches a pattern's own split, replace and match as it is.
      {"var o=new String('ab');o.split({[Symbol.split](t){return t===o?18:0}})", 18},
      {"var o=new String('ab');o.replace({[Symbol.replace](t){return t===o?19:0}},'')", 19},
      {"var o=new String('ab');o.match({[Symbol.match](t){return t===o?20:0}})", 20},
      // Searches, replacements and regular expressions as the engine makes them.
      {"'aXbXc'.split('X').length+'abcabc'.replaceAll('b','$&$&').length+'abc'.search('c')+'xaay'.match('a+')[0].length"
       "+[...'a1a2'.matchAll('a(\\\\d)')].length+('$'.replace('$','$$')+'ab'.replace('a',\"$'\")+'ab'.replace('b','$`')"
       ").length",
       3 + 8 + 2 + 2 + 2 + 5},
      {"'abcabc'.replace('b',function(m,at){return "
       "at}).length+'x'.replace('x','$1$<a>$').length+''.replaceAll('','-').length",
       6 + 7 + 1},
      {"try{'abc'.includes(/b/)}catch(e){e instanceof TypeError?21:0}", 21},
      {"var r=/b(c)/;(RegExp(r)===r)+(r.constructor===RegExp)+(r instanceof RegExp)+RegExp('a+','g').test('caat')"
       "+(new "
       "RegExp(r,'g').flags==='g')+(r.exec('abc')!==null&&RegExp.$1==='c')+(RegExp.prototype.constructor===RegExp)"
       "+(RegExp.name==='RegExp')+(RegExp.length===2)+(RegExp[Symbol.species]===RegExp)",
       10},
      {"class R extends RegExp{};var r=new R('b+','g');(r instanceof R)+(r instanceof "
       "RegExp)+'abbcb'.replace(r,'x').length"
       "+(new RegExp({[Symbol.match]:true,source:'q',flags:'i'}).test('Q'))+/x/.compile('y','g').global",
       2 + 4 + 2},
      {"(function(){}).constructor===Function&&Function('a','b','return a+b')(20,2)===22&&new Function('return "
       "3')()===3"
       "&&(function*(){}).constructor('yield 4')().next().value===4?22:0",
       22},
      {"typeof Intl==='undefined'&&'b'.localeCompare('a')===1&&(1234.5).toLocaleString('en-US')==='1,234.5'?23:0", 23},
      // A regular expression's replacement templates, made piece by piece, as the engine makes them.
      {"var r='[$`|$&|$\\'|$$|$1|$<x>|$|$0]';'abc'.replace(/b/,r)==='a[a|b|c|$|$1|$<x>|$|$0]c'?24:0", 24},
      {"'2020-10'.replace(/(?<y>\\d+)-(?<m>\\d+)/,'$<m>/$<y>/$2$1$01$10$3$<z>')==='10/2020/102020202020200$3'"
       "&&'x-1-2'.replace(/(\\d)/g,'<$`$1>')==='x-<x-1>-<x-1-2>'?25:0",
       25},
      // Built-ins run a step at a time or checked, which keep their names, subclasses and conversions.
      {"class S extends Set{};var s=new S([1,2,2]);s instanceof S&&s.size===2&&new Set('abca').size===3&&"
       "new Set(null).size===0&&Set.prototype.constructor===Set&&Set.name==='Set'&&Set.length===0?26:0",
       26},
      {"try{Set([1])}catch(e){e instanceof TypeError?27:0}", 27},
      {"var t=new Float64Array(4);t.set([1,'2'],1);t.set({length:1,0:5},3);t.set(new Uint8Array([9]));"
       "Math.max(1,'3',{valueOf(){return 2}})===3&&Math.min()===Infinity&&Math.hypot(...new Array(9).fill(1),'4')===5&&"
       "t.join()==='9,1,2,5'?28:0",
       28},
      {"Symbol('d').toString()==='Symbol(d)'&&Symbol.for('k')===Symbol.for('k')&&Object(Symbol()) instanceof Symbol&&"
       "String(/a\\/b/gi)==='/a\\\\/b/gi'&&String.fromCharCode(72,'105')==='Hi'&&"
       "String.fromCodePoint(0x1F600,'65')==='\\ud83d\\ude00A'?29:0",
       29},
      // A proxy's traps are called with its handler as `this`.
      {"var h={ownKeys(){return this===h?['a']:[]},get(t,k){return this===h?30:0}},p=new Proxy({a:1},h);"
       "Reflect.ownKeys(p).length===1?p.x:0",
       30},
      // What the built-in reads of a pattern, once, is what is checked and used: a method there at
      // the first read and gone at the second, a getter that says "regular expression" once, an
      // array-like's length.
      {"var n=0,p={get [Symbol.replace](){return n++?undefined:function(){return 'r'}},"
       "toString(){return 'a'.repeat(1000)+'b'}};'a'.repeat(1<<18).replace(p,'')==='r'&&n===1?31:0",
       31},
      {"var n=0,p={get [Symbol.match](){return n++?false:true}};"
       "try{'a'.includes(p)}catch(e){e instanceof TypeError&&n===1?32:0}",
       32},
      {"var n=0,p={get [Symbol.split](){return n++?undefined:function(){return [33]}}};'abc'.split(p)[0]+n-1", 33},
      {"var n=0,o={get length(){n++;return 3},0:'a',1:'b',2:'c'};"
       "Array.prototype.indexOf.call(o,'c')+Array.prototype.includes.call(o,'b')+10*n+11",
       34},
  };
  for (const auto& [text, want] : cases) {
    h.expressions.clearErrors();
    set(kOriginZ, text);
    EXPECT_EQ(eval(kOriginZ, 1)[0], want) << text << ": " << lastError();
  }
}

// The string methods' bounds, each met exactly and passed by one: a string of 2^18 characters; a
// search of (n - m + 1) * m comparisons, m characters sought in n, at most 2^28 (for n = 2^18 that
// allows m = 1028, not 1029); a replacement making 2^18 characters (2^17 "a" each made "bb", and 724
// "a" each made what came before it, 723 * 724 / 2 = 261,726 characters; 725 make 262,450); a
// regular expression of 2^18 characters; code of 2^16 for eval and Function. Origin Z is 0 before
// its expression.
TEST_F(HostileExpressions, StringWorkUpToItsBounds) {
  set(kOriginZ, "");
  ASSERT_EQ(eval(kOriginZ, 1)[0], 0);
  const std::pair<const char*, double> within[] = {
      {"'a'.repeat(1<<18).indexOf('b')", -1},
      {"var s='a'.repeat(1<<18);s.lastIndexOf('a'.repeat(1027)+'b')", -1},
      {"var s='\\u0100'.repeat(1<<18);s.lastIndexOf('\\u0100'.repeat(1027)+'b')", -1},
      {"var s='a'.repeat(1<<18);s.split('a'.repeat(1027)+'b').length", 1},
      {"var s='a'.repeat(1<<18);s.lastIndexOf(s.slice(1027))", 1027},
      {"'a'.repeat(1<<17).replaceAll('a','bb').length", 262144},
      {"'a'.repeat(724).replaceAll('a','$`').length", 261726},
      {"new RegExp('a'.repeat(1<<18)).source.length", 262144},
      {"Array.prototype.lastIndexOf.call({length:1<<10},'x'.repeat(1<<18))", -1},
      // Code of 65,536 characters, counted as the Function constructors were given it (their
      // parameters, the commas between them and the body), whatever words they put around it.
      {"eval(' '.repeat(65535)+'2')", 2},
      {"Function(' '.repeat(65528)+'return 3')()", 3},
      {"(async function*(){}).constructor('a','b',' '.repeat(65533)).length", 2},
  };
  for (const auto& [text, want] : within) {
    h.expressions.clearErrors();
    set(kOriginZ, text);
    EXPECT_EQ(eval(kOriginZ, 1)[0], want) << text << ": " << lastError();
  }
  const std::pair<const char*, const std::string*> past[] = {
      {"('a'.repeat(1<<18)+'a').indexOf('b')", &kLongString},
      {"var s='a'.repeat(1<<18);s.lastIndexOf('a'.repeat(1028)+'b')", &kLongSearch},
      {"var s='a'.repeat(1<<18);s.split('a'.repeat(1028)+'b').length", &kLongSearch},
      {"'a'.repeat(1<<17).replaceAll('a','bbb').length", &kLongReplacement},
      {"'a'.repeat(725).replaceAll('a','$`').length", &kLongReplacement},
      {"new RegExp('a'.repeat(1<<18)+'a').source.length", &kLongString},
      // An array-like's elements are searched as an array's.
      {"Array.prototype.indexOf.call({length:1<<13},'x'.repeat(1<<18))", &kLongSearch},
      {"Array.prototype.lastIndexOf.call({length:1<<13},'x'.repeat(1<<18))", &kLongSearch},
      {"Array.prototype.includes.call({length:1<<13},'x'.repeat(1<<18))", &kLongSearch},
      {"eval(' '.repeat(65536)+'2')", &kLongEvalByOne},
      {"Function(' '.repeat(65537))", &kLongCode},
  };
  for (const auto& [text, error] : past) {
    h.expressions.clearErrors();
    set(kOriginZ, text);
    EXPECT_EQ(eval(kOriginZ, 1)[0], 0) << text;
    EXPECT_NE(lastError().find(*error), std::string::npos) << text << ": " << lastError();
  }
}

// What a built-in makes and what a listing lists, each bound met exactly (or nearly, where the
// built-in makes strings in steps) and passed: a string of 2^18 characters, made whole by one
// call (repeat, padStart, padEnd, concat, join, a replacement, fromCharCode, fromCodePoint, a
// symbol's text) or checked once made (the other string methods, String.raw, the locale and
// typed-array joins, JSON.stringify, escape and the URI functions, a regular expression's source
// and text, a BigInt's and an object's text), and 2^16 keys listed by one call. A refusal names the length it would
// have made: for join and a replacement by a function or a regular expression, the first that passes the bound as the
// parts are added. What join and Error.prototype.toString give is as the built-ins give it. Origin Z is 0 before its
// expression.
TEST_F(HostileExpressions, MadeStringsAndListingsUpToTheirBounds) {
  set(kOriginZ, "");
  ASSERT_EQ(eval(kOriginZ, 1)[0], 0);
  const std::pair<const char*, double> within[] = {
      {"'x'.repeat(1<<18).length", 262144},
      {"'x'.padStart(1<<18).length+'x'.padEnd(1<<18,'ab').length", 524288},
      {"'x'.concat('y'.repeat((1<<18)-2),'z').length", 262144},
      {"new Array(1<<17).fill('ab').join('').length", 262144},
      {"new Array((1<<18)+1).join('').length", 0},
      {"String(new Array(1<<17).fill(0)).length", 262143},  // 2^17 zeros and a comma between each two
      {"'a'.repeat(1<<10).replaceAll('a',function(){return 'b'.repeat(256)}).length", 262144},
      {"'a'.repeat(1<<10).replace(/a/g,'$&'.repeat(256)).length", 262144},
      {"/a/g[Symbol.replace]('a'.repeat(1<<10),'$&'.repeat(256)).length", 262144},
      {"var s='\\u0100'.repeat(1<<10)+'b';s.replace(/b/,'$`'.repeat(255)).length", 262144},  // 1024 + 255 * 1024
      {"'\\u00df'.repeat(1<<17).toUpperCase().length", 262144},                              // each sharp s made "SS"
      {"String.raw({raw:['a'.repeat(1<<17),'b'.repeat((1<<17)-1)]},'c').length", 262144},
      {"new Uint8Array(1<<17).join().length+new Uint8Array(1<<17).toLocaleString().length", 524286},
      {"JSON.stringify(new Array((1<<17)-1).fill(0)).length", 262143},
      {"escape('\\u0100'.repeat(43690)).length", 262140},              // 6 characters each
      {"encodeURIComponent('\\u0800'.repeat(29127)).length", 262143},  // 9 characters each
      {"String.fromCharCode.apply(null,new Array(1<<18).fill(65)).length", 262144},
      {"String.fromCodePoint.apply(null,new Array(1<<17).fill(0x1F600)).length", 262144},  // 2 each
      {"new RegExp('/'.repeat(1<<17)).source.length", 262144},                             // "\/" each
      {"String(new RegExp('\\n'.repeat((1<<17)-1))).length", 262144},                      // "\n" each, 2 "/"
      {"Symbol('a'.repeat((1<<18)-8)).toString().length", 262144},                         // "Symbol(...)"
      {"(1n<<(2n**18n-1n)).toString(2).length", 262144},
      {"Object.prototype.toString.call({[Symbol.toStringTag]:'a'.repeat((1<<18)-9)}).length", 262144},
      {"Object.keys(new Uint8Array(1<<16)).length", 65536},
      {"Object.entries('x'.repeat(1<<16)).length", 65536},
      {"Object.keys(new Array(1<<16).fill(0)).length", 65536},
      {"Object.getOwnPropertyNames(new Array((1<<16)-1).fill(0)).length", 65536},  // "length" too
      {"var o={};for(var i=0;i<1<<16;i++)o[i]=i;Object.keys(Object.assign({},o)).length", 65536},
      // The keys an object holds already are frozen, sealed and asked after however many they are.
      {"var o={};for(var i=0;i<=1<<16;i++)o[i]=i;Object.isFrozen(Object.freeze(o))&&Object.isSealed(o)?1:0", 1},
      {"Object.isFrozen(Object.freeze(new String('x'.repeat((1<<16)-1))))?1:0", 1},  // and its length
      // 1000 keys of 4096 characters and up to 3 digits: 4,098,890 characters, within 2^16 * 64.
      {"var k=[];for(var i=0;i<1000;i++)k.push('k'.repeat(1<<12)+i);"
       "Reflect.ownKeys(new Proxy({},{ownKeys(){return k}})).length",
       1000},
      {"var k=[];for(var i=0;i<1<<16;i++)k.push('k'+i);Reflect.ownKeys(new Proxy({},{ownKeys(){return k}})).length",
       65536},
      {"var h={n:2,ownKeys(){return ['a','b','c'].slice(0,this.n)}},r=Proxy.revocable({},h),n=0;"
       "for(var x in new Proxy({a:1,b:1},h))n++;Reflect.ownKeys(r.proxy).length+10*n",
       22},
      {"var a=[1,[2,3],null,undefined,4];a.push(a);a.join('-')==='1-2,3---4-'&&String([[]])===''?1:0", 1},
      {"var e=new TypeError('bad'),f=new Error('m'),g=new Error();"
       "Object.defineProperty(f,'name',{value:''});"
       "[e,f,g,Error.prototype.toString.call({name:'N'})].join('|')==='TypeError: bad|m|Error|N'?1:0",
       1},
      {"'ab'.repeat({valueOf(){return 2}})==='abab'&&"
       "'x'.padStart({valueOf(){return 3}},{toString(){return '-'}})==='--x'?1:0",
       1},
      {"try{'a'.repeat(1n)}catch(e){e instanceof TypeError?1:0}", 1},
  };
  for (const auto& [text, want] : within) {
    h.expressions.clearErrors();
    set(kOriginZ, text);
    EXPECT_EQ(eval(kOriginZ, 1)[0], want) << text << ": " << lastError();
  }
  const std::pair<const char*, const char*> past[] = {
      {"'x'.repeat((1<<18)+1).length", "making a string of 262145 characters"},
      {"'x'.padStart((1<<18)+1).length", "making a string of 262145 characters"},
      {"'x'.padEnd((1<<18)+1,'ab').length", "making a string of 262145 characters"},
      {"'x'.concat('y'.repeat((1<<18)-1),'z').length", "making a string of 262145 characters"},
      {"new Array((1<<17)+1).fill('ab').join('').length", "making a string of 262146 characters"},
      {"new Array((1<<18)+2).join().length", "making a string of 262145 characters"},
      {"String(new Array((1<<17)+1).fill(0)).length", "making a string of 262145 characters"},
      // 1024 + 256 k passes 2^18 at k = 1021.
      {"'a'.repeat(1<<10).replaceAll('a',function(){return 'b'.repeat(257)}).length",
       "making a string of 262400 characters"},
      {"'a'.repeat(1<<10).replace(/a/g,'$&'.repeat(257)).length", "making a string of 262400 characters"},
      {"/a/g[Symbol.replace]('a'.repeat(1<<10),'$&'.repeat(257)).length", "making a string of 262400 characters"},
      // A template's replacement is counted as it is made: 257 times the 1024 characters before the
      // match; and after each of the 1024 matches i the (1023 - i) after it, which with the 1024
      // characters to begin with pass 2^18 at i = 299: 1024 + 300 * 1022 - 299 * 300 / 2.
      {"var s='\\u0100'.repeat(1<<10)+'b';s.replace(/b/,'$`'.repeat(257)).length",
       "making a string of 263168 characters"},
      {"'a'.repeat(1<<10).replace(/a/g,\"$'\").length", "making a string of 262774 characters"},
      {"'\\uFDFA'.repeat(1<<14).normalize('NFKD').length", "making a string of 294912 characters"},  // 18 each
      {"'\\u00df'.repeat((1<<17)+1).toUpperCase().length", "making a string of 262146 characters"},
      {"String.raw({raw:['a'.repeat(1<<17),'b'.repeat(1<<17)]},'c').length", "making a string of 262145 characters"},
      {"new Uint8Array((1<<17)+1).join().length", "making a string of 262145 characters"},
      {"new Uint8Array((1<<17)+1).toLocaleString().length", "making a string of 262145 characters"},
      {"new Array((1<<17)+1).fill(0).toLocaleString().length", "making a string of 262145 characters"},
      {"JSON.stringify(new Array(1<<17).fill(0)).length", "making a string of 262145 characters"},
      {"escape('\\u0100'.repeat(43691)).length", "making a string of 262146 characters"},
      {"encodeURIComponent('\\u0800'.repeat(29128)).length", "making a string of 262152 characters"},
      {"String.fromCharCode.apply(null,new Array((1<<18)+1).fill(65)).length", "making a string of 262145 characters"},
      {"String.fromCodePoint.apply(null,new Array((1<<17)+1).fill(0x1F600)).length",
       "making a string of 262146 characters"},
      {"new RegExp('/'.repeat((1<<17)+1)).source.length", "making a string of 262146 characters"},
      {"String(new RegExp('\\n'.repeat(1<<17))).length", "making a string of 262146 characters"},
      {"Symbol('a'.repeat((1<<18)-7)).toString().length", "making a string of 262145 characters"},
      {"Symbol.for('a'.repeat((1<<18)-7)).toString().length", "making a string of 262145 characters"},
      {"(1n<<(2n**18n)).toString(2).length", "making a string of 262145 characters"},
      {"Object.prototype.toString.call({[Symbol.toStringTag]:'a'.repeat((1<<18)-8)}).length",
       "making a string of 262145 characters"},
      {"Object.keys(new Uint8Array((1<<16)+1)).length", "a listing of up to 65537 keys"},
      {"Object.values(new Uint8Array((1<<16)+1)).length", "a listing of up to 65537 keys"},
      {"Object.entries('x'.repeat(1<<16)+'x').length", "a listing of up to 65537 keys"},
      {"Object.getOwnPropertyNames(new Array(1<<16).fill(0)).length", "a listing of up to 65537 keys"},
      {"Object.getOwnPropertyDescriptors(new Uint8Array((1<<16)+1)).length", "a listing of up to 65537 keys"},
      {"Reflect.ownKeys(new String('x'.repeat(1<<16))).length", "a listing of up to 65537 keys"},
      {"var o={};for(var i=0;i<=1<<16;i++)o[i]=i;Object.assign({},{},o);1", "a listing of up to 65537 keys"},
      {"Object.defineProperties({},new Uint8Array((1<<16)+1));1", "a listing of up to 65537 keys"},
      {"Object.create(null,new Uint8Array((1<<16)+1));1", "a listing of up to 65537 keys"},
      {"Object.getOwnPropertySymbols(new String('x'.repeat(1<<16))).length", "a listing of up to 65537 keys"},
      {"Object.freeze(new String('x'.repeat(1<<16)));1", "a listing of up to 65537 keys"},
      {"Object.isSealed(Object.preventExtensions(new String('x'.repeat(1<<16))))?1:0", "a listing of up to 65537 keys"},
      {"var k=[];for(var i=0;i<1024;i++)k.push('k'.repeat(1<<12)+i);"
       "Reflect.ownKeys(new Proxy({},{ownKeys(){return k}})).length",
       "a listing of keys of more than 4194304 characters in all"},
      {"Object.keys(new Proxy(new Proxy(new Uint8Array((1<<16)+1),{}),{})).length", "a listing of up to 65537 keys"},
      {"var k=[];for(var i=0;i<=1<<16;i++)k.push('k'+i);Object.keys(new Proxy({},{ownKeys(){return k}})).length",
       "a listing of up to 65537 keys"},
      {"var k={length:(1<<16)+1};Reflect.ownKeys(Proxy.revocable({},{ownKeys(){return k}}).proxy).length",
       "a listing of up to 65537 keys"},
      {"var n=0;for(var x in new Proxy(new Uint8Array((1<<16)+1),{}))n++;n", "a listing of up to 65537 keys"},
  };
  for (const auto& [text, error] : past) {
    h.expressions.clearErrors();
    set(kOriginZ, text);
    EXPECT_EQ(eval(kOriginZ, 1)[0], 0) << text;
    EXPECT_NE(lastError().find(error), std::string::npos) << text << ": " << lastError();
  }
}

// The text of a failure is read from its first characters, 400 at most, without making the whole
// string: a text's error or exception of nearly 2^30 two-byte characters, made by `+`, is shown in
// part, not stopped while the host copies gigabytes. "Error: " and 393 characters of the message
// when the error can be made text; its message alone when it cannot (its toString throws, or its
// text would pass the engine's longest string); a character that would pass the 400 left out.
TEST_F(HostileExpressions, LongFailuresShownFromTheirFirstCharacters) {
  const std::string place = "layer \"Particles\", effect 2 \"Emitter\", parameter 6: ";
  auto repeated = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string a = "\xC4\x80";  // U+0100 in UTF-8
  // (2^18 - 1) * 2^12 characters: within the engine's longest string, 2^30 - 2.
  const std::string doubled = "var s='\\u0100'.repeat((1<<18)-1);for(var i=0;i<12;i++)s+=s;";
  const std::pair<std::string, std::string> cases[] = {
      {doubled + "throw new Error(s)", "Error: " + repeated(a, 393) + "..."},
      {doubled + "throw s", repeated(a, 400) + "..."},
      {doubled + "var e=new RangeError(s);Object.defineProperty(e,'toString',{value:function(){throw 1}});throw e",
       repeated(a, 400) + "..."},
      {doubled + "throw new Error(s+'\\u0100'.repeat(4092))", repeated(a, 400) + "..."},  // 2^30 - 4
      {"throw 'x'.repeat(399)+'\\ud83d\\ude00'", repeated("x", 399) + "..."},
  };
  for (const auto& [text, shown] : cases) {
    h.expressions.clearErrors();
    set(kOriginZ, text);
    eval(kOriginZ, 1);
    EXPECT_EQ(lastError(), place + shown) << text;
  }
}

// Keeps this thread's processor busy for `seconds` of its own time, or until `done`.
template <class F>
void spin(double seconds, F&& done) {
  timespec start{}, now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  volatile double x = 0;
  do {
    for (int i = 0; i < 10000; ++i) x = x + 1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  } while (!done() && double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) * 1e-9 < seconds);
}

// The watch counts the evaluating thread's own processor time while an evaluation runs, not the
// time it waits (as on a loaded machine, which keeps it from running); past a second of it the
// evaluation is told to stop.
TEST(ExpressionWatch, CountsTheEvaluationsOwnProcessorTime) {
  std::atomic<int> interrupts{0};
  host::WatchedRun watch([&] { ++interrupts; });
  const auto never = [] { return false; };
  watch.begin();
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  spin(0.2, never);
  EXPECT_EQ(watch.stopped(), host::RunStop::None);
  EXPECT_EQ(interrupts, 0);
  watch.end();
  watch.begin();
  spin(10, [&] { return interrupts > 0; });  // the watch marks the run stopped, then interrupts it
  EXPECT_GT(interrupts, 0);
  EXPECT_EQ(watch.stopped(), host::RunStop::Time);
  watch.end();
}

// When the process's allocations grow by the memory bound during an evaluation, by whichever
// thread, the watch asks the evaluating thread to measure its engine's memory: no stop, which is
// for that measure to make.
// A run's start is the process's allocations when the watch last measured them, before the run:
// what a run takes before the watch first sees it counts (half a gibibyte taken at once, as a
// typed array is, right after the start). The first run lasts until the watch has seen it, however
// late its thread comes to run on a loaded machine.
TEST(ExpressionWatch, AllocationsBeforeTheFirstTickCount) {
  std::atomic<int> interrupts{0};
  host::WatchedRun watch([&] { ++interrupts; });
  watch.begin();  // a run the watch measures during
  for (int i = 0; i < 2000 && !watch.seen(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(watch.seen());
  watch.end();
  watch.begin();
  auto* block = new char[2 * host::kExpressionMemoryBytes];
  for (int i = 0; i < 2000 && interrupts == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(watch.memoryCheckAsked());
  watch.end();
  delete[] block;
}

// The allocations are another thread's, a mebibyte at a time with a pause now and then, up to four
// times the bound, while the watched thread waits: its own processor time stays far from the time
// limit however slowly they go (under a sanitizer each new mebibyte costs page faults).
TEST(ExpressionWatch, AsksForAMeasureWhenTheProcessGrows) {
  std::atomic<int> interrupts{0};
  host::WatchedRun watch([&] { ++interrupts; });
  watch.begin();
  std::vector<char*> blocks;
  std::thread taker([&] {
    for (int i = 0; interrupts == 0 && blocks.size() < 4 * (host::kExpressionMemoryBytes >> 20); ++i) {
      blocks.push_back(new char[std::size_t(1) << 20]);
      if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  taker.join();
  for (int i = 0; i < 2000 && interrupts == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(interrupts, 0);
  EXPECT_TRUE(watch.memoryCheckAsked());
  EXPECT_FALSE(watch.memoryCheckAsked());  // once per ask
  EXPECT_EQ(watch.stopped(), host::RunStop::None);
  watch.end();
  for (char* b : blocks) delete[] b;
}

// A text stopped once is switched off for the rest of the run, on every stream it is on: each
// later evaluation takes the value before at once and records why. The stop is reported once,
// naming the layer, the effect and the parameter; another text on the same stream runs.
TEST_F(HostileExpressions, StoppedTextSwitchedOff) {
  std::vector<std::string> reports;
  h.expressions.reportFailuresTo([&](const std::string& line) { reports.push_back(line); });
  set(kOrigin, "");
  set(kOriginZ, "");
  const host::StreamValue origin = eval(kOrigin, 1), originZ = eval(kOriginZ, 1);
  h.expressions.clearErrors();
  set(kOrigin, "while(true){}");
  set(kOriginZ, "while(true){}");
  for (int frame = 0; frame < 4; ++frame) {
    EXPECT_EQ(eval(kOrigin, frame / 25.0), origin);
    EXPECT_EQ(eval(kOriginZ, frame / 25.0), originZ);
  }
  const std::vector<std::string> errors = h.expressions.errors();
  ASSERT_EQ(errors.size(), 8u);
  EXPECT_EQ(errors[0], "layer \"Particles\", effect 2 \"Emitter\", parameter 5: stopped after 1 s of processor time");
  for (std::size_t i = 1; i < errors.size(); ++i)
    EXPECT_NE(errors[i].find(": switched off in this run, stopped after 1 s"), std::string::npos) << errors[i];
  EXPECT_EQ(reports,
            std::vector<std::string>{"layer \"Particles\", effect 2 \"Emitter\", parameter 5: expression "
                                     "stopped after 1 s of processor time; switched off for the rest of the run"});
  set(kOriginZ, "value+1");
  EXPECT_EQ(eval(kOriginZ, 1)[0], originZ[0] + 1);
}

// A stop is put down to the innermost text whose evaluation itself ran for half the limit or
// more: a text that never ends while another's evaluation reads it is switched off and reported,
// the reader fails that one evaluation only and gives its value on the next (the position then
// keeps its value before). A reader that never ends takes the stop itself, whether it came while
// an honest text it reads was running or between two reads: that text keeps working.
TEST_F(HostileExpressions, TheTextThatTookTheTimeTakesTheStop) {
  std::vector<std::string> reports;
  h.expressions.reportFailuresTo([&](const std::string& line) { reports.push_back(line); });
  set(kOriginZ, "");
  const double originZ = eval(kOriginZ, 1)[0];
  host::Stream& position = positionStream();
  const double x = position.value[0];
  position.expression = "while(true){}";
  position.expressionEnabled = true;
  set(kOriginZ, "thisLayer.position[0]+1000");
  h.expressions.clearErrors();
  EXPECT_EQ(eval(kOriginZ, 1)[0], originZ);
  EXPECT_EQ(eval(kOriginZ, 1)[0], x + 1000) << lastError();
  std::vector<std::string> errors = h.expressions.errors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "layer \"Particles\", position: stopped after 1 s of processor time");
  EXPECT_EQ(errors[1],
            "layer \"Particles\", effect 2 \"Emitter\", parameter 6: stopped after 1 s of "
            "processor time (in the expression of layer \"Particles\", position)");
  EXPECT_EQ(errors[2], "layer \"Particles\", position: switched off in this run, stopped after 1 s of processor time");
  EXPECT_EQ(reports, std::vector<std::string>{"layer \"Particles\", position: expression stopped after 1 s of "
                                              "processor time; switched off for the rest of the run"});

  // Nearly all of the reader's time goes to evaluations of the position, each far too short to
  // be to blame. The stop comes where the reader is when its second is up: most likely while it
  // reads the position, which then fails that evaluation unreported; or between two reads.
  position.expression = "for(var i=0,s=0;i<30000;i++)s+=i;[value[0]+1,value[1],value[2]]";
  set(kOriginZ, "for(var s=0;;)s+=thisLayer.position[0]");
  h.expressions.clearErrors();
  reports.clear();
  EXPECT_EQ(eval(kOriginZ, 1)[0], originZ);
  EXPECT_EQ(eval(kOriginZ, 1)[0], originZ);
  errors = h.expressions.errors();
  ASSERT_GE(errors.size(), 2u);
  ASSERT_LE(errors.size(), 3u);
  if (errors.size() == 3) {
    EXPECT_EQ(errors[0],
              "layer \"Particles\", position: stopped after 1 s of processor time (in the expression that "
              "read it)");
  }
  EXPECT_EQ(errors[errors.size() - 2],
            "layer \"Particles\", effect 2 \"Emitter\", parameter 6: stopped after 1 s of "
            "processor time");
  EXPECT_EQ(errors.back(),
            "layer \"Particles\", effect 2 \"Emitter\", parameter 6: switched off in this "
            "run, stopped after 1 s of processor time");
  EXPECT_EQ(reports, std::vector<std::string>{"layer \"Particles\", effect 2 \"Emitter\", parameter 6: "
                                              "expression stopped after 1 s of processor time; switched off for the "
                                              "rest of the run"});
  const host::StreamValue moved = h.expressions.evaluate(*comp, *layer, position, 1);
  EXPECT_EQ(moved[0], x + 1) << lastError();
}

// What another thread allocates is not the expression's: an honest text evaluated while another
// thread takes 300 MiB gives its value, though one call of a regular expression in it works for
// 0.12 s or more (each time the engine is asked to look at its memory, such a call starts again).
// A text that itself holds more than 256 MiB is stopped.
TEST_F(HostileExpressions, MemoryOfOtherThreadsIsNotTheExpressions) {
  set(kOriginZ, "value");
  const double before = eval(kOriginZ, 1)[0];
  std::atomic<bool> evaluated{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<char*> blocks;
    for (int i = 0; i < 300; ++i) blocks.push_back(new char[std::size_t(1) << 20]);
    while (!evaluated) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (char* b : blocks) delete[] b;
  });
  // Each match of "a" n times against /^(a+)+b$/ takes about twice the one before: once the
  // engine compiles it, n is found for which it takes 15 ms or more, then n + 3 is matched (some
  // 0.12 to 0.24 s).
  set(kOriginZ,
      "var r=/^(a+)+b$/;for(var i=0;i<20;i++)r.test('aaab');"
      "for(var n=10,ms=0;ms<15;n++){var t=Date.now();r.test('a'.repeat(n));ms=Date.now()-t}"
      "r.test('a'.repeat(n+2))?0:value+1");
  h.expressions.clearErrors();
  const double got = eval(kOriginZ, 1)[0];
  evaluated = true;
  other.join();
  EXPECT_EQ(got, before + 1) << lastError();
  set(kOriginZ, "var k=[];for(;;)k.push(new Float64Array(1<<22))");
  EXPECT_EQ(eval(kOriginZ, 1)[0], before);
  EXPECT_NE(lastError().find(kHeldTooMuch), std::string::npos) << lastError();
}

// What the engine frees on other threads is not the expression's to spend: with a bound of 8 MiB,
// a text that waits a third of a second and then keeps 16 strings of 1 MiB made whole in straight
// code is stopped while a script sorts an array again and again on the scripts' thread, its engine
// allocating and freeing there all the while (it gave its value: the script's frees were counted
// as the expression's).
TEST_F(HostileExpressions, FreesOfOtherThreadsAreNotTheExpressions) {
  h.bounds.expressionMemoryBytes = std::size_t(8) << 20;
  set(kOriginZ, "value");
  const double before = eval(kOriginZ, 1)[0];
  std::atomic<bool> churning{false};
  host::ScriptOutcome outcome;
  std::thread other([&] {
    churning = true;
    outcome = h.scripts.run(
        "var b=[],n=0;for(var i=0;i<100000;i++)b.push(i%977);"
        "for(var t=Date.now();Date.now()-t<1500;n++)b.sort(function(x,y){return x-y;});n");
  });
  while (!churning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string pile = "for(var t=Date.now();Date.now()-t<300;);var s='1'.repeat(1<<18);s+=s;";
  for (int i = 0; i < 16; ++i)
    pile += "var k" + std::to_string(i) + "=s+" + std::to_string(i) + ";k" + std::to_string(i) + "<'2';";
  set(kOriginZ, pile + "value+1");
  EXPECT_EQ(eval(kOriginZ, 1)[0], before);
  EXPECT_NE(lastError().find("stopped: the expression held more than 8 MiB"), std::string::npos) << lastError();
  other.join();
  EXPECT_TRUE(outcome.ok) << outcome.error;
}

// An error names what made the text fail: a refused eval that the text caught is not it; a text
// deep in recursion through another's evaluation gives "too much recursion" there.
TEST_F(HostileExpressions, ErrorsNameWhatMadeTheTextFail) {
  set(kOriginZ, "try{eval('1+'.repeat(1e5)+'1')}catch(e){};undefinedThing+1");
  eval(kOriginZ, 1);
  EXPECT_NE(lastError().find("undefinedThing is not defined"), std::string::npos) << lastError();
  EXPECT_EQ(lastError().find("eval was given code"), std::string::npos) << lastError();
  set(kOriginZ, "try{eval('1+'.repeat(1e5)+'1')}catch(e){throw e}");
  eval(kOriginZ, 1);
  EXPECT_NE(lastError().find(kLongEval), std::string::npos) << lastError();
  // The text's own error keeps its words, whatever they are.
  set(kOriginZ, "try{eval('1+'.repeat(1e5)+'1')}catch(e){};throw new Error('blocked by CSP, says the text')");
  eval(kOriginZ, 1);
  EXPECT_NE(lastError().find("Error: blocked by CSP, says the text"), std::string::npos) << lastError();
  EXPECT_EQ(lastError().find("eval was given code"), std::string::npos) << lastError();
  host::Stream& position = positionStream();
  position.expression = "value";
  position.expressionEnabled = true;
  set(kOriginZ, "function f(){return thisLayer.position[0]+f()}f()");
  h.expressions.clearErrors();
  // On a thread of its own with a small stack, where the recursion ends soon.
  std::function<void()> evaluate = [&] { eval(kOriginZ, 1); };
  pthread_t thread;
  ASSERT_TRUE(startThread(
      thread, 512,
      [](void* f) -> void* {
        (*static_cast<std::function<void()>*>(f))();
        return nullptr;
      },
      &evaluate));
  pthread_join(thread, nullptr);
  const std::vector<std::string> errors = h.expressions.errors();
  ASSERT_FALSE(errors.empty());
  for (const std::string& e : errors) EXPECT_NE(e.find("too much recursion"), std::string::npos) << e;
}

// A text of up to 64 KiB, the project format's bound, runs; a longer one is refused unread.
TEST_F(HostileExpressions, TextsUpTo64KiB) {
  set(kOriginZ, "");
  const double before = eval(kOriginZ, 1)[0];
  const std::string longest = "/*" + std::string(65536 - 5, ' ') + "*/1";
  ASSERT_EQ(longest.size(), 65536u);
  h.expressions.clearErrors();
  set(kOriginZ, longest);
  EXPECT_EQ(eval(kOriginZ, 1)[0], 1) << lastError();
  set(kOriginZ, " " + longest);
  EXPECT_EQ(eval(kOriginZ, 1)[0], before);
  EXPECT_NE(lastError().find("the expression is longer than 65536 bytes"), std::string::npos) << lastError();
}

// Texts put together at random from hostile parts: every evaluation ends, with a finite value,
// and the value before the expression wherever it failed.
TEST_F(HostileExpressions, SeededRunOfHostileParts) {
  const char* parts[] = {"while(true){}",
                         "Math.sin=0;",
                         "value",
                         "time",
                         "[value[0],value[1]]",
                         "thisLayer.position",
                         "throw 1;",
                         "new Proxy([0,0],{});",
                         "'x'.repeat(1e7);",
                         "JSON.parse('[[[]]]');",
                         "Object.freeze(globalThis);",
                         "globalThis.q=1;",
                         "var v=[1,2];",
                         "v",
                         "/(a*)*b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaa');",
                         "thisComp.layer(1).toWorld([0,0,0])",
                         "Array.prototype.push=null;",
                         "value+1",
                         "(",
                         "}",
                         "function f(){f()};f();",
                         "Object.defineProperty(globalThis,'time',{value:0});"};
  std::mt19937 rng(32);
  for (int round = 0; round < 60; ++round) {
    std::string text;
    const int count = 1 + int(rng() % 3);
    for (int i = 0; i < count; ++i) text += parts[rng() % std::size(parts)];
    const int which = rng() % 2 ? kOrigin : kOriginZ;
    set(which, "");
    const host::StreamValue before = eval(which, 2);
    set(which, text);
    const int64_t errors = h.expressions.errorCount();
    const host::StreamValue got = eval(which, 2);
    for (double x : got) EXPECT_TRUE(std::isfinite(x)) << text;
    if (h.expressions.errorCount() > errors) {
      EXPECT_EQ(got, before) << text;
    }
  }
  set(kOriginZ, "");
  const double before = eval(kOriginZ, 2)[0];
  set(kOriginZ, "value+time");
  h.expressions.clearErrors();
  EXPECT_EQ(eval(kOriginZ, 2)[0], before + 2);
  EXPECT_EQ(h.expressions.errorCount(), 0) << lastError();
}

// Threads evaluate at once, each with its own engine made on its own stack (a small one too):
// endless recursion runs out of that stack's share, an endless loop is stopped, and a plain text
// beside them on the same host is right; each engine goes with its thread.
TEST_F(HostileExpressions, EachThreadHasItsOwnEngine) {
  set(kOriginZ, "");
  const double before = eval(kOriginZ, 1)[0];
  struct Job {
    host::ExpressionEngine* engine;
    const host::Comp* comp;
    const host::Layer* layer;
    host::Stream stream;
    double got = -1;
  };
  const char* texts[] = {"function f(n){return f(n+1)+1}f(0)", "while(true){}", "value+time"};
  for (const std::size_t stackKiB : {256, 1024, 8192}) {
    std::vector<Job> jobs;
    for (const char* text : texts) {
      jobs.push_back(Job{&h.expressions, comp, layer, stream(kOriginZ)});
      // A text of its own on each round, since a stopped one stays switched off.
      jobs.back().stream.expression = text + std::string("//") + std::to_string(stackKiB);
      jobs.back().stream.expressionEnabled = true;
    }
    std::vector<pthread_t> threads(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
      ASSERT_TRUE(startThread(
          threads[i], stackKiB,
          [](void* p) -> void* {
            auto* job = static_cast<Job*>(p);
            job->got = job->engine->evaluate(*job->comp, *job->layer, job->stream, 1)[0];
            return nullptr;
          },
          &jobs[i]));
    for (pthread_t t : threads) pthread_join(t, nullptr);
    EXPECT_EQ(jobs[0].got, before) << stackKiB;
    EXPECT_EQ(jobs[1].got, before) << stackKiB;
    EXPECT_EQ(jobs[2].got, before + 1) << stackKiB;
  }
}

// Runs `f` with this thread's stack in use down to `below`, as a host's render thread may call
// from deep in its own frames.
void callFrom(uintptr_t below, const std::function<void()>& f) {
  volatile char pad[512];
  pad[0] = 1;
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) > below)
    callFrom(below, f);
  else
    f();
  pad[1] = pad[0];
}

// The first evaluations of a thread made with a small stack, or of one whose stack is mostly in
// use: endless recursion ends as an expression error (the engine's "too much recursion", or too
// little stack left to start it), an honest text gives its value where there is room, and the
// process lives. Once back higher up its stack, a thread that could not start the engine does.
TEST_F(HostileExpressions, SmallAndDeepStacks) {
  set(kOriginZ, "");
  const double before = eval(kOriginZ, 1)[0];
  enum class Room { None, Either, Enough };  // for the engine to start and run the honest text
  struct Case {
    std::size_t stackKiB, usedKiB;
    Room room;
  };
  const Case cases[] = {{128, 0, Room::Either},  {256, 0, Room::Enough},     {1024, 0, Room::Enough},
                        {8192, 0, Room::Enough}, {8192, 6144, Room::Enough}, {8192, 8100, Room::None}};
  struct Run {
    host::ExpressionEngine* engine;
    const host::Comp* comp;
    const host::Layer* layer;
    host::Stream stream;
    Case c;
    std::vector<double> got;
    std::vector<std::string> errors;
  };
  for (const Case& c : cases) {
    Run run{&h.expressions, comp, layer, stream(kOriginZ), c, {}, {}};
    h.expressions.clearErrors();
    pthread_t thread;
    ASSERT_TRUE(startThread(
        thread, c.stackKiB,
        [](void* p) -> void* {
          auto* r = static_cast<Run*>(p);
          auto evaluate = [r](const char* text) {
            r->stream.expression = text;
            r->stream.expressionEnabled = true;
            r->got.push_back(r->engine->evaluate(*r->comp, *r->layer, r->stream, 1)[0]);
            const auto e = r->engine->errors();
            r->errors.push_back(e.size() == r->got.size() ? e.back() : "");
          };
          callFrom(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - (r->c.usedKiB << 10), [&] {
            evaluate("function f(n){return f(n+1)+1}f(0)");
            evaluate("value+time");
          });
          evaluate("value+time+1");  // from the top of the stack
          return nullptr;
        },
        &run));
    pthread_join(thread, nullptr);
    const std::string where = std::to_string(c.stackKiB) + " KiB, " + std::to_string(c.usedKiB) + " KiB used";
    ASSERT_EQ(run.got.size(), 3u) << where;
    EXPECT_EQ(run.got[0], before) << where;
    EXPECT_FALSE(run.errors[0].empty()) << where;  // too much recursion, or too little stack to start
    const bool ran = run.got[1] == before + 1;
    if (c.room == Room::Enough || (c.room == Room::Either && ran)) {
      EXPECT_TRUE(ran) << where << ": " << run.errors[1];
    } else {
      EXPECT_EQ(run.got[1], before) << where;
      EXPECT_NE(run.errors[1].find("too little stack left on this thread"), std::string::npos)
          << where << ": " << run.errors[1];
    }
    if (c.usedKiB > 0) {
      EXPECT_EQ(run.got[2], before + 2) << where << ": " << run.errors[2];
    }
  }
}

}  // namespace
