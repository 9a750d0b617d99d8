// The g-buffer, ambient occlusion and blur passes: the per-pixel functions on hand-made work
// planes, then whole frames of 3D instances through the render build and the CPU renderer's
// passes. Expected values come from the passes' formulas, worked in double outside the code
// (python: sum(exp(-k*k/8) for k in -4..4) = 4.898031; 1 - 1/4.898031 = 0.795836; ...).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "gpu/FLKernels.h"
#include "render/cpu_renderer.h"
#include "support/support.h"
#include "tests/render/scene.h"
#include "tools/draw-scene/draw_scene.h"
#include "tools/flarion-host/parallel_for.h"

namespace {

using fltest::TestScene;

// An output of w x h pixels with its seven work planes, under a camera at (w/2, h/2, -1000)
// looking down +z with zoom 100: a point at camera depth 100 moves one pixel per world unit.
struct Planes {
  FLFrame f;
  std::vector<float> W;
  std::vector<uint32_t> A = std::vector<uint32_t>(64, 0);  // no items, no hierarchy
  uint32_t P;

  Planes(int w, int h) : P(uint32_t(w * h)) {
    std::memset(&f, 0, sizeof f);
    f.outW = w;
    f.outH = h;
    f.compW = float(w);
    f.compH = float(h);
    f.dsx = f.dsy = 1;
    f.camCount = 1;
    const float cam[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(w) / 2, float(h) / 2, -1000, 100};
    std::memcpy(f.cam, cam, sizeof cam);
    f.wNormal = int32_t(P);
    f.wInst = int32_t(4 * P);
    f.wAo = int32_t(5 * P);
    f.wAoTmp = int32_t(6 * P);
    f.aoSamples = 64;
    f.aoRadius = 30;
    f.aoStrength = 1;
    f.aoGamma = 1;
    W.assign(7 * P, 0.0f);
  }
  uint32_t at(int x, int y) const { return uint32_t(y * f.outW + x); }
  float& depth(int x, int y) { return W[at(x, y)]; }
  float& ao(int x, int y) { return W[f.wAo + at(x, y)]; }
  float& tmp(int x, int y) { return W[f.wAoTmp + at(x, y)]; }
  void normal(int x, int y, float nx, float ny, float nz) {
    float* n = &W[f.wNormal + 3 * at(x, y)];
    n[0] = nx, n[1] = ny, n[2] = nz;
  }
  // Every pixel a surface facing the camera at depth z.
  void wall(float z) {
    for (int y = 0; y < f.outH; ++y)
      for (int x = 0; x < f.outW; ++x) {
        depth(x, y) = z;
        normal(x, y, 0, 0, -1);
      }
  }
  void occlusion() {
    for (int y = 0; y < f.outH; ++y)
      for (int x = 0; x < f.outW; ++x) fl_ao_px(x, y, &f, A.data(), W.data());
  }
  void blur(int horizontal) {
    for (int y = 0; y < f.outH; ++y)
      for (int x = 0; x < f.outW; ++x) fl_blur_px(x, y, &f, W.data(), horizontal);
  }
};

// ---- blur ---------------------------------------------------------------------------------

TEST(OcclusionBlur, NineTapsAlongEachAxis) {
  Planes s(9, 9);
  s.wall(100);
  for (uint32_t i = 0; i < s.P; ++i) s.W[s.f.wAo + i] = 1;
  s.ao(4, 4) = 0;
  s.blur(1);
  EXPECT_NEAR(s.tmp(4, 4), 0.7958363, 1e-6);  // 1 - 1/4.898031
  EXPECT_EQ(s.tmp(4, 3), 1.0f);
  EXPECT_EQ(s.ao(4, 4), 0.0f);  // the source stays
  s.blur(0);
  EXPECT_NEAR(s.ao(4, 4), 0.9583172, 1e-6);  // (0.795836 + 3.898031) / 4.898031
  // its neighbour: one tap of its row is past the edge, the next column is untouched
  EXPECT_NEAR(s.ao(3, 4), 0.9621698, 1e-6);
}

TEST(OcclusionBlur, EdgesWeighAndEmptyPixelsPassThrough) {
  struct Case {
    const char* name;
    std::function<void(Planes&)> edit;
    float expected;  // the centre's horizontal blur
  } cases[] = {
      {"flipped normals keep 0",
       [](Planes& s) {
         for (int x = 0; x < 9; ++x)
           if (x != 4) s.normal(x, 4, 0, 0, 1);
       },
       0.0f},
      {"normals 90 degrees apart weigh nothing",
       [](Planes& s) {
         for (int x = 0; x < 9; ++x)
           if (x != 4) s.normal(x, 4, 1, 0, 0);
       },
       0.0f},
      // one neighbour, at depth 104: dz = 4 / (0.03 x 100 + 1) = 1, weight e^-1/8 e^-1
      {"depth 104 weighs times 1/e",
       [](Planes& s) {
         for (int x = 0; x < 9; ++x)
           if (x != 4) s.depth(x, 4) = x == 5 ? 104 : 0;
       },
       0.2450850f},
      {"a pixel without an instance copies its value",
       [](Planes& s) {
         s.depth(4, 4) = 0;
         s.ao(4, 4) = 0.3f;
       },
       0.3f},
  };
  for (const Case& c : cases) {
    Planes s(9, 9);
    s.wall(100);
    for (uint32_t i = 0; i < s.P; ++i) s.W[s.f.wAo + i] = 1;
    s.ao(4, 4) = 0;
    c.edit(s);
    s.blur(1);
    EXPECT_NEAR(s.tmp(4, 4), c.expected, 1e-6) << c.name;
  }
  // Row ends: the taps past the edge are left out, not clamped.
  Planes e(9, 1);
  e.wall(100);
  e.ao(0, 0) = 0;
  for (int x = 1; x < 9; ++x) e.ao(x, 0) = 1;
  e.blur(1);
  // sum over k = 0..4 of exp(-k^2/8) = 2.949016
  EXPECT_NEAR(e.tmp(0, 0), 1 - 1 / 2.9490153, 1e-6);
}

// ---- occlusion on hand-made planes -------------------------------------------------------

TEST(Occlusion, IntensityAndGammaFromTheSettings) {
  struct Case {
    double intensity, gamma;
    float factor;  // of an occlusion share of 0.5
  } cases[] = {{50, 50, 0.5f},
               {50, 100, 0.25f},
               {100, 50, 0.0001f},
               {0, 50, 1.0f},
               {50, 0, 0.9659363f}};  // Gamma 0 is held at 0.05: 0.5^0.05
  for (const auto& c : cases) {
    TestScene s(8, 8);
    s.input.settings.aoIntensity = c.intensity;
    s.input.settings.aoGamma = c.gamma;
    const fl::RenderBuild b = s.build();
    EXPECT_NEAR(fl_ao_factor(&b.frame, 0.5f), c.factor, 1e-6) << c.intensity << " " << c.gamma;
  }
}

TEST(Occlusion, APlaneFacingTheCameraIsOpen) {
  for (int type : {0, 1, 2}) {
    Planes s(32, 24);
    s.f.aoType = type;
    s.wall(100);
    s.occlusion();
    for (uint32_t i = 0; i < s.P; ++i) ASSERT_EQ(s.W[s.f.wAo + i], 1.0f) << type << " at " << i;
  }
}

// A step from depth 100 (left half) to 80 (right half): only the far side beside the step is
// darkened; the near side and the far side beyond the radius stay 1.
TEST(Occlusion, AStepDarkensOnlyItsFarSide) {
  for (int type : {0, 2}) {
    Planes s(128, 32);
    s.f.aoType = type;
    s.wall(100);
    for (int y = 0; y < 32; ++y)
      for (int x = 64; x < 128; ++x) s.depth(x, y) = 80;
    s.occlusion();
    float farBeside = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 64; x < 128; ++x) ASSERT_EQ(s.ao(x, y), 1.0f) << type << " near side " << x << "," << y;
      for (int x = 0; x < 16; ++x) ASSERT_EQ(s.ao(x, y), 1.0f) << type << " far away " << x << "," << y;
      farBeside += s.ao(62, y) + s.ao(63, y);
    }
    EXPECT_LT(farBeside / 64, 0.85f) << type;
  }
}

