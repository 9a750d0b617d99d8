// The GPU steps of smart render: device downloads, the render on the device with the host's
// device memory, and the upload of a frame the CPU rendered.
#include <cstring>
#include <string>

#include "effect/smart_render_job.h"
#include "gpu/gpu_transfer.h"
#include "platform/log.h"
#include "render/gpu_render.h"

namespace fl {
namespace {

// What the allocator's two functions need of the call.
struct DeviceMemoryUser {
  PF_InData* in = nullptr;
  A_u_long deviceIndex = 0;
  const PF_GPUDeviceSuite1* suite = nullptr;
};

// Null means that the host has no such function or could not give the memory. `user` must be the
// DeviceMemoryUser that renderOnDevice keeps on its stack, so the allocator is good for that call
// only.
void* allocateDeviceMemory(void* user, std::size_t bytes) {
  const auto* u = static_cast<const DeviceMemoryUser*>(user);
  void* memory = nullptr;
  if (!u->suite->AllocateDeviceMemory ||
      u->suite->AllocateDeviceMemory(u->in->effect_ref, u->deviceIndex, bytes, &memory) != PF_Err_NONE)
    return nullptr;
  return memory;
}

// The block must come from allocateDeviceMemory with the same `user`, since the host is told that
// user's device index.
void freeDeviceMemory(void* user, void* memory) {
  const auto* u = static_cast<const DeviceMemoryUser*>(user);
  if (u->suite->FreeDeviceMemory) u->suite->FreeDeviceMemory(u->in->effect_ref, u->deviceIndex, memory);
}

// Null for a missing world, a missing suite function or a host error. The cast drops const because
// the suite takes a mutable pointer.
void* deviceBuffer(const SmartRenderJob& job, const PF_EffectWorld* world) {
  void* buffer = nullptr;
  if (!world || !job.gpuSuite->GetGPUWorldData ||
      job.gpuSuite->GetGPUWorldData(job.in->effect_ref, const_cast<PF_EffectWorld*>(world), &buffer))
    return nullptr;
  return buffer;
}

// The host's context is a CUcontext under CUDA only; for other frameworks the cast pointer is
// merely passed along next to the framework.
CUcontext cudaContext(const SmartRenderJob& job) { return static_cast<CUcontext>(job.info.contextPV); }

// The world's pixels from the device to `rows`, `pitch` floats a row; false with the reason.
bool download(const SmartRenderJob& job, const PF_EffectWorld& world, float* rows, std::size_t pitch,
              std::string& error) {
  void* buffer = deviceBuffer(job, &world);
  if (!buffer) {
    error = "no device buffer";
    return false;
  }
  // Pitches are in bytes here, so floats are multiplied by their size, and a pixel of four floats
  // takes 16 bytes: 1920 pixels copy 30720 bytes a row, however long the world's own rows are.
  return downloadFrame(job.device->framework, cudaContext(job), job.info.command_queuePV, buffer,
                       std::size_t(world.rowbytes), rows, pitch * sizeof(float),
                       std::size_t(std::max(world.width, 0)) * 16, std::size_t(std::max(world.height, 0)), &error);
}

// The world's pixels from the device into `image` (the world's size and origin); false with
// the reason.
bool download(const SmartRenderJob& job, const PF_EffectWorld& world, FloatImage& image, std::string& error) {
  image.width = world.width, image.height = world.height;
  image.originX = world.origin_x, image.originY = world.origin_y;
  image.pixels.assign(std::size_t(std::max(world.width, 0)) * std::size_t(std::max(world.height, 0)) * 4, 0.0f);
  return download(job, world, image.pixels.data(), std::size_t(std::max(world.width, 0)) * 4, error);
}

}  // namespace

void downloadLayer(SmartRenderJob& job, FrameLayer& layer) {
  if (!layer.world) return;
  std::string error;
  if (!download(job, *layer.world, layer.image, error)) {
    logLine("layer download failed: %s", error.c_str());
    // An empty image makes downloadForCpu switch the layer off instead of drawing from zeros.
    layer.image = FloatImage{};
  }
}

bool downloadRows(SmartRenderJob& job, const PF_EffectWorld& world, float* rows, std::size_t pitch) {
  std::string error;
  if (download(job, world, rows, pitch, error)) return true;
  logLine("layer download failed: %s", error.c_str());
  // Clears whatever a broken-off download left behind. It goes row by row because `pitch` spans
  // the packed image, where other textures may lie beside this one.
  for (int32_t y = 0; y < world.height; ++y)
    std::memset(rows + std::size_t(y) * pitch, 0, std::size_t(std::max(world.width, 0)) * 4 * sizeof(float));
  return false;
}

void downloadInput(SmartRenderJob& job) {
  if (!job.input || !job.device) return;
  FloatImage fetched;
  std::string error;
  if (!download(job, *job.input, fetched, error)) {
    logLine("input download failed: %s", error.c_str());
    // The input image stays as it was; while it is empty, gatherTextureLayers leaves the own layer
    // out.
    return;
  }
  // The world may have another size or origin than the output, so its pixels are placed into an
  // image of the output's size.
  placeFloatImage(fetched, job.snapshot->outputRect[2], job.snapshot->outputRect[3], job.inputImage);
}

bool renderOnDevice(SmartRenderJob& job) {
  const Snapshot& s = *job.snapshot;
  DeviceMemoryUser user{job.in, job.extra->input->device_index, job.gpuSuite};
  const DeviceAllocator allocator{&user, allocateDeviceMemory, freeDeviceMemory};
  GpuFrameData frame;
  frame.output = deviceBuffer(job, job.output);
  frame.outputPitch = job.output->rowbytes / 4;
  if (job.build.frame.texOn) {
    // The own layer straight from the device when it needs no placing, packing or levels.
    const PF_EffectWorld* in = job.input;
    if (s.textureSlotsUsed.size() == 1 && s.textureSlotsUsed[0] < 0 && in && in->origin_x == 0 &&
        in->origin_y == 0 && in->width == s.outputRect[2] && in->height == s.outputRect[3] &&
        !job.build.textureMips) {
      frame.input = deviceBuffer(job, job.input);
      frame.inputWidth = in->width, frame.inputHeight = in->height, frame.inputPitch = in->rowbytes / 4;
    } else if (gatherTextureLayers(job)) {
      // This is main memory, held by the job until the render ends, whereas `input` is a device
      // buffer.
      frame.texture = job.textureImage.data();
      frame.textureWidth = job.textureWidth, frame.textureHeight = job.textureHeight;
    }
  }
  if (PF_EffectWorld* w = job.obstruction.world) {
    frame.obstruction = deviceBuffer(job, w);
    frame.obstructionWidth = w->width, frame.obstructionHeight = w->height, frame.obstructionPitch = w->rowbytes / 4;
  }
  if (PF_EffectWorld* w = job.zBuffer.world) {
    frame.zbuffer = deviceBuffer(job, w);
    frame.zbufferWidth = w->width, frame.zbufferHeight = w->height, frame.zbufferPitch = w->rowbytes / 4;
  }
  // Kept because renderGPU gets the build itself and may change its frame; the CPU fallback needs
  // the frame as built and placed.
  const FLFrame saved = job.build.frame;
  std::string error;
  if (renderGPU(job.device->context.get(), job.info.command_queuePV, job.build, frame, allocator, &error)) return true;
  logLine("GPU render failed, using the CPU: %s", error.c_str());
  job.build.frame = saved;
  return false;
}

PF_Err uploadOutput(SmartRenderJob& job, const std::vector<float>& pixels) {
  const std::size_t w = std::size_t(std::max(job.output->width, 0)), h = std::size_t(std::max(job.output->height, 0));
  std::string error;
  // The CPU's rows have no gaps, so source pitch and row length are both 16 bytes a pixel, while
  // the output world keeps its own row bytes.
  if (uploadFrame(job.device->framework, cudaContext(job), job.info.command_queuePV, deviceBuffer(job, job.output),
                  std::size_t(job.output->rowbytes), pixels.data(), w * 16, w * 16, h, &error))
    return PF_Err_NONE;
  logLine("GPU upload failed: %s", error.c_str());
  return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

}  // namespace fl
