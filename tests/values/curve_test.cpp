// Curves and gradients: repair, evaluation and the integral table. Expected values are
// worked out by hand from the Hermite, smoothstep and Simpson formulas (derivations in
// the comments), not taken from the code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "values/curve.h"

namespace {

struct Pt {
  float x, y, tangent = 0;
  bool has = false;
};

fl::Curve curveOf(std::vector<Pt> pts, int linear = 0) {
  fl::Curve c;
  c.count = int32_t(pts.size());
  c.linear = linear;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    c.x[i] = pts[i].x;
    c.y[i] = pts[i].y;
    c.tangent[i] = pts[i].tangent;
    c.hasTangent[i] = pts[i].has ? 1 : 0;
  }
  return c;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

void expectPoints(const fl::Curve& c, std::vector<Pt> want) {
  ASSERT_EQ(c.count, int32_t(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(c.x[i], want[i].x) << i;
    EXPECT_EQ(c.y[i], want[i].y) << i;
    EXPECT_EQ(c.tangent[i], want[i].tangent) << i;
    EXPECT_EQ(c.hasTangent[i], want[i].has ? 1 : 0) << i;
  }
  for (int i = c.count; i < fl::kMaxCurvePoints; ++i) {
    EXPECT_EQ(c.x[i], 0.0f);
    EXPECT_EQ(c.y[i], 0.0f);
    EXPECT_EQ(c.tangent[i], 0.0f);
    EXPECT_EQ(c.hasTangent[i], 0);
  }
}

TEST(Curve, NewCurveIsTheConstantOne) {
  const fl::Curve c;
  EXPECT_EQ(c.count, 2);
  EXPECT_EQ(c.linear, 0);
  EXPECT_EQ(c.x[0], 0.0f);
  EXPECT_EQ(c.x[1], 1.0f);
  EXPECT_EQ(c.y[0], 1.0f);
  EXPECT_EQ(c.y[1], 1.0f);
  for (float x : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(fl::evalCurve(c, x), 1.0f);
}

TEST(Curve, ConstantClampsAndLeavesLaterSlots) {
  fl::Curve c = curveOf({{0, 0}, {0.5f, 0.5f}, {1, 1}}, 1);
  c.tangent[0] = 3;
  c.hasTangent[0] = 1;
  fl::setCurveConstant(c, 1.5f);
  EXPECT_EQ(c.count, 2);
  EXPECT_EQ(c.linear, 0);
  EXPECT_EQ(c.y[0], 1.0f);
  EXPECT_EQ(c.y[1], 1.0f);
  EXPECT_EQ(c.x[1], 1.0f);
  EXPECT_EQ(c.hasTangent[0], 0);
  EXPECT_EQ(c.tangent[0], 0.0f);
  EXPECT_EQ(c.x[2], 1.0f);  // slot 2 untouched
  fl::setCurveConstant(c, -0.2f);
  EXPECT_EQ(c.y[0], 0.0f);
}

TEST(Curve, BadCountsNormaliseToTheDefault) {
  for (int32_t count : {1, 33, 0, -5, 1000000}) {
    fl::Curve c = curveOf({{0, 0.3f}, {1, 0.2f}}, 1);
    c.count = count;
    fl::normalizeCurve(c);
    EXPECT_EQ(c.count, 2) << count;
    EXPECT_EQ(c.linear, 0);
    EXPECT_EQ(c.y[0], 1.0f);
    EXPECT_EQ(c.y[1], 1.0f);
    EXPECT_EQ(c.x[1], 1.0f);
  }
}

TEST(Curve, NormalisationCases) {
  struct Case {
    const char* what;
    std::vector<Pt> in;
    int linear;
    std::vector<Pt> out;
  };
  const std::vector<Case> cases = {
      {"closer than 1e-5 dropped", {{0, 0.2f}, {0.000005f, 0.9f}, {1, 0.4f}}, 0, {{0, 0.2f}, {1, 0.4f}}},
      {"last replaces a point at 0.99999 or more",
       {{0, 0}, {0.5f, 0.5f}, {0.999995f, 0.7f}, {1, 0.3f}},
       1,
       {{0, 0}, {0.5f, 0.5f}, {1, 0.3f}}},
      // The float nearest 0.99999 is 0.99998998..., below 0.99999: the last point is appended.
      {"a point just below 0.99999 stays",
       {{0, 0}, {0.5f, 0.5f}, {0.99999f, 0.7f}, {1, 0.3f}},
       0,
       {{0, 0}, {0.5f, 0.5f}, {0.99999f, 0.7f}, {1, 0.3f}}},
      // The next float up, 0.99999004..., is at or above 0.99999: the last point replaces it.
      {"a point at or above 0.99999 is replaced",
       {{0, 0}, {0.5f, 0.5f}, {std::nextafter(0.99999f, 1.0f), 0.7f}, {1, 0.3f}},
       0,
       {{0, 0}, {0.5f, 0.5f}, {1, 0.3f}}},
      {"sorted, clamped, repaired, ends pinned",
       {{0.7f, 2.0f}, {kNaN, kNaN}, {-0.5f, 0.3f}, {0.2f, -1.0f, 5000.0f, true}},
       7,
       {{0, 0.3f}, {0.2f, 0.0f, 1000.0f, true}, {0.5f, 1.0f}, {1, 1.0f}}},
      {"stable among equal x: the first is kept",
       {{0, 0.1f}, {0.5f, 0.2f}, {0.5f, 0.8f}, {1, 1}},
       0,
       {{0, 0.1f}, {0.5f, 0.2f}, {1, 1}}},
      {"non-finite tangent becomes 0", {{0, 0, kInf, true}, {1, 1, -kInf, false}}, 0, {{0, 0, 0, true}, {1, 1, 0}}},
      {"ends away from 0 and 1 are pinned", {{0.3f, 0.5f}, {0.6f, 0.6f}}, 0, {{0, 0.5f}, {1, 0.6f}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fl::Curve c = curveOf(k.in, k.linear);
    c.x[31] = 0.7f;  // a stale slot
    fl::normalizeCurve(c);
    EXPECT_EQ(c.linear, k.linear ? 1 : 0);
    expectPoints(c, k.out);
  }
}

TEST(Curve, EvaluationTable) {
  // Hermite on segment i with width w and t = (x - x_i) / w:
  //   y_i (2t^3 - 3t^2 + 1) + w m0 (t^3 - 2t^2 + t) + y_{i+1} (3t^2 - 2t^3) + w m1 (t^3 - t^2).
  const fl::Curve hump = curveOf({{0, 0}, {0.5f, 1}, {1, 0}});                      // every slope 0
  const fl::Curve inner = curveOf({{0, 0}, {0.25f, 0.5f}, {0.75f, 0.5f}, {1, 1}});  // inner slopes 2/3
  const fl::Curve diagonal = curveOf({{0, 0, 1, true}, {1, 1, 1, true}});           // Hermite gives t
  const fl::Curve steep = curveOf({{0, 0, 1000, true}, {1, 1}});
  const fl::Curve ramp = curveOf({{0, 0}, {0.4f, 1}, {1, 0.5f}}, 1);
  struct Case {
    const char* what;
    const fl::Curve* c;
    float x, want;
  };
  const Case cases[] = {
      {"hump at 0.25: t = 0.5, 3/4 - 1/4", &hump, 0.25f, 0.5f},
      {"hump at 0.125: t = 0.25, 3/16 - 2/64", &hump, 0.125f, 0.15625f},
      {"hump at the middle point", &hump, 0.5f, 1.0f},
      {"hump at 0.75", &hump, 0.75f, 0.5f},
      {"inner slopes at 0.5: 0.25 + 1/24 + 0.25 - 1/24", &inner, 0.5f, 0.5f},
      {"inner slopes at 0.375: 0.421875 + 0.046875 + 0.078125 - 0.015625", &inner, 0.375f, 0.53125f},
      {"tangents 1 at both ends give the diagonal", &diagonal, 0.3f, 0.3f},
      {"overshoot clamps to 1: 1000 x 0.081 + 0.028", &steep, 0.1f, 1.0f},
      {"linear first segment", &ramp, 0.2f, 0.5f},
      {"linear second segment: 1 + 0.5 (0.5 - 1)", &ramp, 0.7f, 0.75f},
      {"x below 0 reads at 0", &ramp, -3.0f, 0.0f},
      {"NaN reads at 0", &ramp, kNaN, 0.0f},
      {"x above 1 reads at 1", &ramp, 2.0f, 0.5f},
  };
  for (const Case& k : cases) EXPECT_NEAR(fl::evalCurve(*k.c, k.x), k.want, 2e-7f) << k.what;
  EXPECT_EQ(fl::evalCurve(ramp, -3.0f), fl::evalCurve(ramp, 0.0f));
  EXPECT_EQ(fl::evalCurve(ramp, kNaN), fl::evalCurve(ramp, 0.0f));
}

TEST(Curve, ZeroWidthSegmentGivesTheRightHandValue) {
  const fl::Curve two = curveOf({{0.5f, 0.2f}, {0.5f, 0.7f}}, 1);
  EXPECT_EQ(fl::evalCurve(two, 0.1f), 0.7f);
  const fl::Curve end = curveOf({{0, 0}, {1, 0.3f}, {1, 0.9f}}, 1);
  EXPECT_EQ(fl::evalCurve(end, 1.0f), 0.9f);
  // Widths at or below 1e-7 count as zero. The float nearest 1e-7 is 1.00000001e-7, just
  // above it: that segment is evaluated (t = 0 at its start gives the left value), and the
  // float below it is not.
  const fl::Curve narrow = curveOf({{0, 0.2f}, {1e-7f, 0.8f}}, 1);
  EXPECT_EQ(fl::evalCurve(narrow, 0.0f), 0.2f);
  const fl::Curve narrower = curveOf({{0, 0.2f}, {std::nextafter(1e-7f, 0.0f), 0.8f}}, 1);
  EXPECT_EQ(fl::evalCurve(narrower, 0.0f), 0.8f);
}

// A damaged record never makes evaluation read past its arrays: outside 2..32 points it
// reads as the default curve (the constant 1).
TEST(Curve, InvalidCountsEvaluateAsTheDefault) {
  for (int32_t count : {-1, 0, 1, 33, 1 << 30}) {
    fl::Curve c = curveOf({{0, 0}, {1, 0}}, 1);
    c.count = count;
    EXPECT_EQ(fl::evalCurve(c, 0.5f), 1.0f) << count;
  }
  fl::Curve full;
  full.count = 32;
  full.linear = 1;
  for (int i = 0; i < 32; ++i) full.x[i] = float(i) / 31.0f, full.y[i] = float(i % 2);
  EXPECT_NEAR(fl::evalCurve(full, 1.0f), 1.0f, 1e-6f);  // y[31] = 1
}

// A prepared curve reads the same floats as the curve itself, bit for bit, wherever x falls:
// at points, bucket edges and between, for sorted, raw and damaged curves alike.
TEST(Curve, PreparedCurveGivesTheSameFloats) {
  fl::Curve many;
  many.count = 32;
  for (int i = 0; i < 32; ++i) many.x[i] = float(i * i) / 961.0f, many.y[i] = float((i * 7) % 5) / 4.0f;
  many.tangent[9] = -3.5f, many.hasTangent[9] = 1;
  fl::Curve damaged = curveOf({{0, 0.5f}, {0.3f, 1}, {1, 0}});
  damaged.count = 40;
  const fl::Curve curves[] = {
      fl::Curve{},
      curveOf({{0, 0.25f}, {1, 0.25f}}),
      curveOf({{0, 0}, {0.5f, 1}, {1, 0}}),
      curveOf({{0, 0}, {0.25f, 0.5f}, {0.75f, 0.5f}, {1, 1}}),
      curveOf({{0, 0, 1, true}, {1, 1, -2, true}}),
      curveOf({{0, 0}, {0.4f, 1}, {1, 0.5f}}, 1),
      curveOf({{0.5f, 0.2f}, {0.5f, 0.7f}}, 1),                  // one segment of zero width
      curveOf({{0, 0}, {1, 0.3f}, {1, 0.9f}}),                   // a zero-width last segment
      curveOf({{0.2f, 0.1f}, {0.6f, 0.9f}}),                     // not from 0 to 1
      curveOf({{0, 0.3f}, {0.7f, 0.1f}, {0.2f, 0.8f}, {1, 1}}),  // unsorted, as stored
      curveOf({{0, 0.3f}, {kNaN, 0.1f}, {1, 1}}),
      curveOf({{0, kInf}, {0.5f, 0.1f}, {1, 1}}),
      many,
      damaged,
  };
  std::vector<float> xs = {kNaN, -kInf, -1.0f, -0.0f, 0.0f, 1e-40f, 1.0f, 2.0f, kInf};
  for (int i = 0; i <= 4096; ++i) xs.push_back(float(i) / 4096.0f);
  for (int b = 0; b <= 64; ++b)
    for (const float edge : {float(b) / 64.0f, float(b * b) / 961.0f})
      xs.insert(xs.end(), {std::nextafter(edge, -1.0f), edge, std::nextafter(edge, 2.0f)});
  for (std::size_t c = 0; c < std::size(curves); ++c) {
    fl::PreparedCurve prepared;
    fl::prepareCurve(curves[c], prepared);
    for (const float x : xs) {
      const float want = fl::evalCurve(curves[c], x), got = fl::evalCurve(prepared, x);
      EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << "curve " << c << " x " << x << ": " << want << " " << got;
    }
  }
}

TEST(Gradient, NewGradientAndInvalidCounts) {
  const fl::Gradient d;
  EXPECT_EQ(d.count, 2);
  EXPECT_EQ(d.linear, 1);
  float r, g, b;
  fl::evalGradient(d, 0.25f, r, g, b);
  EXPECT_EQ(r, 0.25f);
  EXPECT_EQ(g, 0.25f);
  EXPECT_EQ(b, 0.25f);

  fl::Gradient bad;
  bad.pos[0] = 0.5f;
  bad.r[0] = 0.9f;
  bad.count = 0;
  fl::evalGradient(bad, 0.5f, r, g, b);
  EXPECT_EQ(r, 1.0f);  // no stops: white
  EXPECT_EQ(g, 1.0f);
  EXPECT_EQ(b, 1.0f);
  for (int32_t count : {33, 1 << 30}) {  // beyond the arrays: the default gradient
    bad.count = count;
    fl::evalGradient(bad, 0.75f, r, g, b);
    EXPECT_EQ(r, 0.75f);
    EXPECT_EQ(b, 0.75f);
  }
  for (int32_t count : {0, 1, 33, -3}) {
    fl::Gradient n;
    n.count = count;
    n.linear = 0;
    n.r[1] = 0.5f;
    fl::normalizeGradient(n);
    EXPECT_EQ(n.count, 2);
    EXPECT_EQ(n.linear, 1);
    EXPECT_EQ(n.r[1], 1.0f);
  }
}

TEST(Gradient, NormalisationSortsAndClampsWithoutPinning) {
  fl::Gradient g;
  g.count = 3;
  g.linear = 5;
  const float in[3][4] = {{0.8f, 2.0f, 0.5f, kNaN}, {0.2f, -1.0f, 0.25f, 1.0f}, {kNaN, 0.1f, kInf, 0.3f}};
  for (int i = 0; i < 3; ++i) g.pos[i] = in[i][0], g.r[i] = in[i][1], g.g[i] = in[i][2], g.b[i] = in[i][3];
  g.pos[5] = 0.4f;
  fl::normalizeGradient(g);
  EXPECT_EQ(g.count, 3);
  EXPECT_EQ(g.linear, 1);
  const float want[3][4] = {{0.0f, 0.1f, 0.0f, 0.3f}, {0.2f, 0.0f, 0.25f, 1.0f}, {0.8f, 1.0f, 0.5f, 0.0f}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g.pos[i], want[i][0]) << i;
    EXPECT_EQ(g.r[i], want[i][1]) << i;
    EXPECT_EQ(g.g[i], want[i][2]) << i;
    EXPECT_EQ(g.b[i], want[i][3]) << i;
  }
  EXPECT_EQ(g.pos[5], 0.0f);
}

TEST(Gradient, EvaluationTable) {
  // Fire: 0.35 A01500 and 0.65 FF8A00 around 0.5; smooth: t = 0.5 stays 0.5 after
  // t*t*(3-2t), so the colour is the average of the two stops.
  fl::Gradient fire;
  fire.linear = 0;
  fl::setGradientPreset(2, fire);
  ASSERT_EQ(fire.linear, 0);
  float r, g, b;
  fl::evalGradient(fire, 0.5f, r, g, b);
  EXPECT_NEAR(r, (160.0f / 255 + 1.0f) / 2, 1e-6f);
  EXPECT_NEAR(g, (21.0f + 138.0f) / 2 / 255, 1e-6f);
  EXPECT_EQ(b, 0.0f);
  // Smooth at 0.2 between 0 and 0.35: t = 4/7, s = t^2 (3 - 2t) = 16/49 x 13/7 = 208/343.
  fl::evalGradient(fire, 0.2f, r, g, b);
  EXPECT_NEAR(r, 208.0f / 343 * 160 / 255, 1e-6f);
  fire.linear = 1;
  fl::evalGradient(fire, 0.2f, r, g, b);
  EXPECT_NEAR(r, 4.0f / 7 * 160 / 255, 1e-6f);
  EXPECT_NEAR(g, 4.0f / 7 * 21 / 255, 1e-6f);

  fl::Gradient inset;
  inset.count = 2;
  inset.pos[0] = 0.2f, inset.r[0] = 1, inset.g[0] = 0, inset.b[0] = 0;
  inset.pos[1] = 0.8f, inset.r[1] = 0, inset.g[1] = 0, inset.b[1] = 1;
  fl::evalGradient(inset, 0.1f, r, g, b);
  EXPECT_EQ(r, 1.0f);
  fl::evalGradient(inset, kNaN, r, g, b);
  EXPECT_EQ(r, 1.0f);
  fl::evalGradient(inset, 0.9f, r, g, b);
  EXPECT_EQ(b, 1.0f);
  EXPECT_EQ(r, 0.0f);
  fl::evalGradient(inset, 0.5f, r, g, b);
  EXPECT_NEAR(r, 0.5f, 1e-6f);
  EXPECT_NEAR(b, 0.5f, 1e-6f);

  // Stops 1.00000001e-7 apart (the float nearest 1e-7) are wider than 1e-7: x halfway
  // between them gives t = 0.5 on a straight gradient, not the right-hand stop.
  fl::Gradient close;
  close.count = 3;
  close.pos[0] = 0, close.r[0] = 0;
  close.pos[1] = 1e-7f, close.r[1] = 1;
  close.pos[2] = 1, close.r[2] = 1;
  fl::evalGradient(close, 0.5e-7f, r, g, b);
  EXPECT_NEAR(r, 0.5f, 1e-6f);
  close.pos[1] = std::nextafter(1e-7f, 0.0f);  // at most 1e-7: t = 1
  fl::evalGradient(close, 0.5e-7f, r, g, b);
  EXPECT_EQ(r, 1.0f);
}

TEST(Gradient, Presets) {
  fl::Gradient g;
  fl::setGradientPreset(5, g);
  EXPECT_EQ(g.count, 7);
  EXPECT_EQ(g.linear, 1);
  EXPECT_EQ(g.pos[1], 0.17f);
  EXPECT_EQ(g.r[3], 0x33 / 255.0f);
  EXPECT_EQ(g.g[3], 0xDD / 255.0f);
  EXPECT_EQ(g.b[6], 1.0f);
  fl::Gradient before = g;
  for (int index : {6, -1, 100}) {
    fl::setGradientPreset(index, g);
    EXPECT_EQ(0, std::memcmp(&before, &g, sizeof g)) << index;
  }
  fl::setGradientPreset(3, g);  // Ice: 3 stops, the rest zero
  EXPECT_EQ(g.count, 3);
  EXPECT_EQ(g.r[0], 0x03 / 255.0f);
  EXPECT_EQ(g.pos[3], 0.0f);
  EXPECT_EQ(g.r[6], 0.0f);
  EXPECT_STREQ(fl::kGradientPresets[4].name, "Sunset");
}

TEST(CurveIntegral, TableFromSimpson) {
  float table[fl::kCurveIntegralSize];
  const fl::Curve one;
  fl::buildCurveIntegral(table, one);
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_NEAR(table[256], 1.0f, 1e-6f);
  EXPECT_NEAR(fl::curveIntegralAt(table, 0.5f), 0.5f, 1e-6f);

  // Simpson is exact for the quadratic x^2/2 of a straight ramp: entry k = (k/256)^2 / 2.
  const fl::Curve ramp = curveOf({{0, 0}, {1, 1}}, 1);
  fl::buildCurveIntegral(table, ramp);
  for (int k : {1, 64, 77, 200, 256}) EXPECT_NEAR(table[k], (k / 256.0) * (k / 256.0) / 2, 1e-7) << k;
  // Between entries 76 and 77 (u = 76.8): e76 + 0.8 (e77 - e76) = 0.0450012207.
  EXPECT_NEAR(fl::curveIntegralAt(table, 0.3f), 0.0450012207f, 1e-6f);

  // The hump is cubic on each half, which Simpson integrates exactly: each half is
  // 0.5 x the integral of 3t^2 - 2t^3 over 0..1 = 0.25.
  const fl::Curve hump = curveOf({{0, 0}, {0.5f, 1}, {1, 0}});
  fl::buildCurveIntegral(table, hump);
  EXPECT_NEAR(table[128], 0.25f, 1e-6f);
  EXPECT_NEAR(table[256], 0.5f, 1e-6f);

  const float at1 = table[256];
  for (float x : {0.0f, -1.0f, kNaN}) EXPECT_EQ(fl::curveIntegralAt(table, x), 0.0f);
  for (float x : {1.0f, 5.0f, kInf}) EXPECT_EQ(fl::curveIntegralAt(table, x), at1);
}

}  // namespace
