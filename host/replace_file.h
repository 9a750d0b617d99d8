// Files the host writes (projects, pictures): the whole content goes to a new file beside the
// target, made afresh under a name of its own, which is then renamed over the target. Whatever
// was at the name (a file, a symbolic link, a FIFO) is replaced, never written through, and a
// reader sees the old content or the whole new one.
#pragma once
#include <cairo.h>

#include <string>
#include <utility>

namespace host {

// A file's new content, written whole and synced beside its target, waiting to be put in place
// until `putInPlace` renames it over the target: a caller can first check what else must succeed
// (a verb, that its standard output went out). Removed when it goes without being put in place.
class NewFile {
 public:
  explicit NewFile(std::string path) : path_(std::move(path)) {}
  ~NewFile();
  NewFile(NewFile&& other) noexcept : path_(std::move(other.path_)), waiting_(std::move(other.waiting_)) {
    other.waiting_.clear();
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  NewFile& operator=(NewFile&&) = delete;

  const std::string& path() const { return path_; }
  // False with the reason in `error`, which names the target, when the new file cannot be made or
  // written, or a folder is at the target's name; the target is as it was.
  bool write(const std::string& bytes, std::string& error);
  // False with the reason in `error` when nothing waits or the rename fails; the target is then as
  // it was.
  bool putInPlace(std::string& error);

 private:
  std::string path_;
  std::string waiting_;  // the new file's own name, while it waits
};

// False with the reason in `error` when the file cannot be made, written or moved into place;
// the target is then as it was.
bool replaceFile(const std::string& path, const std::string& bytes, std::string& error);

// A cairo image surface as a PNG file, through a new file.
bool writePng(cairo_surface_t* surface, NewFile& file, std::string& error);
bool replaceWithPng(cairo_surface_t* surface, const std::string& path, std::string& error);

}  // namespace host
