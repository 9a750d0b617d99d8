/*
 * Makes the pixel buffers effects draw in, in host memory or on an OpenCL device, and answers the
 * suites that ask about them. A world enters the registry under the address of its def_ when it is
 * built and leaves it when destroyed; worldFormat and gpuWorldBuffer look it up there, so a copied
 * PF_EffectWorld at another address is unknown. registryMutex guards both maps. toDevice and
 * fromDevice carry float pixels between the two kinds, changing the channel order on the way.
 */
#include "host/worlds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "host/gpu_device.h"
#include "host/host.h"

namespace host {
namespace {

// Makes rows longer than their pixels, so code must step by rowbytes: 10 pixels of 4 bytes take
// 56.
constexpr int32_t kRowPadding = 16;

std::mutex registryMutex;
// Callers hold registryMutex. The map is made at first use, so a world built during static
// initialization finds it ready.
std::map<const PF_EffectWorld*, PF_PixelFormat>& formats() {
  static std::map<const PF_EffectWorld*, PF_PixelFormat> m;
  return m;
}
std::map<const PF_EffectWorld*, cl_mem>& buffers() {
  static std::map<const PF_EffectWorld*, cl_mem> m;
  return m;
}

int32_t bytesOf(PF_PixelFormat f) {
  switch (f) {
    case PF_PixelFormat_ARGB128:
    case PF_PixelFormat_GPU_BGRA128:
      return 16;
    case PF_PixelFormat_ARGB64:
      return 8;
    default:
      return 4;
  }
}

PF_Err getPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  Host& h = Host::current();
  h.calls.add("PF_GetPixelFormat");
  if (!format) return PF_Err_BAD_CALLBACK_PARAM;
  if (const PF_Err e = h.faults.callFails("PF_GetPixelFormat")) return e;
  return worldFormat(world, *format) ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

// Copies equal-sized rectangles between two CPU worlds of one format.
PF_Err copyWorld(PF_ProgPtr, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* srcR, PF_Rect* dstR) {
  Host& h = Host::current();
  h.calls.add("copy");
  if (const PF_Err e = h.faults.callFails("copy")) return e;
  PF_PixelFormat fs, fd;
  if (!src || !dst || !worldFormat(src, fs) || !worldFormat(dst, fd) || fs != fd) return PF_Err_BAD_CALLBACK_PARAM;
  if (fs == PF_PixelFormat_GPU_BGRA128) return PF_Err_BAD_CALLBACK_PARAM;  // device pixels
  // A null rectangle means the whole world.
  const PF_Rect s = srcR ? *srcR : PF_Rect{0, 0, src->width, src->height};
  const PF_Rect d = dstR ? *dstR : PF_Rect{0, 0, dst->width, dst->height};
  const int32_t w = s.right - s.left, hgt = s.bottom - s.top;
  // Empty rectangles pass and copy nothing; negative or reversed ones are refused, since they
  // would reach outside the pixels.
  auto inside = [](const PF_Rect& r, const PF_EffectWorld* world) {
    return r.left >= 0 && r.top >= 0 && r.right <= world->width && r.bottom <= world->height && r.left <= r.right &&
           r.top <= r.bottom;
  };
  if (w != d.right - d.left || hgt != d.bottom - d.top || !inside(s, src) || !inside(d, dst))
    return PF_Err_BAD_CALLBACK_PARAM;
  const int32_t bpp = bytesOf(fs);
  for (int32_t y = 0; y < hgt; ++y) {
    const auto* from = static_cast<const uint8_t*>(src->data) + int64_t(s.top + y) * src->rowbytes + s.left * bpp;
    auto* to = static_cast<uint8_t*>(dst->data) + int64_t(d.top + y) * dst->rowbytes + d.left * bpp;
    // memmove, since source and destination may overlap within a row of the same world.
    std::memmove(to, from, std::size_t(w) * std::size_t(bpp));
  }
  return PF_Err_NONE;
}

const PF_WorldSuite2 worldSuite{getPixelFormat};
const PF_WorldTransformSuite1 worldTransformSuite{copyWorld};

}  // namespace

World::World(int32_t width, int32_t height, int32_t bitsPerChannel) {
  format_ = bitsPerChannel == 32 ? PF_PixelFormat_ARGB128
            : bitsPerChannel == 16 ? PF_PixelFormat_ARGB64
                                   : PF_PixelFormat_ARGB32;
  bytesPerPixel_ = bytesOf(format_);
  def_.width = std::max(0, width);
  def_.height = std::max(0, height);
  // A 16-bit world 100 pixels wide gets 100 * 8 + 16 = 816 bytes a row.
  def_.rowbytes = def_.width * bytesPerPixel_ + kRowPadding;
  def_.world_flags = PF_WorldFlag_WRITEABLE | (bitsPerChannel > 8 ? PF_WorldFlag_DEEP : 0);
  def_.extent_hint = PF_Rect{0, 0, def_.width, def_.height};
  def_.pix_aspect_ratio = PF_RationalScale{1, 1};
  // At least one row is counted, so a world of height 0 still has a valid data pointer.
  size_ = std::size_t(def_.rowbytes) * std::size_t(std::max(def_.height, 1));
  pixels_.reset(static_cast<uint8_t*>(std::calloc(size_, 1)));
  if (!pixels_) throw std::bad_alloc();
  def_.data = pixels_.get();
  // Registered last: if the allocation throws, no destructor runs, and an earlier entry would stay
  // behind with a dead address.
  std::lock_guard<std::mutex> lock(registryMutex);
  formats()[&def_] = format_;
}

void World::Free::operator()(uint8_t* p) const { std::free(p); }

World::~World() {
  std::lock_guard<std::mutex> lock(registryMutex);
  formats().erase(&def_);
}

// Leaves the padding out: 10 by 2 pixels of 4 bytes give 80 bytes.
std::vector<uint8_t> World::rowBytes() const {
  std::vector<uint8_t> out;
  const std::size_t n = std::size_t(def_.width) * std::size_t(bytesPerPixel_);
  for (int32_t y = 0; y < def_.height; ++y) {
    const uint8_t* r = pixels_.get() + std::size_t(y) * std::size_t(def_.rowbytes);
    out.insert(out.end(), r, r + n);
  }
  return out;
}

// Covers the row padding too.
void World::fill(uint8_t value) { std::memset(pixels_.get(), value, size_); }

std::unique_ptr<GpuWorld> GpuWorld::make(Host& host, uint32_t deviceIndex, int32_t width, int32_t height,
                                         std::string& error) {
  const OpenClDevice* device = host.gpu.openCL(deviceIndex, error);
  if (!device) return nullptr;
  std::unique_ptr<GpuWorld> w(new GpuWorld);
  w->def_.width = std::max(0, width);
  w->def_.height = std::max(0, height);
  w->def_.rowbytes = w->def_.width * 16 + kRowPadding;
  w->def_.world_flags = PF_WorldFlag_WRITEABLE | PF_WorldFlag_DEEP;
  w->def_.extent_hint = PF_Rect{0, 0, w->def_.width, w->def_.height};
  w->def_.pix_aspect_ratio = PF_RationalScale{1, 1};
  w->size_ = std::size_t(w->def_.rowbytes) * std::size_t(std::max(w->def_.height, 1));
  cl_int err = CL_SUCCESS;
  w->buffer_ = clCreateBuffer(device->context.get(), CL_MEM_READ_WRITE, w->size_, nullptr, &err);
  if (!w->buffer_ || err != CL_SUCCESS) {
    error = "clCreateBuffer failed: " + std::to_string(err);
    return nullptr;
  }
  // Borrowed without being retained, so the device must outlive the world.
  w->queue_ = device->queue.get();
  std::lock_guard<std::mutex> lock(registryMutex);
  formats()[&w->def_] = PF_PixelFormat_GPU_BGRA128;
  buffers()[&w->def_] = w->buffer_;
  return w;
}

GpuWorld::~GpuWorld() {
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    formats().erase(&def_);
    buffers().erase(&def_);
  }
  if (buffer_) {
    // Waits for queued work that may still use the buffer; the registry lock is already free, so
    // other lookups go on meanwhile.
    clFinish(queue_);
    clReleaseMemObject(buffer_);
  }
}

