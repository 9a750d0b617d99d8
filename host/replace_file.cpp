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

NewFile::~NewFile() {
  if (!waiting_.empty()) ::unlink(waiting_.c_str());
}

bool NewFile::write(const std::string& bytes, std::string& error) {
  if (!waiting_.empty()) ::unlink(waiting_.c_str());
  waiting_.clear();
  if (path_.empty() || path_.back() == '/') {
    error = path_ + ": no file name";
    return false;
  }
  const std::string folder = folderOf(path_);
  // A file replaced keeps its permission bits: a project only its owner may read stays so. A
  // folder is refused now, not when the new file would be put in place.
  struct stat old{};
  const bool there = ::lstat(path_.c_str(), &old) == 0;
  if (there && S_ISDIR(old.st_mode)) {
    error = path_ + ": cannot replace (" + std::strerror(EISDIR) + ")";
    return false;
  }
  const bool replacing = there && S_ISREG(old.st_mode);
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
    error = path_ + ": cannot write (" + std::strerror(errno) + ")";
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
  if (writeErrno != 0) {
    ::unlink(tmp.c_str());
    error = path_ + ": cannot write (" + std::strerror(writeErrno) + ")";
    return false;
  }
  waiting_ = tmp;
  return true;
}

bool NewFile::putInPlace(std::string& error) {
  if (waiting_.empty()) {
    error = path_ + ": nothing written to put in place";
    return false;
  }
  if (::rename(waiting_.c_str(), path_.c_str()) != 0) {
    error = path_ + ": cannot replace (" + std::strerror(errno) + ")";
    return false;  // the new file is removed as this goes
  }
  waiting_.clear();
  // The rename itself outlives a crash only once the folder is on disk.
  if (const int dir = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool replaceFile(const std::string& path, const std::string& bytes, std::string& error) {
  NewFile file(path);
  return file.write(bytes, error) && file.putInPlace(error);
}

bool writePng(cairo_surface_t* surface, NewFile& file, std::string& error) {
  std::string bytes;
  const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append, &bytes)) {
    error = file.path() + ": cannot encode the picture (" + cairo_status_to_string(status) + ")";
    return false;
  }
  return file.write(bytes, error);
}

bool replaceWithPng(cairo_surface_t* surface, const std::string& path, std::string& error) {
  NewFile file(path);
  return writePng(surface, file, error) && file.putInPlace(error);
}

}  // namespace host