TEST(Occlusion, SamplesClampedToOneAndSixtyFour) {
  for (int type : {0, 2}) {
    auto run = [&](int samples) {
      Planes s(48, 16);
      s.f.aoType = type;
      s.f.aoSamples = samples;
      s.wall(100);
      for (int y = 0; y < 16; ++y)
        for (int x = 24; x < 48; ++x) s.depth(x, y) = 80;
      s.occlusion();
      return std::vector<float>(s.W.begin() + s.f.wAo, s.W.begin() + s.f.wAo + s.P);
    };
    EXPECT_EQ(run(0), run(1)) << type;
    EXPECT_EQ(run(-5), run(1)) << type;
    EXPECT_EQ(run(100), run(64)) << type;
    EXPECT_NE(run(64), run(16)) << type;
  }
}

// fl_hemi's direction with the sine and cosine the screen-space samples take (the lanes'
// polynomial in turns rather than the library's).
fv3 hemiTurns(fv3 n, float u1, float u2) {
  fl_f4 s4, c4;
  float s[4], c[4];
  fl_sincos_turns4(fl_f4_of(u2, u2, u2, u2), &s4, &c4);
  fl_f4_store(s4, s);
  fl_f4_store(c4, c);
  fv3 t, b;
  fl_hemi_frame(n, &t, &b);
  const float r = std::sqrt(u1);
  return vnorm(vadd(vadd(vmul(t, r * c[0]), vmul(b, r * s[0])), vmul(n, std::sqrt(std::max(0.0f, 1.0f - u1)))));
}

