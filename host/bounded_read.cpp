/*
 * Reads regular files into memory under a size limit. The limit is checked twice: against the size
 * reported at opening, then against the bytes that really arrive. A RegularFile owns the
 * descriptor, so each early return still closes it.
 */
#include "host/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host {

RegularFile::~RegularFile() {
  if (fd >= 0) ::close(fd);
}

ReadResult openRegular(const std::string& path, std::size_t limit, RegularFile& file) {
  file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.fd < 0) return file.error = errno, ReadResult::CannotOpen;
  struct stat st{};
  if (::fstat(file.fd, &st) != 0) return file.error = errno, ReadResult::CannotRead;
  // fstat asks the descriptor already open, so the kind checked is that of the file read, even if
  // the path is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) return ReadResult::NotAFile;
  file.size = uint64_t(st.st_size);
  return file.size > limit ? ReadResult::TooLarge : ReadResult::Ok;
}

ReadResult readRest(const RegularFile& file, std::size_t limit, std::string& bytes) {
  bytes.clear();
  ReadResult result = ReadResult::Ok;
  char piece[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, piece, sizeof piece);
    // A read interrupted by a signal before any byte arrived is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = ReadResult::CannotRead;
    if (n <= 0) break;
    bytes.append(piece, std::size_t(n));
    if (bytes.size() > limit) {  // grown since its size was taken
      result = ReadResult::TooLarge;
      break;
    }
  }
  if (result != ReadResult::Ok) bytes.clear();
  return result;
}

ReadResult readUpTo(const std::string& path, std::size_t limit, std::string& bytes) {
  bytes.clear();
  RegularFile file;
  const ReadResult result = openRegular(path, limit, file);
  return result == ReadResult::Ok ? readRest(file, limit, bytes) : result;
}

}  // namespace host
