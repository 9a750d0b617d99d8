// Particles to sprite items: clipping, fades, shadows, clouds, boxes, motion samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/sprite_items.h"
#include "tests/render/scene.h"

namespace {

using fltest::TestScene;

TEST(SpriteItems, NearPlaneAndDistanceFades) {
  struct {
    float depth;
    int items;
    float ca;
  } cases[] = {
      {0.5f, 0, 0},                           // in front of the camera but closer than 1
      {50.0f, 0, 0},                          // at Min Distance: fade 0
      {75.0f, 1, 0.4f},                       // half way through Min Fade: half of 0.8
      {100.0f, 1, 0.8f}, {9975.0f, 1, 0.4f},  // half way into Max Fade
      {10001.0f, 0, 0},
  };
  for (const auto& c : cases) {
    TestScene s(64, 64);
    s.input.settings.clipMinDistance = 50;
    s.input.settings.clipMinFade = 50;
    s.input.settings.clipMaxDistance = 10000;
    s.input.settings.clipMaxFade = 50;
    s.add(32, 32, c.depth, 10, 0.8f);
    const fl::RenderBuild b = s.build();
    ASSERT_EQ(b.itemCount, c.items) << c.depth;
    if (c.items) {
      EXPECT_FLOAT_EQ(fltest::items(b)[0].ca, c.ca) << c.depth;
    }
  }
  TestScene s(64, 64);  // a non-finite Max Distance clips at 1e9
  s.input.settings.clipMaxDistance = NAN;
  s.input.settings.clipMaxFade = 0;
  s.add(32, 32, 2e9f, 10);
  s.add(32, 32, 5e8f, 10);
  EXPECT_EQ(s.build().itemCount, 1);
}

TEST(SpriteItems, KindsShadowsAndClouds) {
  TestScene s(200, 200);
  s.input.settings.quality = 0;  // Draft: at most 4 cloud circles
  fl::ParticleParams& pp = s.system().particle;
  pp.particleType = 2;
  pp.cloudCircles = 40;
  s.add(100, 100, 500, 20);
  EXPECT_EQ(s.build().itemCount, 4);
  pp.cloudCircles = 0.2;
  EXPECT_EQ(s.build().itemCount, 1);
  pp.cloudCircles = 40;
  s.input.settings.quality = 1;
  const fl::RenderBuild a = s.build(), b = s.build();  // every random value is a hash
  ASSERT_EQ(a.itemCount, 8);
  EXPECT_EQ(a.arena, b.arena);
  EXPECT_EQ(std::memcmp(&a.frame, &b.frame, sizeof a.frame), 0);
  for (int i = 0; i < 8; ++i) {
    const FLItem& it = fltest::items(a)[i];
    EXPECT_LE(std::hypot(it.x - 100, it.y - 100), 0.65f * 10 * 1.5f + 1e-3f);
    EXPECT_GE(it.rad, 3.5f - 1e-5f);
    EXPECT_LE(it.rad, 6.5f + 1e-5f);
  }

  // A shadow at distance 0 with no light: 0.5 comp px behind its particle (the default
  // direction points away from this camera), at the shadow's Opacity.
  pp.particleType = 0;
  pp.shadowOn = true;
  pp.shadowSize = 150;
  pp.shadowOpacity = 50;
  pp.shadowBlur = 20;
  pp.shadowColor[0] = 0.25f;
  pp.blendMode = 1;
  const fl::RenderBuild sh = s.build();
  ASSERT_EQ(sh.itemCount, 2);
  const FLItem& shadow = fltest::items(sh)[0];  // farther, drawn first
  EXPECT_EQ(shadow.kind, FL_IT_SHADOW);
  EXPECT_FLOAT_EQ(shadow.depth, 500.5f);
  EXPECT_FLOAT_EQ(shadow.rad, 15.0f);
  EXPECT_FLOAT_EQ(shadow.ca, 0.5f);
  EXPECT_FLOAT_EQ(shadow.feather, 0.2f);
  EXPECT_EQ(shadow.cr, 0.25f);
  EXPECT_EQ(shadow.blend, FL_BL_TINT);  // Preserve Transparency, not Shadow Only
  EXPECT_EQ(fltest::items(sh)[1].kind, FL_IT_CIRCLE);
  EXPECT_EQ(fltest::items(sh)[1].blend, FL_BL_ADD);
  pp.shadowOnly = true;
  const fl::RenderBuild only = s.build();
  ASSERT_EQ(only.itemCount, 1);
  EXPECT_EQ(fltest::items(only)[0].blend, FL_BL_NORMAL);
  pp.shadowOn = false;  // Shadow Only without a shadow: nothing at all
  EXPECT_EQ(s.build().itemCount, 0);

  pp.shadowOnly = false;
  for (int type : {6, 7}) {
    pp.particleType = type;
    pp.feather = 5;
    const fl::RenderBuild k = s.build();
    ASSERT_EQ(k.itemCount, 1);
    EXPECT_EQ(fltest::items(k)[0].kind, type == 6 ? FL_IT_FADED : FL_IT_FEATHERED);
    EXPECT_FLOAT_EQ(fltest::items(k)[0].feather, type == 6 ? 0.05f : 0.15f);
  }
}

TEST(SpriteItems, FinishingBoxesAndMotion) {
  FLFrame f;
  std::memset(&f, 0, sizeof f);
  f.camCount = 1;
  f.dofExt = f.dofAspect = 1;
  fl::ParticleScreen ps;
  ps.sx = 40;
  ps.sy = 30;
  ps.sampleBox[0] = ps.sampleBox[2] = 40;
  ps.sampleBox[1] = ps.sampleBox[3] = 30;
  FLItem it;
  std::memset(&it, 0, sizeof it);
  it.x = 40;
  it.y = 30;
  it.rad = 10;
  it.aspect = 1;
  it.mbn = 1;
  std::vector<float> motion;
  std::vector<fl::BuildItem> items;
  bool needMips = false;
  fl::addSpriteItem(f, it, 0, 0, ps, motion, items, needMips);
  ASSERT_EQ(items.size(), 1u);
  const fl::BuildItem& b = items[0];
  EXPECT_EQ(b.item.mb, -1);
  EXPECT_EQ(b.item.still, 0);
  EXPECT_TRUE(motion.empty());
  EXPECT_FLOAT_EQ(b.item.lx0, 40 - 17.26353f);  // 11.5 x 1.41422 + 1
  EXPECT_FLOAT_EQ(b.item.ly1, 30 + 17.26353f);
  EXPECT_FLOAT_EQ(b.minX, 40 - 16.2f);  // 10 x 1.42 + 2
  EXPECT_FLOAT_EQ(b.maxY, 30 + 16.2f);

  it.x = NAN;
  fl::addSpriteItem(f, it, 0, 0, ps, motion, items, needMips);
  EXPECT_EQ(items[1].item.lx0, -3.0e38f);
  EXPECT_EQ(items[1].item.lx1, 3.0e38f);
  EXPECT_EQ(items[1].item.ly0, -3.0e38f);

  it.x = 40;  // a texture card with no texture never asks for mip levels
  it.kind = FL_IT_TEXTURE;
  it.tex = -1;
  it.dof = 30;
  fl::addSpriteItem(f, it, 0, 0, ps, motion, items, needMips);
  EXPECT_FALSE(needMips);
  EXPECT_EQ(items[2].item.dofGain, 0.0f);
  it.tex = 0;
  fl::addSpriteItem(f, it, 0, 0, ps, motion, items, needMips);
  EXPECT_TRUE(needMips);
}

TEST(SpriteItems, MotionSamplesAndStillness) {
  TestScene s(100, 100);
  s.input.sampleCount = 3;
  s.input.referenceIndex = 1;
  s.input.cameras.assign(3, fltest::frontCamera(100, 100));
  s.particles.sampleCount = 3;
  // A particle standing still over all samples, one moving right while alive at samples 1
  // and 2, and one alive only where its sample cannot be projected.
  const float still[3][3] = {{50, 50, 0}, {50, 50, 0}, {50, 50, 0}};
  const float moving[3][3] = {{50, 50, 0}, {60, 50, 0}, {70, 50, 0}};
  const float behind[3][3] = {{50, 50, -5000}, {50, 50, 0}, {50, 50, 0}};
  const float(*runs[3])[3] = {still, moving, behind};
  const uint64_t alive[3] = {7, 6, 1};
  for (int i = 0; i < 3; ++i) {
    fl::RenderParticle& p = s.add(runs[i][1][0], runs[i][1][1], 1000, 10);
    p.firstSample = int32_t(s.particles.positions.size());
    p.aliveMask = alive[i];
    for (int k = 0; k < 3; ++k) s.particles.positions.push_back({runs[i][k][0], runs[i][k][1], runs[i][k][2]});
  }
  const fl::RenderBuild b = s.build();
  ASSERT_EQ(b.itemCount, 2);
  const FLItem* it = fltest::items(b);
  EXPECT_EQ(it[0].mbn, 3);
  EXPECT_EQ(it[0].still, 1);
  EXPECT_EQ(it[0].aliveLo, 7u);
  EXPECT_EQ(it[1].still, 0);
  EXPECT_EQ(it[1].aliveLo, 6u);
  // Its dead sample 0 holds the reference position; the others where they were seen.
  const float* m = reinterpret_cast<const float*>(b.arena.data() + b.frame.oMb) + 2 * it[1].mb;
  EXPECT_FLOAT_EQ(m[0], 60);
  EXPECT_FLOAT_EQ(m[2], 60);
  EXPECT_FLOAT_EQ(m[4], 70);
  EXPECT_FLOAT_EQ(it[1].lx1, 70 + 6.5f * 1.41422f + 1);  // radius 5
}

}  // namespace
