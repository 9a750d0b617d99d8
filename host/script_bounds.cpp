#include "host/script_bounds.h"

#include <js/String.h>

#include <cstdio>
#include <string>

#include "host/call_bounds.h"
#include "host/script_engine.h"
#include "host/script_model.h"

namespace host {
namespace {

static_assert(kScriptMadeChars >= kScheduledTextBytes, "a task's text may be made by a built-in");

// The character comparisons one search may ask and the keys one call may list (a proxy's ownKeys
// trap 64 characters a key on average), as for expressions.
constexpr std::size_t kScriptSearchComparisons = std::size_t(1) << 28;
constexpr std::size_t kScriptListedKeys = std::size_t(1) << 16;
constexpr std::size_t kScriptListedChars = kScriptListedKeys * 64;

// What scripts alone need, run after the shared bounds. BigInt(), BigInt.asIntN and asUintN make
// a text a BigInt in one call, in time that grows with the square of its digits: a text past the
// bound is refused, an object's primitive value taken once, as the built-in would (a number's
// BigInt is left to the built-in). There is no Intl, as in expressions: its calls (a collator's
// comparison, say) are not bounded. Called with the bound.
constexpr const char* kScriptOnly = R"JS(
(function(bigIntChars){
  'use strict';
  delete globalThis.Intl;
  var apply=Reflect.apply,define=Object.defineProperty,toPrimitive=Symbol.toPrimitive,B=BigInt;
  function isObject(v){return v!==null&&(typeof v==='object'||typeof v==='function');}
  // ToPrimitive with the hint "number", as BigInt() and ToBigInt make an object a primitive.
  function primitive(v){
    if(!isObject(v))return v;
    var m=v[toPrimitive],r;
    if(m!==undefined&&m!==null){
      if(typeof m!=='function')throw new TypeError('[Symbol.toPrimitive] is not a function');
      r=apply(m,v,['number']);
      if(isObject(r))throw new TypeError("can't convert an object to a primitive value");
      return r;
    }
    var f=v.valueOf;
    if(typeof f==='function'&&!isObject(r=apply(f,v,[])))return r;
    f=v.toString;
    if(typeof f==='function'&&!isObject(r=apply(f,v,[])))return r;
    throw new TypeError("can't convert an object to a primitive value");
  }
  function bigIntText(v){
    v=primitive(v);
    if(typeof v==='string'&&v.length>bigIntChars)
      throw new RangeError('a BigInt of a text of '+v.length+' characters: longer than the '+bigIntChars+
                           ' a script may make one of');
    return v;
  }
  var P=new Proxy(B,{apply:function(t,self,args){
    return args.length===0?apply(B,self,args):apply(B,self,[bigIntText(args[0])]);
  }});
  ['asIntN','asUintN'].forEach(function(k){
    var f=B[k];
    define(B,k,{value:new Proxy(f,{apply:function(t,self,args){
      return apply(f,self,args.length<2?args:[args[0],bigIntText(args[1])]);
    }})});
  });
  define(globalThis,'BigInt',{value:P});
  define(B.prototype,'constructor',{value:P});
})
)JS";

// The characters of the last code refused since it was asked, 0 for none.
thread_local std::size_t codeRefused = 0;

bool codeAllowed(JSContext* cx, JS::RuntimeCode kind, JS::HandleString code) {
  if (kind != JS::RuntimeCode::JS || !code) return false;
  if (codeWithinBound(cx, code, kScriptCodeChars)) return true;
  codeRefused = JS_GetStringLength(code);
  return false;
}

const JSSecurityCallbacks kSecurity = {codeAllowed, nullptr};

}  // namespace

void setScriptCodeBound(JSContext* cx) { JS_SetSecurityCallbacks(cx, &kSecurity); }

std::size_t scriptCodeRefused() {
  const std::size_t refused = codeRefused;
  codeRefused = 0;
  return refused;
}

bool installScriptBounds(JSContext* cx, JS::HandleObject global) {
  static const std::string shared =
      callBoundsText({kScriptTakenChars, kScriptMadeChars, kScriptCodeChars, kScriptSearchComparisons,
                      kScriptListedKeys, kScriptListedChars, "a script"});
  static const std::string own = [] {
    char bounds[96];
    std::snprintf(bounds, sizeof bounds, "(%zu);\n", kScriptBigIntChars);
    return kScriptOnly + std::string(bounds);
  }();
  return defineCallBoundNatives(cx, global) && runPrelude(cx, "bounds", shared.c_str(), true) &&
         runPrelude(cx, "script bounds", own.c_str(), true);
}

}  // namespace host
