#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace fl {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool writeAll(int fd, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

}  // namespace

std::u16string widenUtf8(const std::string& utf8) { return toUtf16(utf8); }

std::FILE* openFileUtf8(const std::string& path, const char* mode) {
  if (path.empty() || !mode) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), mode);
  // A folder opens for reading here but is no file: reading it must not look like an
  // empty file.
  struct stat st{};
  if (f && ::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

bool makeDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string prefix;
  for (std::size_t i = 0; i < path.size(); ++i) {
    prefix.push_back(path[i]);
    const bool atEnd = i + 1 == path.size();
    if (!atEnd && !isSeparator(path[i + 1])) continue;
    if (prefix.size() == 1 && isSeparator(prefix[0])) continue;  // the root
    if (isSeparator(prefix.back())) continue;                    // doubled separators
    ::mkdir(prefix.c_str(), 0777);                               // may already exist
  }
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

PrivateFolder checkPrivateFolder(const std::string& path, std::string& why) {
  if (path.empty()) {
    why = "no folder named";
    return PrivateFolder::Refused;
  }
  // Checked on the open folder, not following a link, so the name cannot be swapped between the
  // checks. Callers go on by the path: that stays this folder because where it is used, in the
  // sticky temporary folder or in a folder of ours that passed this check, no other user can
  // rename or remove it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    struct stat st{};
    if (e == ENOENT) return PrivateFolder::Missing;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      why = "is a symbolic link";
    else if (e == ENOTDIR)
      why = "is not a folder";
    else
      why = std::string("cannot be opened (") + std::strerror(e) + ")";
    return PrivateFolder::Refused;
  }
  struct stat st{};
  PrivateFolder found = PrivateFolder::Refused;
  if (::fstat(fd, &st) != 0)
    why = std::string("cannot be read (") + std::strerror(errno) + ")";
  else if (st.st_uid != ::geteuid())
    why = "belongs to another user";
  else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0)
    why = std::string("is open to other users and cannot be closed (") + std::strerror(errno) + ")";
  else
    found = PrivateFolder::Ours;
  ::close(fd);
  return found;
}

bool makePrivateFolder(const std::string& path, std::string& why) {
  if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    why = std::string("cannot be made (") + std::strerror(errno) + ")";
    return false;
  }
  switch (checkPrivateFolder(path, why)) {
    case PrivateFolder::Ours: return true;
    case PrivateFolder::Missing: why = "was removed as it was made"; return false;
    case PrivateFolder::Refused: return false;
  }
  return false;
}

bool removeFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool removeDirectory(const std::string& path) { return !path.empty() && ::rmdir(path.c_str()) == 0; }

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::FILE* f = openFileUtf8(path, "rb");
  if (!f) return false;
  // Sized once from the file's status; a file that grew since is read on to its end.
  struct stat st{};
  if (::fstat(::fileno(f), &st) == 0 && st.st_size > 0) {
    bytes.resize(std::size_t(st.st_size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  }
  uint8_t chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(f);
  return true;
}

bool readRegularFileUpTo(const std::string& path, std::size_t limit, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    bytes.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
      const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      got += std::size_t(n);
    }
    bytes.resize(ok ? got : 0);
  }
  ::close(fd);
  return ok;
}

RegularFileReader::RegularFileReader(const std::string& path) {
  if (path.empty()) return;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  missing_ = fd_ < 0 && errno == ENOENT;
  struct stat st{};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)) {
    ::close(fd_);
    fd_ = -1;
  }
  size_ = fd_ >= 0 ? uint64_t(st.st_size) : 0;
}

RegularFileReader::~RegularFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool RegularFileReader::readAt(uint64_t offset, void* data, std::size_t n) {
  if (fd_ < 0) return false;
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    if (offset > uint64_t(INT64_MAX)) return false;
    const ssize_t got = ::pread(fd_, p, n, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= std::size_t(got);
    offset += uint64_t(got);
  }
  return true;
}

bool appendRegularFile(const std::string& path, const void* data, std::size_t size, uint64_t emptyBeyond) {
  if (path.empty() || (size > 0 && !data)) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            (uint64_t(st.st_size) <= emptyBeyond || ::ftruncate(fd, 0) == 0) &&
            writeAll(fd, static_cast<const uint8_t*>(data), size);
  ok = (::close(fd) == 0) && ok;
  return ok;
}

FileLineReader::FileLineReader(const std::string& path, uint64_t size) : left_(size) {
  if (path.empty()) {
    failure_ = "no file named";
    return;
  }
  // Without waiting: the path may name a pipe by now, whose open waits for a writer. Only a
  // regular file is read (no effect of the flag on one).
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st{};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0)
    failure_ = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    failure_ = "not a regular file";
  if (fd_ >= 0 && !failure_.empty()) {
    ::close(fd_);
    fd_ = -1;
  }
}

FileLineReader::~FileLineReader() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t FileLineReader::next(const char*& data) {
  constexpr std::size_t kPiece = std::size_t(1) << 20;  // stays in the cache until it is read
  if (fd_ < 0 || failed_) return 0;
  // The unfinished line of the last read moves to the front.
  if (given_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + given_, filled_ - given_);
    filled_ -= given_;
    given_ = 0;
  }
  for (;;) {
    if (left_ == 0) {
      given_ = filled_;  // the last line, without a line feed
      data = buffer_.data();
      return int64_t(filled_);
    }
    const std::size_t room = buffer_.size() - filled_;
    if (room < kPiece / 2 && room < left_)  // no larger than the rest of the file needs
      buffer_.resize(std::size_t(std::min<uint64_t>(std::max(kPiece, buffer_.size() * 2), filled_ + left_)));
    const ssize_t got = ::read(fd_, buffer_.data() + filled_, std::size_t(std::min<uint64_t>(buffer_.size() - filled_, left_)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed_ = true;
      failure_ = std::strerror(errno);
      return 0;
    }
    left_ = got == 0 ? 0 : left_ - uint64_t(got);  // a file that shrank ends here
    const char* const fresh = buffer_.data() + filled_;
    filled_ += std::size_t(got);
    const void* lastFeed = got > 0 ? ::memrchr(fresh, '\n', std::size_t(got)) : nullptr;
    if (lastFeed) {
      given_ = std::size_t(static_cast<const char*>(lastFeed) - buffer_.data()) + 1;
      data = buffer_.data();
      return int64_t(given_);
    }
  }
}

bool writeFileReplace(const std::string& path, const void* data, std::size_t size) {
  if (path.empty() || (size > 0 && !data)) return false;
  // Every writer gets its own temporary name, so two writers of one target never move
  // each other's partial file into place.
  static std::atomic<uint64_t> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = writeAll(fd, static_cast<const uint8_t*>(data), size);
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (isSeparator(folder.back())) return folder + name;
  return folder + "/" + name;
}

std::string tempFolderUtf8() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = (env && *env) ? env : "/tmp";
  while (dir.size() > 1 && isSeparator(dir.back())) dir.pop_back();
  return dir;
}

bool statRegularFile(const std::string& path, uint64_t& size, int64_t& mtimeNs) {
  size = 0;
  mtimeNs = 0;
  if (path.empty()) return false;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = uint64_t(st.st_size);
  mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
  return true;
}

}  // namespace fl
