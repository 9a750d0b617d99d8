// The panel's lines in the shared log "Flarion.log" of the temporary folder. The effects lock
// their own appends; the panel's are unlocked and rely on append mode, one write a line.
#pragma once
#include <cstddef>

namespace fl::panel {

// The longest log line before its CR LF.
inline constexpr std::size_t kLogLineLimit = 1397;
// Temporary folders with longer paths (in UTF-16 units) get no panel log.
inline constexpr std::size_t kLogFolderLimit = 228;

// The longest prefix of text[0, length) of at most maxBytes that ends with a whole character.
std::size_t utf8Cut(const char* text, std::size_t length, std::size_t maxBytes);

// Appends "YYYY-mm-dd HH:MM:SS panel: " and the text (none when null), cut to the line limit at
// a character boundary, then CR LF. Lines that cannot be written are dropped.
void appendLogLine(const char* text);

// Formats into at most 1,024 bytes (whole characters) and appends the line.
void panelLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fl::panel
