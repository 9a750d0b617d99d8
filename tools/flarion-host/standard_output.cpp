#include "tools/flarion-host/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace flhost {
namespace {

int firstFailure = 0;  // the errno of the first write that failed, 0 while none has

// Writes all it is given to descriptor 1; on a failure, what went out before it.
ssize_t writeOut(void*, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (firstFailure == 0) firstFailure = n < 0 ? errno : EIO;
      break;
    }
    done += std::size_t(n);
  }
  return ssize_t(done);
}

}  // namespace

bool keepStandardOutputFailures() {
  cookie_io_functions_t io{};
  io.write = writeOut;
  std::FILE* out = ::fopencookie(nullptr, "w", io);
  if (!out) return false;
  if (std::setvbuf(out, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ) != 0) {
    std::fclose(out);
    return false;
  }
  stdout = out;
  return true;
}

bool standardOutputWent(const char* verb) {
  static bool said = false;
  const bool flushed = std::fflush(stdout) == 0;
  const int flushError = errno;
  if (flushed && !std::ferror(stdout)) return true;
  const int error = firstFailure ? firstFailure : flushError;
  if (!said)
    std::fprintf(stderr, "flarion-host %s: cannot write standard output: %s\n", verb,
                 error ? std::strerror(error) : "a write failed");
  said = true;
  return false;
}

}  // namespace flhost
