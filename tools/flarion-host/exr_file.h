#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace flhost {

// Writes w x h premultiplied RGBA floats (red first) as a float OpenEXR image; false with the
// reason, which names the file, on failure.
bool writeExr(const std::vector<float>& frame, int32_t w, int32_t h, const std::string& path, std::string& error);

}  // namespace flhost
