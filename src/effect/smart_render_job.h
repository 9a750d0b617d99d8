// The objects of one smart render call, shared by its CPU and GPU steps and released together
// on every way out.
#pragma once
#include <cstdint>
#include <vector>

#include "effect/gpu_device.h"
#include "effect/pixel_transfer.h"
#include "effect/render_request.h"
#include "pf_gpu.h"
#include "pf_smart.h"
#include "platform/large_array.h"
#include "render/render_build.h"
#include "scene/snapshot.h"

namespace fl {

// A layer checked out for the frame and its float image, read once.
struct FrameLayer {
  PF_EffectWorld* world = nullptr;
  FloatImage image;
};

struct SmartRenderJob {
  PF_InData* in = nullptr;
  PF_SmartRenderExtra* extra = nullptr;
  const Snapshot* snapshot = nullptr;
  PF_EffectWorld* input = nullptr;
  PF_EffectWorld* output = nullptr;
  const PF_WorldSuite2* worlds = nullptr;
  int32_t depth = 8;
  // A GPU frame: the device's record, handles and suite.
  bool gpuFrame = false;
  const GpuDeviceData* device = nullptr;
  PF_GPUDeviceInfo info{};
  const PF_GPUDeviceSuite1* gpuSuite = nullptr;
  FloatImage inputImage;
  FrameLayer hdri, obstruction, zBuffer;
  RenderRequest request;
  LayerImage layer;
  RenderBuild build;
  // The packed texture image, once gathered.
  bool texturesPacked = false;
  LargeArray<float> textureImage;
  int32_t textureWidth = 0, textureHeight = 0;
};

// The whole world as a float image, from the host's memory or, on a GPU frame, the device; a
// world that cannot be read is left out of the frame.
void readLayer(SmartRenderJob& job, FrameLayer& layer);

// Packs the texture layers Particle nodes use (every used slot's layer, checked out here, the
// own input for the entries that name it) into job.textureImage, each read straight into its
// place, with mip levels when the build asks for them; false when the image is empty. A layer
// that cannot be read, or comes at another size than pre-render announced, keeps its place, empty.
bool gatherTextureLayers(SmartRenderJob& job);

// GPU frames: a layer and the input fetched from the device (the input placed over the frame);
// the render on the device, false when the CPU must render it; the CPU's result uploaded.
void downloadLayer(SmartRenderJob& job, FrameLayer& layer);
// The world's pixels from the device to `rows`, `pitch` floats a row; false, with a log line and
// those rows cleared, when they cannot be read.
bool downloadRows(SmartRenderJob& job, const PF_EffectWorld& world, float* rows, std::size_t pitch);
void downloadInput(SmartRenderJob& job);
bool renderOnDevice(SmartRenderJob& job);
PF_Err uploadOutput(SmartRenderJob& job, const std::vector<float>& pixels);

}  // namespace fl
