// The lighting part of a particle scene file as the render build receives it: every field of a
// light, the lighting settings and the HDRI image, read as blue, green, red, alpha floats.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"
#include "tools/draw-scene/draw_scene.h"

namespace {

TEST(DrawSceneLighting, LightsAndSettingsReachTheBuild) {
  const std::unique_ptr<flhost::DrawScene> scene = flhost::parseDrawScene(R"({ "width": 8, "height": 8,
    "settings": { "hdriOn": true, "hdriColor": [0.1, 0.2, 0.3], "hdriRotateX": 10, "hdriRotateY": -20,
      "hdriRotateZ": 370, "aoOn": true, "aoBlur": true, "aoType": "HBAO", "aoRadius": 30, "aoIntensity": 60,
      "aoGamma": 70, "aoColor": [0.2, 0.1, 0], "shadowsOn": true, "shadowType": "Shadow Mapping",
      "rtShadowSamples": 64, "shadowThreshold": 0, "shadowSoftness": 100, "sssOn": true,
      "sssColor": [1, 0.4, 0.3], "sssRadius": 25 },
    "lights": [
      { "type": "Spot", "position": [1, 2, 3], "direction": [0, 0, -2], "color": [1, 0.5, 0.25],
        "intensity": 1.5, "coneAngle": 40, "coneFeather": 20, "castsShadows": true, "shadowDarkness": 0.7,
        "shadowDiffusion": 12, "falloff": "Smooth", "radius": 300, "falloffDistance": 200 },
      { "type": 3 }, {} ] })");
  const fl::RenderInput& in = scene->input;
  ASSERT_EQ(in.lights.size(), 3u);
  const fl::Light& l = in.lights[0];
  EXPECT_EQ(l.kind, 1);
  EXPECT_EQ(l.position.y, 2.0f);
  EXPECT_EQ(l.direction.z, -2.0f);  // the build normalises it
  EXPECT_EQ(l.color.z, 0.25f);
  EXPECT_EQ(l.intensity, 1.5f);
  EXPECT_EQ(l.coneAngle, 40.0f);
  EXPECT_EQ(l.coneFeather, 20.0f);
  EXPECT_TRUE(l.castsShadows);
  EXPECT_EQ(l.shadowDarkness, 0.7f);
  EXPECT_EQ(l.shadowDiffusion, 12.0f);
  EXPECT_EQ(l.falloff, 1);
  EXPECT_EQ(l.radius, 300.0f);
  EXPECT_EQ(l.falloffDistance, 200.0f);
  EXPECT_EQ(in.lights[1].kind, 3);
  EXPECT_EQ(in.lights[2].kind, 2);  // a new light is a point light
  EXPECT_FALSE(in.lights[2].castsShadows);

  const fl::MainSettings& s = in.settings;
  EXPECT_TRUE(s.hdriOn);
  EXPECT_EQ(s.hdriColor[2], 0.3f);
  EXPECT_EQ(s.hdriRotateZ, 370.0);
  EXPECT_TRUE(s.aoOn && s.aoBlur);
  EXPECT_EQ(s.aoType, 2);
  EXPECT_EQ(s.aoRadius, 30.0);
  EXPECT_EQ(s.aoIntensity, 60.0);
  EXPECT_EQ(s.aoGamma, 70.0);
  EXPECT_EQ(s.aoColor[0], 0.2f);
  EXPECT_TRUE(s.shadowsOn);
  EXPECT_EQ(s.shadowType, 1);
  EXPECT_EQ(s.rtShadowSamples, 64.0);
  EXPECT_EQ(s.shadowThreshold, 0.0);
  EXPECT_EQ(s.shadowSoftness, 100.0);
  EXPECT_TRUE(s.sssOn);
  EXPECT_EQ(s.sssColor[1], 0.4f);
  EXPECT_EQ(s.sssRadius, 25.0);
  EXPECT_EQ(in.hdri.pixels, nullptr);  // switched on without an image

  // Shadows start off, as on a new effect.
  EXPECT_FALSE(flhost::parseDrawScene(R"({ "width": 8, "height": 8 })")->input.settings.shadowsOn);
}

// The HDRI is found beside the scene and read as footage: straight colour, 1 where opaque, row
// 0 at the top of the picture (the example's sky above its ground).
TEST(DrawSceneLighting, HdriImageBesideTheScene) {
  const std::unique_ptr<flhost::DrawScene> scene =
      flhost::parseDrawScene(R"({ "width": 8, "height": 8, "hdri": "sky.png" })", fltest::sourcePath("examples/draw"));
  const fl::ImageView& v = scene->input.hdri;
  ASSERT_NE(v.pixels, nullptr);
  EXPECT_EQ(v.pixels, scene->hdriPixels.data());
  EXPECT_EQ(v.width, 256);
  EXPECT_EQ(v.height, 128);
  EXPECT_EQ(v.stride, 4 * 256);
  const float* top = v.pixels;  // deep blue
  const float* bottom = v.pixels + size_t(127) * size_t(v.stride);
  EXPECT_GT(top[0], 0.5f);
  EXPECT_GT(top[0], 2 * top[2]);
  EXPECT_EQ(top[3], 1.0f);
  EXPECT_GT(bottom[2], bottom[0]);  // warm ground: more red than blue
  EXPECT_LT(bottom[2], 0.3f);
}

}  // namespace