bool GpuWorld::upload(const std::vector<uint8_t>& bytes) {
  // The bytes must include the row padding, exactly as the buffer was sized.
  if (bytes.size() != size_) return false;
  // The write blocks, so the caller may free bytes on return.
  return clEnqueueWriteBuffer(queue_, buffer_, CL_TRUE, 0, size_, bytes.data(), 0, nullptr, nullptr) == CL_SUCCESS;
}

bool GpuWorld::download(std::vector<uint8_t>& bytes) {
  bytes.assign(size_, 0);
  // Lets the effect's queued work end before its pixels are read.
  if (clFinish(queue_) != CL_SUCCESS) return false;
  return clEnqueueReadBuffer(queue_, buffer_, CL_TRUE, 0, size_, bytes.data(), 0, nullptr, nullptr) == CL_SUCCESS;
}

// Leaves format untouched when the world is not registered.
bool worldFormat(const PF_EffectWorld* world, PF_PixelFormat& format) {
  std::lock_guard<std::mutex> lock(registryMutex);
  auto it = formats().find(world);
  if (it == formats().end()) return false;
  format = it->second;
  return true;
}

// Null for a host-memory world, which is only in formats().
cl_mem gpuWorldBuffer(const PF_EffectWorld* world) {
  std::lock_guard<std::mutex> lock(registryMutex);
  auto it = buffers().find(world);
  return it == buffers().end() ? nullptr : it->second;
}

