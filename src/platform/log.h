// The shared log file "Flarion.log" in the temporary folder, written by the effects and the panel.
#pragma once
#include <cstdint>
#include <string>

namespace fl {

// The size past which the log is emptied before the next line.
inline constexpr uint64_t kLogSizeLimit = 2097152;

// Appends one line "YYYY-mm-dd HH:MM:SS message" to the log under this module's log lock.
// Never fails to its caller.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends a whole line, its end included, to the log: one append, no lock. The log is emptied
// first once it has grown beyond kLogSizeLimit. The temporary folder is shared, so what another
// user left at the log's name (a symbolic link, a FIFO, anything but a regular file) drops the
// line: it is neither written through, emptied nor waited on.
void appendToLog(const std::string& line);

}  // namespace fl
