// The direct computation of a frame with the scene's own births: an Emitter's system and the
// Auxiliary system made from it, the same bytes on every replay and thread count.
#include "emission/frame_births.h"

#include <gtest/gtest.h>

#include <cstring>

#include "aux_scene.h"
#include "sim/workers.h"

namespace {

using auxtest::AuxScene;

fl::MotionSamples oneSample(double t) {
  fl::MotionSamples m;
  m.times[0] = m.remappedTimes[0] = t;
  return m;
}

fl::FrameParticles frame(AuxScene& s, unsigned threads, const std::vector<int64_t>* rows = nullptr) {
  fl::ThreadOptions o;
  o.hardwareThreads = [threads] { return threads; };
  const fl::ScopedThreadOptions scoped(o);
  fl::Snapshot& scene = s.scene();
  fl::FrameParticles out;
  fl::simulateFrameSystems(scene, scene.systems, s.timeBase, oneSample(1.5), s.layer, out, 4000000, {}, rows);
  return out;
}

bool sameParticles(const fl::ParticleSystem& a, const fl::ParticleSystem& b) {
  return a.particles.size() == b.particles.size() &&
         std::memcmp(a.particles.data(), b.particles.data(), a.particles.size() * sizeof(fl::RenderParticle)) == 0;
}

TEST(FrameBirths, EmitterAndAuxiliarySystems) {
  AuxScene s;  // 100 a second from the Emitter, 100 a second from each of its particles, all living 2 s
  s.set(fl::AuxiliaryParam::ParticlesPerSecond, {20});
  const fl::FrameParticles one = frame(s, 1);
  ASSERT_EQ(one.systems.size(), 2u);
  EXPECT_NEAR(double(one.systems[0].particles.size()), 150, 2);  // born in [0, 1.5]
  EXPECT_EQ(one.systems[1].seed, 0xa90f7dcdu);
  EXPECT_EQ(one.systems[1].emitterIndex, -1);
  // Sources born at b emit 20 a second from b until 1.5: about sum over b of 20 (1.5 - b).
  EXPECT_NEAR(double(one.systems[1].particles.size()), 100 * 20 * 1.5 * 1.5 / 2, 150);

  for (unsigned threads : {1u, 4u, 16u}) {
    const fl::FrameParticles again = frame(s, threads);
    ASSERT_EQ(again.systems.size(), 2u);
    EXPECT_TRUE(sameParticles(again.systems[0], one.systems[0])) << threads;
    EXPECT_TRUE(sameParticles(again.systems[1], one.systems[1])) << threads;
  }
  const std::vector<int64_t> onlyAuxiliary = {AuxScene::kAuxRow};
  const fl::FrameParticles aux = frame(s, 1, &onlyAuxiliary);
  ASSERT_EQ(aux.systems.size(), 1u);
  EXPECT_TRUE(sameParticles(aux.systems[0], one.systems[1]));
}

}  // namespace
