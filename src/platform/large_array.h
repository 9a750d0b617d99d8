// Memory for the large arrays of one model load (millions of elements, used once). Taken from
// the system as address space and backed on first touch, by transparent huge pages where the
// kernel offers them: one page fault per 2 MiB instead of one per 4 KiB. The kernel hands the
// pages out zeroed, so no array here is filled by a pass of ours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace fl {

// Asks for huge pages behind the whole 2 MiB blocks inside [data, data + bytes); memory the
// caller owns for as long as it is used. No effect where the kernel offers none.
void adviseHugePages(const void* data, std::size_t bytes);

// Backs the pages of [data, data + bytes) now, as a write would, without changing their
// contents: the page faults of memory about to be filled, taken where the caller chooses (on the
// thread that fills it, outside a lock). No effect where the kernel cannot.
void prefaultForWrite(const void* data, std::size_t bytes);

// At least `bytes` of zeroed memory, aligned for any element; std::bad_alloc when there is none.
void* allocateLarge(std::size_t bytes);
void freeLarge(void* block, std::size_t bytes);  // `bytes` as allocated

// std::vector::reserve for an array about to be filled by appending, with huge pages behind it:
// advised before anything is written there, the elements already in the list included.
template <class T>
void reserveLarge(std::vector<T>& v, std::size_t count) {
  if (count <= v.capacity()) return;
  std::vector<T> bigger;
  bigger.reserve(count);
  adviseHugePages(bigger.data(), bigger.capacity() * sizeof(T));
  bigger.insert(bigger.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  v.swap(bigger);
}

// A fixed number of plain elements that read as zero until written.
template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  LargeArray() = default;
  explicit LargeArray(std::size_t count) : size_(count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    if (count > 0) data_ = static_cast<T*>(allocateLarge(count * sizeof(T)));
  }
  ~LargeArray() { release(); }
  LargeArray(LargeArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  LargeArray& operator=(LargeArray&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  // Gives the memory back now rather than at the end of the scope.
  void release() {
    if (data_) freeLarge(data_, size_ * sizeof(T));
    data_ = nullptr;
    size_ = 0;
  }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace fl
