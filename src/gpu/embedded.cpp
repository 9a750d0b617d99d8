/*
 * Exposes the embedded kernel program arrays as views that leave out their last byte.
 */
#include "gpu/embedded.h"

#include "FLKernelsEmbedded.h"

namespace fl {

std::string_view kernelProgramText() { return {kKernelProgramText, sizeof kKernelProgramText - 1}; }
std::string_view kernelProgramPtx() { return {kKernelProgramPtx, sizeof kKernelProgramPtx - 1}; }

}  // namespace fl
