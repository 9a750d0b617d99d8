// Rectangle and Texture cards: the homography from a pixel's offset to card coordinates, the
// card's centre and radii, against values worked out by hand (or by a short script from the
// same formulas). A 1920 x 1080 comp seen through its default camera (zoom 2666.667, at
// (960, 540, -2666.667)); the particle at (960, 540, z).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "render/particle_items.h"
#include "tests/render/scene.h"

namespace {

enum { kRectangle = 1, kTexture = 3 };

struct CardScene : fltest::TestScene {
  explicit CardScene(int type) : TestScene(1920, 1080) {
    input.cameras[0] = fl::defaultCamera(1920, 1080);
    system().particle.particleType = type;
    system().particle.anchor = {50, 50};
  }
  fl::RenderParticle& at(float z, float size) {
    fl::RenderParticle& p = add(960, 540, 0, size);
    p.position[2] = z;
    return p;
  }
  // The frame's items and flags, as the particle loops leave them.
  fl::ItemSink items() const {
    const fl::RenderBuild b = build();
    fl::ItemSink sink;
    fl::addFrameParticles(input, b.frame, 8, sink);
    return sink;
  }
  std::optional<FLItem> card() const {
    const fl::ItemSink sink = items();
    if (sink.items.empty()) return std::nullopt;
    EXPECT_EQ(sink.items.size(), 1u);
    return sink.items[0].item;
  }
};

void expectH(const FLItem& it, const float (&want)[9], float tol = 1e-5f) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(it.h[i], want[i], tol) << "h[" << i << "]";
}

// Card coordinates of the pixel offset (dx, dy).
std::pair<float, float> cardPoint(const FLItem& it, float dx, float dy) {
  const float w = it.h[6] * dx + it.h[7] * dy + it.h[8];
  return {(it.h[0] * dx + it.h[1] * dy + it.h[2]) / w, (it.h[3] * dx + it.h[4] * dy + it.h[5]) / w};
}

TEST(CardItems, RectangleTurnsByItsOwnRotationAndMotion) {
  CardScene s(kRectangle);
  fl::RenderParticle& p = s.at(0, 20);  // radius 10
  p.rotation[2] = 30;
  p.velocity[1] = 100;  // straight down the screen
  s.system().particle.upAxis = 2;
  // Up Z ignores the motion: the particle's own 30 degrees only.
  std::optional<FLItem> it = s.card();
  ASSERT_TRUE(it);
  EXPECT_EQ(it->kind, FL_IT_RECT);
  EXPECT_EQ(it->tex, 0);
  EXPECT_FLOAT_EQ(it->rad, 10);
  EXPECT_NEAR(it->rot, 0.5235988f, 1e-6);
  expectH(*it, {0.0866025f, 0.05f, 0, -0.05f, 0.0866025f, 0, 0, 0, 1});
  EXPECT_NEAR(it->brad, 14.142136f, 1e-5);
  EXPECT_FLOAT_EQ(it->x, 960);
  EXPECT_FLOAT_EQ(it->y, 540);
  // Up X: the motion's 90 degrees on screen as well.
  s.system().particle.upAxis = 0;
  it = s.card();
  ASSERT_TRUE(it);
  EXPECT_NEAR(it->rot, 1.5707964f + 0.5235988f, 1e-6);
  // A Replica copy's frame turns it too: Rz(30) on top of Up Z's own 30 degrees.
  s.system().particle.upAxis = 2;
  const float f[9] = {0.8660254f, -0.5f, 0, 0.5f, 0.8660254f, 0, 0, 0, 1};
  std::memcpy(p.frame, f, sizeof f);
  p.hasFrame = 1;
  it = s.card();
  ASSERT_TRUE(it);
  EXPECT_NEAR(it->rot, 2 * 0.5235988f, 1e-6);
}

