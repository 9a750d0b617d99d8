// Shadow settings and the layout of the shadow maps: which lights get maps, where they lie in
// the work buffer and how each map looks at the scene. Expected values are worked out by hand
// or in double from the definitions (tan 47 degrees = 1.0723687, tan 46 degrees = 1.0355303).
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "render/quality.h"
#include "render/shadow_map_layout.h"
#include "tests/render/scene.h"

namespace {

constexpr int32_t kParallel = 0, kSpot = 1, kPoint = 2;
constexpr int kDraft = 0, kLow = 1, kHigh = 3, kExtreme = 4;

TEST(ShadowSettings, SamplesBiasAndSoftness) {
  struct {
    int quality;
    double samples;
    int rtSamples;
  } samples[] = {{kDraft, 5, 2}, {kLow, 5, 3},    {kExtreme, 5, 10},    {kExtreme, 1.25, 3},
                 {kDraft, 0, 1}, {kHigh, NAN, 5}, {kHigh, -INFINITY, 5}};
  for (const auto& c : samples) {
    fl::MainSettings s;
    s.rtShadowSamples = c.samples;
    FLFrame f{};
    fl::setShadowSettings(s, fl::qualityPreset(c.quality), true, true, f);
    EXPECT_EQ(f.rtSamples, c.rtSamples) << c.quality << " " << c.samples;
  }
  struct {
    double threshold, softness;
    float bias, soft;
  } maps[] = {
      {100, 100, 4.5f, 3.0f}, {50, 50, 2.5f, 1.5f}, {0, 0, 0.5f, 0.0f}, {-20, -5, 0.5f, 0.0f}, {NAN, NAN, 4.5f, 3.0f}};
  for (const auto& c : maps) {
    fl::MainSettings s;
    s.shadowThreshold = c.threshold;
    s.shadowSoftness = c.softness;
    FLFrame f{};
    fl::setShadowSettings(s, fl::qualityPreset(kHigh), true, true, f);
    EXPECT_FLOAT_EQ(f.smBias, c.bias) << c.threshold;
    EXPECT_FLOAT_EQ(f.smSoftness, c.soft) << c.softness;
  }
  // On only with the setting, an instance and a light that casts shadows.
  for (int mask = 0; mask < 8; ++mask) {
    fl::MainSettings s;
    s.shadowsOn = mask & 1;
    s.shadowType = 1;
    FLFrame f{};
    fl::setShadowSettings(s, fl::qualityPreset(kHigh), mask & 2, mask & 4, f);
    EXPECT_EQ(f.shadowsOn, mask == 7 ? 1 : 0) << mask;
    EXPECT_EQ(f.shadowType, 1);
  }
  for (int type : {0, 2, -1}) {
    fl::MainSettings s;
    s.shadowType = type;
    FLFrame f{};
    fl::setShadowSettings(s, fl::qualityPreset(kHigh), true, true, f);
    EXPECT_EQ(f.shadowType, 0) << type;
  }
}

FLLight shadowLight(int32_t type, float x, float y, float z, float dx, float dy, float dz, float cosOuter = 0) {
  FLLight l{};
  l.type = type;
  l.px = x, l.py = y, l.pz = z;
  l.dx = dx, l.dy = dy, l.dz = dz;
  l.cosOuter = cosOuter;
  l.shadows = 1;
  l.sm = -1;
  return l;
}

FLFrame mapFrame() {
  FLFrame f{};
  f.shadowsOn = 1;
  f.shadowType = 1;
  return f;
}

FLBVHNode box(float lo, float hi) {
  FLBVHNode n{};
  for (int k = 0; k < 3; ++k) n.bmin[k] = lo, n.bmax[k] = hi;
  return n;
}

// Light view of a world point through a map, as the lookup reads it: (u, v, z).
fl::D3 texel(const FLShadowMap& m, fl::D3 p) {
  double q[3];
  for (int r = 0; r < 3; ++r) q[r] = m.m[4 * r] * p.x + m.m[4 * r + 1] * p.y + m.m[4 * r + 2] * p.z + m.m[4 * r + 3];
  if (m.focal > 0) return {m.cx + m.focal * q[0] / q[2], m.cy + m.focal * q[1] / q[2], q[2]};
  return {m.cx + q[0] * m.orthoScale, m.cy + q[1] * m.orthoScale, q[2]};
}

TEST(ShadowMaps, OffsetsResolutionsAndProjections) {
  // 64 x 48 at High: the seven planes take 7 x 3072 floats; a spot then a point light.
  std::vector<FLLight> lights = {shadowLight(kSpot, 960, 540, -1000, 0, 0, 1, 0.70710677f),
                                 shadowLight(kPoint, 0, 0, 0, 0, 0, 1)};
  FLFrame f = mapFrame();
  const FLBVHNode root = box(-10, 10);
  const uint64_t end = fl::layoutShadowMaps(lights, &root, fl::qualityPreset(kHigh), 21504, {}, f);
  EXPECT_EQ(end, 10507264u);
  ASSERT_EQ(f.nSm, 7);
  EXPECT_EQ(lights[0].sm, 0);
  EXPECT_EQ(lights[0].smCount, 1);
  EXPECT_EQ(lights[1].sm, 1);
  EXPECT_EQ(lights[1].smCount, 6);
  EXPECT_EQ(f.smap[0].offset, 21504);
  EXPECT_EQ(f.smap[0].res, 2048);
  EXPECT_EQ(f.smap[0].cx, 1024.0f);
  EXPECT_EQ(f.smap[0].cy, 1024.0f);
  EXPECT_NEAR(f.smap[0].focal, 954.895415, 1e-3);  // cone 90: a view of 94 degrees
  EXPECT_EQ(f.smap[0].orthoScale, 0.0f);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(f.smap[k].res, 1024) << k;
    EXPECT_EQ(f.smap[k].offset, 4215808 + (k - 1) * 1048576) << k;
    EXPECT_NEAR(f.smap[k].focal, 494.432653, 1e-3) << k;
    EXPECT_EQ(f.smap[k].cx, 512.0f);
  }
  // The spot at (960, 540, -1000) looking down +z: right (0, -1, 0), up (1, 0, 0).
  const float rows[12] = {0, -1, 0, 540, 1, 0, 0, -960, 0, 0, 1, 1000};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(f.smap[0].m[k], rows[k]) << k;
  const fl::D3 t = texel(f.smap[0], {1060, 540, 0});
  EXPECT_NEAR(t.x, 1024.0, 1e-3);
  EXPECT_NEAR(t.y, 1119.489542, 1e-3);
  EXPECT_NEAR(t.z, 1000.0, 1e-3);
  // The point light's faces look along +x, -x, +y, -y, +z, -z; a point on each axis lands at
  // the centre of its face, in front of it.
  const fl::D3 axes[6] = {{5, 0, 0}, {-5, 0, 0}, {0, 5, 0}, {0, -5, 0}, {0, 0, 5}, {0, 0, -5}};
  for (int k = 0; k < 6; ++k) {
    const fl::D3 c = texel(f.smap[1 + k], axes[k]);
    EXPECT_NEAR(c.x, 512.0, 1e-3) << k;
    EXPECT_NEAR(c.y, 512.0, 1e-3) << k;
    EXPECT_NEAR(c.z, 5.0, 1e-5) << k;
  }

