// Pictures are written to a new file, renamed over the name once the caller puts it in place,
// never through what is there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/replace_file.h"

namespace flhost {

// Writes w x h premultiplied RGBA floats (red first) as an 8-bit PNG into `file`; false with the
// reason in `error`, which names the file, on failure.
bool writePng(const std::vector<float>& frame, int32_t w, int32_t h, host::NewFile& file, std::string& error);
// Writes w x h opaque 0xAARRGGBB words (a window's frame) as an 8-bit PNG into `file`; false with
// the reason in `error`, which names the file, on failure.
bool writePng(const std::vector<uint32_t>& argb, int32_t w, int32_t h, host::NewFile& file, std::string& error);

}  // namespace flhost