// Screen space, sample by sample as the steps say: where each of K samples lands, whether it
// counts and whether the depth there hides it. Sample counts below, at and past multiples of
// four and sixteen (the pass's lanes and batches), on ragged depths with tilted normals so that
// some samples leave the output.
TEST(Occlusion, ScreenSpaceCountsEverySample) {
  const int w = 40, h = 24;
  Planes s(w, h);
  s.f.aoType = 0;
  s.wall(100);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if ((x * 7 + y * 3) % 5 == 0) s.depth(x, y) = 80;  // nearer: hides what lies behind it
      if ((x + 2 * y) % 11 == 0) s.depth(x, y) = 0;      // no instance
      if ((x + y) % 3 == 0) s.normal(x, y, 0.6f, 0, -0.8f);
      if ((x + y) % 3 == 1) s.normal(x, y, 0, -0.28f, -0.96f);
    }
  // The share of one pixel, from its depth and normal, for K samples.
  const auto share = [&](int x, int y, int K) {
    const uint32_t pi = s.at(x, y), seed = fhash(pi * 9781u + 17u);
    const float z = s.depth(x, y), R = s.f.aoRadius, rot = fhash01(seed), rot2 = fhash01(seed + 3u);
    const float* nw = &s.W[s.f.wNormal + 3 * pi];
    const fv3 n = fv(nw[0], nw[1], nw[2]), p = fl_unproject(&s.f, float(x) + 0.5f, float(y) + 0.5f, z);
    int counted = 0, occluded = 0;
    for (int k = 0; k < K; ++k) {
      const float u1 = ffract(rot + float(k) * 0.7548776662f), u2 = ffract(rot2 + float(k) * 0.5698402910f);
      float sc = ffract(float(k) * 0.61803398f + rot * 0.37f);
      sc = 0.1f + 0.9f * sc * sc;
      float sx = 0, sy = 0, sz = 0;
      if (!fl_project(&s.f, 0, vadd(p, vmul(hemiTurns(n, u1, u2), R * sc)), &sx, &sy, &sz)) continue;
      if (!(sx > -1.0f && sx < float(w) && sy > -1.0f && sy < float(h))) continue;
      ++counted;
      const float zb = s.depth(int(sx), int(sy));
      occluded += zb > 0.0f && zb < sz - 0.5f && sz - zb < R;
    }
    return std::pair{counted, occluded};
  };
  for (const int K : {1, 2, 3, 4, 5, 8, 13, 15, 16, 17, 31, 64}) {
    s.f.aoSamples = K;
    s.occlusion();
    int partial = 0, skipped = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float want = 1.0f;
        if (s.depth(x, y) > 0.0f) {
          const auto [counted, occluded] = share(x, y, K);
          const float occ = counted > 0 ? float(occluded) / float(counted) : 0.0f;
          want = std::max(std::clamp(1.0f - occ, 0.0f, 1.0f), 0.0001f);  // strength and gamma 1
          partial += occluded > 0 && occluded < counted;
          skipped += counted < K;
        }
        ASSERT_EQ(s.ao(x, y), want) << K << " samples at " << x << "," << y;
      }
    if (K >= 8) {  // the scene exercises both kinds of sample
      EXPECT_GT(partial, 20) << K;
      EXPECT_GT(skipped, 20) << K;
    }
  }
}

// Horizon search, step by step as the steps say, in the pass's own float order: 8 directions
// of K / 8 steps (2 to 8), each step at (j + 0.5 + rot2) / steps of the radius in pixels; the
// first step off the output ends its direction; a step without depth, nearer than 0.001 or
// beyond R, or on or below the tangent plane is passed over; the rest weigh d / l (1 - l^2 / R^2)
// and the highest of each direction is summed, over 8. A camera turned a quarter about its
// axis, at half resolution and shifted, so that the unprojection's rows, columns and offsets
// all count; holes, nearer and far depths, tilted normals.
TEST(Occlusion, HorizonWeighsEveryStep) {
  const int w = 24, h = 16;
  Planes s(w, h);
  s.f.aoType = 2;
  s.f.compW = float(2 * w);
  s.f.compH = float(2 * h);
  s.f.dsx = s.f.dsy = 0.5f;
  s.f.offX = 3;
  s.f.offY = -2;
  // camera-to-world by rows: camera x is world y, camera y is world -x
  const float cam[13] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 7, -5, -1000, 100};
  std::memcpy(s.f.cam, cam, sizeof cam);
  s.wall(100);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if ((x * 5 + y * 3) % 7 == 0) s.depth(x, y) = 85;  // nearer: rises above the plane
      if ((x + 3 * y) % 13 == 0) s.depth(x, y) = 0;     // no instance
      if ((x * 2 + y) % 17 == 0) s.depth(x, y) = 40;    // far nearer: beyond R of most points
      if ((x + y) % 3 == 0) s.normal(x, y, 0.6f, 0, -0.8f);
      if ((x + y) % 3 == 1) s.normal(x, y, 0, -0.28f, -0.96f);
    }
  const float* c = s.f.cam;
  // the world point at camera depth z under output pixel (px, py)
  const auto world = [&](float px, float py, float z, float out[3]) {
    const float kx = ((px / s.f.dsx + s.f.offX) - s.f.compW * 0.5f) / c[12] * z;
    const float ky = ((py / s.f.dsy + s.f.offY) - s.f.compH * 0.5f) / c[12] * z;
    out[0] = c[0] * kx + c[1] * ky + c[2] * z + c[9];
    out[1] = c[3] * kx + c[4] * ky + c[5] * z + c[10];
    out[2] = c[6] * kx + c[7] * ky + c[8] * z + c[11];
  };
  int ended = 0, passed = 0, weighed = 0;
  // the occlusion share of one pixel for K samples
  const auto share = [&](int x, int y, int K) {
    const uint32_t pi = s.at(x, y), seed = fhash(pi * 9781u + 17u);
    const float z = s.depth(x, y), R = s.f.aoRadius, rot = fhash01(seed), rot2 = fhash01(seed + 3u);
    const float* n = &s.W[s.f.wNormal + 3 * pi];
    float p[3];
    world(float(x) + 0.5f, float(y) + 0.5f, z, p);
    const float rpx = std::min(R * c[12] / z * s.f.dsx, 64.0f);
    const int steps = std::clamp(K / 8, 2, 8);
    float sum = 0;
    for (int di = 0; di < 8; ++di) {
      const float ang = 6.2831853f * (float(di) + rot) / 8.0f;
      const float dx = std::cos(ang) * rpx, dy = std::sin(ang) * rpx;
      float best = 0;
      for (int j = 0; j < steps; ++j) {
        const float f = (float(j) + 0.5f + rot2) / float(steps);
        const float qx = float(x) + 0.5f + dx * f, qy = float(y) + 0.5f + dy * f;
        if (!(qx > -1.0f && qx < float(w) && qy > -1.0f && qy < float(h))) {
          ++ended;
          break;
        }
        const int ix = int(qx), iy = int(qy);
        const float zq = s.depth(ix, iy);
        float q[3];
        world(float(ix) + 0.5f, float(iy) + 0.5f, zq, q);
        const float hx = q[0] - p[0], hy = q[1] - p[1], hz = q[2] - p[2];
        const float l = std::sqrt(hx * hx + hy * hy + hz * hz), d = hx * n[0] + hy * n[1] + hz * n[2];
        if (!(zq > 0.0f) || l < 0.001f || l > R || !(d > 0.0f)) {
          ++passed;
          continue;
        }
        ++weighed;
        best = std::max(best, d / l * (1.0f - l * l / (R * R)));
      }
      sum += best;
    }
    return sum / 8.0f;
  };
  for (const int K : {1, 15, 16, 17, 24, 32, 40, 48, 56, 64}) {  // 2, 2, 2, 2, 3, 4, ... 8 steps
    s.f.aoSamples = K;
    s.occlusion();
    int partial = 0;
    ended = passed = weighed = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float want =
            s.depth(x, y) > 0.0f ? std::max(std::clamp(1.0f - share(x, y, K), 0.0f, 1.0f), 0.0001f) : 1.0f;
        partial += want > 0.0001f && want < 1.0f;
        ASSERT_EQ(s.ao(x, y), want) << K << " samples at " << x << "," << y;
      }
    // the scene exercises every kind of step
    EXPECT_GT(partial, 100) << K;
    EXPECT_GT(ended, 100) << K;
    EXPECT_GT(passed, 100) << K;
    EXPECT_GT(weighed, 100) << K;
  }
}

