#include "host/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace host {
namespace {

// Up to `limit` bytes of the regular file at `path` into `bytes`, its size into `size`; `whole`
// makes a file of more than `limit` bytes TooLarge, else its first `limit` bytes are read.
ReadResult readRegular(const std::string& path, std::size_t limit, bool whole, std::string& bytes, uint64_t& size) {
  bytes.clear();
  size = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadResult::CannotOpen;
  struct stat st{};
  ReadResult result = ReadResult::Ok;
  if (::fstat(fd, &st) != 0) {
    result = ReadResult::CannotRead;
  } else if (!S_ISREG(st.st_mode)) {
    result = ReadResult::NotAFile;
  } else if (size = uint64_t(st.st_size); whole && size > limit) {
    result = ReadResult::TooLarge;
  } else {
    char piece[65536];
    for (;;) {
      const std::size_t ask = whole ? sizeof piece : std::min(sizeof piece, limit - bytes.size());
      if (ask == 0) break;
      const ssize_t n = ::read(fd, piece, ask);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) result = ReadResult::CannotRead;
      if (n <= 0) break;
      bytes.append(piece, std::size_t(n));
      if (bytes.size() > limit) {  // grown since its size was taken
        result = ReadResult::TooLarge;
        break;
      }
    }
  }
  ::close(fd);
  if (result != ReadResult::Ok) bytes.clear();
  return result;
}

}  // namespace

ReadResult readUpTo(const std::string& path, std::size_t limit, std::string& bytes) {
  uint64_t size = 0;
  return readRegular(path, limit, true, bytes, size);
}

ReadResult readHead(const std::string& path, std::size_t limit, std::string& bytes, uint64_t& size) {
  return readRegular(path, limit, false, bytes, size);
}

}  // namespace host