  // At Draft the spot's map is 256 texels a side.
  std::vector<FLLight> draft = {lights[0]};
  f = mapFrame();
  EXPECT_EQ(fl::layoutShadowMaps(draft, &root, fl::qualityPreset(kDraft), 100, {}, f), 100u + 256u * 256u);
  EXPECT_NEAR(f.smap[0].focal, 119.361927, 1e-3);
}

TEST(ShadowMaps, ParallelLightsLookOverTheRootBox) {
  struct {
    float dx, dy, dz;
    float rows[12];
  } cases[] = {
      // Down +z from C - f E = (0, 0, -36.641): right (0, -1, 0), up (1, 0, 0).
      {0, 0, 1, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 36.641016f}},
      // Along +x the auxiliary axis is y: right (0, 0, -1), up (0, 1, 0).
      {1, 0, 0, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 36.641016f}},
  };
  for (const auto& c : cases) {
    std::vector<FLLight> lights = {shadowLight(kParallel, 1e6f, 1e6f, 1e6f, c.dx, c.dy, c.dz)};
    FLFrame f = mapFrame();
    const FLBVHNode root = box(-10, 10);
    fl::layoutShadowMaps(lights, &root, fl::qualityPreset(kHigh), 0, {}, f);
    ASSERT_EQ(f.nSm, 1);
    EXPECT_EQ(f.smap[0].focal, 0.0f);
    EXPECT_NEAR(f.smap[0].orthoScale, 55.893646, 1e-4);  // 2048 / (20 sqrt 3 + 2)
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(f.smap[0].m[k], c.rows[k], 1e-4) << c.dx << " " << k;
    // The box's far corner stays on the map.
    const fl::D3 t = texel(f.smap[0], {10, 10, 10});
    EXPECT_GT(t.x, 0);
    EXPECT_LT(t.x, 2048);
    EXPECT_GT(t.z, 0);
  }
}

