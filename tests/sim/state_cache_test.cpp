#include "sim/state_cache.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using StatePtr = std::shared_ptr<const fl::SimState>;

StatePtr state(int64_t frame, std::size_t particles = 1) {
  auto s = std::make_shared<fl::SimState>();
  s->frame = frame;
  s->particles.resize(particles);
  s->particles.shrink_to_fit();
  return s;
}

constexpr uint64_t kOne = 296 + 32;  // the cache size of a state of one particle

// The frame hash every test answers: the frame times 10, except where a map says otherwise.
struct Hashes {
  std::map<int64_t, uint64_t> changed;
  uint64_t operator()(int64_t frame) const {
    auto it = changed.find(frame);
    return it != changed.end() ? it->second : uint64_t(frame) * 10;
  }
};

TEST(SimStateCache, SizeIsCapacityPlus32) {
  EXPECT_EQ(fl::SimStateCache::sizeOf(*state(1)), kOne);
  EXPECT_EQ(fl::SimStateCache::sizeOf(*state(1, 0)), 32u);
}

TEST(SimStateCache, FindTakesTheNewestMatchingFrameInRange) {
  fl::SimStateCache cache;
  for (int64_t f : {3, 5, 7, 9}) cache.put(uint64_t(f) * 10, "a", state(f), 1);
  cache.put(70, "b", state(7), 1);
  Hashes hashes;
  EXPECT_EQ(cache.find(hashes, 8, 0, "a")->frame, 7);
  EXPECT_EQ(cache.find(hashes, 9, 9, "a")->frame, 9);
  EXPECT_EQ(cache.find(hashes, 2, 0, "a"), nullptr);
  hashes.changed[7] = 1;  // the inputs of frame 7 changed: passed over
  EXPECT_EQ(cache.find(hashes, 8, 0, "a")->frame, 5);
  EXPECT_EQ(cache.find(hashes, 8, 0, "c"), nullptr);
}

TEST(SimStateCache, PuttingACachedStateRefreshesItAndKeepsTheFirstCopy) {
  fl::SimStateCache cache;
  const StatePtr first = state(4);
  cache.put(40, "a", first, 1);
  cache.put(40, "a", state(4), 2);
  const auto current = cache.currentStates("a");
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(current[0].state, first);
  EXPECT_EQ(current[0].hash, 40u);
  cache.put(41, "a", state(4), 2);  // another hash is another entry
  EXPECT_EQ(cache.currentStates("a").size(), 2u);
}

TEST(SimStateCache, EvictsLeastRecentlyUsedFirst) {
  fl::SimStateCache cache;
  cache.put(10, "a", state(1), 1);
  cache.put(20, "a", state(2), 1);
  cache.put(30, "a", state(3), 1);
  Hashes hashes;
  ASSERT_NE(cache.find(hashes, 1, 1, "a"), nullptr);  // frame 1 used last of all
  cache.setLimit(2 * kOne);
  EXPECT_EQ(cache.find(hashes, 2, 2, "a"), nullptr);
  EXPECT_NE(cache.find(hashes, 1, 1, "a"), nullptr);
  EXPECT_NE(cache.find(hashes, 3, 3, "a"), nullptr);
  cache.put(40, "a", state(4), 1);  // over the limit: the oldest use (frame 1, then found before 3) goes
  EXPECT_EQ(cache.find(hashes, 1, 1, "a"), nullptr);
  EXPECT_NE(cache.find(hashes, 4, 4, "a"), nullptr);
  cache.setLimit(0);
  EXPECT_TRUE(cache.currentStates("a").empty());
  cache.put(50, "a", state(5, 0), 1);
  EXPECT_TRUE(cache.currentStates("a").empty());
}

TEST(SimStateCache, TooLargeIsNotStoredButItsGenerationCounts) {
  fl::SimStateCache cache;
  cache.setLimit(3 * kOne);
  cache.put(10, "a", state(1), 4);
  cache.put(20, "a", state(2, 4), 5);             // four particles: larger than the limit
  EXPECT_TRUE(cache.currentStates("a").empty());  // frame 1 is of generation 4
  EXPECT_EQ(cache.find(Hashes{}, 9, 0, "a")->frame, 1);
}

TEST(SimStateCache, CurrentStatesAndForget) {
  fl::SimStateCache cache;
  cache.put(10, "a", state(1), 1);
  cache.put(20, "a", state(2), 2);
  cache.put(30, "a", state(3), 2);
  cache.put(10, "b", state(1), 7);
  const auto current = cache.currentStates("a");
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[0].state->frame, 2);
  EXPECT_EQ(current[1].state->frame, 3);
  EXPECT_TRUE(cache.currentStates("c").empty());
  cache.forget("c");
  EXPECT_EQ(cache.currentStates("a").size(), 2u);
  cache.forget("a");
  EXPECT_TRUE(cache.currentStates("a").empty());
  EXPECT_EQ(cache.currentStates("b").size(), 1u);
  // The bytes of the forgotten states are free again: two more fit under a limit of three.
  cache.setLimit(3 * kOne);
  cache.put(20, "b", state(2), 7);
  cache.put(30, "b", state(3), 7);
  EXPECT_EQ(cache.currentStates("b").size(), 3u);
}

TEST(SimStateCache, OneProcessWideInstance) {
  EXPECT_EQ(&fl::SimStateCache::instance(), &fl::SimStateCache::instance());
}

}  // namespace
