// The shared log file "Flarion.log" in the temporary folder.
#pragma once

namespace fl {

// Appends one line "YYYY-mm-dd HH:MM:SS message" to the log; empties the file first
// once it has grown beyond 2 MiB. Never fails to its caller.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fl
