// The CPU renderer's composite walks a tile's items once for all its pixels and leaves out the
// pixels a sprite's box or reach rejects; the device kernel, by work-groups, does the same for
// a group's pixels. The per-pixel composite function, which walks the whole tile list for
// every pixel, is the reference: the images must be the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "gpu/FLKernels.h"
#include "gpu/embedded.h"
#include "render/cpu_renderer.h"
#include "support/opencl_session.h"
#include "support/support.h"
#include "tests/render/scene.h"
#include "tools/draw-scene/draw_scene.h"
#include "tools/flarion-host/parallel_for.h"

namespace {

using fltest::TestScene;

// The texture, obstruction and z-buffer images of a frame; null where it has none.
struct Layers {
  const float *T = nullptr, *OB = nullptr, *ZB = nullptr;
};

// The passes before the composite as the renderer runs them, then the composite pixel by pixel.
std::vector<float> perPixel(const fl::RenderBuild& b, const Layers& l) {
  const FLFrame& f = b.frame;
  std::vector<float> out(size_t(f.outPitch) * size_t(f.outH), -1.0f), W(std::max<uint64_t>(b.workFloats, 1));
  flhost::ThreadedParallelFor pf(3);
  for (const fl::FramePass& p : fl::framePasses(b))
    if (p.kind != fl::PassKind::Composite) fl::renderPassCPU(b, p, l.T, l.OB, l.ZB, W.data(), out.data(), std::ref(pf));
  for (int y = 0; y < f.outH; ++y)
    for (int x = 0; x < f.outW; ++x) fl_composite_px(x, y, &f, b.arena.data(), l.T, l.OB, l.ZB, W.data(), out.data());
  return out;
}

// Compares the two and returns how many pixels have some alpha, so a caller can tell that
// the scene drew something.
size_t expectSameImage(const fl::RenderBuild& b, const Layers& l, const std::string& what) {
  flhost::ThreadedParallelFor pf(3);
  std::vector<float> cpu(size_t(b.frame.outPitch) * size_t(b.frame.outH), -1.0f);
  fl::renderCPU(b, l.T, l.OB, l.ZB, cpu.data(), std::ref(pf));
  const std::vector<float> ref = perPixel(b, l);
  size_t differ = 0, drawn = 0;
  for (size_t i = 0; i < cpu.size(); i += 4) {
    differ += std::memcmp(&cpu[i], &ref[i], 4 * sizeof(float)) != 0;
    drawn += ref[i + 3] > 0.0f;
  }
  EXPECT_EQ(differ, 0u) << what;
  return drawn;
}

TEST(TileComposite, SameBytesAsPerPixelOnEverySceneFile) {
  size_t files = 0;
  for (const char* dir : {"examples/draw", "tests/fixtures/draw"})
    for (const auto& e : std::filesystem::directory_iterator(fltest::sourcePath(dir))) {
      if (e.path().extension() != ".json") continue;
      const auto scene = flhost::loadDrawScene(e.path().string());
      fl::RenderBuild b;
      fl::buildRender(scene->input, b);
      if (b.frame.outMode == FL_OUT_VOLUME) continue;  // no composite: the volume pass draws it
      const flhost::PackedTextures textures = flhost::packSceneTextures(scene->layers, b);
      const Layers layers{textures.pixels(), scene->layers.obstruction.data(), scene->layers.zBuffer.data()};
      EXPECT_GT(expectSameImage(b, layers, e.path().string()), 0u) << e.path();
      ++files;
    }
  EXPECT_GE(files, 6u);
}

// Dense overlapping sprites of every round kind and blend, shadows, clouds, motion blur with
// moving, still and partly dead particles, depth of field, sizes from below a pixel to
// several tiles, some reaching past the edges of an output whose last tile column and last
// task are partial.
TestScene denseScene(int w, int h) {
  TestScene s(w, h);
  const int samples = 3;
  s.input.sampleCount = samples;
  s.input.referenceIndex = 1;
  s.input.cameras.assign(samples, fltest::frontCamera(float(w), float(h)));
  fl::Camera& c = s.input.cameras[1];
  c.dofOn = true;
  c.focusDistance = 1000;
  c.aperture = 25;
  c.blurLevel = 1;
  c.irisBlades = 5;
  s.input.settings.motionBlurGain = 8;
  s.particles.sampleCount = samples;
  const struct {
    int type, blend;
    double feather;
    bool shadow, tint;
  } systems[] = {{0, 0, 0, true, false},
                 {6, 1, 0, false, false},
                 {7, 2, 20, false, false},
                 {0, 3, 40, true, true},
                 {2, 4, 0, false, false}};
  s.particles.systems.resize(std::size(systems));
  uint32_t seed = 7;
  auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
  for (int i = 0; i < 600; ++i) {
    const size_t sys = size_t(i) % std::size(systems);
    fl::ParticleSystem& ps = s.system(sys);
    ps.particle.particleType = systems[sys].type;
    ps.particle.blendMode = systems[sys].blend;
    ps.particle.feather = systems[sys].feather;
    ps.particle.shadowOn = systems[sys].shadow;
    ps.particle.shadowDistance = 6;
    ps.particle.preserveTransparency = systems[sys].tint;
    ps.particle.shadowColor[2] = 0.8f;
    const float x = next() * float(w + 40) - 20, y = next() * float(h + 40) - 20, depth = 500 + next() * 1200;
    const float size = i % 7 == 0 ? 0.6f : 2 + next() * (i % 11 == 0 ? 60.0f : 14.0f);
    fl::RenderParticle& p = s.add(x, y, depth, size, 0.3f + 0.7f * next(), sys);
    p.color[0] = next();
    p.color[2] = next();
    if (i % 4 == 0) continue;  // a single sample
    p.firstSample = int32_t(s.particles.positions.size());
    p.aliveMask = i % 9 == 0 ? 5 : 7;
    const float vx = i % 3 == 0 ? 0.0f : (next() - 0.5f) * 12;  // every third one still
    for (int k = 0; k < samples; ++k) s.particles.positions.push_back({x + vx * float(k), y, depth - 1000});
  }
  return s;
}

FLItem* mutableItems(fl::RenderBuild& b) { return reinterpret_cast<FLItem*>(b.arena.data() + b.frame.oItems); }

TEST(TileComposite, SameBytesAsPerPixelOnDenseScenes) {
  const int w = 150, h = 90;
  const fl::RenderBuild built = denseScene(w, h).build();
  ASSERT_GT(built.itemCount, 600);
  ASSERT_EQ(built.frame.dofOn, 1);

  // Hand-made items on top: boxes that cut through their sprites with edges exactly on pixel
  // centres, a box with a NaN side (its comparisons never reject on that side), and an item
  // turned into an instance, which no box limits.
  fl::RenderBuild edited = built;
  FLItem* it = mutableItems(edited);
  for (int i = 0; i < 60; ++i) {
    FLItem& e = it[size_t(i) * 7 % size_t(edited.itemCount)];
    e.lx0 = std::floor(e.x - 2) + 0.5f;
    e.lx1 = std::floor(e.x + 1) + 0.5f;
    e.ly0 = std::floor(e.y - 1) + 0.5f;
    e.ly1 = std::floor(e.y + 2) + 0.5f;
  }
  it[3].lx1 = std::numeric_limits<float>::quiet_NaN();
  it[5].ly0 = std::numeric_limits<float>::quiet_NaN();
  it[11].kind = FL_IT_CUBE;

  // The edited items in focus, some of them turned: the single-sample round sprites then
  // take only the pixels their outer edge reaches.
  fl::RenderBuild sharp = edited;
  sharp.frame.dofOn = 0;
  FLItem* st = mutableItems(sharp);
  for (int i = 0; i < sharp.itemCount; i += 5) st[i].rot = 0.25f * float(i % 7);
  for (int i = 1; i < sharp.itemCount; i += 13) {  // centres on pixel edges and centres
    st[i].x = std::floor(st[i].x) + (i % 2 ? 0.0f : 0.5f);
    st[i].y = std::floor(st[i].y) + 0.5f;
  }

  // A clip mask with pixels at 0, 0.5 and 1, and whole tiles at 0.
  fl::RenderBuild masked = built;
  masked.frame.maskOn = 1;
  masked.frame.oMask = int32_t(masked.arena.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float m = x < 32 && y < 16 ? 0.0f : float((x + 2 * y) % 3) * 0.5f;
      uint32_t word;
      std::memcpy(&word, &m, 4);
      masked.arena.push_back(word);
    }

  // A z-buffer layer at half resolution, opaque in places and half transparent in others.
  fl::RenderBuild zbuffered = built;
  const int zw = w / 2, zh = h / 2;
  std::vector<float> zb(size_t(4) * zw * zh);
  for (int y = 0; y < zh; ++y)
    for (int x = 0; x < zw; ++x) {
      float* p = &zb[(size_t(y) * zw + x) * 4];
      p[0] = p[1] = p[2] = float((x * 3 + y * 5) % 17) / 16.0f;
      p[3] = (x / 8 + y / 8) % 3 == 0 ? 0.0f : ((x + y) % 2 ? 1.0f : 0.5f);
    }
  FLFrame& z = zbuffered.frame;
  z.zbOn = 1;
  z.zbW = zw;
  z.zbH = zh;
  z.zbPitch = 4 * zw;
  z.zbBlack = 500;
  z.zbWhite = 1700;
  z.zbScaleX = z.zbScaleY = 0.5f;

  const struct {
    const fl::RenderBuild* b;
    const float* ZB;
    const char* name;
  } cases[] = {{&built, nullptr, "as built"},
               {&edited, nullptr, "edited items"},
               {&sharp, nullptr, "in focus"},
               {&masked, nullptr, "clip mask"},
               {&zbuffered, zb.data(), "z-buffer"}};
  for (const auto& c : cases)
    for (int mode : {FL_OUT_RENDER, FL_OUT_ZDEPTH, FL_OUT_SHADOWS, FL_OUT_AO}) {
      fl::RenderBuild b = *c.b;
      b.frame.outMode = mode;
      b.frame.zdBlack = 500;
      b.frame.zdWhite = 1700;
      const size_t drawn =
          expectSameImage(b, Layers{nullptr, nullptr, c.ZB}, std::string(c.name) + ", output " + std::to_string(mode));
      if (mode != FL_OUT_AO) {  // which draws only instances
        EXPECT_GT(drawn, size_t(w * h / 4)) << c.name << ", output " << mode;
      }
    }
}

// Sharp one-sample circles, which the CPU takes four pixels at a time: radii from below a
// pixel to near the largest whose reach is exact (where the run of a row's reached pixels
// runs past any estimate of its ends), centres on pixel edges and far outside, and colours
// and opacities the blend must pass on as they are (-0, above 1, NaN, infinite, none).
TEST(TileComposite, SameBytesAsPerPixelForCirclesOfEveryRadius) {
  const int w = 150, h = 90;
  const struct {
    float rad, x, y;
  } shapes[] = {{0.3f, 10.5f, 20.5f},     {0.5f, 31.0f, 40.0f},      {6.0f, 75.0f, 45.0f},
                {37.25f, 16.0f, 88.5f},   {400.0f, -380.0f, 45.0f},  {2900.0f, 75.0f, 2960.0f},
                {4000.0f, 4060.0f, 30.0f}, {4090.0f, -4000.0f, -4040.0f}, {4090.0f, 75.0f, 4100.0f},
                {4000.0f, 40.3f, -3950.0f}, {3000.0f, 100.7f, 3030.0f},   {4095.0f, 120.1f, -4030.6f}};
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float r, g, b, a;
  } colours[] = {{0.2f, 0.7f, 1.0f, 0.6f}, {-0.0f, 0.5f, 3.0f, 1.0f}, {nan, 0.1f, 0.2f, 0.9f},
                 {0.3f, inf, -2.0f, 2.5f}, {0.4f, 0.4f, 0.4f, 0.0f},  {0.9f, 0.1f, 0.5f, nan}};
  TestScene scene(w, h);
  for (int i = 0; i < 240; ++i) {
    const auto& s = shapes[size_t(i) % std::size(shapes)];
    scene.add(s.x + float(i % 5) * 0.25f, s.y - float(i % 7) * 0.37f, 1000, 2 * s.rad);
  }
  fl::RenderBuild b = scene.build();
  ASSERT_EQ(b.itemCount, 240);
  FLItem* it = mutableItems(b);
  float largest = 0;
  for (int i = 0; i < b.itemCount; ++i) {
    FLItem& e = it[i];
    ASSERT_EQ(e.kind, FL_IT_CIRCLE);
    largest = std::max(largest, e.rad);
    const auto& c = colours[size_t(i) % std::size(colours)];
    e.cr = c.r;
    e.cg = c.g;
    e.cb = c.b;
    e.ca = c.a;
  }
  EXPECT_GT(largest, 4000.0f);
  for (int mode : {FL_OUT_RENDER, FL_OUT_ZDEPTH}) {
    fl::RenderBuild m = b;
    m.frame.outMode = mode;
    m.frame.zdBlack = 500;
    m.frame.zdWhite = 1700;
    EXPECT_GT(expectSameImage(m, Layers{}, "circles, output " + std::to_string(mode)), size_t(w * h / 2));

  }
}


