/*
 * Checks the plain functions and default values that a render starts from, without building a
 * frame. The two lookups pick the sample nearest in time from parallel lists, take the first on a
 * tie, and give a fallback for empty lists. The abort test shares a call counter with its
 * callback.
 */
#include "effect/render_request.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(RenderRequest, NearestRemappedTime) {
  const std::vector<double> times = {1.0, 2.0}, values = {10.0, 20.0};
  // 1.5 lies 0.5 from both times, so the first wins with 10; 1.9 is 0.1 from the second and gives
  // 20. Times outside the list take the nearest end.
  struct Case {
    double t, value;
  } cases[] = {{1.5, 10}, {3.0, 20}, {0.0, 10}, {1.9, 20}, {-1e300, 10}};
  for (const auto& c : cases) EXPECT_EQ(fl::nearestRemappedTime(times, values, c.t), c.value) << c.t;
  EXPECT_EQ(fl::nearestRemappedTime({}, {}, 1.0), 0.0);
}

TEST(RenderRequest, NearestCamera) {
  const fl::Camera d = fl::nearestCamera({}, {}, 1920, 1080, 5.0);
  // 50 x 1920 / 36 = 2666.67; the camera stands that far in front of the frame's middle.
  EXPECT_NEAR(d.zoom, 2666.6667f, 1e-3f);
  EXPECT_EQ(d.position[0], 960.0f);
  EXPECT_EQ(d.position[1], 540.0f);
  EXPECT_NEAR(d.position[2], -2666.6667f, 1e-3f);
  EXPECT_EQ(d.frameWidth, 1920.0f);
  EXPECT_FALSE(d.dofOn);
  EXPECT_EQ(d.blurLevel, 1.0f);
  EXPECT_EQ(d.irisAspect, 1.0f);
  EXPECT_EQ(d.rotation[0] + d.rotation[4] + d.rotation[8], 3.0f);

  fl::Camera a = d, b = d;
  a.zoom = 100;
  b.zoom = 200;
  EXPECT_EQ(fl::nearestCamera({0.5}, {a}, 1920, 1080, 99).zoom, 100);
  EXPECT_EQ(fl::nearestCamera({0.5, 1.5}, {a, b}, 1920, 1080, 1.0).zoom, 100);  // first on a tie
  EXPECT_EQ(fl::nearestCamera({0.5, 1.5}, {a, b}, 1920, 1080, 1.2).zoom, 200);
}

TEST(RenderRequest, Defaults) {
  const fl::RenderRequest r;
  EXPECT_EQ(r.particleBudget, 4000000);
  EXPECT_EQ(r.hdri.pixels, nullptr);
  EXPECT_EQ(r.obstruction.scale, 1.0f);
  EXPECT_EQ(r.downsample[0], 1.0f);
  EXPECT_EQ(r.origin[1], 0.0f);
  EXPECT_EQ(r.compSize[0], 1920.0f);
  EXPECT_EQ(r.compSize[1], 1080.0f);
  const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(r.obstructionMatrix[i], identity[i]);
  EXPECT_FALSE(r.obstructionOn || r.zBufferOn);
  EXPECT_FALSE(r.timeMap || r.cameraAt || r.aborted);
}

std::atomic<int> abortCalls{0};
// The old count is compared, so the first call gives 0 and the second gives 1.
PF_Err abortFromSecondCall(PF_ProgPtr) { return abortCalls++ >= 1 ? 1 : 0; }

TEST(RenderRequest, HostAbort) {
  PF_InData in{};
  EXPECT_FALSE(fl::hostAbortRequested(&in));
  EXPECT_FALSE(fl::hostAbortRequested(nullptr));
  in.inter.abort = abortFromSecondCall;
  EXPECT_FALSE(fl::hostAbortRequested(&in));
  EXPECT_TRUE(fl::hostAbortRequested(&in));
}

}  // namespace
