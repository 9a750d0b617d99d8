// Device memory a render takes from the host for its own length, and its holder.
#pragma once
#include <cstddef>

namespace fl {

// The host's device memory for one render's device: a cl_mem for OpenCL, a CUdeviceptr for
// CUDA, both carried as void*.
struct DeviceAllocator {
  void* user = nullptr;
  void* (*allocate)(void* user, std::size_t bytes) = nullptr;
  void (*free)(void* user, void* buffer) = nullptr;
};

// Gives its buffer back through the allocator when it goes.
class DeviceBuffer {
 public:
  DeviceBuffer() = default;
  DeviceBuffer(const DeviceAllocator& allocator, std::size_t bytes)
      : allocator_(&allocator), buffer_(allocator.allocate ? allocator.allocate(allocator.user, bytes) : nullptr) {}
  ~DeviceBuffer() { reset(); }
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(DeviceBuffer&& other) noexcept {
    if (this != &other) {
      reset();
      allocator_ = other.allocator_;
      buffer_ = other.buffer_;
      other.buffer_ = nullptr;
    }
    return *this;
  }

  void* get() const { return buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }
  void reset() {
    if (buffer_ && allocator_ && allocator_->free) allocator_->free(allocator_->user, buffer_);
    buffer_ = nullptr;
  }

 private:
  const DeviceAllocator* allocator_ = nullptr;
  void* buffer_ = nullptr;
};

}  // namespace fl
