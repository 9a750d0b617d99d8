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

// What is at the fixed name, in a shared place, of a folder meant to be this user's alone.
enum class PrivateFolder { Ours, Missing, Refused };

// Checks that name without making anything: Ours for a folder of this user's, closed to every
// other user first (mode 0700) when it was open to them (as an older version left it under a
// loose umask); Missing when nothing is there; Refused, with the reason in `why`, for a symbolic
// link, anything but a folder, or another user's folder.
PrivateFolder checkPrivateFolder(const std::string& path, std::string& why);

// The same check after making the folder with mode 0700 when missing (its parent must exist);
// true when it is Ours, false with the reason in `why` otherwise.
bool makePrivateFolder(const std::string& path, std::string& why);

bool removeFile(const std::string& path);
bool removeDirectory(const std::string& path);

// False only when the file cannot be opened, errno then saying why.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// Reads at most `limit` bytes of a regular file. The file is opened without blocking and its
// kind checked on the open descriptor, so a FIFO or a device left at the path (in a shared
// folder, by anyone) is refused at once instead of stalling the caller; false then, or when it
// cannot be opened or read.
bool readRegularFileUpTo(const std::string& path, std::size_t limit, std::vector<uint8_t>& bytes);

// A regular file opened for reading without blocking, its size taken on the open descriptor:
// a FIFO, a device, a folder or a symbolic link at the path does not open (a link is not
// followed: in a folder others can write to it may lead anywhere), so a caller can check the
// size against what the file should hold before it allocates or reads anything.
class RegularFileReader {
 public:
  explicit RegularFileReader(const std::string& path);
  ~RegularFileReader();
  RegularFileReader(const RegularFileReader&) = delete;
  RegularFileReader& operator=(const RegularFileReader&) = delete;

  bool opened() const { return fd_ >= 0; }
  bool missing() const { return missing_; }  // nothing at the path
  uint64_t size() const { return size_; }
  // Exactly `n` bytes from `offset`; false when the file holds fewer or a read fails.
  bool readAt(uint64_t offset, void* data, std::size_t n);

 private:
  int fd_ = -1;
  bool missing_ = false;
  uint64_t size_ = 0;
};

// Appends to a regular file, made when missing; anything else at the path, a symbolic link
// included (never followed, dangling or not), is refused without blocking. A file already longer
// than `emptyBeyond` bytes is emptied first. False when it cannot be opened, emptied or a write
// falls short.
bool appendRegularFile(const std::string& path, const void* data, std::size_t size,
                       uint64_t emptyBeyond = UINT64_MAX);

// Reads the first `size` bytes of a regular file (fewer when it is shorter by now; anything
// else does not open) in pieces of whole lines, through one buffer of a few MiB that is grown
// only for a longer line: a large text is read once and never held whole in memory.
class FileLineReader {
 public:
  FileLineReader(const std::string& path, uint64_t size);
  ~FileLineReader();
  FileLineReader(const FileLineReader&) = delete;
  FileLineReader& operator=(const FileLineReader&) = delete;

  bool opened() const { return fd_ >= 0; }
  // The next piece through `data`, ending just after a line feed or at the end of what is read,
  // and its byte count; 0 at the end and after a failed read.
  int64_t next(const char*& data);
  bool failed() const { return failed_; }
  // Why the file did not open or a read failed: the system's reason ("Permission denied"), or
  // "not a regular file"; empty while neither happened.
  const std::string& failure() const { return failure_; }

 private:
  int fd_ = -1;
  uint64_t left_ = 0;      // bytes of the file still to read
  std::vector<char> buffer_;
  std::size_t filled_ = 0;  // bytes in the buffer
  std::size_t given_ = 0;   // of which handed out already
  bool failed_ = false;
  std::string failure_;
};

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
