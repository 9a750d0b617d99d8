// OpenCL devices of the host and "PF GPU Device Suite".
#include "host/gpu_device.h"

#include "host/host.h"
#include "host/worlds.h"
#include "pf_gpu.h"

namespace host {
namespace {

// Flattens all platforms into one list, whose positions are the device indices used throughout.
// With two devices on the first platform and one on the second, index 2 is the second platform's
// device. A platform that fails or has no devices is skipped and takes up no index.
std::vector<std::pair<cl_platform_id, cl_device_id>> allDevices() {
  std::vector<std::pair<cl_platform_id, cl_device_id>> out;
  cl_uint platforms = 0;
  if (clGetPlatformIDs(0, nullptr, &platforms) != CL_SUCCESS || platforms == 0) return out;
  std::vector<cl_platform_id> ps(platforms);
  if (clGetPlatformIDs(platforms, ps.data(), nullptr) != CL_SUCCESS) return out;
  for (cl_platform_id p : ps) {
    cl_uint n = 0;
    if (clGetDeviceIDs(p, CL_DEVICE_TYPE_ALL, 0, nullptr, &n) != CL_SUCCESS || n == 0) continue;
    std::vector<cl_device_id> ds(n);
    if (clGetDeviceIDs(p, CL_DEVICE_TYPE_ALL, n, ds.data(), nullptr) != CL_SUCCESS) continue;
    for (cl_device_id d : ds) out.emplace_back(p, d);
  }
  return out;
}

PF_Err getDeviceInfo(PF_ProgPtr, A_u_long index, PF_GPUDeviceInfo* info) {
  Host& h = Host::current();
  h.calls.add("GetDeviceInfo " + std::to_string(index));
  if (!info) return PF_Err_BAD_CALLBACK_PARAM;
  if (PF_Err e = h.faults.callFails("GetDeviceInfo")) return e;
  std::string error;
  const OpenClDevice* d = h.gpu.openCL(index, error);
  if (!d) return PF_Err_INVALID_INDEX;
  *info = PF_GPUDeviceInfo{};
  info->device_framework = PF_GPU_Framework_OPENCL;
  info->compatibleB = 1;
  info->platformPV = d->platform;
  info->devicePV = d->device;
  // Context and queue are lent, not given: the device entry keeps owning them, so the caller must
  // not release them.
  info->contextPV = d->context.get();
  info->command_queuePV = d->queue.get();
  return PF_Err_NONE;
}

PF_Err getGpuWorldData(PF_ProgPtr, PF_LayerDef* world, void** data) {
  Host& h = Host::current();
  h.calls.add("GetGPUWorldData");
  if (!data) return PF_Err_BAD_CALLBACK_PARAM;
  *data = nullptr;
  if (PF_Err e = h.faults.callFails("GetGPUWorldData")) return e;
  cl_mem buffer = gpuWorldBuffer(world);
  if (!buffer) return PF_Err_BAD_CALLBACK_PARAM;
  *data = buffer;
  return PF_Err_NONE;
}

// Device memory is handed out filled with 0xFF bytes (NaN floats), so a render that reads what
// it never wrote shows it, in its first frame or any later one. Memory freed before serves the
// next request of about its size (no new buffer, no fresh pages); when the driver has no more,
// the pool goes back to it and the request is tried once again.
PF_Err allocateDeviceMemory(PF_ProgPtr, A_u_long index, size_t size, void** memory) {
  Host& h = Host::current();
  h.calls.add("AllocateDeviceMemory " + std::to_string(size));
  if (!memory) return PF_Err_BAD_CALLBACK_PARAM;
  *memory = nullptr;
  if (size == 0) return PF_Err_BAD_CALLBACK_PARAM;
  if (PF_Err e = h.faults.callFails("AllocateDeviceMemory")) return e;
  std::string error;
  const OpenClDevice* d = h.gpu.openCL(index, error);
  if (!d) return PF_Err_INVALID_INDEX;
  // A buffer from the pool skips the creation loop altogether; it leaves the pool here, so this
  // function must now release it or hand it on.
  cl_mem buffer = h.gpu.take(index, size);
  for (int attempt = 0; !buffer && attempt < 2; ++attempt) {
    if (attempt == 1) h.gpu.release();
    cl_int err = CL_SUCCESS;
    buffer = clCreateBuffer(d->context.get(), CL_MEM_READ_WRITE, size, nullptr, &err);
    // A buffer that comes with an error code is dropped, so after the loop a non-null buffer means
    // success.
    if (err != CL_SUCCESS && buffer) {
      clReleaseMemObject(buffer);
      buffer = nullptr;
    }
  }
  if (!buffer) return PF_Err_OUT_OF_MEMORY;
  const cl_uchar poison = 0xFF;
  // A driver may put off the real allocation until first use, so a failure here counts as out of
  // memory too. Waiting for the queue to finish means the fill is over before the caller can use
  // the buffer, even from another queue.
  if (clEnqueueFillBuffer(d->queue.get(), buffer, &poison, 1, 0, size, 0, nullptr, nullptr) != CL_SUCCESS ||
      clFinish(d->queue.get()) != CL_SUCCESS) {
    clReleaseMemObject(buffer);
    return PF_Err_OUT_OF_MEMORY;
  }
  // Recorded only once nothing more can fail, so the table holds just the buffers that were really
  // handed out.
  h.gpu.remember(buffer, index);
  h.counts.add("devicemem");
  *memory = buffer;
  return PF_Err_NONE;
}

PF_Err freeDeviceMemory(PF_ProgPtr, A_u_long, void* memory) {
  Host& h = Host::current();
  h.calls.add("FreeDeviceMemory");
  auto buffer = static_cast<cl_mem>(memory);
  uint32_t madeOn = 0;  // pooled for the device it was made on, whatever index the call names
  // This lookup guards the rest: a pointer that was not handed out, or was already freed, is
  // turned away before the pool or the count changes.
  if (!h.gpu.forget(buffer, madeOn)) return PF_Err_BAD_CALLBACK_PARAM;
  h.gpu.keep(madeOn, buffer);
  h.counts.add("devicemem", -1);
  return PF_Err_NONE;
}

const PF_GPUDeviceSuite1 gpuDeviceSuite{getDeviceInfo, getGpuWorldData, allocateDeviceMemory, freeDeviceMemory};

}  // namespace

// Devices are opened on first use and then kept. The lock is held throughout, so two threads
// asking for one index cannot both create a context. A failure stores nothing, and the next call
// tries again.
const OpenClDevice* GpuDevices::openCL(uint32_t index, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < devices_.size() && devices_[index]) return devices_[index].get();
  const auto all = allDevices();
  if (index >= all.size()) {
    error = "no OpenCL device " + std::to_string(index) + " (" + std::to_string(all.size()) + " found)";
    return nullptr;
  }
  auto d = std::make_unique<OpenClDevice>();
  d->index = index;
  d->platform = all[index].first;
  d->device = all[index].second;
  // One byte is held back from the query so the name always ends in a zero; if the query fails the
  // name stays empty.
  char name[256] = {};
  clGetDeviceInfo(d->device, CL_DEVICE_NAME, sizeof name - 1, name, nullptr);
  d->name = name;
  const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, cl_context_properties(d->platform), 0};
  cl_int err = CL_SUCCESS;
  d->context.reset(clCreateContext(props, 1, &d->device, nullptr, nullptr, &err));
  if (!d->context || err != CL_SUCCESS) {
    error = "clCreateContext failed: " + std::to_string(err);
    return nullptr;
  }
  d->queue.reset(clCreateCommandQueue(d->context.get(), d->device, 0, &err));
  if (!d->queue || err != CL_SUCCESS) {
    error = "clCreateCommandQueue failed: " + std::to_string(err);
    return nullptr;
  }
  // Slots below the index may stay empty: asking for device 2 first makes three slots with 0 and 1
  // null, hence the pointer test at the top. Growing the vector moves only the owning pointers, so
  // device addresses given out earlier stay valid.
  if (devices_.size() <= index) devices_.resize(index + 1);
  devices_[index] = std::move(d);
  return devices_[index].get();
}

