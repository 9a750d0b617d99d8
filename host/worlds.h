// Pixel worlds the host hands to effects: 8, 16 and 32 bits a channel on the CPU, and
// 32-bit float worlds held as OpenCL buffers on a host GPU device. Each world is known
// to the host by the address of its PF_EffectWorld, as the suites receive it.
#pragma once
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pf_world.h"

namespace host {

class Host;

class World {
 public:
  // bitsPerChannel 8, 16 or 32; rows carry some padding beyond the width, as hosts do.
  World(int32_t width, int32_t height, int32_t bitsPerChannel);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  PF_EffectWorld* def() { return &def_; }
  int32_t width() const { return def_.width; }
  int32_t height() const { return def_.height; }
  int32_t bytesPerPixel() const { return bytesPerPixel_; }
  PF_PixelFormat format() const { return format_; }
  uint8_t* row(int32_t y) { return pixels_.get() + std::size_t(y) * std::size_t(def_.rowbytes); }
  // Every byte of the pixel rows (padding excluded), row after row.
  std::vector<uint8_t> rowBytes() const;
  // Fills every byte, padding included (a world that was never cleared).
  void fill(uint8_t value);

 private:
  PF_EffectWorld def_{};
  int32_t bytesPerPixel_ = 4;
  PF_PixelFormat format_ = PF_PixelFormat_ARGB32;
  // Zeroed by calloc: a large block comes as fresh pages, cleared without a pass over it.
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], Free> pixels_;
  std::size_t size_ = 0;
};

// A float world whose pixels (16 bytes each) live in a buffer of a host OpenCL device.
class GpuWorld {
 public:
  // Null with a reason when the device or the buffer cannot be had.
  static std::unique_ptr<GpuWorld> make(Host& host, uint32_t deviceIndex, int32_t width, int32_t height,
                                        std::string& error);
  ~GpuWorld();
  GpuWorld(const GpuWorld&) = delete;
  GpuWorld& operator=(const GpuWorld&) = delete;

  PF_EffectWorld* def() { return &def_; }
  cl_mem buffer() const { return buffer_; }
  // The whole buffer, padding included, written or read (waiting for the device).
  bool upload(const std::vector<uint8_t>& bytes);
  bool download(std::vector<uint8_t>& bytes);
  std::size_t size() const { return size_; }

 private:
  GpuWorld() = default;
  PF_EffectWorld def_{};
  cl_command_queue queue_ = nullptr;
  cl_mem buffer_ = nullptr;
  std::size_t size_ = 0;
};

// The pixel format of a world the host made; false for any other address.
bool worldFormat(const PF_EffectWorld* world, PF_PixelFormat& format);
// The device buffer of a GPU world; null for any other address.
cl_mem gpuWorldBuffer(const PF_EffectWorld* world);

// A 32-bit world's pixels (alpha, red, green, blue) as a new device world on a host OpenCL
// device (blue, green, red, alpha); null with the reason. And a device world's pixels back into
// a 32-bit world of its size; false when they cannot be read.
std::unique_ptr<GpuWorld> toDevice(Host& host, uint32_t deviceIndex, World& world, std::string& error);
bool fromDevice(GpuWorld& gpu, World& world);

// "PF World Suite" 2 and "PF World Transform Suite" 1.
void installWorldSuites(Host& host);

}  // namespace host
