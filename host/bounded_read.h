// Reading a file named by a user without reading forever or waiting: only a regular file
// is read, opened without blocking (a FIFO at the path would otherwise wait for a writer), and
// up to a bound (its size may change while it is read).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

enum class ReadResult { Ok, CannotOpen, NotAFile, CannotRead, TooLarge };

// The bytes of the file at `path`, at most `limit` of them; TooLarge when it holds more, NotAFile
// for a folder, FIFO, device or socket.
ReadResult readUpTo(const std::string& path, std::size_t limit, std::string& bytes);

// A file opened by openRegular, for reading what the caller needs of it; closed when it goes.
struct RegularFile {
  int fd = -1;
  uint64_t size = 0;  // when opened
  int error = 0;      // errno of a failed open or status (CannotOpen, CannotRead)
  RegularFile() = default;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();
};

// The file at `path` opened as readUpTo opens it, without reading it: Ok only for a regular file
// of at most `limit` bytes. The system's reason for CannotOpen or CannotRead is kept in `file.error`.
ReadResult openRegular(const std::string& path, std::size_t limit, RegularFile& file);

// What is left of an open file, from where its descriptor stands, at most `limit` bytes of it
// (TooLarge when it has grown past them).
ReadResult readRest(const RegularFile& file, std::size_t limit, std::string& bytes);

}  // namespace host
