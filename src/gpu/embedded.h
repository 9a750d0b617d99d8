// The kernel program as the GPU back end hands it to a device: the OpenCL text with its exact
// length, and the PTX of the same program for CUDA (empty when this build made none).
#pragma once
#include <string_view>

namespace fl {

std::string_view kernelProgramText();
std::string_view kernelProgramPtx();

}  // namespace fl