// A sample just in front of the camera plane far off axis lands beyond every int: it is
// skipped before any conversion (the sanitizer build stops on an overflowing one).
TEST(Occlusion, SamplesFarOffAxisAreSkipped) {
  Planes s(16, 16);
  float x = 0, y = 0, z = 0;
  const fv3 q = fv(8 + 1e6f, 8, -1000 + 0.002f);  // camera space (1e6, 0, 0.002)
  ASSERT_TRUE(fl_project(&s.f, 0, q, &x, &y, &z));
  EXPECT_GT(x, 1e10f);
  EXPECT_FALSE(fl_trunc_in(x, s.f.outW));
  EXPECT_FALSE(fl_trunc_in(NAN, s.f.outW));
  EXPECT_FALSE(fl_trunc_in(-1.0f, s.f.outW));
  EXPECT_TRUE(fl_trunc_in(-0.5f, s.f.outW));  // truncates to column 0
  EXPECT_TRUE(fl_trunc_in(15.99f, s.f.outW));
  EXPECT_FALSE(fl_trunc_in(16.0f, s.f.outW));
  // The pass itself: one sample of a pixel at the centre of a 1 x 1 output placed 0.003 in
  // front of the camera plane and 700 or so off axis, under zoom 1e5.
  Planes p(1, 1);
  p.f.cam[12] = 1e5f;
  p.f.aoType = 0;
  p.f.aoSamples = 1;
  p.f.aoRadius = 1000;
  p.normal(0, 0, 0, 0, -1);
  const uint32_t seed = fhash(17u);
  const float rot = fhash01(seed), rot2 = fhash01(seed + 3u), u1 = ffract(rot), u2 = ffract(rot2);
  float sc = ffract(rot * 0.37f);
  sc = 0.1f + 0.9f * sc * sc;
  const fv3 h = hemiTurns(fv(0, 0, -1), u1, u2);
  p.depth(0, 0) = 0.003f - h.z * 1000 * sc;
  const fv3 sample = vadd(fl_unproject(&p.f, 0.5f, 0.5f, p.depth(0, 0)), vmul(h, 1000 * sc));
  ASSERT_TRUE(fl_project(&p.f, 0, sample, &x, &y, &z));
  EXPECT_NEAR(z, 0.003, 5e-4);
  ASSERT_GT(std::fabs(x) + std::fabs(y), 4.3e9f);  // beyond every int
  p.occlusion();
  EXPECT_EQ(p.ao(0, 0), 1.0f);  // skipped: no sample counted
}

