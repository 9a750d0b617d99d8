// Text files a verb writes into its output folder (scenes, tables): printed into memory, then
// renamed over the name like every picture, never written through what is there.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

namespace flhost {

// The text `print` writes to the stream it is handed, put at `path` with host::replaceFile: a
// link or a FIFO at the name is replaced, not followed or waited on. `print` returns why the text
// it wrote must not be put, empty when it may. False with the reason in `error` when the text is
// refused or cannot be held, or the file cannot be put; the file is then as it was.
bool replaceWithPrinted(const std::string& path, const std::function<std::string(std::FILE*)>& print,
                        std::string& error);

}  // namespace flhost
