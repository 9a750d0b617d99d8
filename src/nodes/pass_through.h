// A node effect renders its input unchanged, on the CPU or on the GPU.
#pragma once
#include <cstddef>
#include <string>

#include "pf_gpu.h"
#include "pf_world.h"

namespace fl {

// Copies the input into the output: one host copy when the sizes match, else row by
// row with the rest of the output cleared to transparent black.
PF_Err passThroughCPU(PF_InData* in, PF_OutData* out, PF_EffectWorld* input, PF_EffectWorld* output);

// One device-to-device copy of `rows` rows of `rowBytes` bytes, not waited for. True
// without touching the device when there is nothing to copy.
bool passThroughGPU(PF_GPU_Framework framework, void* context, void* queue, void* dst, std::size_t dstPitch,
                    const void* src, std::size_t srcPitch, std::size_t rowBytes, std::size_t rows,
                    std::string& error);

// Zeroes the part of a device image outside its top-left `keepBytes` x `keepRows`
// rectangle (`widthBytes` x `rows` in all).
bool clearOutsideGPU(PF_GPU_Framework framework, void* context, void* queue, void* dst, std::size_t dstPitch,
                     std::size_t widthBytes, std::size_t rows, std::size_t keepBytes, std::size_t keepRows,
                     std::string& error);

// Whether the framework's library is usable here (CUDA 3, OpenCL 1; nothing else).
bool isGpuFrameworkAvailable(PF_GPU_Framework framework);

}  // namespace fl
