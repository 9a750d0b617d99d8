/*
 * Builds a script that puts proxies around JavaScript built-ins to refuse oversized work, and
 * supplies the native helpers the script measures with. defineCallBoundNatives puts four helpers
 * on a global; the text from callBoundsText, run there afterwards, takes them into its closure,
 * deletes their global names and installs the proxies. Three of the helpers report the size of an
 * object, and the fourth is told when regular expression work begins and ends. codeWithinBound
 * stands apart: it holds a source string to a character limit, leaving out the words the engine
 * itself puts around the code given to a Function constructor.
 */
#include "host/call_bounds.h"

#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Proxy.h>
#include <js/experimental/TypedData.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include <cstdio>
#include <cstring>

#include "host/engine_allocations.h"

namespace host {
namespace {

// The built-ins whose one call could otherwise run for long, each taken over by a proxy (its name
// and length those of the built-in; shown as native code) that checks what it is given first and
// then calls it: the string methods (but those that read one character) check `this` and every
// string argument against the longest string they take, a search its comparisons and a replacement
// with a template what it makes; JSON.parse, the URI and escape functions, JSON.stringify of a string,
// the RegExp constructor and RegExp.prototype.compile check their strings; an array's searches
// for a string count their comparisons; the function constructors check their code's length
// before any source is built; the calls that list an object's keys count them first, and a
// proxy's ownKeys trap what it gives. Arguments the built-in would make strings of are made
// strings here, once, and handed on as strings; a pattern's method, read once, is called here.
// No built-in makes a string longer than the longest made (for expressions the longest taken)
// out of strings within it either, so that nothing the engine then does with one in a single call
// (a comparison, a conversion, a key, a listing of its characters) works on more: `repeat`, `padStart`, `padEnd`,
// `concat`, Array.prototype.join, String.fromCharCode, fromCodePoint, Symbol and a replacement check what they would
// make before they make it, the other string methods, String.raw, the URI and escape functions, JSON.stringify, the
// locale and typed-array joins, a regular expression's source and a BigInt's and an object's text what they made. Only
// `+`, template literals and what joins as they do (an error's text, a bound function's name) make longer strings. The
// engine's loops that make each of many values a string or a number in one call (the Set constructor's, Math.max, min
// and hypot's, a typed array's set from an array and a typed array made from one, an array-like or an iterable) are
// run here, a value at a time, where a stop reaches them. Called with the bounds and who is bounded, for the errors.
constexpr const char* kBounded = R"JS(
(function(max,code,comparisons,keys,keyChars,made,who){
  'use strict';
  var apply=Reflect.apply,construct=Reflect.construct,define=Object.defineProperty,S=String.prototype,
      stringValue=S.valueOf,find=S.indexOf,cut=S.slice,R=RegExp,RP=R.prototype,compile=RP.compile,
      parse=JSON.parse,regExpSlot=Reflect.getOwnPropertyDescriptor(RP,'global').get,trunc=Math.trunc,
      min=Math.min,keyCount=__ownKeyCount,arrayLength=__arrayLength,bufferSize=__bufferSize,Pr=Proxy,get=Reflect.get,
      work=__regExpWork,setPrototype=Object.setPrototypeOf,
      joining=new WeakSet(),proxies=new Map(),
      constant=new Set(['at','charAt','charCodeAt','codePointAt']),
      patterns={__proto__:null,match:Symbol.match,matchAll:Symbol.matchAll,search:Symbol.search,replace:Symbol.replace,
                replaceAll:Symbol.replace,split:Symbol.split};
  delete globalThis.__ownKeyCount;delete globalThis.__arrayLength;delete globalThis.__bufferSize;
  delete globalThis.__regExpWork;
  // What a string method may take, and what a built-in may make where that is more.
  var workOn=' '+who+' may work on',make=made===max?workOn:' '+who+' may make';
  function short(s){
    if(s.length>max)
      throw new RangeError('a string of '+s.length+' characters: longer than the '+max+workOn);
    return s;
  }
  // Refuses to make a string of `n` characters past the longest made; `checked` a string made already.
  function making(n){
    if(n>made)
      throw new RangeError('making a string of '+n+' characters: longer than the '+made+make);
  }
  function checked(v){
    if(typeof v==='string')making(v.length);
    return v;
  }
  function listing(n){
    if(n>keys)
      throw new RangeError('a listing of up to '+n+' keys: more than the '+keys+' '+who+' may list in one call');
  }
  // What ToLength makes of the number `n`.
  function toLength(n){return n>0?min(trunc(n),2**53-1):0;}
  function text(v){return short(typeof v==='string'?v:`${v}`);}
  function isObject(v){return v!==null&&(typeof v==='object'||typeof v==='function');}
  // Whether `v` is a regular expression itself, and whether the engine takes it for one.
  function isRegExpObject(v){try{apply(regExpSlot,v,[]);return v!==RP;}catch(e){return false;}}
  function isRegExp(v){
    if(!isObject(v))return false;
    var m=v[Symbol.match];
    return m!==undefined?!!m:isRegExpObject(v);
  }
  function searchable(n,m){
    if(m<=n&&(n-m+1)*m>comparisons)
      throw new RangeError('a search for '+m+' characters in '+n+': more than the '+comparisons+
                           ' comparisons '+who+' may ask of one call');
  }
  // The length of what replacing `p` in `s` (every match when `all`) by the template `r` makes.
  function replacedLength(s,p,r,all){
    var n=s.length,m=p.length,plain=0,matched=0,before=0,after=0,out=n,at,i,c;
    for(i=0;i<r.length;i++){
      c=r[i]==='$'&&i+1<r.length?r[++i]:'';
      if(c==='$')plain++;else if(c==='&')matched++;else if(c==='`')before++;else if(c==="'")after++;else plain+=c?2:1;
    }
    for(at=apply(find,s,[p]);at>=0;at=all&&at+(m||1)<=n?apply(find,s,[p,at+(m||1)]):-1)
      out+=plain+matched*m+before*at+after*(n-at-m)-m;
    return out;
  }
  // A replacer function `f` whose replacements are counted as the built-in adds them to what
  // replacing in `s` makes: the string so far and the rest of `s`. A match that overlaps the one
  // before is passed over, as the built-in does. Called as the built-in calls a replacer: the
  // match, its groups, its place, the string and, when there are any, the named groups.
  function counted(f,s){
    var n=s.length,length=n,next=0;
    return function(matched){
      var last=arguments.length-1,at=arguments[typeof arguments[last-1]==='number'?last-1:last-2],
          v=`${apply(f,undefined,arguments)}`;
      if(at>=next){
        making(length+=v.length-(min(at+matched.length,n)-at));
        next=at+matched.length;
      }
      return v;
    };
  }
  // A replacer that makes what the template `r` gives for each match ($$, $&, $`, $', $n and $nn
  // for the groups there are, $<name> when there are named groups), piece by piece, refused as it
  // passes the longest string: the engine makes a template's replacement whole in one call.
  function substitution(r){
    return function(matched){
      var last=arguments.length-1,at=last-1,groups,s,position,m,out='',i=0,j,c,d,e,piece,next;
      if(typeof arguments[at]!=='number'){
        groups=arguments[last];
        at--;
        if(groups===null)throw new TypeError('the named groups of a match are null');
        groups=Object(groups);
      }
      s=arguments[at+1];position=arguments[at];m=at-1;
      while((j=apply(find,r,['$',i]))>=0){
        c=r[j+1];piece=undefined;next=j+2;
        if(c==='$')piece='$';
        else if(c==='&')piece=matched;
        else if(c==='`')piece=apply(cut,s,[0,position]);
        else if(c==="'")piece=apply(cut,s,[min(position+matched.length,s.length)]);
        else if(c>='0'&&c<='9'){
          d=+c;e=r[j+2];
          if(e>='0'&&e<='9'&&d*10+ +e>=1&&d*10+ +e<=m){d=d*10+ +e;next=j+3;}
          if(d>=1&&d<=m)piece=arguments[d]===undefined?'':arguments[d];
        }else if(c==='<'&&groups!==undefined&&(e=apply(find,r,['>',j+2]))>=0){
          piece=groups[apply(cut,r,[j+2,e])];
          piece=piece===undefined?'':`${piece}`;
          next=e+1;
        }
        if(piece===undefined){piece='$';next=j+1;}  // a `$` that quotes nothing stands for itself
        piece=apply(cut,r,[i,j])+piece;
        making(out.length+piece.length);
        out+=piece;
        i=next;
      }
      piece=apply(cut,r,[i]);
      making(out.length+piece.length);
      return out+piece;
    };
  }
  // The arguments a string method `f` is called with, `s` its `this` as a checked string.
  function stringArgs(f,s,args){
    var k=f.name,p=args[0],r=args[1];
    if(k==='localeCompare')return [text(p),args[1],args[2]];
    if(k==='match'||k==='matchAll'||k==='search')return p===undefined?args:[text(p)];
    if(k==='split'){
      if(p===undefined)return args;
      p=text(p);
      searchable(s.length,p.length);
      return [p,args[1]];
    }
    if(k==='startsWith'||k==='endsWith'||k==='includes'){
      if(isRegExp(p))throw new TypeError('the string sought by '+k+' is a regular expression');
      p=text(p);
      if(k==='includes')searchable(s.length,p.length);
      return [p,args[1]];
    }
    if(k==='indexOf'||k==='lastIndexOf'){
      p=text(p);
      searchable(s.length,p.length);
      return [p,args[1]];
    }
    if(k==='repeat'){
      p=+p;  // the count, once
      if(p>=0&&p<Infinity)making(s.length*trunc(p));
      return [p];
    }
    if(k==='padStart'||k==='padEnd'){
      p=+p;
      if(r!==undefined)r=text(r);
      if(p>s.length&&r!=='')making(toLength(p));
      return [p,r];
    }
    if(k==='concat'){
      var all=[],n=s.length;
      for(var i=0;i<args.length;i++){
        all.push(text(args[i]));
        making(n+=all[i].length);
      }
      return all;
    }
    if(k!=='replace'&&k!=='replaceAll')return args;
    p=text(p);
    searchable(s.length,p.length);
    if(typeof r==='function')return [p,counted(r,s)];
    r=text(r);
    var out=replacedLength(s,p,r,k==='replaceAll');
    if(out>made)
      throw new RangeError('a replacement making '+out+' characters: longer than the '+made+make);
    return [p,r];
  }
  function stringMethod(t,self,args){
    if(self===null||self===undefined)return apply(t,self,args);
    for(var i=0;i<args.length;i++)if(typeof args[i]==='string')short(args[i]);
    var k=t.name,pattern=patterns[k],p=args[0],m;
    if(pattern&&isObject(p)){
      // As the built-in does: replaceAll and matchAll ask a regular expression for the global
      // flag, then the pattern's method is read once and, when there is one, called with `this`
      // as it is.
      if((k==='replaceAll'||k==='matchAll')&&isRegExp(p)){
        var flags=p.flags;
        if(flags===undefined||flags===null||apply(find,`${flags}`,['g'])<0)
          throw new TypeError(k+' needs a regular expression with the global flag');
      }
      m=p[pattern];
      if(m!==undefined&&m!==null){
        if(typeof m!=='function')throw new TypeError('the '+k+' method of the pattern is not a function');
        var held;  // the string of a string or String object, read without running the text's code
        try{held=apply(stringValue,self,[]);}catch(e){}
        if(held!==undefined)short(held);
        return checked(apply(m,p,k==='split'||k==='replace'||k==='replaceAll'?[self,args[1]]:[self]));
      }
    }
    var s=text(self);
    if(pattern&&(k==='match'||k==='matchAll'||k==='search')){
      // As the built-in does, the regular expression made here, with its work.
      var rx=newRegExp([p===undefined?p:text(p),k==='matchAll'?'g':undefined],Rx);
      return checked(apply(rx[pattern],rx,[s]));
    }
    return checked(apply(t,s,stringArgs(t,s,args)));
  }
  // A loop of the text's own and plain assignment (the methods are writable): forEach and
  // defineProperty are the engine's own code, which a run that calls one a hundred times has
  // compiled afresh in its global (a quarter of a script run's time), and these are half the calls.
  (function(names){
    for(var i=0;i<names.length;i++){
      var k=names[i],f=S[k];
      if(typeof f!=='function'||k==='constructor'||k==='toString'||k==='valueOf'||k===Symbol.iterator||
         constant.has(k))continue;
      if(!proxies.has(f))proxies.set(f,new Proxy(f,{apply:stringMethod}));
      S[k]=proxies.get(f);
    }
  })(Reflect.ownKeys(S));
  // A regular expression's replace: its string checked as a string method's, and each match's
  // replacement, by a function or a template, counted as it is made and added.
  define(RP,Symbol.replace,{value:new Proxy(RP[Symbol.replace],{apply:function(t,self,args){
    if(!isObject(self))return apply(t,self,args);  // refused by the built-in
    callableExec(self);
    var s=text(args[0]),r=args[1];
    if(typeof r!=='function'){
      r=text(r);
      if(apply(find,r,['$'])<0)return checked(apply(t,self,[s,r]));  // the same few characters for each match
      r=substitution(r);
    }
    return apply(t,self,[s,counted(r,s)]);
  }})});
  define(JSON,'parse',{value:new Proxy(parse,{apply:function(t,self,args){
    return apply(parse,self,[text(args[0]),args[1]]);
  }})});
  // Functions of one string that walk all of it (a string of any length is made by repeat or +).
  [[globalThis,'encodeURI'],[globalThis,'encodeURIComponent'],[globalThis,'decodeURI'],
   [globalThis,'decodeURIComponent'],[globalThis,'escape'],[globalThis,'unescape']].forEach(function(o){
    var f=o[0][o[1]];
    define(o[0],o[1],{value:new Proxy(f,{apply:function(t,self,args){return checked(apply(f,self,[text(args[0])]));}})});
  });
  define(JSON,'stringify',{value:new Proxy(JSON.stringify,{apply:function(t,self,args){
    if(typeof args[0]==='string')short(args[0]);
    return checked(apply(t,self,args));
  }})});
  // What these make is checked once made: the joins that build their string by `+` as they go
  // (the locale joins, a typed array's, String.raw), a regular expression's source (its pattern
  // with `/` and line ends escaped), a BigInt's text (at most 2^20 digits) and an object's.
  var TP=Object.getPrototypeOf(Int8Array.prototype),regExpSource=Reflect.getOwnPropertyDescriptor(RP,'source').get;
  [[String,'raw'],[Array.prototype,'toLocaleString'],[TP,'join'],[TP,'toLocaleString'],
   [BigInt.prototype,'toString'],[BigInt.prototype,'toLocaleString'],[Object.prototype,'toString']]
  .forEach(function(o){
    define(o[0],o[1],{value:new Proxy(o[0][o[1]],{apply:function(t,self,args){return checked(apply(t,self,args));}})});
  });
  define(RP,'source',{get:new Proxy(regExpSource,{apply:function(t,self,args){return checked(apply(t,self,args));}})});
  // A regular expression's text, "/source/flags", counted before it is joined.
  define(RP,'toString',{value:new Proxy(RP.toString,{apply:function(t,self,args){
    if(!isObject(self))return apply(t,self,args);  // refused by the built-in
    var pattern=`${self.source}`,flags=`${self.flags}`;
    making(pattern.length+flags.length+2);
    return '/'+pattern+'/'+flags;
  }})});
  // A symbol's text is "Symbol(description)".
  var Sym=Symbol,symbolFor=Sym.for;
  function description(d){
    if(d!==undefined){d=`${d}`;making(d.length+8);}
    return d;
  }
  define(Sym,'for',{value:new Proxy(symbolFor,{apply:function(t,self,args){
    return apply(symbolFor,self,[description(`${args[0]}`)]);
  }})});
  var Symbolp=new Proxy(Sym,{apply:function(t,self,args){return apply(Sym,self,[description(args[0])]);}});
  define(globalThis,'Symbol',{value:Symbolp});
  define(Sym.prototype,'constructor',{value:Symbolp});
  // Array.prototype.join, and so an array's toString, which the engine builds whole in one call: each
  // element made a string in turn, as the built-in does, and joined by `+` here, refused before it
  // passes the longest string. An array met again while it is joined gives "", as in the built-in.
  define(Array.prototype,'join',{value:new Proxy(Array.prototype.join,{apply:function(t,self,args){
    if(self===null||self===undefined)return apply(t,self,args);
    var o=Object(self);
    if(joining.has(o))return '';
    joining.add(o);
    try{
      var n=toLength(+o.length),sep=args[0]===undefined?',':text(args[0]),out='',e;
      if(n>1)making((n-1)*sep.length);
      for(var i=0;i<n;i++){
        e=o[i];
        e=e===undefined||e===null?'':`${e}`;
        if(i>0)e=sep+e;
        making(out.length+e.length);
        out+=e;
      }
    }finally{joining.delete(o);}
    return out;
  }})});
  // String.fromCharCode and fromCodePoint make a character or two of each argument, counted before
  // from the arguments made numbers (up to 8 make no more than 16).
  define(String,'fromCharCode',{value:new Proxy(String.fromCharCode,{apply:function(t,self,args){
    making(args.length);
    return apply(t,self,numbers(args));
  }})});
  define(String,'fromCodePoint',{value:new Proxy(String.fromCodePoint,{apply:function(t,self,args){
    var n=numbers(args),units=0;
    if(n!==args){
      for(var i=0;i<n.length;i++)units+=n[i]>0xFFFF?2:1;
      making(units);
    }
    return apply(t,self,n);
  }})});
  // Each of many values made a number here, in turn, as the built-in does before it works on them;
  // up to 8 are left to the built-in, which costs an honest Math.max(a,b) nothing.
  function numbers(args){
    if(args.length<=8)return args;
    var n=[];
    for(var i=0;i<args.length;i++)n.push(+args[i]);
    return n;
  }
  [[Math,'max'],[Math,'min'],[Math,'hypot']].forEach(function(o){
    define(o[0],o[1],{value:new Proxy(o[0][o[1]],{apply:function(t,self,args){return apply(t,self,numbers(args));}})});
  });
  // A typed array set from an array or array-like: the built-in's checks made first, then each
  // element set by a call of its own.
  define(TP,'set',{value:new Proxy(TP.set,{apply:function(t,self,args){
    var from=args[0];
    if(bufferSize(from,false)>=0)return apply(t,self,args);  // a typed array: its elements are numbers already
    apply(t,self,[[]]);  // `this` a typed array
    var at=+args[1];
    at=at!==at?0:trunc(at);
    if(at<0)throw new RangeError('a typed array set at a negative offset');
    if(from===undefined||from===null)throw new TypeError('a typed array set from '+from);
    var o=Object(from),n=toLength(+o.length);
    if(at===Infinity||n+at>bufferSize(self,false))throw new RangeError('a typed array set past its end');
    for(var i=0;i<n;i++)apply(t,self,[[o[i]],at+i]);
  }})});
  // A typed array made from an object's values: the engine converts them all (a string made whole,
  // a text made a BigInt) in one call, after gathering an iterable's (a plain array's among them)
  // or making all of an array-like's length. Here an iterable's values are gathered first, by its
  // iterator method read once, as the built-in gathers them; the typed array is made of their
  // number, or of the array-like's length, by the constructor as it stands (a typed array copied or
  // a view of a buffer is left to it) and filled a value at a time, where a stop reaches it.
  var iterator=Symbol.iterator;
  [Int8Array,Uint8Array,Uint8ClampedArray,Int16Array,Uint16Array,Int32Array,Uint32Array,Float32Array,Float64Array,
   BigInt64Array,BigUint64Array].forEach(function(F){
    var T=new Proxy(F,{construct:function(t,args,target){
      var a=args[0];
      if(!isObject(a)||bufferSize(a,true)>=0)return construct(F,args,target);
      var m=a[iterator],values=a,n=0;
      if(m===undefined||m===null){
        n=toLength(+a.length);
      }else{
        if(typeof m!=='function')throw new TypeError('a typed array\'s values: their [Symbol.iterator] is not a function');
        values={__proto__:null};  // no setter of the text's in the way
        for(var v of {[iterator]:function(){return apply(m,a,[]);}})values[n++]=v;
      }
      var filled=construct(F,[n],target);
      for(var i=0;i<n;i++)filled[i]=values[i];
      return filled;
    }});
    define(F.prototype,'constructor',{value:T});
    define(globalThis,F.name,{value:T});
  });
  // The Set constructor adds each element by a call of its own (the engine's adds those of an
  // array in one call, making each string whole as it hashes it); subclasses and new.target kept.
  var OriginalSet=Set,SetProxy=new Proxy(OriginalSet,{construct:function(t,args,target){
    var set=construct(OriginalSet,[],target),items=args[0];
    if(items===undefined||items===null)return set;
    var add=set.add;
    if(typeof add!=='function')throw new TypeError("a Set's add is not a function");
    for(var item of items)apply(add,set,[item]);
    return set;
  }});
  define(globalThis,'Set',{value:SetProxy});
  define(OriginalSet.prototype,'constructor',{value:SetProxy});
  // Error.prototype.toString joins the name and message by `+` as the built-in does, without copying
  // them: the host reads the first characters of a long message without making it whole.
  define(Error.prototype,'toString',{value:new Proxy(Error.prototype.toString,{apply:function(t,self,args){
    if(!isObject(self))return apply(t,self,args);
    var name=self.name;
    name=name===undefined?'Error':`${name}`;
    var message=self.message;
    message=message===undefined?'':`${message}`;
    return name===''?message:message===''?name:name+': '+message;
  }})});
  // Listing an object's keys makes a string of each index, all in one call: the calls that list
  // them refuse an object of more than `keys` (a string's are its characters and its length, a
  // proxy's its target's; an array's its length, holes and all), those that list only enumerable
  // keys counting only those. Object.assign counts each source just before it copies it.
  function listable(v,hidden){
    listing(typeof v==='string'?v.length+(hidden?1:0):isObject(v)?keyCount(v,hidden):0);
  }
  [[Object,'keys',0],[Object,'values',0],[Object,'entries',0],[Object,'getOwnPropertyNames',0,true],
   [Object,'getOwnPropertySymbols',0,true],[Object,'getOwnPropertyDescriptors',0,true],[Reflect,'ownKeys',0,true],
   [Object,'defineProperties',1],[Object,'create',1]].forEach(function(o){
    var at=o[2],hidden=!!o[3];  // the argument listed
    define(o[0],o[1],{value:new Proxy(o[0][o[1]],{apply:function(t,self,args){
      listable(args[at],hidden);
      return apply(t,self,args);
    }})});
  });
  define(Object,'assign',{value:new Proxy(Object.assign,{apply:function(t,self,args){
    var to=apply(t,self,[args[0]]);  // the target made an object
    for(var i=1;i<args.length;i++){
      listable(args[i],false);
      apply(t,self,[to,args[i]]);
    }
    return to;
  }})});
  // Freezing, sealing and asking whether an object is go through its keys too, making those of a
  // String object's characters and a typed array's elements one by one in the call (a String
  // object of 2^22 characters sealed: 5.5 s); the keys an object holds already, and an array's
  // elements, are gone through without making them (2^20 of them: under 0.1 s).
  function madeKeys(o){
    try{apply(stringValue,o,[]);return true;}catch(e){}
    return bufferSize(o,false)>=0;
  }
  ['freeze','seal','isFrozen','isSealed'].forEach(function(k){
    define(Object,k,{value:new Proxy(Object[k],{apply:function(t,self,args){
      var o=args[0];
      if(isObject(o)&&madeKeys(o))listing(keyCount(o,true));
      return apply(t,self,args);
    }})});
  });
  // An array's searches compare the string sought with each element: a long string against many
  // elements is as much work as a long search within one string. The length of what is not an
  // array is read once, and the built-in given a view of it with that length.
  ['indexOf','lastIndexOf','includes'].forEach(function(k){
    var f=Array.prototype[k];
    define(Array.prototype,k,{value:new Proxy(f,{apply:function(t,self,args){
      var v=args[0];
      if(typeof v!=='string'||self===null||self===undefined)return apply(t,self,args);
      var o=Object(self),n=arrayLength(o);
      if(n<0){
        var length=n=toLength(+o.length);
        o=new Pr(o,{get:function(target,key){return key==='length'?length:get(target,key,target);}});
      }
      if(v.length*n>comparisons)
        throw new RangeError('a search for '+v.length+' characters among '+n+' elements: more than the '+
                             comparisons+' comparisons '+who+' may ask of one call');
      return apply(t,o,args);
    }})});
  });
  // A regular expression's work (its pattern checked or compiled, a match) is told to the user of
  // the bounds as it begins and ends (an expression's count of the engine's allocations refuses
  // nothing meanwhile), and is only the built-in's own: it is given checked strings, a regular
  // expression itself and a lastIndex that is a number, so that none of the text's code runs
  // meanwhile. The user may refuse to begin it.
  function regExpWork(f,self,args,target){
    work(true);
    try{return target===undefined?apply(f,self,args):construct(f,args,target);}finally{work(false);}
  }
  var flagGetters=[['d','hasIndices'],['g','global'],['i','ignoreCase'],['m','multiline'],['s','dotAll'],
                   ['u','unicode'],['y','sticky']].filter(function(f){return f[1] in RP;}).map(function(f){
    return [f[0],Reflect.getOwnPropertyDescriptor(RP,f[1]).get];
  });
  var regExpSourceOf=Reflect.getOwnPropertyDescriptor(RP,'source').get;
  // The RegExp constructor's pattern and flags as checked strings: a regular expression's own (as
  // the engine holds them), another's source and flags, or strings.
  function regExpArgs(p,flags,like){
    if(isRegExpObject(p)){
      if(flags===undefined){
        flags='';
        for(var i=0;i<flagGetters.length;i++)if(apply(flagGetters[i][1],p,[]))flags+=flagGetters[i][0];
      }
      p=apply(regExpSourceOf,p,[]);
    }else if(like){
      var pattern=p.source;
      if(flags===undefined)flags=p.flags;
      p=pattern;
    }
    return [p===undefined?p:text(p),flags===undefined?flags:text(flags)];
  }
  // A new regular expression, made as by `new RegExp` with a subclass's prototype, read before.
  function newRegExp(args,target){
    var proto=target===Rx?RP:target.prototype,o=regExpWork(R,undefined,args,Rx);
    if(proto!==RP)setPrototype(o,isObject(proto)?proto:RP);
    return o;
  }
  var Rx=new Proxy(R,{
    apply:function(t,self,args){
      var p=args[0],like=isRegExp(p);
      if(like&&args[1]===undefined&&p.constructor===Rx)return p;
      return newRegExp(regExpArgs(p,args[1],like),Rx);
    },
    construct:function(t,args,target){return newRegExp(regExpArgs(args[0],args[1],isRegExp(args[0])),target);}
  });
  define(globalThis,'RegExp',{value:Rx});
  define(RP,'constructor',{value:Rx});
  define(RP,'compile',{value:new Proxy(compile,{apply:function(t,self,args){
    if(!isRegExpObject(self))return apply(compile,self,args);  // refused by the built-in
    return regExpWork(compile,self,isRegExpObject(args[0])?args:regExpArgs(args[0],args[1],false));
  }})});
  // A match: every other method of a regular expression (and the string methods with one) asks
  // `exec` for its matches, which the engine calls as any method once it is not its own.
  var exec=RP.exec;
  define(RP,'exec',{value:new Proxy(exec,{apply:function(t,self,args){
    if(!isRegExpObject(self))return apply(exec,self,args);  // refused by the built-in
    var s=text(args[0]),last=self.lastIndex;
    if(typeof last!=='number')self.lastIndex=+last;
    return regExpWork(exec,self,[s]);
  }})});
  // A regular expression whose own `exec` is not a function is matched by the engine's exec
  // inside the method, which compiles the pattern where no user of the bounds can tell: refused
  // where the user counts the engine's allocations (its work answers so when asked nothing).
  var counts=work()===true;
  function callableExec(self){
    if(counts&&isRegExpObject(self)&&typeof self.exec!=='function')
      throw new TypeError('a regular expression whose exec is not a function: '+who+' may not match with it');
  }
  // Splitting and matching all make their regular expression by the species constructor, which
  // may give one whose exec is not a function: only the RegExp constructor's own is taken there.
  var species=Symbol.species;
  function ownSpecies(self){
    if(!counts||!isObject(self))return;
    var c=self.constructor,s=c===undefined?Rx:isObject(c)?c[species]:Rx;
    if(s!==undefined&&s!==null&&s!==Rx)
      throw new TypeError('a regular expression of another species: '+who+' may not split or match all with it');
  }
  ['test',Symbol.match,Symbol.matchAll,Symbol.search,Symbol.split].forEach(function(k){
    var f=RP[k],made=k===Symbol.split||k===Symbol.matchAll;
    define(RP,k,{value:new Proxy(f,{apply:function(t,self,args){
      callableExec(self);
      if(made)ownSpecies(self);
      return apply(t,self,args);
    }})});
  });
  [Function,(function*(){}).constructor,(async function(){}).constructor,(async function*(){}).constructor]
  .forEach(function(F){
    // The code the engine is given: the parameters, the commas it joins them with and the body.
    function source(args){
      var all=[],n=args.length>2?args.length-2:0;
      for(var i=0;i<args.length;i++){all.push(`${args[i]}`);n+=all[i].length;}
      if(n>code)throw new EvalError('eval or Function was given code of more than '+code+' characters');
      return all;
    }
    var P=new Proxy(F,{
      apply:function(t,self,args){return construct(F,source(args),P);},
      construct:function(t,args,target){return construct(F,source(args),target);}
    });
    define(F.prototype,'constructor',{value:P});
    if(F===Function)define(globalThis,'Function',{value:P});
  });
  // A proxy's keys are what its handler's ownKeys trap gives, which the engine takes whole in one
  // call, making each key a property key (and for-in and spread with it): the engine is given a
  // handler of its own whose traps call the text's handler's, read when the engine asks for them,
  // with the text's handler as `this`, or do what the engine does when there is none; its ownKeys
  // reads what the trap gives once, refuses more than `keys` keys or `keyChars` characters in all,
  // and hands on a plain array, and with no trap lists the target as Reflect.ownKeys does. The
  // last part, as every proxy made after it goes through it.
  // Each trap by the number of arguments the engine passes it, which keeps a read through a proxy
  // with no trap of its own a few times as cheap as one through `arguments`.
  var revocable=Pr.revocable,ownKeys=Reflect.ownKeys,traps={__proto__:null},
      arity={getPrototypeOf:1,isExtensible:1,preventExtensions:1,setPrototypeOf:2,getOwnPropertyDescriptor:2,
             has:2,deleteProperty:2,defineProperty:3,get:3,apply:3,construct:3,set:4};
  Object.keys(arity).forEach(function(k){
    var otherwise=Reflect[k],n=arity[k];
    traps[k]=n===1?function(a){var h=this.handler,f=h[k];return f==null?otherwise(a):apply(f,h,[a]);}
            :n===2?function(a,b){var h=this.handler,f=h[k];return f==null?otherwise(a,b):apply(f,h,[a,b]);}
            :n===3?function(a,b,c){var h=this.handler,f=h[k];return f==null?otherwise(a,b,c):apply(f,h,[a,b,c]);}
            :function(a,b,c,d){var h=this.handler,f=h[k];return f==null?otherwise(a,b,c,d):apply(f,h,[a,b,c,d]);};
  });
  traps.ownKeys=function(target){
    var h=this.handler,trap=h.ownKeys;
    if(trap===undefined||trap===null)return ownKeys(target);
    var r=apply(trap,h,[target]);
    if(!isObject(r))return r;  // refused by the engine
    var n=toLength(+r.length),list=[],chars=0,key;
    listing(n);
    for(var i=0;i<n;i++){
      key=r[i];
      if(typeof key!=='string'&&typeof key!=='symbol')throw new TypeError("a proxy's ownKeys gave a "+typeof key);
      if(typeof key==='string'&&(chars+=key.length)>keyChars)
        throw new RangeError('a listing of keys of more than '+keyChars+' characters in all: more than '+who+' may list in one call');
      list.push(key);
    }
    return list;
  };
  function handlerOf(h){return isObject(h)?{__proto__:traps,handler:h}:h;}
  define(Pr,'revocable',{value:new Pr(revocable,{apply:function(t,self,args){
    return apply(revocable,self,[args[0],handlerOf(args[1])]);
  }})});
  define(globalThis,'Proxy',{value:new Pr(Pr,{construct:function(t,args,target){
    return construct(Pr,[args[0],handlerOf(args[1])],target);
  }})});
})
)JS";

// How many own keys an object (not a proxy) has at most, enumerable ones only unless `hidden`, for
// the listings that make a string of each: counted without making any. A typed array's, a
// String object's and an array's indices are taken from their length (counting millions of
// elements one by one is itself a long call); another object's keys are counted, each of them made
// by the text's own code. 0 for what is not an object.
bool keysOf(JSContext* cx, JS::HandleObject target, bool hidden, double& count) {
  // GetBuiltinClass fills this in below. Array and String have a length to go by; every other
  // class it can report takes the general listing of keys.
  js::ESClass kind = js::ESClass::Other;
  // Set before the first return, so that a null target answers 0 and a failed call leaves a
  // defined number behind.
  count = 0;
  // ownKeyCount passes null for a value that is not an object, and for a revoked proxy, whose
  // target is gone. Succeeding with 0 leaves the refusal to the built-in called next: Object.keys
  // of a revoked proxy then throws its own TypeError.
  if (!target) return true;
  // Typed arrays are picked out before the class is asked for, because js::ESClass has no value
  // for them: one would otherwise reach the general listing and have a key made for each element.
  // `hidden` adds nothing here, unlike in the two branches below, since a typed array has no
  // length property of its own (the getter sits on a prototype).
  if (JS_IsTypedArrayObject(target)) {
    // Elements, not bytes: a Float64Array of 1000 elements takes 8000 bytes but has 1000 index
    // keys.
    count = double(JS_GetTypedArrayLength(target));
    return true;
  }
  // A false return means that the engine call failed, with any error left on cx. It is handed up
  // unchanged, and ownKeyCount's own false then makes the script's call fail the same way.
  if (!JS::GetBuiltinClass(cx, target, &kind)) return false;
  // An array is charged for its length and not for the elements it holds: new Array(1000000) has
  // no elements yet counts 1000000. That may be more than the built-in would list, but it is known
  // at once, however large the array.
  if (kind == js::ESClass::Array) {
    // An array's length is at most 2^32 - 1, so 32 unsigned bits hold it, and the double made of
    // it below is exact.
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, target, &length)) return false;
    // The extra one is the array's own length property, which is not enumerable. For ['a','b']
    // Object.keys lists 2 keys, while Object.getOwnPropertyNames lists "0", "1" and "length", so
    // the count is 2 or 3 according to `hidden`.
    count = double(length) + (hidden ? 1 : 0);
  } else if (kind == js::ESClass::String) {
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> length(cx);  // its own, read without running code
    // The language gives a String object its length as an own data property that can be neither
    // changed nor removed, so the descriptor holds the number itself and no getter has to be
    // called. The descriptor is rooted because it carries engine values, and sits in a Maybe
    // because a property looked up may be absent.
    if (!JS_GetOwnPropertyDescriptor(cx, target, "length", &length)) return false;
    // The tests must stand in this order, each making the next one possible: the descriptor
    // exists, it holds a value and not accessors, and that value is a number. If one does not
    // hold, the length is taken as 0 and the call still succeeds.
    const bool known = length.isSome() && length->isDataDescriptor() && length->value().isNumber();
    // new String('abc') counts 3, or 4 with `hidden`, the fourth key being length. The script's
    // listable counts a primitive string by the same rule, without calling in here.
    count = (known ? length->value().toNumber() : 0) + (hidden ? 1 : 0);
  } else {
    // An object of any other kind has no length that tells its number of keys, so they are really
    // listed. The vector is a rooted one because the engine can collect garbage while it fills the
    // list, and the ids in it must survive that.
    JS::RootedIdVector keys(cx);
    // JSITER_OWNONLY leaves out the prototype chain; JSITER_SYMBOLS adds symbol keys to the string
    // ones. An object {a: 1, [Symbol()]: 2} therefore counts 2 even for Object.keys, which lists
    // just "a": the count is a ceiling for what the built-in makes, not its exact result.
    const bool listed =
        js::GetPropertyKeys(cx, target, JSITER_OWNONLY | JSITER_SYMBOLS | (hidden ? JSITER_HIDDEN : 0), &keys);
    // Taken before success is tested. After a failed listing the number means nothing, and
    // ownKeyCount returns without looking at it.
    count = double(keys.length());
    // The list's storage, once past what the vector holds within itself, is the engine's
    // allocation, which the engine's headers free inline here, past the count of its allocations:
    // counted as freed.
    const auto* storage = reinterpret_cast<const char*>(keys.begin());
    // A short list lies inside the vector object itself and has no block of its own, so the place
    // of the first element tells the two cases apart: within the bytes of the object nothing was
    // allocated, outside them there is a separate block.
    const auto* vector = reinterpret_cast<const char*>(keys.address());
    // With a vector of 0x80 bytes at 0x1000, elements beginning at 0x1018 lie inside and are
    // passed over, while elements beginning at 0x9000 are reported. The report has to come here,
    // while the address is still at hand: the vector gives the block back when it goes out of
    // scope at the end of this branch.
    if (storage < vector || storage >= vector + sizeof(*keys.address())) countHostFree(keys.begin());
    // The failure is returned only now, and not right after the listing, because a list may have
    // outgrown the vector before the listing failed, and that block has to be counted too.
    if (!listed) return false;
  }
  return true;
}

