// Frame set-up of the render build: output, cameras, modes, depth of field, work buffer,
// arena, and the limits of the 32-bit offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "render/render_build.h"
#include "tests/render/scene.h"

namespace {

using fltest::TestScene;

TEST(RenderBuild, OutputCamerasModesAndGain) {
  struct {
    // Sizes below 1 become 1. Tiles are 16 px and round up: 17 px need 2 tiles, and 1080 / 16 =
    // 67.5 gives 68.
    int w, h, tilesX, tilesY, outW, outH;
  } sizes[] = {{0, 0, 1, 1, 1, 1}, {1, -5, 1, 1, 1, 1}, {17, 16, 2, 1, 17, 16}, {1920, 1080, 120, 68, 1920, 1080}};
  for (const auto& c : sizes) {
    TestScene s(c.w, c.h);
    const fl::RenderBuild b = s.build();
    EXPECT_EQ(b.frame.outW, c.outW);
    EXPECT_EQ(b.frame.outH, c.outH);
    EXPECT_EQ(b.frame.outPitch, 4 * c.outW);
    EXPECT_EQ(b.frame.tilesX, c.tilesX) << c.w;
    EXPECT_EQ(b.frame.tilesY, c.tilesY) << c.h;
    // P is the pixel count, and the work buffer is seven planes of P floats. For 17 x 16, P = 272:
    // normals start at 272 and take three planes, then come 1088, 1360 and 1632, and the buffer
    // ends at 1904.
    const uint64_t P = uint64_t(c.outW) * uint64_t(c.outH);
    EXPECT_EQ(b.workFloats, 7 * P);
    EXPECT_EQ(b.frame.wNormal, int(P));
    EXPECT_EQ(b.frame.wInst, int(4 * P));
    EXPECT_EQ(b.frame.wAo, int(5 * P));
    EXPECT_EQ(b.frame.wAoTmp, int(6 * P));
  }

  struct {
    // The sample count is held to 1 to 64 and the reference index to the samples that exist: count
    // 0 gives 1, count 100 gives 64, and reference 3 of a single sample becomes 0.
    int count, ref, cameras, camCount, refSample;
  } samples[] = {{0, 0, 1, 1, 0}, {1, 3, 1, 1, 0}, {5, 2, 5, 5, 2}, {100, 49, 3, 64, 49}};
  for (const auto& c : samples) {
    TestScene s(32, 32);
    s.input.sampleCount = c.count;
    s.input.referenceIndex = c.ref;
    // Drops the camera that the TestScene constructor added, so the list holds just the numbered
    // ones.
    s.input.cameras.clear();
    for (int k = 0; k < c.cameras; ++k) {
      s.input.cameras.push_back(fltest::frontCamera(32, 32));
      // The zoom serves as a tag that tells which camera a slot received. Each slot is 13 floats
      // with the zoom last; with 3 cameras and 64 samples, slots 2 to 63 all read 102.
      s.input.cameras.back().zoom = 100.0f + float(k);
    }
    const fl::RenderBuild b = s.build();
    EXPECT_EQ(b.frame.camCount, c.camCount) << c.count;
    EXPECT_EQ(b.frame.refSample, c.refSample) << c.count;
    for (int k = 0; k < c.camCount; ++k)  // the last camera fills the slots beyond the list
      EXPECT_EQ(b.frame.cam[13 * k + 12], 100.0f + float(std::min(k, c.cameras - 1))) << k;
  }

  // Outputs outside the known range fall back to 0. The gain is divided by 25, so 12.5 gives 0.5,
  // while negative and NaN gains give 0. Quality clamps as in the presets: -3 reads the lowest row
  // and 9 the highest.
  struct {
    int renderOutput, outMode;
    double gain;
    float mbGain;
    int quality, aaRays;
  } modes[] = {{5, 0, 25, 1.0f, -3, 1},
               {-1, 0, -5, 0.0f, 9, 8},
               {2, 2, 50, 2.0f, 1, 2},
               {4, 4, NAN, 0.0f, 3, 4},
               {1, 1, 12.5, 0.5f, 0, 1}};
  for (const auto& c : modes) {
    TestScene s(8, 8);
    s.input.settings.renderOutput = c.renderOutput;
    s.input.settings.motionBlurGain = c.gain;
    s.input.settings.quality = c.quality;
    const fl::RenderBuild b = s.build();
    EXPECT_EQ(b.frame.outMode, c.outMode) << c.renderOutput;
    EXPECT_EQ(b.frame.mbGain, c.mbGain) << c.gain;
    EXPECT_EQ(b.frame.aaRays, c.aaRays) << c.quality;
    // No 3D instance: no occlusion pass, also for the occlusion output.
    EXPECT_FALSE(b.gbufferPass);
    EXPECT_EQ(b.frame.aoOn, 0);
  }
}

TEST(RenderBuild, DepthOfFieldConditions) {
  // The defaults describe a frame with depth of field on, and each case changes only what it
  // tests. The fields from `on` down are the expected results.
  struct Case {
    const char* name;
    bool cameraDof = true, camOn = true;
    float focus = 800, aperture = 40, blurLevel = 1, zoom = 1000;
    double blurAmount = 100;
    int renderOutput = 0, blades = 6;
    float irisAspect = 1;
    bool on = true;
    int sides = 6;
    // The expected aspect is held to 0.25 to 4, so 9 becomes 4 and 1/9 becomes 0.25. ext is the
    // square root of the larger of the aspect and its inverse, hence 2 in both cases.
    float aspect = 1, ext = 1;
  };
  std::vector<Case> cases(9);
  cases[0].name = "on";
  cases[1].name = "setting off", cases[1].cameraDof = false, cases[1].on = false;
  cases[2].name = "camera off", cases[2].camOn = false, cases[2].on = false;
  cases[3].name = "focus 0.001", cases[3].focus = 0.001f, cases[3].on = false;
  cases[4].name = "focus 1e9", cases[4].focus = 1e9f, cases[4].on = false;
  cases[5].name = "blur amount 0", cases[5].blurAmount = 0, cases[5].on = false;
  cases[6].name = "z depth output", cases[6].renderOutput = 2, cases[6].on = false;
  // Blade counts 2 and 11 both expect 0 sides, where 6 blades keep their 6.
  cases[7].name = "two blades, aspect 9", cases[7].blades = 2, cases[7].sides = 0, cases[7].irisAspect = 9,
  cases[7].aspect = 4, cases[7].ext = 2;
  cases[8].name = "eleven blades, aspect 1/9", cases[8].blades = 11, cases[8].sides = 0, cases[8].irisAspect = 1.0f / 9,
  cases[8].aspect = 0.25f, cases[8].ext = 2;
  for (const Case& c : cases) {
    TestScene s(200, 100);
    s.input.dsx = 0.5f;
    s.input.settings.cameraDof = c.cameraDof;
    s.input.settings.blurAmount = c.blurAmount;
    s.input.settings.renderOutput = c.renderOutput;
    fl::Camera& cam = s.input.cameras[0];
    cam.dofOn = c.camOn;
    cam.focusDistance = c.focus;
    cam.aperture = c.aperture;
    cam.blurLevel = c.blurLevel;
    cam.zoom = c.zoom;
    cam.irisBlades = c.blades;
    cam.irisAspect = c.irisAspect;
    cam.irisRotation = 90;
    // Binding a reference to a member of the returned temporary keeps the whole RenderBuild alive
    // until the end of this loop pass.
    const FLFrame& f = s.build().frame;
    EXPECT_EQ(f.dofOn, c.on ? 1 : 0) << c.name;
    EXPECT_EQ(f.dofAspect, c.on ? c.aspect : 1.0f) << c.name;
    EXPECT_EQ(f.dofExt, c.on ? c.ext : 1.0f) << c.name;
    // When off, the lens must be 0 and aspect and ext neutral at 1; the remaining fields are not
    // checked.
    if (!c.on) {
      EXPECT_EQ(f.dofLens, 0.0f) << c.name;
      continue;
    }
    EXPECT_EQ(f.dofSides, c.sides) << c.name;
    EXPECT_EQ(f.dofLens, 20.0f) << c.name;      // 1 x 1 x 40 x 0.5
    EXPECT_EQ(f.dofK, 0.5f * 1000.0f * 20.0f);  // dsx x zoom x lens
    EXPECT_EQ(f.dofMax, 45.0f);                 // 0.15 x (200 + 100)
    EXPECT_EQ(f.dofFocus, 800.0f);
    EXPECT_FLOAT_EQ(f.dofRot, 1.5707964f);
    EXPECT_EQ(f.dofRays, 192);  // the High row
  }
}

TEST(RenderBuild, EmptyFrameArena) {
  TestScene s(1920, 1080);
  const fl::RenderBuild b = s.build();
  EXPECT_EQ(b.frame.oItems, 0);
  EXPECT_EQ(b.frame.nItems, 0);
  EXPECT_EQ(b.frame.tilesX * b.frame.tilesY, 8160);
  // One start per tile plus a closing one: 120 x 68 + 1 = 8161. With no items every start is 0,
  // and the table begins at word 0.
  ASSERT_EQ(b.arena.size(), 8162u);  // 8161 tile starts and the trailing zero
  EXPECT_EQ(b.frame.oTileStart, 0);
  for (uint32_t w : b.arena) EXPECT_EQ(w, 0u);
  EXPECT_EQ(b.itemCount, 0);
  EXPECT_TRUE(b.warning.empty());
}

// Offsets and counts are 32-bit: a build that would need more raises the length error
// instead of wrapping. The limit is lowered here so the test needs no gigabytes.
TEST(RenderBuild, ArenaOrWorkBufferBeyondTheLimitIsALengthError) {
  fl::RenderLimits small;
  small.maxWords = 1000;
  // A single tile, so each particle adds one tile entry. The 700 floats stay under 1000, which
  // leaves the arena as the only thing that can break the limit.
  TestScene fits(10, 10);  // work buffer 700 floats
  for (int i = 0; i < 23; ++i) fits.add(5, 5, 500, 4);
  // 23 x 41 + 2 + 23 + 1 = 969 words, within 1000. One more particle adds 42 and goes over.
  EXPECT_NO_THROW(fits.build(small));  // 23 items of 41 words, 2 tile starts, 23 entries, 1
  fits.add(5, 5, 500, 4);
  EXPECT_THROW(fits.build(small), std::length_error);  // 24 x 42 + 3 = 1011 words

  // Has no particles, so here the work buffer alone exceeds the limit.
  TestScene wide(20, 10);  // 1400 work-buffer floats
  EXPECT_THROW(wide.build(small), std::length_error);
  // 2^40 pixels: the size has to be worked out in 64 bits and refused before it is narrowed to a
  // 32-bit offset or allocated.
  TestScene huge(1 << 20, 1 << 20);  // beyond 2^31 - 1 with the real limit
  EXPECT_THROW(huge.build(), std::length_error);
}

}  // namespace
