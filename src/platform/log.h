// The shared log file "Flarion.log" in the temporary folder.
#pragma once

namespace fl {

// Appends one line "YYYY-mm-dd HH:MM:SS message" to the log; empties the file first
// once it has grown beyond 2 MiB. A symbolic link or anything but a regular file at the log's
// name drops the line. Never fails to its caller.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fl