// An array's length, -1 for any other object (a proxy too): read without running the text's code.
bool lengthOf(JSContext* cx, JS::HandleObject o, double& length) {
  // Stays Other for null and for a proxy, which both skip the class lookup in the next line and so
  // answer -1.
  js::ESClass kind = js::ESClass::Other;
  // The conditions run from left to right: null is not passed to IsProxy, and a proxy is not
  // passed to the class lookup. Only a lookup that was made and failed returns false; the skipped
  // ones go on as successes.
  if (o && !js::IsProxy(o) && !JS::GetBuiltinClass(cx, o, &kind)) return false;
  uint32_t n = 0;
  if (kind == js::ESClass::Array && !JS::GetArrayLength(cx, o, &n)) return false;
  // An empty array has length 0, so "not an array" needs a number of its own. On -1 the script's
  // array searches read the object's `length` themselves, once, and give the built-in a view with
  // that length fixed: [] answers 0, {length: 5} answers -1.
  length = kind == js::ESClass::Array ? double(n) : -1.0;
  return true;
}

// The natives over them, with the object argument (null for any other value; a proxy's target for
// the keys) and the answer.
bool ownKeyCount(JSContext* cx, unsigned argc, JS::Value* vp) {
  const JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // args.get(i) gives undefined for an argument that was not passed, while args[i] must exist, so
  // the index form is used only after get(0) has shown an object. The walk through nested proxies
  // below goes on until it meets an ordinary object or null: a proxy of a proxy of ['a','b'] is
  // counted as the array, 2 keys.
  JSObject* target = args.get(0).isObject() ? &args[0].toObject() : nullptr;
  while (target && js::IsProxy(target)) target = js::GetProxyTargetObject(target);
  // Rooted from here on, as keysOf can collect garbage; the walk above cannot, so a bare pointer
  // was enough for it. The proxy's own ownKeys trap is not asked: what it gives is counted by the
  // handler the script substitutes when a proxy is made, at the time the built-in calls the trap.
  JS::RootedObject o(cx, target);
  double count = 0;
  // isTrue accepts the boolean true and nothing else, without converting: a missing argument, or a
  // 1, counts enumerable keys only. For that reason the script turns its table entry into a real
  // boolean with !! before passing it.
  if (!keysOf(cx, o, args.get(1).isTrue(), count)) return false;
  // Returned as a number because an array's count can pass the range of a signed 32-bit integer: a
  // length of 2^32 - 1 plus one for the length property is 4294967296, which a double holds
  // exactly.
  args.rval().setNumber(count);
  return true;
}

