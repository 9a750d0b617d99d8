#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/replace_file.h"

namespace flhost {

// Writes w x h premultiplied RGBA floats (red first) as a float OpenEXR image into `file`, for the
// caller to put in place; false with the reason, which names the file, on failure.
bool writeExr(const std::vector<float>& frame, int32_t w, int32_t h, host::NewFile& file, std::string& error);

}  // namespace flhost
