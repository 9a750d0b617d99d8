// The bounds on one call of a built-in that the host's two users of the engine share, stream
// expressions and scripts: a built-in runs to its end once called, whatever stop is asked of the
// engine meanwhile, so those whose one call could run for long are taken over by proxies that
// check what they are given (and what they would make) first, or do their work a step at a time
// where a stop reaches it. The bounds themselves are each user's own.
#pragma once
#include <jsapi.h>

#include <cstddef>
#include <string>

namespace host {

struct CallBounds {
  std::size_t takenChars;         // the longest string a string method, JSON.parse or a RegExp takes
  std::size_t madeChars;          // the longest a built-in makes (not less than takenChars)
  std::size_t codeChars;          // the longest code the Function constructors take
  std::size_t searchComparisons;  // character comparisons one search may ask
  std::size_t listedKeys;         // keys one call may list
  std::size_t listedChars;        // characters of all the keys a proxy's ownKeys trap gives
  const char* who;                // "an expression": who may not pass them, in the errors
};

// Puts the natives the bounds' text reads on `global`: __ownKeyCount, __regExpWork, __arrayLength
// and __bufferSize, which the text removes (a text run before it may read them). They run none of
// the text's code and throw nothing but the engine's out of memory. `regExpWork` is told, with true
// and then false, as a regular expression's own work (its pattern compiled, a match) begins and
// ends, and may refuse to begin it by failing; asked with nothing, it answers true where the user
// counts the engine's allocations (a real regular expression whose `exec` is not a function is then
// refused a match). Null where the user has nothing to do then.
bool defineCallBoundNatives(JSContext* cx, JS::HandleObject global, JSNative regExpWork = nullptr);

// Whether eval or a Function constructor may have `code` compiled under a bound of `chars`: its
// length, less the words a Function constructor puts around the code it is given where `code` is of
// their form (the constructors' proxies counted what they were given).
bool codeWithinBound(JSContext* cx, JSString* code, std::size_t chars);

// The text that takes the built-ins over in the current global, with the bounds: a script whose
// value is undefined, to be run once the natives are there.
std::string callBoundsText(const CallBounds& b);

}  // namespace host