// Serves the script's indexOf, lastIndexOf and includes of arrays, which estimate their work as
// the length of the string sought times this number. Seeking 1000 characters among 5000 elements
// is 5000000 comparisons, held against the bound before the built-in is called.
bool arrayLength(JSContext* cx, unsigned argc, JS::Value* vp) {
  const JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Any primitive becomes null here and answers -1. The script itself passes Object(self), so what
  // comes from its searches is an object. The root is needed because lengthOf takes a handle.
  JS::RootedObject o(cx, args.get(0).isObject() ? &args[0].toObject() : nullptr);
  double length = -1;
  if (!lengthOf(cx, o, length)) return false;
  args.rval().setNumber(length);
  return true;
}

// A typed array's length (its elements) or, with a true second argument, its bytes, or a buffer's
// bytes; -1 for any other value, a proxy's too. Read from the object's slots, running none of the
// text's code and throwing nothing (the buffers' counting asks on every construction, a typed
// array's set on every call).
bool bufferSize(JSContext*, unsigned argc, JS::Value* vp) {
  // The context parameter has no name because nothing below needs one: no call can fail or collect
  // garbage, which is also why a bare pointer to the object will do in the next line.
  const JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject* o = args.get(0).isObject() ? &args[0].toObject() : nullptr;
  // The flag changes both the unit and the objects that are recognised. For new Float64Array(4),
  // false gives 4 and true gives 32; for an ArrayBuffer of 32 bytes, false gives -1 and true gives
  // 32. The script passes true when a typed array is constructed, where a buffer is also an
  // argument to leave to the engine, and false where elements matter.
  const bool bytes = args.get(1).isTrue();
  // An empty typed array has size 0, so the script tests for >= 0. Given new Uint8Array(0), its
  // `set` hands the call straight to the built-in; given a plain array, it gets -1 and sets the
  // elements one at a time.
  double size = -1;
  // A proxy keeps the -1 even when its target is a typed array. The script then treats it as an
  // ordinary object and reads its values through the proxy, a value at a time.
  if (o && !js::IsProxy(o)) {
    if (JS_IsTypedArrayObject(o))
      size = double(bytes ? JS_GetTypedArrayByteLength(o) : JS_GetTypedArrayLength(o));
    else if (bytes && JS::IsArrayBufferObject(o))
      size = double(JS::GetArrayBufferByteLength(o));
  }
  // The script's `set` also asks this of the array being written, to refuse before it writes the
  // first element: 4 values at offset 7 of a 10-element array need 7 + 4 = 11 places, more than
  // 10, and give a RangeError.
  args.rval().setNumber(size);
  return true;
}

