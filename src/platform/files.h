// File helpers over UTF-8 paths. None throws for a file-system failure.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fl {

// UTF-8 to UTF-16 with malformed bytes as U+FFFD.
std::u16string widenUtf8(const std::string& utf8);

std::FILE* openFileUtf8(const std::string& path, const char* mode);

// Creates every missing folder along the path; true when the path is a folder afterwards.
bool makeDirectories(const std::string& path);

bool removeFile(const std::string& path);
bool removeDirectory(const std::string& path);

// False only when the file cannot be opened.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// Writes a temporary file beside the target (unique per writer), flushes it and moves
// it over the target, so the target holds either the old or the whole new content.
bool writeFileReplace(const std::string& path, const void* data, std::size_t size);

// "folder/name"; a folder that already ends in a separator is used as it is.
std::string joinPath(const std::string& folder, const std::string& name);

// The user's temporary folder (TMPDIR, else /tmp) without trailing separators.
std::string tempFolderUtf8();

// Size in bytes and modification time in nanoseconds of a regular file.
bool statRegularFile(const std::string& path, uint64_t& size, int64_t& mtimeNs);

}  // namespace fl
