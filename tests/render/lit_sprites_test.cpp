// Feathered spheres shaded as lit sphere impostors, through the render build and the composite
// on the CPU and on PoCL, with hand-made lights and ambient in the frame; and where the CPU
// renderer runs the shadow-map pass.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/embedded.h"
#include "render/cpu_renderer.h"
#include "support/opencl_session.h"
#include "tests/render/scene.h"
#include "tools/flarion-host/parallel_for.h"

namespace {

using fltest::TestScene;

FLLight parallelLight(float dx, float dy, float dz) {
  FLLight l{};
  l.type = 0;
  l.dx = dx;
  l.dy = dy;
  l.dz = dz;
  l.r = l.g = l.b = 1;
  l.sm = -1;
  return l;
}

// 64 x 64, the front camera, one Feathered Sphere particle of size 20 and feather 15 % at
// (32.5, 32.5, 0) in (1, 0.2, 0); the frame's lights replaced by `lights`, ambient 0.3 grey.
fl::RenderBuild litSphere(const std::vector<FLLight>& lights) {
  TestScene s(64, 64);
  s.system().particle.particleType = 7;
  s.system().particle.feather = 5;
  fl::RenderParticle& p = s.add(32.5f, 32.5f, 1000, 20);
  p.color[0] = 1;
  p.color[1] = 0.2f;
  p.color[2] = 0;
  fl::RenderBuild b = s.build();
  FLFrame& f = b.frame;
  f.oLights = int32_t(b.arena.size());
  f.nLights = int32_t(lights.size());
  b.arena.resize(b.arena.size() + lights.size() * sizeof(FLLight) / 4);
  if (!lights.empty()) std::memcpy(b.arena.data() + f.oLights, lights.data(), lights.size() * sizeof(FLLight));
  f.defaultLight = lights.empty() ? 1 : 0;
  f.ambient[0] = f.ambient[1] = f.ambient[2] = 0.3f;
  f.hdri = 0;
  return b;
}

std::vector<float> renderCpu(const fl::RenderBuild& b) {
  flhost::ThreadedParallelFor pf(2);
  std::vector<float> out(size_t(b.frame.outPitch) * size_t(b.frame.outH), -1.0f);
  fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(), std::ref(pf));
  return out;
}

std::vector<float> renderPoCL(const fl::RenderBuild& b) {
  static fltest::ClSession cl(fl::kernelProgramText());
  const FLFrame& f = b.frame;
  const size_t floats = size_t(f.outPitch) * size_t(f.outH);
  std::vector<float> out(floats, -1.0f);
  cl_mem F = cl.buffer(sizeof f, &f), A = cl.buffer(b.arena.size() * 4, b.arena.data()), none = cl.buffer(16);
  cl_mem W = cl.buffer(std::max<uint64_t>(b.workFloats, 1) * 4), O = cl.buffer(floats * 4, out.data());
  const int y0 = 0;
  cl.run("fl_k_composite",
         {fltest::clArg(F), fltest::clArg(A), fltest::clArg(none), fltest::clArg(none), fltest::clArg(none),
          fltest::clArg(W), fltest::clArg(O), fltest::clArg(y0)},
         size_t(f.outW), size_t(f.outH));
  cl.read(O, floats * 4, out.data());
  return out;
}

// Straight red, green, blue of pixel (x, y) (stored blue first).
std::vector<float> rgb(const std::vector<float>& img, int x, int y) {
  const float* p = &img[size_t(y) * 64 * 4 + size_t(x) * 4];
  return {p[2], p[1], p[0]};
}

// Worked by hand from the shading formulas: the centre's normal faces the camera, 5 px right
// of it the normal is (0.5, 0, -0.866) (u = 5 / 10).
TEST(LitSprites, FeatheredSphereShadedOnBothSides) {
  struct Case {
    const char* what;
    std::vector<FLLight> lights;
    float centre[3], right[3];
  } cases[] = {
      {"white parallel light pointing +z",
       {parallelLight(0, 0, 1)},
       {1.55f, 0.51f, 0.25f},
       {1.1739445f, 0.2411242f, 0.0079191f}},
      {"no lights: the built-in key light",
       {},
       {0.8972565f, 0.2044174f, 0.0312076f},
       {0.6581861f, 0.1316784f, 0.0000514f}},
      {"light pointing -x", {parallelLight(-1, 0, 0)}, {0.3f, 0.06f, 0.0f}, {0.9087904f, 0.2687904f, 0.1087904f}},
  };
  for (const Case& c : cases) {
    const fl::RenderBuild b = litSphere(c.lights);
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(std::string(c.what) + (side ? ", PoCL" : ", CPU"));
      const std::vector<float> img = side ? renderPoCL(b) : renderCpu(b);
      const std::vector<float> a = rgb(img, 32, 32), r = rgb(img, 37, 32);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(a[k], c.centre[k], 2e-5f) << "centre " << k;
        EXPECT_NEAR(r[k], c.right[k], 2e-5f) << "right " << k;
      }
    }
  }
}

// Only the Render output shades: the Z Depth output of the same sphere is unchanged by lights.
TEST(LitSprites, ZDepthOutputIgnoresLights) {
  fl::RenderBuild lit = litSphere({parallelLight(0, 0, 1)}), dark = litSphere({parallelLight(0, 0, -1)});
  lit.frame.outMode = dark.frame.outMode = FL_OUT_ZDEPTH;
  lit.frame.zdBlack = dark.frame.zdBlack = 2000;
  lit.frame.zdWhite = dark.frame.zdWhite = 0;
  EXPECT_EQ(renderCpu(lit), renderCpu(dark));
}

// Each shadow map is its own pass of (res + 7) / 8 row tasks, in map order, after the
// occlusion passes and before the composite; a map of side 0 runs none.
TEST(LitSprites, CpuRendererRunsShadowMapsBeforeTheComposite) {
  TestScene s(16, 40);
  fl::RenderBuild b = s.build();
  const int res[3] = {20, 0, 9};
  uint64_t o = b.workFloats;
  for (int m = 0; m < 3; ++m) {
    b.frame.smap[m].res = res[m];
    b.frame.smap[m].offset = int32_t(o);
    b.frame.smap[m].focal = 10;
    b.frame.smap[m].cx = b.frame.smap[m].cy = float(res[m]) / 2;
    o += uint64_t(res[m]) * uint64_t(res[m]);
  }
  b.frame.nSm = 3;
  b.workFloats = o;
  std::vector<int32_t> counts;
  std::vector<float> out(size_t(b.frame.outPitch) * 40, -1.0f);
  fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(), [&](int32_t n, const std::function<void(int32_t)>& body) {
    counts.push_back(n);
    for (int32_t i = 0; i < n; ++i) body(i);
  });
  EXPECT_EQ(counts, (std::vector<int32_t>{3, 2, 3}));  // maps 0 and 2, then 40 rows of composite
}

}  // namespace
