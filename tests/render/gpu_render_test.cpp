// The GPU render on the host's OpenCL device (PoCL) with the host's device memory: what it
// takes and gives back, what it uploads, the frame record it leaves for the kernels, and the
// row copies between host and device frames.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/gpu_transfer.h"
#include "render/gpu_render.h"
#include "support/host_gpu.h"

namespace {

// A frame with nothing in it: no launch reads the arena, so an empty one is fine.
fl::RenderBuild emptyBuild(int32_t w, int32_t h) {
  fl::RenderBuild b;
  b.frame = FLFrame{};
  b.frame.outW = w;
  b.frame.outH = h;
  b.frame.outPitch = 4 * w;
  b.workFloats = 0;
  return b;
}

FLFrame frameOf(const std::vector<uint8_t>& bytes) {
  FLFrame f{};
  EXPECT_EQ(bytes.size(), sizeof f);
  std::memcpy(&f, bytes.data(), std::min(bytes.size(), sizeof f));
  return f;
}

struct Render {
  fltest::HostGpu gpu;
  fl::DeviceAllocator allocator = gpu.allocator();  // before the buffers that point at it
  fl::GpuContextPtr context;
  fl::DeviceBuffer output;
  std::string error;

  Render() {
    context = fl::createGpuContext(fl::kGpuOpenCL, gpu.info.devicePV, gpu.info.contextPV, &error);
    EXPECT_TRUE(context) << error;
    output = fl::DeviceBuffer(allocator, 16 * 16 * 8);
    gpu.allocations.clear();  // the render's own from here on
  }