// What the Function constructors put around the code they are given before they have it compiled,
// by kind: a head, "\n) {\n" between the parameters and the body, and "\n}". The proxies count the
// code they are given, so a text of that form may hold those words besides it.
constexpr const char* kFunctionHeads[] = {"function anonymous(", "function* anonymous(", "async function anonymous(",
                                          "async function* anonymous("};
// Five characters for "\n) {\n" and two for "\n}". The number has to change together with the
// engine's wording, as do the heads above.
constexpr std::size_t kFunctionWordsAfter = 7;

// Whether `code` holds `words` from character `at` on.
bool holds(JSContext* cx, JSString* code, std::size_t at, const char* words) {
  // Goes through `words` up to its terminating zero and stops at the first difference. The words
  // looked for are plain ASCII, so widening each char to char16_t gives the same character.
  for (std::size_t i = 0; words[i]; ++i) {
    char16_t c = 0;
    // The length is tested first, so that no index past the end is asked for: a text shorter than
    // `words` simply does not match. A character that cannot be read counts as a difference as
    // well, which leads to the stricter answer, since words not recognised are charged to the
    // code.
    if (at + i >= JS_GetStringLength(code) || !JS_GetStringCharAt(cx, code, at + i, &c) || c != char16_t(words[i]))
      return false;
  }
  return true;
}

