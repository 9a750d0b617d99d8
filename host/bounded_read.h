// Reading a whole file named by a user without reading forever or waiting: only a regular file
// is read, opened without blocking (a FIFO at the path would otherwise wait for a writer), and
// up to a bound (its size may change while it is read).
#pragma once
#include <cstddef>
#include <string>

namespace host {

enum class ReadResult { Ok, CannotOpen, NotAFile, CannotRead, TooLarge };

// The bytes of the file at `path`, at most `limit` of them; TooLarge when it holds more, NotAFile
// for a folder, FIFO, device or socket.
ReadResult readUpTo(const std::string& path, std::size_t limit, std::string& bytes);

}  // namespace host
