#include "common/shell.h"

#include <spawn.h>
#include <cerrno>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace fl {

intptr_t shellOpen(const char* target) {
  if (!target || !*target) return 2;
  char opener[] = "xdg-open";
  char* argv[] = {opener, const_cast<char*>(target), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return 31;
  // Reap the opener without making the caller wait for it.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 42;
}

}  // namespace fl
