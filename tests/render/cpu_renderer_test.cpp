// The CPU renderer: tasks of 8 rows, pass order, stops, failures, thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "render/cpu_renderer.h"
#include "tests/render/scene.h"
#include "tools/flarion-host/parallel_for.h"

namespace {

using fltest::TestScene;

// The composite runs one task per tile row (16 rows), the last one partial.
TEST(CpuRenderer, CompositeTasksOfOneTileRow) {
  for (int rows : {1, 9, 16, 17}) {
    TestScene s(5, rows);
    const fl::RenderBuild b = s.build();
    std::vector<float> out(size_t(b.frame.outPitch) * rows, -1.0f);
    std::vector<int32_t> counts;
    std::vector<int32_t> firstRows;
    fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(), [&](int32_t n, const std::function<void(int32_t)>& body) {
      counts.push_back(n);
      for (int32_t i = 0; i < n; ++i) body(i);
    });
    ASSERT_EQ(counts.size(), 1u);  // the composite only
    EXPECT_EQ(counts[0], (rows + 15) / 16) << rows;
    for (float v : out) EXPECT_EQ(v, 0.0f);  // every pixel written
  }
}

// A stop after k tasks ends the hand-out for the rest of the render, which returns normally.
TEST(CpuRenderer, StopLeavesLaterPassesIdle) {
  TestScene s(16, 40);
  s.add(8, 20, 1000, 30);
  fl::RenderBuild b = s.build();
  b.gbufferPass = b.blurPass = true;  // five passes of 5 tasks each
  for (int k : {1, 3, 7}) {
    int polls = 0, ran = 0;
    flhost::ThreadedParallelFor pf(1, [&] { return ++polls >= k; });
    std::vector<float> out(size_t(b.frame.outPitch) * 40, 0.0f);
    fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(), [&](int32_t n, const std::function<void(int32_t)>& body) {
      pf(n, [&](int32_t i) {
        ++ran;
        body(i);
      });
    });
    EXPECT_TRUE(pf.stopped());
    EXPECT_EQ(ran, k);
    EXPECT_EQ(out[size_t(b.frame.outPitch) * 39 + 3], 0.0f);  // the composite never reached its last rows
  }
}

// A work buffer beyond what can be addressed is refused before any task runs.
TEST(CpuRenderer, UnaddressableWorkBufferThrows) {
  TestScene s(4, 4);
  fl::RenderBuild b = s.build();
  b.workFloats = ~uint64_t(0);
  std::vector<float> out(size_t(b.frame.outPitch) * 4, 0.0f);
  int tasks = 0;
  EXPECT_THROW(fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(),
                             [&](int32_t n, const std::function<void(int32_t)>&) { tasks += n; }),
               std::bad_alloc);
  EXPECT_EQ(tasks, 0);
}

TEST(CpuRenderer, AThrowingTaskPassesThrough) {
  TestScene s(16, 64);
  s.add(8, 20, 1000, 30);
  const fl::RenderBuild b = s.build();
  std::vector<float> out(size_t(b.frame.outPitch) * 64, 0.0f);
  flhost::ThreadedParallelFor pf(4);
  int calls = 0;
  EXPECT_THROW(fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(),
                             [&](int32_t n, const std::function<void(int32_t)>& body) {
                               pf(n, [&](int32_t i) {
                                 if (i == 3) throw std::runtime_error("task failed");
                                 body(i);
                               });
                               ++calls;
                             }),
               std::runtime_error);
  EXPECT_EQ(calls, 0);
}

// Many overlapping sprites with motion blur and depth of field: the same bytes on 1 and 8
// threads.
TEST(CpuRenderer, ThreadCountDoesNotChangeTheImage) {
  const int w = 96, h = 64;
  TestScene s(w, h);
  s.input.sampleCount = 3;
  s.input.referenceIndex = 1;
  s.input.cameras.assign(3, fltest::frontCamera(w, h));
  fl::Camera& c = s.input.cameras[1];
  c.dofOn = true;
  c.focusDistance = 1000;
  c.aperture = 30;
  c.blurLevel = 1;
  c.irisBlades = 6;
  s.particles.sampleCount = 3;
  s.system().particle.particleType = 0;
  s.system().particle.feather = 30;
  for (int i = 0; i < 300; ++i) {
    const float x = float((i * 37) % w), y = float((i * 53) % h), depth = 600.0f + float((i * 97) % 900);
    fl::RenderParticle& p = s.add(x, y, depth, 2.0f + float(i % 9), 0.2f + 0.002f * float(i));
    p.color[0] = float(i % 3) * 0.5f;
    p.firstSample = int32_t(s.particles.positions.size());
    p.aliveMask = 7;
    for (int k = 0; k < 3; ++k) s.particles.positions.push_back({x + float(k * (i % 5)), y, depth - 1000.0f});
  }
  const fl::RenderBuild b = s.build();
  ASSERT_GT(b.itemCount, 200);
  ASSERT_EQ(b.frame.dofOn, 1);
  std::vector<float> one(size_t(4) * w * h), eight(one.size());
  flhost::ThreadedParallelFor pf1(1), pf8(8);
  fl::renderCPU(b, nullptr, nullptr, nullptr, one.data(), std::ref(pf1));
  fl::renderCPU(b, nullptr, nullptr, nullptr, eight.data(), std::ref(pf8));
  EXPECT_EQ(std::memcmp(one.data(), eight.data(), one.size() * sizeof(float)), 0);
  float alpha = 0;
  for (size_t i = 3; i < one.size(); i += 4) alpha += one[i];
  EXPECT_GT(alpha, 100.0f);
}

}  // namespace