// How many characters of `code` are the Function constructors' own words: 0 for a text not of their form.
std::size_t functionWords(JSContext* cx, JSString* code) {
  // Both this length and the result are in UTF-16 units, as is `length` in the script, so the two
  // sides count alike; a character outside the basic plane counts as two in both.
  const std::size_t n = JS_GetStringLength(code);
  // n < 2 must be tested first: n is unsigned, and for a text of one character n - 2 would wrap
  // round to a huge index.
  if (n < 2 || !holds(cx, code, n - 2, "\n}")) return 0;
  // One head at most can match, since no head is the beginning of another: "function anonymous("
  // and "function* anonymous(" already differ after "function". The order of the table therefore
  // does not matter to this loop. The words between parameters and body are added as a fixed
  // number and are not searched for.
  for (const char* head : kFunctionHeads)
    if (holds(cx, code, 0, head)) return std::strlen(head) + kFunctionWordsAfter;
  // The text ends in a line break and a brace but begins with none of the heads, as an ordinary
  // script may. All of its characters count.
  return 0;
}

// Told nothing of a regular expression's work, for a user that counts none.
bool regExpWorkUntold(JSContext*, unsigned argc, JS::Value* vp) {
  // The answer matters as well as the silence. The script calls this once without arguments and,
  // only if it gets exactly true, refuses expressions whose exec is not a function or whose
  // species is not its own RegExp. With undefined those refusals stay off, and the later calls
  // with true and false around each piece of work have no effect.
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

// Each entry gives a name, the native, the number of arguments reported as the function's length,
// and property flags; JS_FS_END marks the end for JS_DefineFunctions. The names must match those
// the script reads. The flags are 0, which leaves the properties configurable: the script deletes
// them in strict mode, where deleting a permanent property throws.
const JSFunctionSpec kCallBoundNatives[] = {JS_FN("__ownKeyCount", ownKeyCount, 2, 0),
                                            JS_FN("__arrayLength", arrayLength, 1, 0),
                                            JS_FN("__bufferSize", bufferSize, 2, 0), JS_FS_END};

}  // namespace

