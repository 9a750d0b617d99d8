#include "sim/random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sim/hash.h"

namespace {

// Worked out from the formulas with a separate big-integer script.
TEST(RandomValues, HandWorkedValues) {
  EXPECT_EQ(fl::lowbias32(0), 0u);
  EXPECT_EQ(fl::lowbias32(1), 0x688990c0u);
  EXPECT_EQ(fl::particleHash(0, 0), 0xff3e17d3u);
  EXPECT_EQ(fl::particleHash(1, 2), 0xc6b4e60cu);
  EXPECT_EQ(fl::unitRandom(0, fl::salt::kBirthChance), 0.7289929389953613f);
  EXPECT_EQ(fl::foldSeed(50000), 0xa9a574f4u);
  EXPECT_EQ(fl::foldSeed(-1), 0x9945545du);
}

TEST(RandomValues, LargestUnitValueIsBelowOne) {
  // 0xd5f9efc4 is the value lowbias32 maps to 0xffffffff; with h = 0 the salt goes in as it is.
  ASSERT_EQ(fl::lowbias32(0xd5f9efc4u), 0xffffffffu);
  const float top = fl::unitRandom(0, 0xd5f9efc4u);
  EXPECT_EQ(top, 1.0f - 1.0f / 16777216.0f);
  EXPECT_LT(top, 1.0f);
}

// Four salts at once draw the values of four single draws, bit for bit, including the
// largest value (0xd5f9efc4 under hash 0) and the hand-worked one above.
TEST(RandomValues, FourAtOnceAreTheSingleDraws) {
  const fl::Uint4 salts = {fl::salt::kBirthChance, 0xd5f9efc4u, 0, 0xffffffffu};
  const fl::Float4 atZero = fl::unitRandom4(0, salts);
  EXPECT_EQ(atZero[0], 0.7289929389953613f);
  EXPECT_EQ(atZero[1], 1.0f - 1.0f / 16777216.0f);
  for (uint64_t h = 0; h < (uint64_t(1) << 32); h += 65521) {
    const fl::Float4 four = fl::unitRandom4(uint32_t(h), salts);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(four[i], fl::unitRandom(uint32_t(h), salts[i])) << h << " " << i;
  }
}

TEST(RandomValues, FoldOfASmallValueMixesTheZeroHighHalf) {
  for (int64_t v : {int64_t(0), int64_t(7), int64_t(4294967295)})
    EXPECT_EQ(fl::foldSeed(v), fl::lowbias32(uint32_t(v) ^ fl::lowbias32(0)));
}

TEST(RandomValues, SameOnEveryThread) {
  std::vector<float> first(1000), second(1000);
  auto fill = [](std::vector<float>& out) {
    for (uint32_t k = 0; k < out.size(); ++k) out[k] = fl::unitRandom(fl::particleHash(1234, k), fl::salt::kLife);
  };
  std::thread a(fill, std::ref(first));
  fill(second);
  a.join();
  EXPECT_EQ(first, second);
}

// Particles and rendering build their values from the same mixer and stir.
TEST(RandomValues, SimulationPrimitivesAreTheEmittersOwn) {
  for (uint32_t h : {0u, 1u, 0x12345678u, 0xffffffffu}) {
    EXPECT_EQ(fl::mix32(h), fl::lowbias32(h));
    EXPECT_EQ(fl::unit24(fl::stir32(h, fl::salt::kSpeed)), fl::unitRandom(h, fl::salt::kSpeed));
  }
}

}  // namespace
