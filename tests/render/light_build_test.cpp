// The frame's lights, ambient and environment as the render build makes them. Expected values
// are worked out from the definitions in double (a short python computation, inputs as below),
// never taken from the build's own output.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/environment_sh.h"
#include "render/light_build.h"
#include "render/render_build.h"
#include "tests/render/scene.h"

namespace {

constexpr int32_t kParallel = 0, kSpot = 1, kPoint = 2, kAmbient = 3;

fl::Light light(int32_t kind) {
  fl::Light l;
  l.kind = kind;
  return l;
}

const FLLight* lightsOf(const fl::RenderBuild& b) {
  return reinterpret_cast<const FLLight*>(b.arena.data() + b.frame.oLights);
}

TEST(FrameLights, ConeCosinesInDoubleStoredAsFloats) {
  struct {
    float cone, feather;
    float cosOuter, cosInner;
  } cases[] = {
      {90, 50, 0.70710677f, 0.92387950f},  // cos 45, cos 22.5
      {90, 0, 0.70710677f, 0.70720679f},   // no feather: the outer cosine + 0.0001
      {200, 0, 6.1232340e-17f, 0.0001f},   // cut at 180: cos 90 in double
      {-10, 0, 1.0f, 1.0001f},             // a negative cone is a line
      {60, 500, 0.8660254f, 1.0f},         // feather beyond 100 %: the inner cone is the axis
      {60, -20, 0.8660254f, 0.8661254f},   // a negative feather is none: cos 30 + 0.0001
  };
  for (const auto& c : cases) {
    fl::Light l = light(kSpot);
    l.coneAngle = c.cone;
    l.coneFeather = c.feather;
    FLFrame f{};
    const std::vector<FLLight> out = fl::buildFrameLights({l}, f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].cosOuter, c.cosOuter) << c.cone << " " << c.feather;
    EXPECT_FLOAT_EQ(out[0].cosInner, c.cosInner) << c.cone << " " << c.feather;
    EXPECT_GT(out[0].cosInner, out[0].cosOuter);
  }
}

TEST(FrameLights, FieldsOrderAndLimit) {
  fl::Light l = light(kPoint);
  l.position = {1, 2, 3};
  l.direction = {0, 3, 4};
  l.color = {1, 0.5f, 0.25f};
  l.intensity = 2;
  l.castsShadows = true;
  l.shadowDarkness = 1.5f;
  l.shadowDiffusion = -4;
  l.falloff = 2;
  l.radius = 10;
  l.falloffDistance = 20;
  fl::Light still = light(kParallel);
  still.direction = {0, 0, 0};
  fl::Light amb = light(kAmbient);

  FLFrame f{};
  std::vector<FLLight> out = fl::buildFrameLights({l, amb, still}, f);
  ASSERT_EQ(out.size(), 2u);  // the ambient light makes none
  const FLLight& a = out[0];
  EXPECT_EQ(a.type, kPoint);
  EXPECT_EQ(a.px, 1.0f);
  EXPECT_EQ(a.py, 2.0f);
  EXPECT_EQ(a.pz, 3.0f);
  EXPECT_FLOAT_EQ(a.dy, 0.6f);
  EXPECT_FLOAT_EQ(a.dz, 0.8f);
  EXPECT_EQ(a.r, 2.0f);
  EXPECT_EQ(a.g, 1.0f);
  EXPECT_EQ(a.b, 0.5f);
  EXPECT_EQ(a.falloff, 2);
  EXPECT_EQ(a.radius, 10.0f);
  EXPECT_EQ(a.falloffDist, 20.0f);
  EXPECT_EQ(a.shadows, 1);
  EXPECT_EQ(a.darkness, 1.0f);
  EXPECT_EQ(a.diffusion, 0.0f);
  EXPECT_EQ(a.sm, -1);
  EXPECT_EQ(a.smCount, 0);
  EXPECT_TRUE(fl::anyShadowLight(out));
  // A zero direction points down +z.
  EXPECT_EQ(out[1].type, kParallel);
  EXPECT_EQ(out[1].dx, 0.0f);
  EXPECT_EQ(out[1].dy, 0.0f);
  EXPECT_EQ(out[1].dz, 1.0f);
  EXPECT_EQ(out[1].shadows, 0);

  // Seventeen spots: the first sixteen, in order, go into the arena after the tile lists.
  fltest::TestScene s(16, 16);
  for (int i = 0; i < 17; ++i) {
    s.input.lights.push_back(light(kSpot));
    s.input.lights.back().position = {float(i), 0, 0};
  }
  const fl::RenderBuild b = s.build();
  ASSERT_EQ(b.frame.nLights, 16);
  EXPECT_EQ(b.frame.oLights, b.frame.oTileItems + int32_t(b.tileEntryCount));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(lightsOf(b)[i].px, float(i));
  EXPECT_EQ(b.frame.defaultLight, 0);
}