void installWorldSuites(Host& host) {
  host.suites.add(kPFWorldSuite, kPFWorldSuiteVersion2, &worldSuite);
  host.suites.add(kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1, &worldTransformSuite);
}

// The world must be 32 bits per channel, as its rows are read as PF_PixelFloat. error must come in
// empty, since any text in it makes the result null.
std::unique_ptr<GpuWorld> toDevice(Host& h, uint32_t deviceIndex, World& world, std::string& error) {
  auto gpu = GpuWorld::make(h, deviceIndex, world.width(), world.height(), error);
  if (!gpu) return nullptr;
  std::vector<uint8_t> bytes(gpu->size(), 0);
  const std::size_t rowBytes = std::size_t(gpu->def()->rowbytes);
  for (int32_t y = 0; y < world.height(); ++y) {
    const auto* from = reinterpret_cast<const PF_PixelFloat*>(world.row(y));
    for (int32_t x = 0; x < world.width(); ++x) {
      const float bgra[4] = {from[x].blue, from[x].green, from[x].red, from[x].alpha};
      // In a world 4 pixels wide, rows take 80 bytes, so pixel x 2, y 1 lands at 80 + 32 = 112.
      std::memcpy(bytes.data() + std::size_t(y) * rowBytes + std::size_t(x) * 16, bgra, 16);
    }
  }
  if (!gpu->upload(bytes)) error = "cannot upload a layer to the OpenCL device";
  return error.empty() ? std::move(gpu) : nullptr;
}

// The loops run over world's size, so it must be a float world no larger than gpu.
bool fromDevice(GpuWorld& gpu, World& world) {
  std::vector<uint8_t> bytes;
  if (!gpu.download(bytes)) return false;
  const std::size_t rowBytes = std::size_t(gpu.def()->rowbytes);
  for (int32_t y = 0; y < world.height(); ++y) {
    auto* to = reinterpret_cast<PF_PixelFloat*>(world.row(y));
    for (int32_t x = 0; x < world.width(); ++x) {
      float bgra[4];
      std::memcpy(bgra, bytes.data() + std::size_t(y) * rowBytes + std::size_t(x) * 16, 16);
      to[x] = PF_PixelFloat{bgra[3], bgra[2], bgra[1], bgra[0]};
    }
  }
  return true;
}

}  // namespace host
