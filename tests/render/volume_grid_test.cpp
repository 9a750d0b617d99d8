// The Volumetric output's grid: its size from the extents, quality and row, the splat of each
// particle, the light sweep and the frame fields. Expected values were worked out by hand from
// the formulas (python, float where the build uses floats).
#include <gtest/gtest.h>

#include <cmath>

#include "render/render_build.h"
#include "tests/render/scene.h"

namespace {

using fltest::TestScene;

struct VolumeScene : TestScene {
  VolumeScene() : TestScene(32, 32) { input.settings.renderOutput = FL_OUT_VOLUME; }
  fl::RenderParticle& at(float x, float y, float z, float size, float opacity = 1.0f) {
    fl::RenderParticle& p = add(0, 0, 1000, size, opacity);
    p.position[0] = x, p.position[1] = y, p.position[2] = z;
    return p;
  }
};

const float* grid(const fl::RenderBuild& b) { return reinterpret_cast<const float*>(b.arena.data() + b.frame.oVol); }
const float* cell(const fl::RenderBuild& b, int ix, int iy, int iz) {
  const FLFrame& f = b.frame;
  return grid(b) + 5 * ((size_t(iz) * size_t(f.volNy) + size_t(iy)) * size_t(f.volNx) + size_t(ix));
}

TEST(VolumeGrid, SizeFromExtentsQualityAndRow) {
  struct {
    const char* name;
    int quality;
    double volumeQuality;
    float cell;
    int side;
    float step;
  } rows[] = {
      {"High", 3, 100, 0.078125f, 128, 0.0390625f},
      {"Extreme: 192, then 167 (4,657,463 cells), then 146", 4, 100, 0.06888021f, 146, 0.03444010f},
      {"Draft: 44.8 cells", 0, 100, 0.22321428f, 45, 0.11160714f},
      {"quality -5: 32 cells, step 1.5 c", 3, -5, 0.3125f, 32, 0.46875f},
      {"quality 50: 80 cells", 3, 50, 0.125f, 80, 0.125f},
      {"quality not finite: 100, step 0.5 c", 3, NAN, 0.078125f, 128, 0.0390625f},
  };
  for (const auto& r : rows) {
    VolumeScene s;
    s.input.settings.quality = r.quality;
    s.input.settings.volumeQuality = r.volumeQuality;
    s.at(0, 0, 0, 10);
    const fl::RenderBuild b = s.build();
    const FLFrame& f = b.frame;
    ASSERT_EQ(f.volOn, 1) << r.name;
    EXPECT_TRUE(b.volumePass) << r.name;
    EXPECT_NEAR(f.volCell[0], r.cell, 1e-6) << r.name;
    EXPECT_EQ(f.volCell[1], f.volCell[0]);
    EXPECT_EQ(f.volNx, r.side) << r.name;
    EXPECT_EQ(f.volNy, r.side) << r.name;
    EXPECT_EQ(f.volNz, r.side) << r.name;
    EXPECT_NEAR(f.volStep, r.step, 1e-6) << r.name;
    EXPECT_FLOAT_EQ(f.volMin[0], -5.0f);
    EXPECT_FLOAT_EQ(f.volMin[2], -5.0f);
    EXPECT_EQ(f.volDensityScale, 1.0f);
    EXPECT_GE(b.arena.size(), size_t(f.oVol) + 5 * size_t(r.side) * r.side * r.side) << r.name;
  }
}

TEST(VolumeGrid, SplatOfOneParticle) {
  VolumeScene s;
  s.at(0, 0, 0, 10).color[0] = 0.5f;
  const fl::RenderBuild b = s.build();
  ASSERT_EQ(b.frame.volNx, 128);
  // R 5, sigma 2.5: peak weight 2.3 / (2.5 x 2.5066) = 0.367031; the eight cells round the
  // origin sit 0.0390625 off on each axis: 0.367031 x exp(-3 x 0.0390625^2 / 12.5) = 0.366897.
  for (int c = 0; c < 8; ++c) {
    const float* v = cell(b, 63 + (c & 1), 63 + ((c >> 1) & 1), 63 + ((c >> 2) & 1));
    EXPECT_NEAR(v[0], 0.366897f, 2e-6f) << c;
    EXPECT_NEAR(v[1], 0.5f * v[0], 1e-7f);
    EXPECT_EQ(v[2], v[0]);
  }
  // A cell farther than R from the particle holds nothing.
  EXPECT_EQ(cell(b, 0, 0, 0)[0], 0.0f);
}

TEST(VolumeGrid, FlatAndThinParticleSetsGetTwoLayers) {
  VolumeScene s;
  for (int i = 0; i <= 10; ++i) s.at(100.0f * float(i), 5, 7, 0.001f);
  const fl::RenderBuild b = s.build();
  EXPECT_EQ(b.frame.volNx, 128);
  EXPECT_EQ(b.frame.volNy, 2);
  EXPECT_EQ(b.frame.volNz, 2);
}

TEST(VolumeGrid, ParticlesThatDoNotCount) {
  {
    VolumeScene s;
    s.input.settings.volumeQuality = 0;  // 32 cells along the longest side
    s.at(0, 0, 0, 10);
    s.at(500, 0, 0, 10, 0.0f);  // no opacity: not in the bounds either
    s.at(0, 500, 0, 0.0f);      // no size
    s.at(0, 0, INFINITY, 10);   // not finite
    const fl::RenderBuild b = s.build();
    EXPECT_EQ(b.frame.volOn, 1);
    EXPECT_EQ(b.frame.volNx, 32);
    EXPECT_EQ(b.frame.volNy, 32);
  }
  {
    VolumeScene s;
    s.at(0, 0, 0, 10, 0.0f);
    s.at(0, 0, 0, 0.0f);
    const fl::RenderBuild b = s.build();
    EXPECT_EQ(b.frame.volOn, 0);
    EXPECT_FALSE(b.volumePass);
    EXPECT_EQ(b.frame.oVol, b.frame.oMesh);  // an empty grid
  }
}

TEST(VolumeGrid, BoundsBeyondTheFloatRangeMakeNoGrid) {
  VolumeScene s;
  s.at(3e38f, 0, 0, 3e38f);
  s.at(0, 0, 0, 10);
  const fl::RenderBuild b = s.build();
  EXPECT_EQ(b.frame.volOn, 0);
  EXPECT_EQ(b.frame.volNx, 0);
  EXPECT_EQ(b.frame.oVol, b.frame.oMesh);
}

TEST(VolumeGrid, OnlyForTheVolumetricOutput) {
  VolumeScene s;
  s.input.settings.renderOutput = 0;
  s.at(0, 0, 0, 10);
  const fl::RenderBuild b = s.build();
  EXPECT_EQ(b.frame.volOn, 0);
  EXPECT_EQ(b.frame.oVol, b.frame.oMesh);
}

// Particles along z in a column of cells: the transmission of each cell is that of the cell
// before it along the light, dimmed by that cell's density.
TEST(VolumeGrid, SweepAlongAParallelLight) {
  for (float dz : {1.0f, -1.0f}) {
    VolumeScene s;
    fl::Light l;
    l.kind = 0;
    l.direction = {0, 0, dz};
    l.color = {1, 0.5f, 0.25f};
    l.intensity = 2;
    s.input.lights.push_back(l);
    s.input.settings.volumeQuality = -100;  // 32 cells along the longest side
    for (int k = 0; k < 8; ++k) s.at(0, 0, 10.0f * float(k), 12, 0.5f);
    const fl::RenderBuild b = s.build();
    const FLFrame& f = b.frame;
    ASSERT_EQ(f.volOn, 1);
    EXPECT_FLOAT_EQ(f.volLight[0], 2.0f);
    EXPECT_FLOAT_EQ(f.volLight[1], 1.0f);
    EXPECT_FLOAT_EQ(f.volLight[2], 0.5f);
    const int ix = f.volNx / 2, iy = f.volNy / 2;
    const float c = f.volCell[0];
    double sum = 0;
    for (int j = 0; j < f.volNz; ++j) {
      const int k = dz > 0 ? j : f.volNz - 1 - j;
      EXPECT_NEAR(cell(b, ix, iy, k)[4], std::exp(-c * sum), 1e-5) << dz << " slice " << k;
      sum += cell(b, ix, iy, k)[0];
    }
    EXPECT_LT(std::exp(-c * sum), 0.9);  // the column does absorb
  }
}

TEST(VolumeGrid, SweepWithoutAKeyLight) {
  for (bool ambientOnly : {false, true}) {
    VolumeScene s;
    if (ambientOnly) {
      fl::Light a;
      a.kind = 3;
      a.intensity = 0.4f;
      s.input.lights.push_back(a);
    }
    s.input.settings.volumeQuality = 0;
    for (int k = 0; k < 6; ++k) s.at(3.0f * float(k), 2.0f * float(k), 4.0f * float(k), 10);
    const fl::RenderBuild b = s.build();
    const FLFrame& f = b.frame;
    ASSERT_EQ(f.volOn, 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(f.volLight[i], 0.8f);
      EXPECT_FLOAT_EQ(f.volAmbient[i], f.ambient[i] + 0.15f);
    }
    // L (0.35, 0.55, 0.75): z leads, the predecessor is (i, j - 1, k - 1), the divisor 0.75.
    const float c = f.volCell[0];
    int checked = 0;
    for (int k = 1; k < f.volNz; k += 3)
      for (int j = 0; j < f.volNy; j += 2)
        for (int i = 0; i < f.volNx; i += 5) {
          const float want = j == 0 ? 1.0f : std::exp(-cell(b, i, j - 1, k - 1)[0] * c / 0.75f) * cell(b, i, j - 1, k - 1)[4];
          EXPECT_NEAR(cell(b, i, j, k)[4], want, 1e-6f) << i << " " << j << " " << k;
          checked += cell(b, i, j - (j > 0), k - 1)[0] > 0;
        }
    EXPECT_GT(checked, 10);
    for (int j = 0; j < f.volNy; ++j) EXPECT_EQ(cell(b, 3, j, 0)[4], 1.0f);
  }
}

TEST(VolumeGrid, PointLightShinesFromItsPlaceToTheGridCentre) {
  VolumeScene s;
  fl::Light l;
  l.kind = 2;
  l.position = {0, -1000, 0};  // above: the light runs along +y
  s.input.lights.push_back(l);
  s.input.settings.volumeQuality = -100;
  for (int k = 0; k < 5; ++k) s.at(0, 8.0f * float(k), 0, 12);
  const fl::RenderBuild b = s.build();
  const FLFrame& f = b.frame;
  const int ix = f.volNx / 2, iz = f.volNz / 2;
  double sum = 0;
  for (int j = 0; j < f.volNy; ++j) {
    EXPECT_NEAR(cell(b, ix, j, iz)[4], std::exp(-f.volCell[0] * sum), 1e-3) << j;
    sum += cell(b, ix, j, iz)[0];
  }
}

}  // namespace
