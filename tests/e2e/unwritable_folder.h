// A folder that is there and still refuses new files, even to root (sysfs makes none on request),
// for the verbs that must find that out before any work.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace fltest {

inline const std::string kUnwritableFolder = "/sys";

// The system's reason for refusing a file in kUnwritableFolder, found by trying; empty where it
// takes one after all (the file made is removed).
inline std::string whyUnwritable() {
  const std::string probe = kUnwritableFolder + "/.fltest-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return "";
}

}  // namespace fltest
