// What the dynamics tests share: motion samples at given times, a hand-made emitter whose
// spawns follow from the frame number alone, scenes of one Emitter feeding one Particle node
// with the modifiers a test adds, and the checker of the particle records' invariants that
// every producer's output must pass.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "sim/simulate.h"
#include "support/scene_builder.h"
#include "tables/node_tables.h"

namespace simtest {

inline fl::MotionSamples samplesAt(const std::vector<double>& times, bool exact = false) {
  fl::MotionSamples s;
  s.count = int32_t(times.size());
  s.middle = (s.count - 1) / 2;
  for (size_t k = 0; k < times.size(); ++k) s.times[k] = s.remappedTimes[k] = times[k];
  s.subframeSample = exact;
  return s;
}

// `perFrame` spawns a frame at evenly spread birth times, each with life `life`, born at
// (id, 2 id mod 7, 0) moving with velocity B (10, 0, 0).
struct HandEmitter {
  int32_t perFrame = 4;
  float life = 1.0f;
  double dt = 1.0 / 30.0;
  int64_t firstFrame = -1000000;  // frames before it emit nothing
  uint32_t seed = 77;
  float speedLevel = 1;

  fl::Spawn spawnAt(int64_t frame, int32_t k) const {
    fl::Spawn s;
    s.id = uint32_t(frame * perFrame + k);
    s.birthTime = (double(frame) + double(k) / perFrame) * dt;
    s.life = life;
    s.position = {float(s.id % 1000), float((2 * s.id) % 7), 0};
    s.emitterVelocity = {10, 0, 0};
    s.size = 10;
    s.opacity = 100;
    s.u = float(k) / float(perFrame);
    s.randomC = 0.25f;
    return s;
  }

  fl::Emission emission() const {
    fl::Emission e;
    const HandEmitter self = *this;
    e.emitterRow = [self](const fl::SystemWiring&, fl::EmitterBirths& out) {
      out.seed = self.seed;
      out.life = self.life;
      fl::setCurveConstant(out.speedCurve, self.speedLevel);
      fl::buildCurveIntegral(out.speedIntegral, out.speedCurve);
      fl::setCurveConstant(out.moveCurve, 0);
      out.emitFrame = [self](int64_t frame, std::vector<fl::Spawn>& spawns) {
        if (frame < self.firstFrame) return;
        for (int32_t k = 0; k < self.perFrame; ++k) spawns.push_back(self.spawnAt(frame, k));
      };
    };
    return e;
  }
};

// One Emitter (Node ID 1) feeding one Particle (Node ID 2); modifiers added by the test act on
// every system.
inline fltest::SceneBuilder oneSystem() {
  fltest::SceneBuilder b;
  b.add(fl::NodeKind::Emitter, 1);
  b.add(fl::NodeKind::Particle, 2, 1);
  return b;
}

inline int32_t param(auto name) { return paramIndex(name); }

// A rotation: orthonormal rows, determinant 1 (within 1e-5).
inline void expectRotation(const float* m) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double d = double(m[i * 3]) * m[j * 3] + double(m[i * 3 + 1]) * m[j * 3 + 1] + double(m[i * 3 + 2]) * m[j * 3 + 2];
      EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-5);
    }
  const double det = double(m[0]) * (double(m[4]) * m[8] - double(m[5]) * m[7]) -
                     double(m[1]) * (double(m[3]) * m[8] - double(m[5]) * m[6]) +
                     double(m[2]) * (double(m[3]) * m[7] - double(m[4]) * m[6]);
  EXPECT_NEAR(det, 1.0, 1e-5);
}

// The records' invariants, for any producer. Motion-sample ranges (of particles and faces) lie
// inside the positions and never overlap; after the Replica merge a source keeps its range and
// its copies' come later, so the ranges need not grow in list order.
inline void expectValidFrame(const fl::FrameParticles& f) {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  const auto range = [&](int32_t first, int64_t length) {
    ASSERT_GE(first, 0);
    EXPECT_LE(int64_t(first) + length, int64_t(f.positions.size()));
    ranges.emplace_back(first, first + length);
  };
  for (const fl::ParticleSystem& s : f.systems) {
    for (const fl::RenderParticle& p : s.particles) {
      EXPECT_NE(p.aliveMask, 0u);
      EXPECT_TRUE(std::isfinite(p.position[0]) && std::isfinite(p.position[1]) && std::isfinite(p.position[2]));
      EXPECT_TRUE(std::isfinite(p.size) && p.size >= 0);
      EXPECT_TRUE(p.opacity >= 0 && p.opacity <= 1);
      EXPECT_TRUE(p.age >= 0 && p.age <= 1);
      if (p.hasFrame) expectRotation(p.frame);
      if (f.sampleCount == 1)
        EXPECT_EQ(p.firstSample, -1);
      else
        range(p.firstSample, f.sampleCount);
    }
    for (const fl::ReplicaQuad& q : s.quads) {
      EXPECT_NE(q.sampleMask, 0u);
      for (const auto& v : q.vertices) EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]));
      if (q.firstSample >= 0) range(q.firstSample, 3 * int64_t(f.sampleCount));
    }
    for (const auto& t : s.transforms) expectRotation(t.data());
  }
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i)
    ASSERT_LE(ranges[i - 1].second, ranges[i].first) << "motion-sample positions are never shared";
  if (f.sampleCount == 1) {
    EXPECT_TRUE(f.positions.empty());
  }
}

// Particles and positions as bytes, for comparisons across thread counts and orders.
inline std::vector<uint8_t> bytesOf(const fl::FrameParticles& f) {
  std::vector<uint8_t> b;
  const auto put = [&](const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  };
  // Every field, without the padding before the birth time and at the record's end (copies of a
  // record need not carry its padding).
  constexpr size_t kHead = offsetof(fl::RenderParticle, seed) + sizeof(uint32_t);
  constexpr size_t kTail = offsetof(fl::RenderParticle, frameAlongPath) + 1 - offsetof(fl::RenderParticle, birthTime);
  for (const fl::ParticleSystem& s : f.systems)
    for (const fl::RenderParticle& p : s.particles) {
      put(&p, kHead);
      put(&p.birthTime, kTail);
    }
  put(f.positions.data(), f.positions.size() * sizeof(fl::V3));
  return b;
}

}  // namespace simtest