// The sine and cosine of the screen-space sample angles, 2 pi t for t in [0, 1], four lanes at
// a time, against double precision: t less its nearest quarter q / 4 is exact in double, so the
// reference is sin(2 pi r) and cos(2 pi r) moved to q's quadrant (no rounding of pi near the
// zeros).
TEST(Occlusion, SineAndCosineOfTurnsWithinTwoUlp) {
  const auto ulps = [](float got, double exact) {
    int e = 0;
    std::frexp(std::fabs(exact), &e);
    return exact == 0 ? std::fabs(double(got)) * 1e30 : std::fabs(double(got) - exact) / std::ldexp(1.0, e - 24);
  };
  double worst = 0;
  float lanes[4];
  int filled = 0;
  // the worst error over the four lanes gathered so far
  const auto flush = [&] {
    fl_f4 s, c;
    float sv[4], cv[4];
    fl_sincos_turns4(fl_f4_of(lanes[0], lanes[1], lanes[2], lanes[3]), &s, &c);
    fl_f4_store(s, sv);
    fl_f4_store(c, cv);
    double most = 0;
    for (int i = 0; i < filled; ++i) {
      const double q = std::nearbyint(4.0 * double(lanes[i])), r = double(lanes[i]) - q / 4;
      const double sr = std::sin(2 * M_PI * r), cr = std::cos(2 * M_PI * r);
      const int quadrant = int(q) & 3;
      const double es[4] = {sr, cr, -sr, -cr}, ec[4] = {cr, -sr, -cr, sr};
      most = std::max({most, ulps(sv[i], es[quadrant]), ulps(cv[i], ec[quadrant])});
    }
    worst = std::max(worst, most);
    filled = 0;
    return most;
  };
  const auto check = [&](float t) {
    lanes[filled++] = t;
    return filled == 4 ? flush() : 0.0;
  };
  for (uint32_t m = 0; m <= (1u << 20); ++m) check(float(m) * (1.0f / 1048576.0f));  // every 2^-20
  for (float t = 1e-30f; t < 1e-3f; t *= 1.001f) check(t);                           // tiny angles
  // every float next to the zeros and the peaks, where one side carries the rounding of r
  for (const float at : {0.25f, 0.5f, 0.75f, 1.0f, 0.125f, 0.375f}) {
    float t = at;
    for (int i = 0; i < 100000; ++i) t = std::nextafter(t, 0.0f);
    for (int i = 0; i < 200000; ++i, t = std::nextafter(t, 2.0f)) ASSERT_LE(check(t), 2.0) << t;
  }
  if (filled > 0) flush();
  EXPECT_LE(worst, 2.0);
  // exact where the value is: quarters are 0, 1 and -1, the signs in each quadrant
  fl_f4 s, c;
  float sv[4], cv[4];
  fl_sincos_turns4(fl_f4_of(0, 0.25f, 0.5f, 0.75f), &s, &c);
  fl_f4_store(s, sv);
  fl_f4_store(c, cv);
  const float quarters[][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sv[i], quarters[i][0]) << i;
    EXPECT_EQ(cv[i], quarters[i][1]) << i;
  }
  // 30 degrees either way, and a whole turn
  fl_sincos_turns4(fl_f4_of(1.0f / 12, -1.0f / 12, 1, 7.0f / 12), &s, &c);
  fl_f4_store(s, sv);
  fl_f4_store(c, cv);
  const double want[][2] = {{0.5, std::sqrt(3.0) / 2}, {-0.5, std::sqrt(3.0) / 2}, {0, 1}, {-0.5, -std::sqrt(3.0) / 2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(sv[i], want[i][0], 1e-7) << i;
    EXPECT_NEAR(cv[i], want[i][1], 1e-7) << i;
  }
}

// The lanes' floor is floorf on every float kind: fractions either side of zero, signed zeros,
// whole numbers, the edge of 2^23 where floats stop having fractions, infinities and NaN.
TEST(Occlusion, LaneFloorIsFloorOfEveryFloat) {
  std::vector<float> vs = {0.0f,       -0.0f,       0.5f,       -0.5f,       1.0f,          -1.0f,
                           1.5f,       -1.5f,       1e-40f,     -1e-40f,     8388607.5f,    -8388607.5f,
                           8388608.0f, -8388608.0f, 8388609.0f, -8388609.0f, 3e38f,         -3e38f,
                           INFINITY,   -INFINITY,   NAN,        -NAN,        2147483648.0f, -2147483904.0f};
  for (float v = -20000.0f; v < 20000.0f; v += 0.37f) vs.push_back(v);
  for (uint32_t bits = 0x3f000000u; bits < 0x4c000000u; bits += 4099u) {  // 0.5 to 2^25, both signs
    float v;
    std::memcpy(&v, &bits, sizeof v);
    vs.push_back(v);
    vs.push_back(-v);
  }
  while (vs.size() % 4) vs.push_back(0.25f);
  for (size_t i = 0; i < vs.size(); i += 4) {
    float got[4];
    fl_f4_store(fl_f4_floor(fl_f4_of(vs[i], vs[i + 1], vs[i + 2], vs[i + 3])), got);
    for (size_t j = 0; j < 4; ++j) {
      const float want = std::floor(vs[i + j]);
      uint32_t a, b;
      std::memcpy(&a, &got[j], 4);
      std::memcpy(&b, &want, 4);
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got[j])) << vs[i + j];
      else
        ASSERT_EQ(a, b) << vs[i + j] << " gives " << got[j];  // the same bits, -0 included
    }
  }
}

TEST(Occlusion, HemisphereDirections) {
  // cosine-weighted about n: u1 = 0 is n itself, u1 = 1 lies in the tangent plane
  const fv3 ns[] = {fv(0, 0, -1), fv(0, 1, 0), fv(0.6f, 0, 0.8f)};
  for (const fv3& n : ns) {
    const fv3 up = fl_hemi(n, 0, 0.3f);
    EXPECT_NEAR(vdot(up, n), 1.0, 1e-6);
    for (float u2 : {0.0f, 0.25f, 0.7f}) {
      const fv3 side = fl_hemi(n, 1, u2);
      EXPECT_NEAR(vdot(side, n), 0.0, 1e-6);
      EXPECT_NEAR(vlen(side), 1.0, 1e-6);
      const fv3 mid = fl_hemi(n, 0.36f, u2);  // cos = sqrt(1 - 0.36) = 0.8
      EXPECT_NEAR(vdot(mid, n), 0.8, 1e-6);
    }
  }
}