TEST(FrameLights, AmbientAndTheBuiltInKeyLight) {
  auto ambient = [](float r, float g, float b, float intensity) {
    fl::Light l = light(kAmbient);
    l.color = {r, g, b};
    l.intensity = intensity;
    return l;
  };
  struct {
    std::vector<fl::Light> lights;
    int defaultLight;
    float ambient[3];
  } cases[] = {
      {{ambient(1, 0.5f, 0, 0.4f)}, 1, {0.4f, 0.2f, 0}},
      {{ambient(1, 0.5f, 0, 0.4f), ambient(0, 0.5f, 1, 0.5f)}, 1, {0.4f, 0.45f, 0.5f}},
      {{ambient(1, 1, 1, 0), ambient(1, 1, 1, 0)}, 1, {0.3f, 0.3f, 0.3f}},
      {{light(kSpot)}, 0, {0.3f, 0.3f, 0.3f}},
      {{}, 1, {0.3f, 0.3f, 0.3f}},
      {{light(kPoint), ambient(0, 0, 1, 0.1f)}, 0, {0, 0, 0.1f}},
  };
  for (const auto& c : cases) {
    fltest::TestScene s(8, 8);
    s.input.lights = c.lights;
    const fl::RenderBuild b = s.build();
    EXPECT_EQ(b.frame.defaultLight, c.defaultLight) << c.lights.size();
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(b.frame.ambient[k], c.ambient[k]) << c.lights.size() << " " << k;
    EXPECT_EQ(b.frame.hdri, 0);
    // HDRI off: the identity.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(b.frame.envRot[k], identity[k]);
  }
}

