// A frame's render build rendered with a device's kernels: device memory from the host's
// allocator, the frame record, arena and textures uploaded, the passes launched in bands of
// rows in the CPU renderer's order, and everything given back at the end.
#pragma once
#include <cstdint>
#include <string>

#include "gpu/device_memory.h"
#include "gpu/gpu_context.h"
#include "render/render_build.h"

namespace fl {

// The device frames of one GPU render (buffers as the host's GetGPUWorldData gives them;
// null when the frame has none) and the packed texture image on the host. Pitches in floats.
struct GpuFrameData {
  void* output = nullptr;
  int32_t outputPitch = 0;
  void* input = nullptr;
  int32_t inputWidth = 0, inputHeight = 0, inputPitch = 0;
  const float* texture = nullptr;  // packed texture image, 4 floats a texel
  int32_t textureWidth = 0, textureHeight = 0;
  void* obstruction = nullptr;
  int32_t obstructionWidth = 0, obstructionHeight = 0, obstructionPitch = 0;
  void* zbuffer = nullptr;
  int32_t zbufferWidth = 0, zbufferHeight = 0, zbufferPitch = 0;
};

// Renders `build` into frame.output on `queue` (the host's cl_command_queue or CUstream of
// this render). Changes build.frame (output pitch, texture, obstruction and z-buffer fields):
// a caller that falls back to the CPU puts the saved record back. False with the failing
// step in *error; never throws for a device failure; every buffer taken is given back.
bool renderGPU(GpuContext* context, void* queue, RenderBuild& build, const GpuFrameData& frame,
               const DeviceAllocator& allocator, std::string* error);

}  // namespace fl
