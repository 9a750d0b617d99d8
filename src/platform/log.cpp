#include "platform/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/files.h"

namespace fl {
namespace {
std::mutex logMutex;
constexpr off_t kLogLimit = 0x200000;
}  // namespace

void logLine(const char* format, ...) {
  char message[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const std::string line = std::string(stamp) + " " + message + "\n";

  std::lock_guard<std::mutex> lock(logMutex);
  // The temporary folder is shared: what another user left at the log's name (a link to a file
  // of ours, a FIFO) is neither written through nor waited on; the line is dropped.
  const std::string path = joinPath(tempFolderUtf8(), "Flarion.log");
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_size <= kLogLimit || ::ftruncate(fd, 0) == 0)) {
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += std::size_t(n);
    }
  }
  ::close(fd);
}

}  // namespace fl
