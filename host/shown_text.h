// Text from a project or from a script's engine made fit for one line of a report on a terminal:
// nothing in it may move the cursor, clear the screen or start a line that looks like the host's.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// `text` (UTF-8) as shown within a line: each control character (C0, DEL, C1), line or paragraph
// separator and byte that does not belong to a character shown as "?"; at most `most` bytes,
// cut before a character that does not fit, "..." after. With `firstLine`, only what comes before
// the first line break (LF, CR, U+2028, U+2029). Reads no more of `text` than it shows.
std::string shownText(std::string_view text, std::size_t most, bool firstLine = false);

}  // namespace host
