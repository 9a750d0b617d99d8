// Shadows through the whole renderer: a spot light over a cube before a backdrop of one Face
// particle, built by buildRender and rendered in the Shadows output on the CPU and through the
// GPU back end on PoCL (shadow-map passes, then the composite), with both shadow types; and
// lights at the ends of their ranges in the Render output.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gpu/gpu_transfer.h"
#include "render/cpu_renderer.h"
#include "render/gpu_render.h"
#include "support/host_gpu.h"
#include "tests/render/scene.h"
#include "tools/flarion-host/parallel_for.h"

namespace {

constexpr int kW = 160, kH = 120, kFace = 4, kModel = 5;

// The camera looks down +z from z = -1000. A cube of half side 10 at the origin (screen
// (80, 60)), a 200-wide Face 200 behind it, a spot at (280, 60, -1000) aimed at the backdrop's
// centre: the cube's shadow falls on the backdrop left of the cube (backdrop x 26 to 54, seen
// at pixels 43 to 66), its front face is lit.
fltest::TestScene spotOverCube(int shadowType) {
  fltest::TestScene s(kW, kH);
  s.input.settings.quality = 2;
  s.input.settings.shadowsOn = true;
  s.input.settings.shadowType = shadowType;
  s.particles.systems.emplace_back();
  s.system(0).particle.particleType = kFace;
  s.system(1).particle.particleType = kModel;
  s.system(1).particle.modelSource = 0;
  s.system(1).particle.primitive = 1;  // Cube
  s.add(80, 60, 1200, 200, 1.0f, 0);
  s.add(80, 60, 1000, 20, 1.0f, 1);
  fl::Light spot;
  spot.kind = 1;
  spot.position = {280, 60, -1000};
  const float d[3] = {-200, 0, 1200};
  const float l = std::sqrt(d[0] * d[0] + d[2] * d[2]);
  spot.direction = {d[0] / l, 0, d[2] / l};
  spot.coneAngle = 60;
  spot.castsShadows = true;
  s.input.lights.push_back(spot);
  s.input.settings.renderOutput = FL_OUT_SHADOWS;
  return s;
}

std::vector<float> renderCpu(const fl::RenderBuild& b) {
  flhost::ThreadedParallelFor pf(4);
  std::vector<float> out(size_t(b.frame.outPitch) * size_t(b.frame.outH), -1.0f);
  fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(), std::ref(pf));
  return out;
}

// The frame through the GPU back end on the host's OpenCL device, read back packed.
std::vector<float> renderOpenCL(fl::RenderBuild& b) {
  fltest::HostGpu gpu;
  std::string error;
  fl::GpuContextPtr context = fl::createGpuContext(fl::kGpuOpenCL, gpu.info.devicePV, gpu.info.contextPV, &error);
  EXPECT_TRUE(context) << error;
  if (!context) return {};
  const fl::DeviceAllocator allocator = gpu.allocator();
  const size_t rowBytes = size_t(kW) * 16;
  fl::DeviceBuffer output(allocator, rowBytes * kH);
  fl::GpuFrameData d;
  d.output = output.get();
  d.outputPitch = int32_t(rowBytes / 4);
  EXPECT_TRUE(fl::renderGPU(context.get(), gpu.queue(), b, d, allocator, &error)) << error;
  std::vector<float> image(size_t(kW) * 4 * kH, -1.0f);
  EXPECT_TRUE(fl::downloadFrame(fl::kGpuOpenCL, nullptr, gpu.queue(), output.get(), rowBytes, image.data(), rowBytes,
                                rowBytes, size_t(kH), &error))
      << error;
  return image;
}

TEST(ShadowRender, SpotOverACubeOnBothShadowTypesAndSides) {
  for (int type : {0, 1}) {
    const fltest::TestScene s = spotOverCube(type);
    fl::RenderBuild b = s.build();
    ASSERT_EQ(b.frame.shadowsOn, 1);
    EXPECT_EQ(b.frame.nSm, type == 1 ? 1 : 0);
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(std::string(type ? "maps" : "rays") + (side ? ", PoCL" : ", CPU"));
      const std::vector<float> img = side ? renderOpenCL(b) : renderCpu(b);
      ASSERT_FALSE(img.empty());
      const auto vis = [&](int x, int y) { return img[(size_t(y) * kW + size_t(x)) * 4 + 2]; };
      const auto alpha = [&](int x, int y) { return img[(size_t(y) * kW + size_t(x)) * 4 + 3]; };
      EXPECT_EQ(alpha(80, 60), 1.0f);
      EXPECT_NEAR(vis(80, 60), 1.0f, 1e-6f);   // the cube's lit face
      EXPECT_NEAR(vis(50, 60), 0.0f, 1e-6f);   // the backdrop in its shadow
      EXPECT_NEAR(vis(130, 60), 1.0f, 1e-6f);  // open backdrop
      EXPECT_NEAR(vis(50, 30), 1.0f, 1e-6f);   // above the shadow
    }
  }
}

// Lights at the ends of their ranges over the cube, the backdrop and a feathered sphere, in the
// Render output with both shadow types: a cone of -10 and of 500, feather 500, intensity 1e6,
// radius 0 under either falloff, a light on the sphere's centre. Every pixel stays finite.
TEST(ShadowRender, LightsAtTheirLimitsRenderFinitePixels) {
  for (int type : {0, 1}) {
    fltest::TestScene s = spotOverCube(type);
    s.input.settings.renderOutput = FL_OUT_RENDER;
    s.particles.systems.emplace_back();
    s.system(2).particle.particleType = 7;  // Feathered Sphere
    s.add(120, 40, 900, 20, 1.0f, 2);
    fl::V3 centre{};  // the sphere's world centre, where shading lights it
    {
      const fl::RenderBuild first = s.build();
      const auto* items = reinterpret_cast<const FLItem*>(first.arena.data() + first.frame.oItems);
      for (int i = 0; i < first.frame.nItems; ++i)
        if (items[i].kind == FL_IT_FEATHERED) centre = {items[i].wx, items[i].wy, items[i].wz};
    }
    fl::Light base = s.input.lights[0];
    base.castsShadows = true;
    for (float cone : {-10.0f, 500.0f}) {
      fl::Light l = base;
      l.coneAngle = cone;
      l.coneFeather = 500;
      s.input.lights.push_back(l);
    }
    for (int falloff : {1, 2}) {
      fl::Light l = base;
      l.kind = 2;
      l.intensity = 1e6f;
      l.radius = 0;
      l.falloffDistance = 0;
      l.falloff = falloff;
      l.position = centre;
      s.input.lights.push_back(l);
    }
    fl::RenderBuild b = s.build();
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(std::string(type ? "maps" : "rays") + (side ? ", PoCL" : ", CPU"));
      const std::vector<float> img = side ? renderOpenCL(b) : renderCpu(b);
      ASSERT_EQ(img.size(), size_t(kW) * 4 * kH);
      size_t bad = 0, drawn = 0;
      for (size_t i = 0; i < img.size(); ++i) bad += std::isfinite(img[i]) ? 0 : 1;
      for (size_t i = 3; i < img.size(); i += 4) drawn += img[i] > 0 ? 1 : 0;
      EXPECT_EQ(bad, 0u);
      EXPECT_GT(drawn, 0u);
    }
  }
}

}  // namespace
