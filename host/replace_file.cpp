#include "host/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

// The folder a path names its file in, for the new file's name and for syncing the rename.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& bytes, std::string& error) {
  if (path.empty() || path.back() == '/') {
    error = path + ": no file name";
    return false;
  }
  const std::string folder = folderOf(path);
  // A file replaced keeps its permission bits: a project only its owner may read stays so.
  struct stat old{};
  const bool replacing = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // A short name no other writer uses, made only if nothing is there: never a link someone
  // left, and never too long where the target's own name is near the longest allowed.
  static std::atomic<uint64_t> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = folder + "/.fl-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, replacing ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = path + ": cannot write (" + std::strerror(errno) + ")";
    return false;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  int writeErrno = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      writeErrno = n < 0 ? errno : EIO;
      break;
    }
    p += n, left -= std::size_t(n);
  }
  if (writeErrno == 0 && replacing && ::fchmod(fd, old.st_mode & 07777) != 0) writeErrno = errno;
  if (writeErrno == 0 && ::fsync(fd) != 0) writeErrno = errno;
  if (::close(fd) != 0 && writeErrno == 0) writeErrno = errno;
  bool ok = writeErrno == 0;
  if (!ok) {
    error = path + ": cannot write (" + std::strerror(writeErrno) + ")";
  } else if (::rename(tmp.c_str(), path.c_str()) != 0) {
    error = path + ": cannot replace (" + std::strerror(errno) + ")";
    ok = false;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename itself outlives a crash only once the folder is on disk.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool replaceWithPng(cairo_surface_t* surface, const std::string& path, std::string& error) {
  std::string bytes;
  const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append, &bytes)) {
    error = path + ": cannot encode the picture (" + cairo_status_to_string(status) + ")";
    return false;
  }
  return replaceFile(path, bytes, error);
}

}  // namespace host
