#include "platform/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

extern char** environ;

namespace fl {
namespace {

// The opener's full path from PATH; only absolute entries are searched, so neither an empty
// entry nor "." (the working folder) can supply it.
std::string findOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string list = path;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start && list[start] == '/') {
      const std::string candidate = list.substr(start, end - start) + "/" + name;
      struct stat st{};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

intptr_t shellOpen(const char* target) {
  if (!target || !*target) return 2;
  const std::string opener = findOnPath("xdg-open");
  if (opener.empty()) return 31;
  char name[] = "xdg-open";
  char* argv[] = {name, const_cast<char*>(target), nullptr};
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) return 31;
  // The opener runs as a grandchild whose parent leaves at once: it is adopted by the
  // system and nothing in this process (no thread in this module's code, which the
  // host may unload) has to wait for it. The pipe reports a failed exec.
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(status[0]);
    ::close(status[1]);
    return 31;
  }
  if (child == 0) {
    ::close(status[0]);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::execve(opener.c_str(), argv, environ);
      const int err = errno;
      (void)!::write(status[1], &err, sizeof err);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(status[1]);
  int childStatus = 0;
  while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
  }
  int execError = 0;
  ssize_t n = 0;
  while ((n = ::read(status[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  ::close(status[0]);
  if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) return 31;
  return n == ssize_t(sizeof execError) ? 31 : 42;
}

}  // namespace fl
