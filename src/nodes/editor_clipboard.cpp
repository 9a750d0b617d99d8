/*
 * Keeps the editors' copied text in one temporary file, which writing replaces and reading accepts
 * only within the size limit.
 */
#include "nodes/editor_clipboard.h"

#include <cstdint>
#include <vector>

#include "platform/files.h"

namespace fl {

std::string clipboardFilePath() { return joinPath(tempFolderUtf8(), "Veltrix_Flarion_clipboard.txt"); }

void writeClipboardFile(const std::string& text) { writeFileReplace(clipboardFilePath(), text.data(), text.size()); }

std::string readClipboardFile() {
  std::vector<uint8_t> bytes;
  // Asking for one byte more tells a full file from an overlong one: 65536 bytes pass, 65537 give
  // empty text.
  if (!readRegularFileUpTo(clipboardFilePath(), kClipboardMaxBytes + 1, bytes) || bytes.size() > kClipboardMaxBytes)
    return {};
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace fl