void GpuDevices::remember(cl_mem buffer, uint32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  memory_[buffer] = index;
}

// Finding and erasing happen under one lock, so when two threads free the same buffer only one
// gets true. `index` is written only on success.
bool GpuDevices::forget(cl_mem buffer, uint32_t& index) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto i = memory_.find(buffer);
  if (i == memory_.end()) return false;
  index = i->second;
  memory_.erase(i);
  return true;
}

// Frees pooled buffers only; those still handed out are in `memory_` and are not touched. The
// mutex is not recursive, so this must not be called with it held.
void GpuDevices::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [size, p] : pool_) clReleaseMemObject(p.buffer);
  pool_.clear();
  pooledBytes_ = 0;
}

GpuDevices::~GpuDevices() { release(); }

cl_mem GpuDevices::take(uint32_t index, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The pool is ordered by size, so the search starts at the smallest buffer that fits and stops
  // past twice the request: for 1000 bytes it accepts 1000 to 2000. Subtracting cannot underflow,
  // as the entry is at least `size`, and avoids the overflow that doubling could bring.
  for (auto i = pool_.lower_bound(size); i != pool_.end() && i->first - size <= size; ++i) {
    if (i->second.index != index) continue;
    const cl_mem buffer = i->second.buffer;
    // The size must be read before the erase, which invalidates the iterator.
    pooledBytes_ -= i->first;
    pool_.erase(i);
    return buffer;
  }
  return nullptr;
}

// Takes over the buffer: it is either pooled or released. The size is asked of the buffer itself,
// since a reused one may be larger than the last request. Nothing is evicted to make room, so a
// buffer that would push the pool past kPoolBytes is released.
void GpuDevices::keep(uint32_t index, cl_mem buffer) {
  std::size_t size = 0;
  if (clGetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof size, &size, nullptr) == CL_SUCCESS) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pooledBytes_ + size <= kPoolBytes) {
      pool_.emplace(size, Pooled{index, buffer});
      pooledBytes_ += size;
      return;
    }
  }
  clReleaseMemObject(buffer);
}

void installGpuDeviceSuite(Host& host) { host.suites.add(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, &gpuDeviceSuite); }

}  // namespace host