  bool run(fl::RenderBuild& b, fl::GpuFrameData d) {
    d.output = output.get();
    d.outputPitch = 64;
    return fl::renderGPU(context.get(), gpu.queue(), b, d, allocator, &error);
  }
};

// The frame record (F), the arena (A, at least 16 bytes) and the work buffer (W); an empty
// arena is not uploaded, so its buffer is still as the host made it (0xFF bytes).
TEST(GpuRenderOpenCL, BuffersOfAnEmptyFrame) {
  Render r;
  fl::RenderBuild b = emptyBuild(16, 0);
  ASSERT_TRUE(r.run(b, {})) << r.error;
  ASSERT_EQ(r.gpu.allocations.size(), 3u);
  EXPECT_EQ(r.gpu.allocations[0].bytes, 6116u);
  EXPECT_EQ(r.gpu.allocations[1].bytes, 16u);
  EXPECT_EQ(r.gpu.allocations[2].bytes, 16u);
  for (const auto& a : r.gpu.allocations) EXPECT_TRUE(a.freed);
  EXPECT_EQ(r.gpu.allocations[1].atFree, std::vector<uint8_t>(16, 0xFF));
  EXPECT_EQ(frameOf(r.gpu.allocations[0].atFree).outPitch, 64);  // the output's pitch went up with it
  EXPECT_EQ(b.frame.outPitch, 64);
}

// The work buffer has its full size only for a frame with passes that write it before the
// composite; a frame of sprites alone takes the smallest buffer.
TEST(GpuRenderOpenCL, WorkBufferOnlyForPassesThatWriteIt) {
  for (const bool occlusion : {false, true}) {
    Render r;
    fl::RenderBuild b = emptyBuild(16, 8);
    b.arena.assign(64, 0u);  // every tile list empty
    b.workFloats = 7 * 16 * 8;
    b.gbufferPass = b.aoPass = occlusion;
    ASSERT_TRUE(r.run(b, {})) << r.error;
    ASSERT_EQ(r.gpu.allocations.size(), 3u);
    EXPECT_EQ(r.gpu.allocations[2].bytes, occlusion ? 7u * 16 * 8 * 4 : 16u) << occlusion;
  }
}

// Textures on: a host image is uploaded; the input layer alone serves in place; with neither
// the kernels get texOn 0. Obstruction and z-buffer stay on only with their buffers.
TEST(GpuRenderOpenCL, TextureAndLayerFieldsOfTheFrame) {
  Render r;
  const std::vector<float> texels(3 * 2 * 4, 0.25f);
  fl::DeviceBuffer input(r.allocator, 64), obstruction(r.allocator, 64);
  r.gpu.allocations.clear();

  fl::RenderBuild b = emptyBuild(16, 0);
  b.frame.texOn = 1;
  b.frame.obsOn = 1;
  b.frame.zbOn = 1;
  fl::GpuFrameData d;
  d.texture = texels.data();
  d.textureWidth = 3;
  d.textureHeight = 2;
  d.obstruction = obstruction.get();
  d.obstructionWidth = 5;
  d.obstructionHeight = 6;
  d.obstructionPitch = 24;
  ASSERT_TRUE(r.run(b, d)) << r.error;
  ASSERT_EQ(r.gpu.allocations.size(), 4u);
  EXPECT_EQ(r.gpu.allocations[0].bytes, 96u);
  std::vector<uint8_t> uploaded(96);
  std::memcpy(uploaded.data(), texels.data(), 96);
  EXPECT_EQ(r.gpu.allocations[0].atFree, uploaded);
  FLFrame f = frameOf(r.gpu.allocations[1].atFree);
  EXPECT_EQ(std::vector<int>({f.texOn, f.texW, f.texH, f.texPitch}), std::vector<int>({1, 3, 2, 12}));
  EXPECT_EQ(std::vector<int>({f.obsOn, f.obsW, f.obsH, f.obsPitch}), std::vector<int>({1, 5, 6, 24}));
  EXPECT_EQ(f.zbOn, 0);

  r.gpu.allocations.clear();
  b = emptyBuild(16, 0);
  b.frame.texOn = 1;
  b.frame.nTex = 4;
  b.frame.texMips[0] = 1;
  d = {};
  d.input = input.get();
  d.inputWidth = 7;
  d.inputHeight = 9;
  d.inputPitch = 32;
  ASSERT_TRUE(r.run(b, d)) << r.error;
  ASSERT_EQ(r.gpu.allocations.size(), 3u);  // the input is not copied
  f = frameOf(r.gpu.allocations[0].atFree);
  EXPECT_EQ(std::vector<int>({f.texOn, f.texW, f.texH, f.texPitch, f.nTex, f.texWs[0], f.texHs[0], f.texMips[0]}),
            std::vector<int>({1, 7, 9, 32, 1, 7, 9, 0}));
  EXPECT_EQ(f.obsOn, 0);

  r.gpu.allocations.clear();
  b = emptyBuild(16, 0);
  b.frame.texOn = 1;
  ASSERT_TRUE(r.run(b, {})) << r.error;
  EXPECT_EQ(frameOf(r.gpu.allocations[0].atFree).texOn, 0);
  EXPECT_EQ(b.frame.texOn, 0);
}

// A failed allocation of any buffer gives back those already taken and says which failed.
TEST(GpuRenderOpenCL, FailedAllocationsGiveBackTheOthers) {
  Render r;
  const std::vector<float> texels(4, 1.0f);
  struct Case {
    bool texture;
    int nth;
    const char* error;
  } cases[] = {{false, 1, "device allocation failed"},
               {false, 2, "device allocation failed"},
               {false, 3, "device allocation failed"},
               {true, 1, "device allocation failed (textures)"},
               {true, 3, "device allocation failed"}};
  const int64_t before = r.gpu.host.counts.live("devicemem");
  for (const Case& c : cases) {
    r.gpu.host.faults.clear();
    r.gpu.host.faults.failCall("AllocateDeviceMemory", PF_Err_OUT_OF_MEMORY, c.nth);
    fl::RenderBuild b = emptyBuild(16, 8);
    fl::GpuFrameData d;
    if (c.texture) {
      b.frame.texOn = 1;
      d.texture = texels.data();
      d.textureWidth = d.textureHeight = 1;
    }
    EXPECT_FALSE(r.run(b, d));
    EXPECT_EQ(r.error, c.error) << c.nth;
    EXPECT_EQ(r.gpu.host.counts.live("devicemem"), before) << c.nth;
  }
  r.gpu.host.faults.clear();
  std::string error;
  fl::RenderBuild b = emptyBuild(16, 8);
  fl::GpuFrameData noOutput;
  EXPECT_FALSE(fl::renderGPU(r.context.get(), r.gpu.queue(), b, noOutput, r.allocator, &error));
  EXPECT_EQ(error, "no device");
  EXPECT_FALSE(fl::renderGPU(nullptr, r.gpu.queue(), b, {r.output.get(), 64}, r.allocator, &error));
  EXPECT_FALSE(fl::renderGPU(r.context.get(), r.gpu.queue(), b, {r.output.get(), 64}, fl::DeviceAllocator{}, &error));
  EXPECT_EQ(error, "no device");
}

// Rows between a padded host image and a padded device frame, both ways; the bytes outside
// the rows stay as they were on either side.
TEST(GpuTransfersOpenCL, RowsBetweenPitches) {
  fltest::HostGpu gpu;
  const fl::DeviceAllocator allocator = gpu.allocator();
  const std::size_t rowBytes = 40, devicePitch = 64, hostPitch = 52, rows = 5;
  fl::DeviceBuffer device(allocator, devicePitch * rows);
  std::vector<uint8_t> host(hostPitch * rows);
  for (std::size_t i = 0; i < host.size(); ++i) host[i] = uint8_t(i * 7 + 1);
  std::string error;
  ASSERT_TRUE(fl::uploadFrame(fl::kGpuOpenCL, nullptr, gpu.queue(), device.get(), devicePitch, host.data(), hostPitch,
                              rowBytes, rows, &error))
      << error;
  const std::vector<uint8_t> onDevice = gpu.read(device.get(), devicePitch * rows);
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < devicePitch; ++x)
      EXPECT_EQ(onDevice[y * devicePitch + x], x < rowBytes ? host[y * hostPitch + x] : 0xFF) << y << " " << x;

