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

// The first `limit` bytes of the file at `path` (all of a shorter one), such as a picture's
// header, and in `size` the file's whole size; never TooLarge. NotAFile as above.
ReadResult readHead(const std::string& path, std::size_t limit, std::string& bytes, uint64_t& size);

}  // namespace host
