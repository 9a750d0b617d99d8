// The clipboard file of the curve and gradient editors: one text form, shared by every node
// effect of every kind in the user's temporary folder.
#pragma once
#include <string>

namespace fl {

inline constexpr std::size_t kClipboardMaxBytes = 65536;

std::string clipboardFilePath();
// Failures are silent: the old file stays.
void writeClipboardFile(const std::string& text);
// The file's text; empty when it is missing, not a regular file or longer than
// kClipboardMaxBytes. It is read on every draw, so a FIFO or a huge file left at the name
// in the shared folder must not stall the UI: the read never blocks and stops one byte
// past the limit.
std::string readClipboardFile();

}  // namespace fl