TEST(FrameLights, EnvironmentRotationRows) {
  struct {
    double x, y, z;
    float rows[9];
  } cases[] = {
      {90, 0, 0, {1, 0, 0, 0, 0, 1, 0, -1, 0}}, {0, 90, 0, {0, 0, -1, 0, 1, 0, 1, 0, 0}},
      {0, 0, 90, {0, 1, 0, -1, 0, 0, 0, 0, 1}}, {0, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {NAN, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},  // not finite: the default, 0
  };
  for (const auto& c : cases) {
    float rows[9];
    fl::environmentRotation(c.x, c.y, c.z, rows);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(rows[k], c.rows[k], 1e-7) << c.x << " " << c.y << " " << c.z << " " << k;
  }
}

// HDRI on without an image (none, a side of 0, or rows shorter than 4 floats a pixel): its
// colour joins the ambient, the environment stays off and the rotation still turns.
TEST(FrameLights, HdriWithoutAnImageAddsItsColour) {
  const float pixels[4 * 4] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const fl::ImageView absent[] = {{}, {pixels, 0, 1, 0}, {pixels, 2, 2, 7}, {nullptr, 2, 2, 8}};
  for (const fl::ImageView& image : absent) {
    fltest::TestScene s(8, 8);
    s.input.settings.hdriOn = true;
    s.input.settings.hdriColor[0] = 0.1f, s.input.settings.hdriColor[1] = 0.2f, s.input.settings.hdriColor[2] = 0.3f;
    s.input.settings.hdriRotateX = 90;
    s.input.hdri = image;
    const fl::RenderBuild b = s.build();
    EXPECT_EQ(b.frame.hdri, 0) << image.stride;
    EXPECT_FLOAT_EQ(b.frame.ambient[0], 0.4f);
    EXPECT_FLOAT_EQ(b.frame.ambient[1], 0.5f);
    EXPECT_FLOAT_EQ(b.frame.ambient[2], 0.6f);
    for (float v : b.frame.sh) EXPECT_EQ(v, 0.0f);
    EXPECT_NEAR(b.frame.envRot[5], 1.0f, 1e-7);
    EXPECT_NEAR(b.frame.envRot[7], -1.0f, 1e-7);
  }
  // With one: projected, and the HDRI colour stays out of the ambient.
  fltest::TestScene s(8, 8);
  s.input.settings.hdriOn = true;
  s.input.settings.hdriColor[0] = 0.1f;
  s.input.hdri = {pixels, 2, 2, 8};
  const fl::RenderBuild b = s.build();
  EXPECT_EQ(b.frame.hdri, 1);
  EXPECT_FLOAT_EQ(b.frame.ambient[0], 0.3f);
  EXPECT_GT(b.frame.sh[0], 3.0f);
}

// ---- the environment's irradiance ---------------------------------------------------------

// A w x h image of one BGRA colour, with a function that may change single pixels.
struct Image {
  int w, h;
  std::vector<float> px;
  Image(int w_, int h_, float b, float g, float r, float a) : w(w_), h(h_), px(size_t(w_) * size_t(h_) * 4) {
    for (size_t i = 0; i < px.size(); i += 4) px[i] = b, px[i + 1] = g, px[i + 2] = r, px[i + 3] = a;
  }
  float* at(int x, int y) { return px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4; }
  fl::ImageView view() const { return {px.data(), w, h, 4 * w}; }
};

// The irradiance the shading reads back for a world normal: the environment's up is world -y.
double irradiance(const float sh[27], const float rot[9], fl::D3 n, int ch = 0) {
  const double ex = rot[0] * n.x + rot[1] * n.y + rot[2] * n.z;
  const double ey = rot[3] * n.x + rot[4] * n.y + rot[5] * n.z;
  const double ez = rot[6] * n.x + rot[7] * n.y + rot[8] * n.z;
  const double x = ex, y = -ey, z = ez;
  const double b[9] = {0.282095,
                       0.488603 * y,
                       0.488603 * z,
                       0.488603 * x,
                       1.092548 * x * y,
                       1.092548 * y * z,
                       0.315392 * (3 * z * z - 1),
                       1.092548 * x * z,
                       0.546274 * (x * x - y * y)};
  double e = 0;
  for (int i = 0; i < 9; ++i) e += sh[3 * i + ch] * b[i];
  return std::max(e, 0.0);
}

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(EnvironmentSH, WhiteAndHalfWhiteSkies) {
  float sh[27];
  fl::projectEnvironmentSH(Image(64, 32, 1, 1, 1, 1).view(), sh);
  EXPECT_NEAR(sh[0], 3.54633434, 1e-5);
  EXPECT_NEAR(sh[1], 3.54633434, 1e-5);
  EXPECT_NEAR(sh[18], -0.00039904, 1e-6);  // sampling by latitude leaves bands 6 and 8
  EXPECT_NEAR(sh[24], -0.00069115, 1e-6);
  for (int k : {1, 2, 3, 4, 5, 7}) EXPECT_NEAR(sh[3 * k], 0.0, 1e-6) << k;
  const double s = 1 / std::sqrt(3.0), h = std::sqrt(0.5);
  EXPECT_NEAR(irradiance(sh, kIdentity, {1, 0, 0}), 1.00015148, 1e-5);
  EXPECT_NEAR(irradiance(sh, kIdentity, {0, 0, 1}), 1.00015148, 1e-5);
  EXPECT_NEAR(irradiance(sh, kIdentity, {h, 0, h}), 1.00015148, 1e-5);
  EXPECT_NEAR(irradiance(sh, kIdentity, {0, 1, 0}), 1.00090659, 1e-5);
  EXPECT_NEAR(irradiance(sh, kIdentity, {0, -1, 0}), 1.00090659, 1e-5);
  EXPECT_NEAR(irradiance(sh, kIdentity, {s, s, s}), 1.00040319, 1e-5);

  Image top(64, 32, 0, 0, 0, 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) top.at(x, y)[0] = top.at(x, y)[1] = top.at(x, y)[2] = 1;
  fl::projectEnvironmentSH(top.view(), sh);
  EXPECT_NEAR(sh[0], 1.77316717, 1e-5);
  EXPECT_NEAR(sh[3], 1.02497343, 1e-5);
  EXPECT_NEAR(irradiance(sh, kIdentity, {0, -1, 0}), 1.00125839, 1e-5);  // world up
  EXPECT_EQ(irradiance(sh, kIdentity, {0, 1, 0}), 0.0);                  // down: clamped
  EXPECT_NEAR(irradiance(sh, kIdentity, {0, 0, -1}), 0.50007574, 1e-5);  // toward the camera
  // Turned by Rotate X 90: the sky now lies toward the camera.
  float rot[9];
  fl::environmentRotation(90, 0, 0, rot);
  EXPECT_NEAR(irradiance(sh, rot, {0, 0, -1}), 1.00125839, 1e-5);
  EXPECT_NEAR(irradiance(sh, rot, {0, -1, 0}), 0.50007574, 1e-5);
}

TEST(EnvironmentSH, ChannelsAlphaAndBadValues) {
  float sh[27];
  fl::projectEnvironmentSH(Image(64, 32, 1, 0, 0, 1).view(), sh);  // blue
  for (int i = 0; i < 27; ++i) EXPECT_EQ(sh[i], i % 3 == 2 ? sh[i] : 0.0f) << i;
  EXPECT_NEAR(sh[2], 3.54633434, 1e-5);
  fl::projectEnvironmentSH(Image(64, 32, 1, 1, 1, 0.5f).view(), sh);
  EXPECT_NEAR(sh[0], 3.54633434 / 2, 1e-5);
  // Negative alpha counts 0, a colour that is not finite counts 0: still the half-white sky.
  Image bad(64, 32, 1, 1, 1, 1);
  for (int y = 16; y < 32; ++y)
    for (int x = 0; x < 64; ++x) bad.at(x, y)[3] = (x % 2) ? -1.0f : NAN;
  bad.at(3, 3)[2] = INFINITY;
  bad.at(3, 3)[1] = 0, bad.at(3, 3)[0] = 0;
  Image top(64, 32, 0, 0, 0, 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) top.at(x, y)[0] = top.at(x, y)[1] = top.at(x, y)[2] = 1;
  top.at(3, 3)[2] = 0, top.at(3, 3)[1] = 0, top.at(3, 3)[0] = 0;
  float expect[27];
  fl::projectEnvironmentSH(top.view(), expect);
  fl::projectEnvironmentSH(bad.view(), sh);
  for (int i = 0; i < 27; ++i) EXPECT_EQ(sh[i], expect[i]) << i;
  for (float v : sh) EXPECT_TRUE(std::isfinite(v));
  // An image that is not there leaves every coefficient 0.
  std::fill(sh, sh + 27, 5.0f);
  Image one(2, 2, 1, 1, 1, 1);
  fl::ImageView narrow = one.view();
  narrow.stride = 7;
  fl::projectEnvironmentSH(narrow, sh);
  for (float v : sh) EXPECT_EQ(v, 0.0f);
}

// Large images are sampled every A-th row and C-th column from the middle of the first step:
// 1024 x 512 every fourth from 2 (32,768 samples); 100 x 50 at every pixel.
TEST(EnvironmentSH, SamplingGrid) {
  Image onGrid(1024, 512, 0, 0, 0, 1), offGrid(1024, 512, 1, 1, 1, 1);
  for (int y = 2; y < 512; y += 4)
    for (int x = 2; x < 1024; x += 4) {
      std::fill(onGrid.at(x, y), onGrid.at(x, y) + 3, 1.0f);
      std::fill(offGrid.at(x, y), offGrid.at(x, y) + 3, 0.0f);
    }
  float sh[27];
  fl::projectEnvironmentSH(offGrid.view(), sh);
  for (float v : sh) EXPECT_EQ(v, 0.0f);
  fl::projectEnvironmentSH(onGrid.view(), sh);
  EXPECT_NEAR(sh[0], 3.54498261, 1e-5);

  Image corner(100, 50, 0, 0, 0, 1);
  std::fill(corner.at(0, 0), corner.at(0, 0) + 3, 1.0f);
  fl::projectEnvironmentSH(corner.view(), sh);
  EXPECT_NEAR(sh[0], 3.4981108e-05, 1e-10);
  EXPECT_NEAR(sh[3], 4.0372783e-05, 1e-10);
  EXPECT_NEAR(sh[6], -1.2681398e-06, 1e-11);
}

}  // namespace
