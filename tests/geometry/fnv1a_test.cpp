// The content hash: FNV-1a against the published test vectors, and the stepwise feed against the
// hash of the same bytes in one go.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/fnv1a.h"

namespace {

constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ull;

TEST(Fnv1a, PublishedVectors) {
  EXPECT_EQ(fl::fnv1a(kOffsetBasis, "", 0), kOffsetBasis);
  EXPECT_EQ(fl::fnv1a(kOffsetBasis, "a", 1), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fl::fnv1a(kOffsetBasis, "foobar", 6), 0x85944171f73967e8ull);
  const uint8_t* foobar = reinterpret_cast<const uint8_t*>("foobarfoobar");
  EXPECT_EQ(fl::fnv1aWord<4>(fl::fnv1a(kOffsetBasis, "fo", 2), foobar + 2), 0x85944171f73967e8ull);
  EXPECT_EQ(fl::fnv1aWord<12>(kOffsetBasis, foobar), fl::fnv1a(kOffsetBasis, foobar, 12));
  EXPECT_EQ(fl::fnv1aWord<8>(kOffsetBasis, foobar), fl::fnv1a(kOffsetBasis, foobar, 8));
}

TEST(Fnv1a, FeedInStepsIsTheHashOfBothRanges) {
  std::vector<uint8_t> bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
  // Range lengths that are and are not whole steps, empty ranges, and more steps than bytes.
  struct Case {
    std::size_t first, second;
    int steps;
  } cases[] = {{24, 36, 5}, {23, 37, 100}, {0, 60, 7}, {60, 0, 3}, {0, 0, 4}, {13, 2, 0}, {120, 180, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
    const uint64_t expected = fl::fnv1a(fl::fnv1a(kOffsetBasis, bytes.data(), c.first), bytes.data() + 120, c.second);
    fl::HashFeed feed(kOffsetBasis, bytes.data(), c.first, bytes.data() + 120, c.second);
    for (int i = 0; i < c.steps; ++i) {
      if (i % 3 == 0) feed.step<8>();
      else feed.step<4>();
    }
    EXPECT_EQ(feed.finish(), expected);
  }
  fl::HashFeed none;
  none.step<8>();
  EXPECT_EQ(none.finish(), 0u);
}

}  // namespace