// A Rectangle follows its motion by its Up Axis alone and takes no Rotation Properties; a 2D
// Texture card follows its motion only when oriented to it, and turns by its Z angles.
TEST(CardItems, WhatTurnsRectanglesAndFlatTextureCards) {
  CardScene rect(kRectangle);
  fl::RenderParticle& r = rect.at(0, 20);
  r.velocity[1] = 100;  // straight down the screen: 90 degrees
  r.life = 4;
  r.age = 0.5f;
  fl::ParticleParams& rp = rect.system().particle;
  rp.upAxis = 0;
  rp.orientTo = 0;  // Nothing: a Rectangle follows its motion still
  rp.angle = {0, 0, 45};
  rp.angleRandom = 100;
  rp.rotationSpeed = {0, 0, 90};
  rp.rotationSpeedRandom = 100;
  std::optional<FLItem> it = rect.card();
  ASSERT_TRUE(it);
  EXPECT_NEAR(it->rot, 1.5707964f, 1e-6);

  CardScene tex(kTexture);
  fl::RenderParticle& t = tex.at(0, 20);
  t.velocity[1] = 100;
  fl::ParticleParams& tp = tex.system().particle;
  tp.limitTo2D = true;
  tp.upAxis = 0;
  it = tex.card();  // not oriented to its motion
  ASSERT_TRUE(it);
  EXPECT_NEAR(it->rot, 0, 1e-6);
  tp.orientTo = 1;  // Motion
  it = tex.card();
  ASSERT_TRUE(it);
  EXPECT_NEAR(it->rot, 1.5707964f, 1e-6);
  tp.upAxis = 1;  // y along the motion: a quarter turn less
  tp.angle = {0, 0, 45};
  it = tex.card();
  ASSERT_TRUE(it);
  EXPECT_NEAR(it->rot, 0.7853982f, 1e-6);
}

TEST(CardItems, FlatTextureCardSitsOnItsAnchor) {
  struct {
    double anchor[2];
    double angleZ;
    float dx, dy;  // item centre from the particle
  } cases[] = {
      {{0, 0}, 0, 10, 10},    // the particle on corner (-1, -1)
      {{0, 0}, 90, -10, 10},  // the card turned a quarter about it
      {{50, 50}, 90, 0, 0},   // centred
      {{100, 50}, 0, -10, 0},
  };
  for (const auto& c : cases) {
    CardScene s(kTexture);
    s.at(0, 20);
    fl::ParticleParams& pp = s.system().particle;
    pp.limitTo2D = true;
    pp.anchor = {c.anchor[0], c.anchor[1]};
    pp.angle = {0, 0, c.angleZ};
    const std::optional<FLItem> it = s.card();
    ASSERT_TRUE(it);
    EXPECT_EQ(it->kind, FL_IT_TEXTURE);
    EXPECT_EQ(it->tex, -1);
    EXPECT_NEAR(it->x, 960 + c.dx, 1e-4) << c.anchor[0] << " " << c.angleZ;
    EXPECT_NEAR(it->y, 540 + c.dy, 1e-4) << c.anchor[0] << " " << c.angleZ;
    EXPECT_NEAR(it->brad, 14.142136f, 1e-5);
    // The particle's own screen point is the anchor's card point.
    const auto [u, v] = cardPoint(*it, 960 - it->x, 540 - it->y);
    EXPECT_NEAR(u, 2 * c.anchor[0] / 100 - 1, 1e-5);
    EXPECT_NEAR(v, 2 * c.anchor[1] / 100 - 1, 1e-5);
  }
}

TEST(CardItems, TextureRatioStretchesTheCard) {
  CardScene s(kTexture);
  s.at(0, 20);
  s.system().particle.limitTo2D = true;
  s.input.particleTextureSlot = {0};
  s.input.textures = {{64, 128, 2.0f, {}}};
  std::optional<FLItem> it = s.card();
  ASSERT_TRUE(it);
  EXPECT_EQ(it->tex, 0);
  EXPECT_FLOAT_EQ(it->aspect, 2);
  expectH(*it, {0.1f, 0, 0, 0, 0.05f, 0, 0, 0, 1});
  EXPECT_NEAR(it->brad, std::sqrt(500.0f), 1e-4);
  s.input.textures = {{64, 0, 0.0f, {}}};  // no height: at least 0.001
  it = s.card();
  ASSERT_TRUE(it);
  EXPECT_FLOAT_EQ(it->aspect, 0.001f);
  s.system().particle.textureRatio = false;
  it = s.card();
  ASSERT_TRUE(it);
  EXPECT_FLOAT_EQ(it->aspect, 1);
}