// ---- whole frames of 3D instances --------------------------------------------------------

using fltest::floorScene;

struct Frame {
  fl::RenderBuild b;
  std::vector<float> W, O;
  flhost::ThreadedParallelFor pf{3};

  explicit Frame(const TestScene& s) : Frame(s.build()) {}
  explicit Frame(fl::RenderBuild build)
      : b(std::move(build)), W(b.workFloats, -7.0f), O(size_t(b.frame.outPitch) * b.frame.outH) {}
  void run(fl::PassKind kind) {
    for (const fl::FramePass& p : fl::framePasses(b))
      if (p.kind == kind) fl::renderPassCPU(b, p, nullptr, nullptr, nullptr, W.data(), O.data(), std::ref(pf));
  }
  size_t at(int x, int y) const { return size_t(y * b.frame.outW + x); }
  float depth(int x, int y) const { return W[b.frame.wDepth + at(x, y)]; }
  int inst(int x, int y) const { return int(W[b.frame.wInst + at(x, y)]); }
  float ao(int x, int y) const { return W[b.frame.wAo + at(x, y)]; }
  // The pixel under world point (x, y, z).
  bool pixel(float x, float y, float z, int& px, int& py) const {
    float fx, fy, fz;
    if (!fl_project(&b.frame, 0, fv(x, y, z), &fx, &fy, &fz) || !fl_trunc_in(fx, b.frame.outW) ||
        !fl_trunc_in(fy, b.frame.outH))
      return false;
    px = int(fx), py = int(fy);
    return true;
  }
  // The floor's index + 1: what the g-buffer records under the middle of the output.
  int floor() const { return inst(80, 60); }
  // The mean occlusion of the floor 3 units in front of the cube (its face towards the
  // camera, seen at 45 degrees), and how many pixels that took.
  float band(int& n) const {
    float sum = 0;
    n = 0;
    auto add = [&](float x, float z) {
      int px, py;
      if (pixel(x, 0, z, px, py) && inst(px, py) == floor()) sum += ao(px, py), ++n;
    };
    for (float x = 92; x <= 128; x += 1) add(x, -23);
    return n ? sum / float(n) : 1.0f;
  }
};

// Occlusion and subsurface light act on 3D instances: on with their settings only when the
// frame has one; the Ambient Occlusion output turns occlusion on by itself; the blur follows
// its setting; the passes follow the flags in the renderers' order.
TEST(Occlusion, SettingsAndPasses) {
  using K = fl::PassKind;
  struct Case {
    const char* name;
    bool instances, aoOn, aoBlur, sssOn;
    int output;
    int wantAo, wantSss;
    std::vector<K> passes;
  } cases[] = {
      {"sprites only", false, true, true, true, 0, 0, 0, {K::Composite}},
      {"occlusion output, sprites", false, false, false, false, 1, 0, 0, {K::Composite}},
      {"instances, all off", true, false, true, false, 0, 0, 0, {K::Composite}},
      {"occlusion", true, true, false, false, 0, 1, 0, {K::GBuffer, K::Occlusion, K::Composite}},
      {"occlusion and blur",
       true,
       true,
       true,
       true,
       0,
       1,
       1,
       {K::GBuffer, K::Occlusion, K::Blur, K::Blur, K::Composite}},
      {"occlusion output", true, false, false, false, 1, 1, 0, {K::GBuffer, K::Occlusion, K::Composite}},
      {"volumetric", true, true, true, false, 4, 1, 0, {K::Volume}},
  };
  for (const Case& c : cases) {
    TestScene s(160, 120);
    if (c.instances) {
      floorScene(s, 2);
    } else {
      s.add(10, 10, 1000, 5);
    }
    s.input.settings.aoOn = c.aoOn;
    s.input.settings.aoBlur = c.aoBlur;
    s.input.settings.sssOn = c.sssOn;
    s.input.settings.renderOutput = c.output;
    const fl::RenderBuild b = s.build();
    EXPECT_EQ(b.frame.aoOn, c.wantAo) << c.name;
    EXPECT_EQ(b.frame.sssOn, c.wantSss) << c.name;
    EXPECT_EQ(b.gbufferPass, c.wantAo == 1) << c.name;
    EXPECT_EQ(b.aoPass, c.wantAo == 1) << c.name;
    EXPECT_EQ(b.blurPass, c.wantAo == 1 && c.aoBlur) << c.name;
    std::vector<K> kinds;
    for (const fl::FramePass& p : fl::framePasses(b)) {
      kinds.push_back(p.kind);
      EXPECT_EQ(p.width, 160);
      EXPECT_EQ(p.height, 120);
    }
    EXPECT_EQ(kinds, c.passes) << c.name;
  }
  // horizontal first
  TestScene s(160, 120);
  floorScene(s, 0);
  s.input.settings.aoBlur = true;
  const std::vector<fl::FramePass> passes = fl::framePasses(s.build());
  ASSERT_EQ(passes.size(), 5u);
  EXPECT_EQ(passes[2].arg, 1);
  EXPECT_EQ(passes[3].arg, 0);
}

