// Pictures are written to a new file renamed over the name, never through what is there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace flhost {

// Writes w x h premultiplied RGBA floats (red first) as an 8-bit PNG; false with the reason in
// `error`, which names the file, on failure.
bool writePng(const std::vector<float>& frame, int32_t w, int32_t h, const std::string& path, std::string& error);
// Writes w x h opaque 0xAARRGGBB words (a window's frame) as an 8-bit PNG; false with the reason
// in `error`, which names the file, on failure.
bool writePng(const std::vector<uint32_t>& argb, int32_t w, int32_t h, const std::string& path, std::string& error);

}  // namespace flhost