// ---- the device's composite by work-groups -----------------------------------------------

// The composite kernel on PoCL over the whole frame at once, in work-groups of lx x ly.
std::vector<float> deviceComposite(fltest::ClSession& cl, const fl::RenderBuild& b, size_t lx, size_t ly) {
  const FLFrame& f = b.frame;
  const size_t floats = size_t(f.outPitch) * size_t(f.outH);
  std::vector<float> out(floats, -1.0f);
  cl_mem F = cl.buffer(sizeof f, &f), A = cl.buffer(b.arena.size() * 4, b.arena.data());
  cl_mem T = cl.buffer(16), OB = cl.buffer(16), ZB = cl.buffer(16);
  cl_mem W = cl.buffer(std::max<uint64_t>(b.workFloats, 4) * 4), O = cl.buffer(floats * 4, out.data());
  const int y0 = 0;
  const size_t gx = (size_t(f.outW) + FL_GROUP_W - 1) / FL_GROUP_W * FL_GROUP_W,
               gy = (size_t(f.outH) + FL_GROUP_H - 1) / FL_GROUP_H * FL_GROUP_H;
  cl.run("fl_k_composite",
         {fltest::clArg(F), fltest::clArg(A), fltest::clArg(T), fltest::clArg(OB), fltest::clArg(ZB), fltest::clArg(W),
          fltest::clArg(O), fltest::clArg(y0)},
         gx, gy, lx, ly);
  cl.read(O, floats * 4, out.data());
  return out;
}

