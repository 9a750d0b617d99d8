// The bounds on one call that scripts run under, so that a stop past the time limit reaches a
// script within about a second: the expressions' (call_bounds.h), but for the strings a built-in
// makes, which may be longer (scripts build the texts of the tasks they schedule and of the
// project's names and expressions), and beside them what only longer strings need: a
// BigInt made from a text, whose cost grows with the square of its length, from a bounded one.
// eval takes code of the Function constructors' length.
#pragma once
#include <jsapi.h>

#include <cstddef>

namespace host {

// The longest string a string method, JSON.parse or a RegExp takes, as for expressions, and the
// longest a built-in makes: as long as the texts of the tasks waiting to run may be together
// (kScheduledTextBytes, script_model.h).
inline constexpr std::size_t kScriptTakenChars = std::size_t(1) << 18;
inline constexpr std::size_t kScriptMadeChars = std::size_t(1) << 26;
// The longest code eval and the Function constructors take, as for expressions.
inline constexpr std::size_t kScriptCodeChars = std::size_t(1) << 16;
// The longest text BigInt(), BigInt.asIntN and asUintN take (65,536 decimal digits: 0.4 s).
inline constexpr std::size_t kScriptBigIntChars = std::size_t(1) << 16;

// For the scripts' context, before the engine's own code is set up: eval refuses code longer than
// kScriptCodeChars, and the Function constructors what passes their proxies' count (their code,
// the words they put around it besides). The refusal is the engine's EvalError, "call to eval()
// blocked by CSP", whose words the host cannot change.
void setScriptCodeBound(JSContext* cx);
// The characters of the code last refused since the last call, which clears them; 0 for none.
std::size_t scriptCodeRefused();

// Takes the built-ins of the run's global, the current one, over; false with the exception
// pending. Only while the run is set up (it runs its texts with runPrelude).
bool installScriptBounds(JSContext* cx, JS::HandleObject global);

}  // namespace host