// Has to be called on a global before the text of callBoundsText is run in it: the script reads
// all four names as it starts and then deletes them, so that what runs in the global later does
// not find them. Running the script again in the same global would need the natives defined again.
bool defineCallBoundNatives(JSContext* cx, JS::HandleObject global, JSNative regExpWork) {
  // The expression native is defined apart from the table because it differs by caller, while the
  // table is shared; null chooses the one that ignores what it is told. A caller's own native gets
  // true before each piece of work and false after it, even when the work throws. If it fails on
  // the true, the work is not begun and no false follows. Called without arguments, it answers
  // true to have the script's checks of exec and species turned on.
  return JS_DefineFunctions(cx, global, kCallBoundNatives) &&
         JS_DefineFunction(cx, global, "__regExpWork", regExpWork ? regExpWork : regExpWorkUntold, 1, 0);
}

// Keeps code that the Function proxies let through from being refused once the engine has wrapped
// it. new Function('a', 'return a') is charged 1 + 8 = 9 characters by the proxy; the engine makes
// 35 of it, of which functionWords finds 19 + 7 = 26, and 35 - 26 is 9 again.
bool codeWithinBound(JSContext* cx, JSString* code, std::size_t chars) {
  const std::size_t n = JS_GetStringLength(code);
  // A text within the bound needs no look at its characters, whatever its form.
  if (n <= chars) return true;
  // The longest head has 26 characters, so the allowance is at most 26 + 7 = 33, and a text longer
  // than that permits is refused by its length alone, before any character is read. With a bound
  // of 1000, a wrapped plain function of 1026 characters passes (1026 - 26 = 1000), while other
  // text of 1026 does not. The entry at index 3 must stay the longest head, or texts with a longer
  // one would be refused too early.
  return n <= chars + kFunctionWordsAfter + std::strlen(kFunctionHeads[3]) && n - functionWords(cx, code) <= chars;
}

