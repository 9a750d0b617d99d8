// Standard output that keeps why a write of it failed. The C library drops the reason, and the
// bytes it held, once a write fails, so a failure long before the verb's end (a full disk under
// a large snapshot) would leave nothing to report when the verb checks at its end.
#pragma once

namespace flhost {

// Puts a stream over descriptor 1 in the place of `stdout`, buffered as the C library buffers
// standard output (by lines on a terminal, in blocks elsewhere), which keeps the first failure's
// reason. False, leaving `stdout` as it is, when the stream cannot be made.
bool keepStandardOutputFailures();

// Flushes standard output: true when all that was written to it went out; else false, having said
// on standard error "flarion-host VERB: cannot write standard output: REASON", with the system's
// reason, once however often it is asked.
bool standardOutputWent(const char* verb);

}  // namespace flhost
