// Files the host writes (projects, pictures): the whole content goes to a new file beside the
// target, made afresh under a name of its own, which is then renamed over the target. Whatever
// was at the name (a file, a symbolic link, a FIFO) is replaced, never written through, and a
// reader sees the old content or the whole new one.
#pragma once
#include <cairo.h>

#include <string>

namespace host {

// False with the reason in `error` when the file cannot be made, written or moved into place;
// the target is then as it was.
bool replaceFile(const std::string& path, const std::string& bytes, std::string& error);

// A cairo image surface as a PNG file, through replaceFile.
bool replaceWithPng(cairo_surface_t* surface, const std::string& path, std::string& error);

}  // namespace host
