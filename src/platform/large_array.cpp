#include "platform/large_array.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace fl {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPage = 4096;

// Below this the heap serves: a mapping of its own would cost more than it saves.
constexpr std::size_t kMapFrom = kHugePage;

std::size_t mappedSize(std::size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

}  // namespace

void adviseHugePages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  const uintptr_t begin = (uintptr_t(data) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  const uintptr_t end = (uintptr_t(data) + bytes) & ~uintptr_t(kHugePage - 1);
  if (data && end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void prefaultForWrite(const void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t begin = uintptr_t(data) & ~uintptr_t(kPage - 1);
  const uintptr_t end = (uintptr_t(data) + bytes + kPage - 1) & ~uintptr_t(kPage - 1);
  if (data && bytes > 0) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

void* allocateLarge(std::size_t bytes) {
  if (bytes < kMapFrom) {
    void* block = std::calloc(1, bytes);
    if (!block) throw std::bad_alloc();
    return block;
  }
  // One huge page more than needed, so that the block can start on a huge-page boundary;
  // the unused head and tail go back at once. Pages are backed only where touched.
  // Checked before rounding up: a size within a page of the largest would round to 0.
  if (bytes > SIZE_MAX - kHugePage - kPage) throw std::bad_alloc();
  const std::size_t size = mappedSize(bytes);
  void* const mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t raw = uintptr_t(mapped);
  const uintptr_t start = (raw + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (start > raw) ::munmap(mapped, start - raw);
  const uintptr_t tail = start + size, mappedEnd = raw + size + kHugePage;
  if (mappedEnd > tail) ::munmap(reinterpret_cast<void*>(tail), mappedEnd - tail);
  adviseHugePages(reinterpret_cast<void*>(start), size);
  return reinterpret_cast<void*>(start);
}

void freeLarge(void* block, std::size_t bytes) {
  if (!block) return;
  if (bytes < kMapFrom)
    std::free(block);
  else
    ::munmap(block, mappedSize(bytes));
}

}  // namespace fl