TEST(ShadowMaps, WhichLightsGetMaps) {
  const FLBVHNode root = box(-1, 1);
  // Five shadowing point lights need 30 maps: four get six, the fifth none, a later spot none.
  std::vector<FLLight> lights;
  for (int i = 0; i < 5; ++i) lights.push_back(shadowLight(kPoint, float(i), 0, 0, 0, 0, 1));
  lights.push_back(shadowLight(kSpot, 0, 0, 0, 0, 0, 1, 0.5f));
  FLFrame f = mapFrame();
  const uint64_t end = fl::layoutShadowMaps(lights, &root, fl::qualityPreset(kHigh), 7, {}, f);
  EXPECT_EQ(f.nSm, 24);
  EXPECT_EQ(end, 7u + 24u * 1048576u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lights[size_t(i)].sm, 6 * i);
    EXPECT_EQ(lights[size_t(i)].smCount, 6);
  }
  for (size_t i : {size_t(4), size_t(5)}) {
    EXPECT_EQ(lights[i].sm, -1) << i;
    EXPECT_EQ(lights[i].smCount, 0) << i;
  }
  // A light that casts no shadow takes no map and no place.
  lights = {shadowLight(kSpot, 0, 0, 0, 0, 0, 1, 0.5f), shadowLight(kSpot, 0, 0, 0, 0, 0, 1, 0.5f)};
  lights[0].shadows = 0;
  f = mapFrame();
  fl::layoutShadowMaps(lights, &root, fl::qualityPreset(kHigh), 0, {}, f);
  EXPECT_EQ(f.nSm, 1);
  EXPECT_EQ(lights[0].sm, -1);
  EXPECT_EQ(lights[1].sm, 0);
  EXPECT_EQ(f.smap[0].offset, 0);
  // No maps: ray-traced shadows, shadows off, no hierarchy, no lights.
  for (int c = 0; c < 4; ++c) {
    lights = {shadowLight(kSpot, 0, 0, 0, 0, 0, 1, 0.5f)};
    f = mapFrame();
    if (c == 0) f.shadowType = 0;
    if (c == 1) f.shadowsOn = 0;
    if (c == 3) lights.clear();
    EXPECT_EQ(fl::layoutShadowMaps(lights, c == 2 ? nullptr : &root, fl::qualityPreset(kHigh), 99, {}, f), 99u) << c;
    EXPECT_EQ(f.nSm, 0) << c;
    for (const FLLight& l : lights) EXPECT_EQ(l.sm, -1) << c;
  }
  // Offsets are 32-bit: a map that would end beyond the limit is refused.
  lights = {shadowLight(kSpot, 0, 0, 0, 0, 0, 1, 0.5f)};
  f = mapFrame();
  fl::RenderLimits limits;
  limits.maxWords = 2048 * 2048 + 99;
  EXPECT_EQ(fl::layoutShadowMaps(lights, &root, fl::qualityPreset(kHigh), 99, limits, f), 2048u * 2048u + 99u);
  f = mapFrame();
  EXPECT_THROW(fl::layoutShadowMaps(lights, &root, fl::qualityPreset(kHigh), 100, limits, f), std::length_error);
}

// Through the whole build: shadow maps only for a frame with 3D instances and maps chosen; the
// lights in the arena carry their maps and the work buffer grows by them.
TEST(ShadowMaps, InTheRenderBuild) {
  constexpr int kModel = 5;
  fl::Light spot;
  spot.kind = kSpot;
  spot.position = {32, 24, -500};
  spot.castsShadows = true;
  fl::Light point;
  point.kind = kPoint;
  point.castsShadows = true;
  for (int c = 0; c < 3; ++c) {
    fltest::TestScene s(64, 48);
    s.input.settings.shadowType = c == 2 ? 0 : 1;
    s.input.lights = {spot, point};
    if (c != 1) s.system().particle.particleType = kModel;  // else: sprites only
    s.add(32, 24, 1000, 10);
    const fl::RenderBuild b = s.build();
    const FLLight* lights = reinterpret_cast<const FLLight*>(b.arena.data() + b.frame.oLights);
    ASSERT_EQ(b.frame.nLights, 2);
    if (c == 0) {
      EXPECT_EQ(b.frame.shadowsOn, 1);
      EXPECT_EQ(b.frame.nSm, 7);
      EXPECT_EQ(b.shadowMapCount, 7);
      EXPECT_EQ(b.workFloats, 10507264u);
      EXPECT_EQ(b.frame.smap[0].offset, 21504);
      EXPECT_EQ(lights[0].sm, 0);
      EXPECT_EQ(lights[1].sm, 1);
      EXPECT_EQ(lights[1].smCount, 6);
    } else {
      EXPECT_EQ(b.frame.shadowsOn, c == 2 ? 1 : 0) << c;
      EXPECT_EQ(b.frame.nSm, 0) << c;
      EXPECT_EQ(b.shadowMapCount, 0);
      EXPECT_EQ(b.workFloats, 21504u);
      EXPECT_EQ(lights[0].sm, -1);
    }
  }
  // The maps' end goes through the build's limit as well.
  fltest::TestScene s(64, 48);
  s.input.settings.shadowType = 1;
  s.input.lights = {spot};
  s.system().particle.particleType = kModel;
  s.add(32, 24, 1000, 10);
  fl::RenderLimits limits;
  limits.maxWords = 2048 * 2048;
  EXPECT_THROW(s.build(limits), std::length_error);
}

}  // namespace
