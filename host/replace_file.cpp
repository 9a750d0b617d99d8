#include "host/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {

bool replaceFile(const std::string& path, const std::string& bytes, std::string& error) {
  if (path.empty()) {
    error = "no file name";
    return false;
  }
  // A name no other writer uses, made only if nothing is there: never a link someone left.
  static std::atomic<uint64_t> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = path + ": cannot write (" + std::strerror(errno) + ")";
    return false;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) p += n, left -= std::size_t(n);
  }
  ok = ok && ::fsync(fd) == 0;
  const int writeErrno = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    error = path + ": cannot write (" + std::strerror(writeErrno) + ")";
  } else if (::rename(tmp.c_str(), path.c_str()) != 0) {
    error = path + ": cannot replace (" + std::strerror(errno) + ")";
    ok = false;
  }
  if (!ok) ::unlink(tmp.c_str());
  return ok;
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
