/*
 * Checks the quality presets field by field against a table of expected values, compared exactly.
 * Levels -7 and 99 repeat the rows of 0 and 4, so a level outside 0 to 4 must clamp to the nearer
 * end.
 */
#include <gtest/gtest.h>

#include "render/quality.h"

namespace {

TEST(Quality, RowsAndClamping) {
  struct {
    int32_t level;
    int32_t sampleCap, aaRays, aoSamples, shadowMapRes, cloudCircles;
    float rtShadow, volume;
    int32_t dofRays;
  } rows[] = {
      {-7, 3, 1, 4, 256, 4, 0.4f, 0.35f, 32},    {0, 3, 1, 4, 256, 4, 0.4f, 0.35f, 32},
      {1, 6, 2, 8, 512, 8, 0.6f, 0.5f, 64},      {2, 12, 4, 12, 1024, 16, 1.0f, 0.75f, 128},
      {3, 32, 4, 16, 2048, 64, 1.0f, 1.0f, 192}, {4, 64, 8, 32, 2048, 100, 2.0f, 1.5f, 320},
      {99, 64, 8, 32, 2048, 100, 2.0f, 1.5f, 320},
  };
  for (const auto& r : rows) {
    const fl::QualityPreset q = fl::qualityPreset(r.level);
    EXPECT_EQ(q.sampleCap, r.sampleCap) << r.level;
    EXPECT_EQ(q.aaRays, r.aaRays) << r.level;
    EXPECT_EQ(q.aoSamples, r.aoSamples) << r.level;
    EXPECT_EQ(q.shadowMapRes, r.shadowMapRes) << r.level;
    EXPECT_EQ(q.cloudCircles, r.cloudCircles) << r.level;
    EXPECT_EQ(q.rtShadowFactor, r.rtShadow) << r.level;
    EXPECT_EQ(q.volumeFactor, r.volume) << r.level;
    EXPECT_EQ(q.dofRays, r.dofRays) << r.level;
  }
  // Stops the build when the struct changes size, since a ninth field would otherwise go unchecked
  // by the table above.
  static_assert(sizeof(fl::QualityPreset) == 32, "eight 4-byte values");
}

}  // namespace