// Gives one statement of source: a function expression in parentheses, followed by its call with
// the bounds. It changes the built-ins of the global in which it is evaluated and no others, so
// each global to be bounded needs its own run.
std::string callBoundsText(const CallBounds& b) {
  // Six numbers of up to 20 digits take 120 characters, the punctuation 12 and the terminating
  // zero 1, together 133. That leaves 27 characters for `who` when all the numbers are at their
  // largest. snprintf cuts off what does not fit, and a call cut short would not parse, so `who`
  // has to be a short phrase.
  char bounds[160];
  // The order is that of the script's parameters: max, code, comparisons, keys, keyChars, made,
  // who. The first six are all plain numbers, so neither compiler nor engine would notice two of
  // them swapped. `who` goes between single quotes as it is and must hold no quote, backslash or
  // line break. It ends up inside error messages: with "a script" and 1000, "longer than the 1000
  // a script may work on".
  std::snprintf(bounds, sizeof bounds, "(%zu,%zu,%zu,%zu,%zu,%zu,'%s');\n", b.takenChars, b.codeChars,
                b.searchComparisons, b.listedKeys, b.listedChars, b.madeChars, b.who);
  // The script ends in a closing parenthesis and a line break. The "(" that follows continues the
  // expression and makes it a call, as JavaScript does not end a statement there; a semicolon
  // between the two would leave the function uncalled and the built-ins as they were.
  return std::string(kBounded) + bounds;
}

}  // namespace host