  std::vector<uint8_t> back(hostPitch * rows, 0xAB);
  ASSERT_TRUE(fl::downloadFrame(fl::kGpuOpenCL, nullptr, gpu.queue(), device.get(), devicePitch, back.data(), hostPitch,
                                rowBytes, rows, &error))
      << error;
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < hostPitch; ++x)
      EXPECT_EQ(back[y * hostPitch + x], x < rowBytes ? host[y * hostPitch + x] : 0xAB) << y << " " << x;
}

// Zero rows or zero-byte rows succeed without touching anything, whatever the rest says;
// otherwise an unknown framework is refused.
TEST(GpuTransfersOpenCL, EmptyCopiesAndUnknownFrameworks) {
  std::vector<uint8_t> host(16, 0x5A);
  std::string error = "untouched";
  for (int32_t framework : {fl::kGpuOpenCL, fl::kGpuCuda, 7}) {
    EXPECT_TRUE(fl::downloadFrame(framework, nullptr, nullptr, nullptr, 16, host.data(), 16, 0, 4, &error));
    EXPECT_TRUE(fl::downloadFrame(framework, nullptr, nullptr, nullptr, 16, host.data(), 16, 16, 0, &error));
    EXPECT_TRUE(fl::uploadFrame(framework, nullptr, nullptr, nullptr, 16, host.data(), 16, 0, 4, &error));
    EXPECT_TRUE(fl::uploadFrame(framework, nullptr, nullptr, nullptr, 16, host.data(), 16, 16, 0, &error));
  }
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(host, std::vector<uint8_t>(16, 0x5A));
  EXPECT_FALSE(fl::downloadFrame(fl::kGpuMetal, nullptr, nullptr, nullptr, 16, host.data(), 16, 16, 1, &error));
  EXPECT_EQ(error, "unsupported GPU framework");
  EXPECT_FALSE(fl::uploadFrame(9, nullptr, nullptr, nullptr, 16, host.data(), 16, 16, 1, &error));
  EXPECT_EQ(error, "unsupported GPU framework");
}

}  // namespace
