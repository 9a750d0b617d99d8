// Row copies between host memory and the host's device frames (pitches in bytes).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gpu_libraries.h"

namespace fl {

// Device to host: `rows` rows of `rowBytes`. Zero rows or zero row bytes touch nothing.
bool downloadFrame(int32_t framework, CUcontext cuContext, void* queue, void* deviceBuffer, std::size_t devicePitch,
                   void* host, std::size_t hostPitch, std::size_t rowBytes, std::size_t rows, std::string* error);
// Host to device, the same way round.
bool uploadFrame(int32_t framework, CUcontext cuContext, void* queue, void* deviceBuffer, std::size_t devicePitch,
                 const void* host, std::size_t hostPitch, std::size_t rowBytes, std::size_t rows, std::string* error);

}  // namespace fl
