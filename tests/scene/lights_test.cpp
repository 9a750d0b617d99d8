// Lights read from inside a real module bound to the masked layer of the outlines fixture (its
// clock 1 s behind the comp). Comp 1 holds, top down: Parent (at (1000, 0, 0), scaled 200 %),
// Spot (at (960, 540, -1000) aimed at (960, 540, 0)), Parented point (at (100, 50, 0) under
// Parent, intensity keyed 0 at 0 s to 400 at 4 s), Switched off, Later (from comp time 5 on).
#include <cmath>
#include <functional>
#include <limits>

#include "aegp_layer_data.h"
#include "scene/lights.h"
#include "support/bound_fixture.h"
#include "support/support.h"

namespace {

using fltest::kNaN;

class LightsTest : public fltest::BoundFixture {
 protected:
  void SetUp() override { load("projects/outlines.json", 1, 40); }
  std::vector<fl::Light> lights(double seconds = 1) {
    std::vector<fl::Light> out(3);  // replaced, never appended to
    fixture::Request r;
    r.op = fixture::kLights;
    r.seconds = seconds;
    r.lights = &out;
    ask(r);
    return out;
  }
  void setStream(int32_t layerId, int32_t number, double v, host::StreamType type = host::StreamType::OneD) {
    host::Stream s;
    s.type = type;
    s.value = {v, 0, 0, 0};
    layer(layerId).light.streams[number] = s;
  }
};

void expectV3(const fl::V3& v, float x, float y, float z, const std::string& what) {
  EXPECT_NEAR(v.x, x, 1e-4) << what;
  EXPECT_NEAR(v.y, y, 1e-4) << what;
  EXPECT_NEAR(v.z, z, 1e-4) << what;
}

TEST_F(LightsTest, ActiveLightsAtCompTime) {
  // Layer time 1 is comp time 2: Later has not begun, Switched off is off.
  const std::vector<fl::Light> ls = lights();
  ASSERT_EQ(ls.size(), 2u);
  const fl::Light& spot = ls[0];
  EXPECT_EQ(spot.kind, 1);
  EXPECT_EQ(spot.layerIndex, 1);
  expectV3(spot.position, 960, 540, -1000, "spot position");
  expectV3(spot.direction, 0, 0, 1, "spot aimed at its point of interest");
  expectV3(spot.color, 1, 0.5f, 0.25f, "spot colour");
  EXPECT_FLOAT_EQ(spot.intensity, 1.5f);      // 150 %
  EXPECT_EQ(spot.coneAngle, 60.0f);
  EXPECT_EQ(spot.coneFeather, 20.0f);
  EXPECT_EQ(spot.shadowDarkness, 1.0f);       // 150 % clamped
  EXPECT_EQ(spot.shadowDiffusion, 0.0f);      // -3 at least 0
  EXPECT_TRUE(spot.castsShadows);             // 0.5 is on
  EXPECT_EQ(spot.falloff, 2);                 // popup 3
  EXPECT_EQ(spot.radius, 0.0f);               // -5 at least 0
  EXPECT_EQ(spot.falloffDistance, 1.0f);      // 0 at least 1

  // (100, 50, 0) x 2 + (1000, 0, 0): the parent's scale and position apply.
  const fl::Light& point = ls[1];
  EXPECT_EQ(point.kind, 2);
  EXPECT_EQ(point.layerIndex, 2);
  expectV3(point.position, 1200, 100, 0, "parented position");
  expectV3(point.direction, 0, 0, 1, "parented direction, normalised");
  // Keyed 0 at 0 s to 400 at 4 s on the light's clock (= comp time): 200 % at comp time 2.
  EXPECT_FLOAT_EQ(point.intensity, 2.0f);
  // A new light's values.
  expectV3(point.color, 1, 1, 1, "new colour");
  EXPECT_EQ(point.coneAngle, 90.0f);
  EXPECT_EQ(point.coneFeather, 50.0f);
  EXPECT_FALSE(point.castsShadows);
  EXPECT_EQ(point.shadowDarkness, 1.0f);
  EXPECT_EQ(point.falloff, 0);
  EXPECT_EQ(point.radius, 500.0f);
  EXPECT_EQ(point.falloffDistance, 500.0f);

  // Layer time 4.5 is comp time 5.5: Later has begun.
  EXPECT_EQ(lights(4.5).size(), 3u);
}

TEST_F(LightsTest, StreamConversions) {
  struct Case {
    int32_t number;
    double value;
    std::function<float(const fl::Light&)> field;
    float want;
  } cases[] = {
      {AEGP_LayerStream_INTENSITY, 150, [](const fl::Light& l) { return l.intensity; }, 1.5f},
      {AEGP_LayerStream_INTENSITY, kNaN, [](const fl::Light& l) { return l.intensity; }, 1.0f},
      {AEGP_LayerStream_SHADOW_DARKNESS, -20, [](const fl::Light& l) { return l.shadowDarkness; }, 0.0f},
      {AEGP_LayerStream_SHADOW_DARKNESS, 40, [](const fl::Light& l) { return l.shadowDarkness; }, 0.4f},
      {AEGP_LayerStream_SHADOW_DIFFUSION, 7, [](const fl::Light& l) { return l.shadowDiffusion; }, 7.0f},
      {AEGP_LayerStream_LIGHT_FALLOFF_TYPE, 0, [](const fl::Light& l) { return float(l.falloff); }, 0.0f},
      {AEGP_LayerStream_LIGHT_FALLOFF_TYPE, 2.4, [](const fl::Light& l) { return float(l.falloff); }, 1.0f},
      {AEGP_LayerStream_LIGHT_FALLOFF_TYPE, 1e300, [](const fl::Light& l) { return float(l.falloff); }, 2.0f},
      {AEGP_LayerStream_CASTS_SHADOWS, 0.49, [](const fl::Light& l) { return float(l.castsShadows); }, 0.0f},
      {AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE, 0.5, [](const fl::Light& l) { return l.falloffDistance; }, 1.0f},
      {AEGP_LayerStream_LIGHT_FALLOFF_START, 30, [](const fl::Light& l) { return l.radius; }, 30.0f},
      {AEGP_LayerStream_COLOR, 0.3, [](const fl::Light& l) { return l.color.x + 10 * l.color.y + 100 * l.color.z; },
       0.3f + 10 + 100},  // a one-value colour: (0.3, 1, 1)
  };
  for (const Case& c : cases) {
    setStream(21, c.number, c.value);
    const std::vector<fl::Light> ls = lights();
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_FLOAT_EQ(c.field(ls[1]), c.want) << c.number << " = " << c.value;
    layer(21).light.streams.erase(c.number);
  }
}

TEST_F(LightsTest, KindAndPlacementFallBacks) {
  for (int32_t type : {7, 4, -1}) {  // no kind the renderer knows: a point light
    layer(20).light.type = type;
    EXPECT_EQ(lights()[0].kind, 2) << type;
  }
  layer(20).light.type = 0;
  h.faults.refuseSuite("AEGP Light Suite");
  for (const fl::Light& l : lights()) EXPECT_EQ(l.kind, 2);
  h.faults.clear();

  h.faults.failCall("AEGP_GetLayerToWorldXform", A_Err_GENERIC);
  for (const fl::Light& l : lights()) {
    expectV3(l.position, 0, 0, 0, "origin");
    expectV3(l.direction, 0, 0, 1, "along +z");
  }
  h.faults.clear();

  // A position that is not finite, or not within the float range, drops the light.
  for (double x : {kNaN, 1e39}) {
    host::Stream p;
    p.type = host::StreamType::ThreeDSpatial;
    p.value = {x, 0, 0, 0};
    layer(20).transform[1] = p;
    const std::vector<fl::Light> ls = lights();
    ASSERT_EQ(ls.size(), 1u) << x;
    EXPECT_EQ(ls[0].layerIndex, 2);
  }
}

TEST_F(LightsTest, WhichLayersAreRead) {
  h.faults.failCall("AEGP_IsVideoActive", A_Err_GENERIC);  // counts as active: all four
  EXPECT_EQ(lights().size(), 4u);
  h.faults.clear();
  h.faults.failCall("AEGP_GetCompLayerByIndex", A_Err_GENERIC, 2);  // the Spot's index is skipped
  EXPECT_EQ(lights().size(), 1u);
  h.faults.clear();
  h.faults.failCall("AEGP_GetCompNumLayers", A_Err_GENERIC);
  EXPECT_TRUE(lights().empty());
  h.faults.clear();
  h.faults.failCall("AEGP_GetLayerParentComp", A_Err_GENERIC);  // no comp
  EXPECT_TRUE(lights().empty());
  h.faults.clear();

  host::Layer proto = layer(23);
  proto.inPoint = 0;
  for (int32_t i = 0; i < 300; ++i) {
    proto.id = 1000 + i;
    comp().layers.push_back(proto);
  }
  const std::vector<fl::Light> ls = lights();
  ASSERT_EQ(ls.size(), 256u);
  EXPECT_EQ(ls.back().layerIndex, 7 + 253);  // Spot, Parented point, then 254 of the new ones from index 7
}

}  // namespace