TEST(CardItems, SpatialTextureCardSeenInPerspective) {
  struct {
    const char* what;
    float z;
    double angleY;
    bool ignorePerspective;
    float h[9];
    float rad;
  } cases[] = {
      {"facing the camera", 0, 0, false, {0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 1}, 10},
      {"twice as far", 2666.667f, 0, false, {0.2f, 0, 0, 0, 0.2f, 0, 0, 0, 1}, 5},
      {"twice as far, Ignore Perspective", 2666.667f, 0, true, {0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 1}, 10},
      {"turned by Angle Y 60", 0, 60, false, {0.2f, 0, 0, 0, 0.1f, 0, 6.495e-4f, 0, 1}, 9.96763f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CardScene s(kTexture);
    s.at(c.z, 20);
    fl::ParticleParams& pp = s.system().particle;
    pp.orientTo = 2;  // Camera
    pp.ignorePerspective = c.ignorePerspective;
    pp.angle = {0, c.angleY, 0};
    const std::optional<FLItem> it = s.card();
    ASSERT_TRUE(it);
    EXPECT_EQ(it->kind, FL_IT_TEXTURE);
    EXPECT_EQ(it->rot, 0.0f);
    EXPECT_NEAR(it->x, 960, 1e-3);
    EXPECT_NEAR(it->y, 540, 1e-3);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(it->h[i], c.h[i], i == 6 ? 2e-6f : 1e-5f) << "h[" << i << "]";
    EXPECT_NEAR(it->rad, c.rad, 1e-3);
  }
  // The corners of the turned card, from its centre, map to the card's corners.
  CardScene s(kTexture);
  s.at(0, 20);
  s.system().particle.orientTo = 2;
  s.system().particle.angle = {0, 60, 0};
  const std::optional<FLItem> it = s.card();
  ASSERT_TRUE(it);
  const float corners[4][2] = {{-4.9838f, -9.9677f}, {5.0163f, -10.0326f}, {5.0163f, 10.0326f}, {-4.9838f, 9.9677f}};
  const float want[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  float brad = 0;
  for (int i = 0; i < 4; ++i) {
    const auto [u, v] = cardPoint(*it, corners[i][0], corners[i][1]);
    EXPECT_NEAR(u, want[i][0], 1e-3) << "corner " << i;
    EXPECT_NEAR(v, want[i][1], 1e-3) << "corner " << i;
    brad = std::max(brad, std::hypot(corners[i][0], corners[i][1]));
  }
  EXPECT_NEAR(it->brad, brad, 1e-3);
  EXPECT_NEAR(fltest::items(s.build())[0].brad, brad, 1e-3);  // through the whole build too
}

TEST(CardItems, SpatialTextureCardThatCannotBeSeenMakesNoItem) {
  CardScene edge(kTexture);  // edge-on: its corners on one screen line
  edge.at(0, 20);
  edge.system().particle.orientTo = 2;
  edge.system().particle.angle = {0, 90, 0};
  EXPECT_FALSE(edge.card());
  CardScene behind(kTexture);  // depth 100, a corner 173 comp px nearer: behind the camera
  behind.at(-2566.667f, 400);
  behind.system().particle.orientTo = 2;
  behind.system().particle.angle = {0, 60, 0};
  EXPECT_FALSE(behind.card());
  behind.system().particle.angle = {0, 0, 0};  // facing it, the card is whole
  EXPECT_TRUE(behind.card());
}

TEST(CardItems, TextureLayerSetsAnyTextureWhetherOrNotTheCardIsMade) {
  CardScene s(kTexture);
  s.at(0, 20);
  s.system().particle.orientTo = 2;
  fl::ItemSink sink = s.items();
  ASSERT_EQ(sink.items.size(), 1u);  // no texture layer: a plain card
  EXPECT_EQ(sink.items[0].item.tex, -1);
  EXPECT_FALSE(sink.anyTexture);
  s.input.particleTextureSlot = {0};
  s.input.textures = {{16, 16, 1.0f, {}}};
  sink = s.items();
  ASSERT_EQ(sink.items.size(), 1u);
  EXPECT_EQ(sink.items[0].item.tex, 0);
  EXPECT_TRUE(sink.anyTexture);
  s.system().particle.angle = {0, 90, 0};  // edge-on: no card, still a texture read
  sink = s.items();
  EXPECT_TRUE(sink.items.empty());
  EXPECT_TRUE(sink.anyTexture);
  // A slot of another Particle node, or none, reads no texture.
  s.input.particleTextureSlot = {-1, 0};
  s.system().particle.angle = {0, 0, 0};
  sink = s.items();
  EXPECT_FALSE(sink.anyTexture);
  EXPECT_EQ(sink.items[0].item.tex, -1);
}

}  // namespace
