#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>

#include "platform/large_array.h"

namespace {

// Both roads, the heap below the mapping threshold and a mapping of its own above it: the
// memory reads as zero, is aligned for the element, is writable to its last element, and
// moves with its owner.
TEST(LargeArray, ZeroedAlignedAndWritable) {
  for (const std::size_t count : {std::size_t(1), std::size_t(1000), (std::size_t(3) << 20) / 8 + 1}) {
    SCOPED_TRACE(count);
    fl::LargeArray<uint64_t> a(count);
    ASSERT_EQ(a.size(), count);
    ASSERT_NE(a.data(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % alignof(uint64_t), 0u);
    bool zero = true;
    for (std::size_t i = 0; i < count; ++i) zero &= a[i] == 0;
    EXPECT_TRUE(zero);
    a[0] = 1;
    a[count - 1] = 2;
    fl::LargeArray<uint64_t> moved(std::move(a));
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(moved[count - 1], 2u);
    moved.release();
    EXPECT_EQ(moved.size(), 0u);
  }
}

// A size that cannot be had is refused, never handed out smaller than asked: counts whose
// byte size overflows, sizes that overflow when rounded to whole pages, and sizes no system has.
TEST(LargeArray, RefusesWhatCannotBeHad) {
  EXPECT_THROW(fl::LargeArray<uint64_t>(SIZE_MAX / 8 + 1), std::bad_alloc);
  for (const std::size_t bytes : {SIZE_MAX, SIZE_MAX - 10, SIZE_MAX - 4095, SIZE_MAX / 2}) {
    SCOPED_TRACE(bytes);
    EXPECT_THROW(fl::allocateLarge(bytes), std::bad_alloc);
  }
}

}  // namespace
