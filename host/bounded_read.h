// Reading a whole file whose size is not known beforehand (a device, a pipe) without reading
// forever: files named by users are read up to a bound.
#pragma once
#include <cstddef>
#include <string>

namespace host {

enum class ReadResult { Ok, CannotOpen, CannotRead, TooLarge };

// The bytes of the file at `path`, at most `limit` of them; TooLarge when it holds more.
ReadResult readUpTo(const std::string& path, std::size_t limit, std::string& bytes);

}  // namespace host
