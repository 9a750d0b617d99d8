#include "host/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host {

ReadResult readUpTo(const std::string& path, std::size_t limit, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadResult::CannotOpen;
  struct stat st{};
  ReadResult result = ReadResult::Ok;
  if (::fstat(fd, &st) != 0) {
    result = ReadResult::CannotRead;
  } else if (!S_ISREG(st.st_mode)) {
    result = ReadResult::NotAFile;
  } else if (uint64_t(st.st_size) > limit) {
    result = ReadResult::TooLarge;
  } else {
    char piece[65536];
    for (;;) {
      const ssize_t n = ::read(fd, piece, sizeof piece);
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

}  // namespace host