TEST(Occlusion, GBufferOfInstances) {
  TestScene s(160, 120);
  floorScene(s, 0);
  Frame fr(s);
  ASSERT_TRUE(fr.b.gbufferPass);
  ASSERT_EQ(fr.b.frame.nInst, 3);
  fr.run(fl::PassKind::GBuffer);
  int sx, sy, cx, cy;
  ASSERT_TRUE(fr.pixel(50, -20, 0, sx, sy) && fr.pixel(110, -20, 0, cx, cy));
  const int sphere = fr.inst(sx, sy), cube = fr.inst(cx, cy), floor = fr.floor();
  EXPECT_TRUE(sphere > 0 && cube > 0 && floor > 0 && sphere != cube && cube != floor && sphere != floor);
  // the ray through (80.5, 60.5) meets the floor at (81.3289, 0, -1.87935), camera depth 398.6711
  EXPECT_NEAR(fr.depth(80, 60), 398.6711, 2e-3);
  const float* n = &fr.W[size_t(fr.b.frame.wNormal) + 3 * fr.at(80, 60)];
  EXPECT_NEAR(n[0], 0.0, 1e-6);
  EXPECT_NEAR(n[1], -1.0, 1e-6);  // up, towards the camera
  EXPECT_NEAR(n[2], 0.0, 1e-6);
  // above the floor's far edge nothing is seen: every plane is cleared
  EXPECT_EQ(fr.depth(80, 2), 0.0f);
  EXPECT_EQ(fr.inst(80, 2), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fr.W[size_t(fr.b.frame.wNormal) + 3 * fr.at(80, 2) + i], 0.0f);
}

// With motion blur the g-buffer sees an instance where it is at the reference sample: a
// sphere 20 across moving 30 px a sample, samples 0 to 2, reference 1.
TEST(Occlusion, GBufferTakesTheReferenceSample) {
  TestScene s(96, 32);
  s.input.settings.aoOn = true;
  s.input.sampleCount = 3;
  s.input.referenceIndex = 1;
  s.input.cameras.assign(3, fltest::frontCamera(96, 32));
  s.particles.sampleCount = 3;
  s.system(0).particle.particleType = 5;  // Model
  s.system(0).particle.primitive = 0;     // sphere
  fl::RenderParticle& p = s.add(48, 16, 1000, 20);
  p.firstSample = 0;
  p.aliveMask = 7;
  for (int k = 0; k < 3; ++k) s.particles.positions.push_back({18.0f + 30.0f * float(k), 16, 0});
  Frame fr(s);
  ASSERT_EQ(fltest::items(fr.b)[0].mbn, 3);
  fr.run(fl::PassKind::GBuffer);
  EXPECT_EQ(fr.inst(48, 16), 1);
  EXPECT_NEAR(fr.depth(48, 16), 990.0, 0.05);  // the sphere's front at the reference sample
  EXPECT_EQ(fr.inst(18, 16), 0);
  EXPECT_EQ(fr.inst(78, 16), 0);
}

// Each type darkens the floor in a band in front of the cube and leaves the open floor near 1.
// Screen-space samples that graze the floor, seen at 45 degrees, can land behind the depth of
// their pixel's centre by more than the 0.5 bias: a few of 64 count as occluded there.
TEST(Occlusion, EveryTypeDarkensAContactBand) {
  const float openAtLeast[3] = {0.9f, 0.97f, 0.97f};
  for (int type : {0, 1, 2}) {
    TestScene s(160, 120);
    floorScene(s, type);
    Frame fr(s);
    fr.run(fl::PassKind::GBuffer);
    fr.run(fl::PassKind::Occlusion);
    int n = 0, open = 0;
    EXPECT_LT(fr.band(n), 0.9f) << type;
    EXPECT_GT(n, 30);
    // floor points at least R + the cube's half diagonal + 5 from both centres
    float least = 1, sum = 0;
    for (float x = -100; x <= 260; x += 4)
      for (float z = -180; z <= 180; z += 4) {
        int px, py;
        if (std::hypot(x - 50, 20.0f, z) < 70 || std::hypot(x - 110, 20.0f, z) < 70) continue;
        if (!fr.pixel(x, 0, z, px, py) || fr.inst(px, py) != fr.floor()) continue;
        least = std::min(least, fr.ao(px, py));
        sum += fr.ao(px, py);
        ++open;
      }
    EXPECT_GT(open, 300);
    EXPECT_GE(least, openAtLeast[type]) << type;
    EXPECT_GT(sum / float(open), 0.99f) << type;
  }
}

// Below half opacity an instance is invisible to the g-buffer: it is neither recorded nor
// casts screen-space or horizon occlusion; ray-traced occlusion still meets it.
TEST(Occlusion, FaintInstancesBlockOnlyTracedRays) {
  for (int type : {0, 1, 2}) {
    TestScene s(160, 120);
    floorScene(s, type);
    s.system(1).particles[0].opacity = 0.4f;
    s.system(2).particles[0].opacity = 0.4f;
    Frame fr(s);
    fr.run(fl::PassKind::GBuffer);
    int sx, sy, cx, cy, n = 0;
    ASSERT_TRUE(fr.pixel(50, -20, 0, sx, sy) && fr.pixel(110, -20, 0, cx, cy));
    EXPECT_EQ(fr.inst(sx, sy), fr.floor());
    EXPECT_EQ(fr.inst(cx, cy), fr.floor());
    fr.run(fl::PassKind::Occlusion);
    const float band = fr.band(n);
    if (type == 1)
      EXPECT_LT(band, 0.9f);
    else
      EXPECT_NEAR(band, 1.0f, 1e-5) << type;
  }
}