// A work-group of FL_GROUP_W x FL_GROUP_H sets each entry of its tile's list up once and
// gives it only the pixels it can cover; any other launch takes the kernel pixel by pixel.
// The two must be the same bytes: a tile whose list is longer than the group's buffer, boxes
// with edges on pixel centres and a NaN side, centres that are not numbers or lie far off,
// turned, feathered, moving and defocused sprites, and an instance.
TEST(TileComposite, DeviceWorkGroupsSameBytesAsPixelByPixel) {
  const int w = 150, h = 90;
  TestScene scene = denseScene(w, h);
  for (int i = 0; i < 300; ++i)  // a crowd in one tile: its list runs past one group's buffer
    scene.add(16.5f + float(i % 15), 16.25f + float(i / 15) * 0.7f, 600 + float(i), 1.0f + float(i % 6), 0.5f);
  fl::RenderBuild built = scene.build();
  const FLFrame& bf = built.frame;
  const uint32_t crowdTile = 1u * uint32_t(bf.tilesX) + 1u;
  ASSERT_GT(built.arena[size_t(bf.oTileStart) + crowdTile + 1] - built.arena[size_t(bf.oTileStart) + crowdTile],
            2u * FL_GROUP_CHUNK);

  fl::RenderBuild sharp = built;
  sharp.frame.dofOn = 0;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  FLItem* it = mutableItems(sharp);
  for (int i = 0; i < sharp.itemCount; i += 5) it[i].rot = 0.25f * float(i % 7);
  for (int i = 1; i < sharp.itemCount; i += 13) {  // centres on pixel edges and centres
    it[i].x = std::floor(it[i].x) + (i % 2 ? 0.0f : 0.5f);
    it[i].y = std::floor(it[i].y) + 0.5f;
    if (i % 3 == 0) it[i].rad = 0.5f * float(i % 9);  // the outer edge then falls exactly on pixel centres
  }
  for (int i = 0; i < 60; ++i) {  // boxes cut through their sprites on pixel centres
    FLItem& e = it[size_t(i) * 7 % size_t(sharp.itemCount)];
    e.lx0 = std::floor(e.x - 2) + 0.5f;
    e.lx1 = std::floor(e.x + 1) + 0.5f;
    e.ly0 = std::floor(e.y - 1) + 0.5f;
    e.ly1 = std::floor(e.y + 2) + 0.5f;
  }
  for (int i = 8; i < sharp.itemCount; i += 31) {  // a negative radius: the reach, 0.5 for -1, ends inside the
    FLItem& e = it[i];                              // coverage (to distance 1): pixels between stay untouched
    e.kind = FL_IT_CIRCLE;
    e.rad = -1.0f;
    e.rot = e.feather = 0.0f;
    e.aspect = 1.0f;
    e.mb = -1;
    e.mbn = 1;
    e.x = std::floor(e.x) + 1.3f;  // a pixel centre 0.8 away
    e.lx0 = e.ly0 = -inf;
    e.lx1 = e.ly1 = inf;
  }
  const float oddX[] = {nan, inf, -inf, 2e9f, -1e9f, 75.0f};
  const float oddY[] = {45.0f, 45.0f, 45.0f, 45.0f, 45.0f, nan};
  for (int i = 0; i < 6; ++i) {  // boxes left wide open so only the centre can reject
    FLItem& e = it[size_t(2 + 11 * i)];
    e.x = oddX[i];
    e.y = oddY[i];
    e.lx0 = e.ly0 = -inf;
    e.lx1 = e.ly1 = inf;
  }
  it[3].lx1 = nan;
  it[9].ly0 = nan;
  it[4].kind = FL_IT_CUBE;
  {  // the last entry of tile 0: a sharp circle of radius 2 whose squared distance to the centre of
     // pixel (0, 5) is exactly its limit, 6.25 - 2^-20, so that pixel's coverage is 2^-22; a bright
     // colour makes that show, and a round bound below that distance would leave the pixel unmarked
    const uint32_t first = built.arena[size_t(bf.oTileStart)], end = built.arena[size_t(bf.oTileStart) + 1];
    ASSERT_LT(first, end);
    FLItem& e = it[built.arena[size_t(bf.oTileItems) + end - 1]];
    e.kind = FL_IT_CIRCLE;
    e.rad = 2.0f;
    e.rot = 0.0f;
    e.feather = 0.0f;
    e.mb = -1;
    e.mbn = 1;
    e.x = -2.0f + 0x1p-22f;
    e.y = 5.5f;
    e.lx0 = e.ly0 = -inf;
    e.lx1 = e.ly1 = inf;
    e.ca = 1.0f;
    e.fog = 0.0f;
    e.blend = FL_BL_NORMAL;
    e.cr = e.cg = e.cb = 65536.0f;
    const float dx = 0.5f - e.x;  // 2.5 - 2^-22, exact
    EXPECT_EQ(dx * dx, 6.25f - 0x1p-20f);
    EXPECT_TRUE(fl_round_reaches(2.0f, dx, 0.0f));
  }

  fltest::ClSession cl(fl::kernelProgramText());
  for (const fl::RenderBuild* base : {&built, &sharp})
    for (int mode : {FL_OUT_RENDER, FL_OUT_ZDEPTH, FL_OUT_SHADOWS}) {
      fl::RenderBuild b = *base;
      b.frame.outMode = mode;
      b.frame.zdBlack = 500;
      b.frame.zdWhite = 1700;
      const std::string what = std::string(base == &built ? "as built" : "in focus") + ", output " +
                               std::to_string(mode);
      const std::vector<float> groups = deviceComposite(cl, b, FL_GROUP_W, FL_GROUP_H);
      const std::vector<float> pixels = deviceComposite(cl, b, 8, 8);
      size_t differ = 0, drawn = 0;
      for (size_t i = 0; i < groups.size(); i += 4) {
        differ += std::memcmp(&groups[i], &pixels[i], 4 * sizeof(float)) != 0;
        drawn += pixels[i + 3] > 0.0f;
      }
      EXPECT_EQ(differ, 0u) << what;
      EXPECT_GT(drawn, size_t(w * h / 4)) << what;
    }
}

}  // namespace
