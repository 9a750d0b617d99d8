// Text files a verb writes into its output folder (scenes, tables): printed into memory, then
// written beside the name like every picture, never through what is there.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "host/replace_file.h"

namespace flhost {

// The text `print` writes to the stream it is handed, written into `file` for the caller to put in
// place: a link or a FIFO at the name is then replaced, not followed or waited on. `print` returns
// why the text it wrote must not be put, empty when it may. False with the reason in `error` when
// the text is refused or cannot be held, or the file cannot be written; its target is as it was.
bool writePrinted(host::NewFile& file, const std::function<std::string(std::FILE*)>& print, std::string& error);

}  // namespace flhost