// The composite applies a pixel's occlusion only to the instance the g-buffer saw there.
// The sphere at 0.6 opacity in front of the floor, occlusion set to 0.25 everywhere, in the
// Ambient Occlusion output: over the sphere the floor keeps 1, so the pixel is
// 0.25 x 0.6 + 1 x 0.4 = 0.55; on the open floor and the opaque cube 0.25.
TEST(Occlusion, CompositeDarkensOnlyTheInstanceSeen) {
  TestScene s(160, 120);
  floorScene(s, 0);
  s.input.settings.renderOutput = 1;  // Ambient Occlusion
  s.input.settings.aoOn = false;      // the output turns it on
  s.system(1).particles[0].opacity = 0.6f;
  Frame fr(s);
  ASSERT_EQ(fr.b.frame.aoOn, 1);
  fr.run(fl::PassKind::GBuffer);
  for (uint32_t i = 0; i < uint32_t(160 * 120); ++i) fr.W[size_t(fr.b.frame.wAo) + i] = 0.25f;
  fr.run(fl::PassKind::Composite);
  auto grey = [&](int x, int y) {
    const float* p = &fr.O[size_t(y * fr.b.frame.outPitch + 4 * x)];
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[0], p[2]);
    EXPECT_EQ(p[3], 1.0f);
    return p[0];
  };
  int sx, sy, cx, cy;
  ASSERT_TRUE(fr.pixel(50, -20, 0, sx, sy) && fr.pixel(110, -20, 0, cx, cy));
  EXPECT_NEAR(grey(sx, sy), 0.55, 1e-6);
  EXPECT_NEAR(grey(80, 60), 0.25, 1e-6);
  EXPECT_NEAR(grey(cx, cy), 0.25, 1e-6);
}

// The Render output mixes the occlusion colour in by 1 - ao over the colour it has without.
TEST(Occlusion, RenderOutputMixesTheOcclusionColour) {
  TestScene s(160, 120);
  floorScene(s, 1);
  s.input.settings.aoColor[0] = 1;  // red where fully occluded
  flhost::ThreadedParallelFor pf(3);
  auto render = [&](const TestScene& t) {
    const fl::RenderBuild b = t.build();
    std::vector<float> O(size_t(b.frame.outPitch) * b.frame.outH);
    fl::renderCPU(b, nullptr, nullptr, nullptr, O.data(), std::ref(pf));
    return O;
  };
  const std::vector<float> on = render(s);
  s.input.settings.aoOn = false;
  const std::vector<float> off = render(s);
  s.input.settings.aoOn = true;
  Frame fr(s);
  fr.run(fl::PassKind::GBuffer);
  fr.run(fl::PassKind::Occlusion);
  int bx, by;
  ASSERT_TRUE(fr.pixel(50 - 23, 0, 0, bx, by));
  EXPECT_LT(fr.ao(bx, by), 0.9f);
  for (const auto& [x, y] : {std::pair{bx, by}, std::pair{80, 60}}) {
    const size_t i = size_t(y) * size_t(fr.b.frame.outPitch) + 4 * size_t(x);
    const float ao = fr.ao(x, y);
    // stored blue, green, red: red takes the occlusion colour, green and blue fade
    EXPECT_NEAR(on[i + 2], off[i + 2] * ao + (1 - ao), 1e-6) << x;
    EXPECT_NEAR(on[i + 1], off[i + 1] * ao, 1e-6) << x;
    EXPECT_NEAR(on[i], off[i] * ao, 1e-6) << x;
  }
}

// The example scenes of occlusion: each object stands inside one floor face, so no face the
// composite paints after an object (nearer by its centre) reaches under it. With occlusion 0
// wherever the g-buffer saw an instance, the Ambient Occlusion output is black there unless a
// face was painted over the instance the g-buffer saw.
TEST(Occlusion, ExampleObjectsAreNotPaintedOverByTheFloor) {
  for (const char* name : {"shadows-ao", "shadows-ao-maps", "shadows-ao-occlusion", "shadows-ao-shadows"}) {
    auto scene = flhost::loadDrawScene(fltest::sourcePath("examples/draw") + "/" + name + ".json");
    scene->input.settings.renderOutput = 1;  // Ambient Occlusion
    fl::RenderBuild b;
    fl::buildRender(scene->input, b);
    Frame fr(std::move(b));
    fr.run(fl::PassKind::GBuffer);
    const FLFrame& f = fr.b.frame;
    size_t seen = 0, over = 0;
    for (int y = 0; y < f.outH; ++y)
      for (int x = 0; x < f.outW; ++x) {
        fr.W[size_t(f.wAo) + fr.at(x, y)] = 0.0f;
        seen += fr.depth(x, y) > 0;
      }
    fr.run(fl::PassKind::Composite);
    for (int y = 0; y < f.outH; ++y)
      for (int x = 0; x < f.outW; ++x)
        over += fr.depth(x, y) > 0 && fr.O[size_t(y) * size_t(f.outPitch) + 4 * size_t(x)] > 0.9f;
    EXPECT_GT(seen, size_t(f.outW * f.outH) / 2) << name;
    EXPECT_LE(over, size_t(20)) << name << ": pixels where a nearer-painted face hides the instance seen";
  }
}

}  // namespace
