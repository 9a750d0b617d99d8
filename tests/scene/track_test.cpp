// Track evaluation, gap filling, set-up from a table and the origin predicates. Every
// expected value is worked out by hand from the formulas in the comments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/node_snapshot.h"
#include "scene/track.h"
#include "support/support.h"
#include "tables/node_tables.h"

namespace {

using fltest::kNaN;
constexpr double kFrame = 1.0 / 30.0;

fl::Track animated(int32_t interpolation, std::vector<double> samples, int32_t dims = 1, int64_t first = 0) {
  fl::Track t;
  t.dims = dims;
  t.interpolation = interpolation;
  t.animated = true;
  t.frameDuration = kFrame;
  t.firstFrame = first;
  t.samples = std::move(samples);
  t.defaults[0] = -7;
  return t;
}

double at(const fl::Track& t, double u) {  // u in frames from frame 0
  double out[4];
  t.evaluate(u * kFrame, out);
  return out[0];
}

struct EvalCase {
  int32_t interpolation;
  double u;
  double expected;
};

TEST(Track, EvaluatesLinearHoldAndCatmullRom) {
  const std::vector<double> ramp{10, 20, 40, 80, 160};
  const std::vector<double> curve{0, 10, 30, 60, 100};
  // Linear: a + (b - a) f. Hold: sample floor(u + 1e-6). Catmull-Rom: the cubic through
  // p0, a, b, p3 with the missing neighbours at either end replaced by a or b.
  const EvalCase rampCases[] = {
      {fl::kTrackLinear, -1, 10},  {fl::kTrackLinear, 0, 10},     {fl::kTrackLinear, 0.5, 15},
      {fl::kTrackLinear, 2.25, 50}, {fl::kTrackLinear, 4, 160},    {fl::kTrackLinear, 99, 160},
      {fl::kTrackHold, 1.7, 20},   {fl::kTrackHold, 2.9999995, 80}, {fl::kTrackHold, 2.999, 40},
      {fl::kTrackHold, 3.5, 80},   {7, 0.5, 15} /* unknown modes are linear */};
  for (const EvalCase& c : rampCases) {
    SCOPED_TRACE(testing::Message() << "interpolation " << c.interpolation << " u " << c.u);
    EXPECT_NEAR(at(animated(c.interpolation, ramp), c.u), c.expected, 1e-9);
  }
  const EvalCase curveCases[] = {
      // k 0, f 0.5: p0 = a = 0, b 10, p3 30: 0.5 (0 + 10 * 0.25 + 10 * 0.5 + 0) = 3.75
      {fl::kTrackCatmullRom, 0.5, 3.75},
      // k 1, f 0.5: p0 0, a 10, b 30, p3 60: 0.5 (0 + 10 * 0.25 + 30 * 0.5 + 20) = 18.75
      {fl::kTrackCatmullRom, 1.5, 18.75},
      // k 3, f 0.5: p0 30, a 60, b 100, p3 = b: 0.5 (-50/8 + 60/4 + 70/2 + 120) = 81.875
      {fl::kTrackCatmullRom, 3.5, 81.875},
      {fl::kTrackCatmullRom, 2, 30},
      {fl::kTrackCatmullRom, 1 + 1e-10, 10},  // a fraction below 1e-9 is the sample itself
  };
  for (const EvalCase& c : curveCases) {
    SCOPED_TRACE(testing::Message() << "u " << c.u);
    EXPECT_NEAR(at(animated(c.interpolation, curve), c.u), c.expected, 1e-9);
  }
}

TEST(Track, FallsBackToDefaults) {
  fl::Track still = animated(fl::kTrackLinear, {1, 2, 3});
  still.animated = false;
  for (double u : {-1e9, 0.0, 1.0, 1e9}) EXPECT_EQ(at(still, u), -7);

  fl::Track t = animated(fl::kTrackLinear, {1, 2, 3});
  double out[4];
  t.evaluate(std::numeric_limits<double>::infinity(), out);
  EXPECT_EQ(out[0], -7);
  t.evaluate(kNaN, out);
  EXPECT_EQ(out[0], -7);
  t.frameDuration = 0;
  EXPECT_EQ(at(t, 1), -7);
  fl::Track empty = animated(fl::kTrackLinear, {});
  EXPECT_EQ(at(empty, 1), -7);
}

TEST(Track, FirstFrameAndSeveralValues) {
  // Frames 10 and 11 hold (1, 2) and (3, 6); half way is (2, 4).
  fl::Track t = animated(fl::kTrackLinear, {1, 2, 3, 6}, 2, 10);
  double out[4] = {9, 9, 9, 9};
  t.evaluate(10.5 * kFrame, out);
  EXPECT_DOUBLE_EQ(out[0], 2);
  EXPECT_DOUBLE_EQ(out[1], 4);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0);

  fl::Track colour;
  colour.dims = 3;
  colour.defaults[0] = 0.5;
  colour.defaults[1] = 0.25;
  colour.defaults[2] = 1;
  colour.evaluate(0, out);
  EXPECT_EQ(out[0], 0.5);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(out[3], 0);  // a fourth value of a colour
}

TEST(Track, ResizeAndStore) {
  fl::Track t;
  t.dims = 2;
  t.resize(5, 7);
  ASSERT_EQ(t.samples.size(), 6u);
  EXPECT_EQ(t.firstFrame, 5);
  EXPECT_TRUE(std::isnan(t.samples[0]));
  const double v[2] = {std::numeric_limits<double>::infinity(), 4};
  t.store(6, v);
  EXPECT_EQ(t.samples[2], 0);  // non-finite stored as 0
  EXPECT_EQ(t.samples[3], 4);
  const double w[2] = {1, 1};
  t.store(4, w);  // before the range
  t.store(8, w);  // after it
  for (std::size_t i : {0u, 1u, 4u, 5u}) EXPECT_TRUE(std::isnan(t.samples[i]));
  t.resize(7, 5);
  EXPECT_TRUE(t.samples.empty());
  fl::Track none;
  none.resize(0, 10);
  EXPECT_TRUE(none.samples.empty());
}

struct GapCase {
  const char* what;
  int32_t interpolation;
  std::vector<double> samples;
  std::vector<double> filled;
};

TEST(Track, FillsGaps) {
  const GapCase cases[] = {
      {"linear between stored frames", fl::kTrackLinear, {0, kNaN, kNaN, kNaN, 8}, {0, 2, 4, 6, 8}},
      {"hold keeps the earlier value", fl::kTrackHold, {0, kNaN, kNaN, kNaN, 8}, {0, 0, 0, 0, 8}},
      {"before the first and after the last", fl::kTrackLinear, {kNaN, kNaN, 3, kNaN, 5, kNaN}, {3, 3, 3, 4, 5, 5}},
      {"nothing to fill", fl::kTrackLinear, {1, 2, 3}, {1, 2, 3}},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.what);
    fl::Track t = animated(c.interpolation, c.samples);
    t.fillGaps();
    EXPECT_TRUE(t.animated);
    ASSERT_EQ(t.samples.size(), c.filled.size());
    for (std::size_t i = 0; i < c.filled.size(); ++i) EXPECT_DOUBLE_EQ(t.samples[i], c.filled[i]) << i;
  }
  // Two values a frame: a frame counts as stored by its first value.
  fl::Track pair = animated(fl::kTrackLinear, {0, 10, kNaN, kNaN, 4, 30}, 2);
  pair.fillGaps();
  EXPECT_EQ(pair.samples, (std::vector<double>{0, 10, 2, 20, 4, 30}));

  fl::Track never = animated(fl::kTrackLinear, {kNaN, kNaN});
  never.fillGaps();
  EXPECT_FALSE(never.animated);
  EXPECT_TRUE(never.samples.empty());
  EXPECT_EQ(at(never, 1), -7);
}

TEST(Track, InitTracksFollowsRowKinds) {
  std::vector<fl::Track> tracks;
  fl::initTracks(fl::emitterParams.data(), fl::kEmitterParamRows, 53, &tracks);
  ASSERT_EQ(tracks.size(), 53u);
  struct Expect {
    int32_t index, dims, interpolation;
    double d0, d1;
  };
  const Expect expects[] = {
      {0, 0, 0, 0, 0},       // the input layer
      {2, 1, 1, 1, 0},       // "Type": popup, hold, item 1
      {4, 1, 0, 100, 0},     // "Particles Per Second"
      {5, 2, 0, 960, 540},   // "Origin": 50 % of 1920 and 1080
      {7, 0, 0, 0, 0},       // group start
      {18, 0, 0, 0, 0},      // path
      {26, 0, 0, 0, 0},      // curve
      {30, 0, 0, 0, 0},      // button
      {36, 1, 0, 0, 0},      // angle
      {46, 1, 0, 0, 0},      // "Node ID"
      {48, 1, 0, -1, 0},     // "Panel X"
      {52, 1, 0, 100, 0},    // "Controller Scale Z"
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.index);
    const fl::Track& t = tracks[std::size_t(e.index)];
    EXPECT_EQ(t.dims, e.dims);
    EXPECT_EQ(t.interpolation, e.interpolation);
    EXPECT_EQ(t.defaults[0], e.d0);
    EXPECT_EQ(t.defaults[1], e.d1);
    EXPECT_DOUBLE_EQ(t.frameDuration, 1.0 / 30.0);
    EXPECT_FALSE(t.animated);
  }
  fl::initTracks(fl::particleParams.data(), fl::kParticleParamRows, 74, &tracks);
  EXPECT_EQ(tracks[17].dims, 3);  // "Color"
  EXPECT_EQ(tracks[17].defaults[0], 1);
  EXPECT_EQ(tracks[58].dims, 3);  // shadow "Color"
  EXPECT_EQ(tracks[58].defaults[0], 0);
  EXPECT_EQ(tracks[10].interpolation, 1);  // check box
  EXPECT_EQ(tracks[10].defaults[0], 1);
  EXPECT_EQ(tracks[73].dims, 0);  // text

  // Fewer tracks than rows: set-up stops at the last track; more: the rest stay empty.
  fl::initTracks(fl::forceParams.data(), fl::kForceParamRows, 3, &tracks);
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[1].dims, 1);
  EXPECT_EQ(tracks[2].dims, 1);
  fl::initTracks(fl::forceParams.data(), fl::kForceParamRows, 20, &tracks);
  ASSERT_EQ(tracks.size(), 20u);
  EXPECT_EQ(tracks[14].dims, 1);  // "Panel Y"
  for (std::size_t j = 15; j < 20; ++j) EXPECT_EQ(tracks[j].dims, 0);
}

TEST(NodeSnapshot, ConstructorsByKind) {
  struct Case {
    fl::NodeSnapshot node;
    int32_t kind;
    std::size_t tracks;
  };
  const Case cases[] = {{fl::makeEmitterNode(), 1, 53},   {fl::makeParticleNode(), 2, 74},
                        {fl::makeForceNode(), 4, 15},     {fl::makeAuxiliaryNode(), 8, 33},
                        {fl::makeTurbulenceNode(), 16, 29}, {fl::makePathNode(), 32, 9},
                        {fl::makeTransformNode(), 64, 19}, {fl::makeReplicaNode(), 128, 97}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.node.kind, c.kind);
    EXPECT_EQ(c.node.tracks.size(), c.tracks);
    EXPECT_TRUE(c.node.active);
    EXPECT_EQ(c.node.maxLife, c.kind == 2 ? 2.0 : 0.0);
    EXPECT_EQ(c.node.tracks[0].dims, 0);
  }
  const fl::NodeSnapshot e = fl::makeEmitterNode();
  EXPECT_EQ(fl::evalCurve(e.emitterCurves.speedOverLife, 0.5f), 1.0f);
  EXPECT_EQ(fl::evalCurve(e.emitterCurves.moveWithEmitter, 0.5f), 0.0f);
  const fl::NodeSnapshot r = fl::makeReplicaNode();
  EXPECT_EQ(fl::evalCurve(r.replicaCurves.colorMixPathLife, 0.5f), 0.0f);
  EXPECT_EQ(fl::evalCurve(r.replicaCurves.trimReplicatesOverLife, 0.5f), 1.0f);
  float rgb[3];
  fl::evalGradient(r.replicaCurves.color, 0.25f, rgb[0], rgb[1], rgb[2]);
  EXPECT_NEAR(rgb[0], 0.25f, 1e-6);
  const fl::NodeSnapshot p = fl::makeParticleNode();
  fl::evalGradient(p.particleCurves.pathColor, 1.0f, rgb[0], rgb[1], rgb[2]);
  EXPECT_EQ(rgb[2], 1.0f);
  EXPECT_EQ(fl::evalCurve(p.particleCurves.colorMix, 0.3f), 1.0f);
  EXPECT_FALSE(p.pathShape.points);
}

TEST(NodeSnapshot, OriginPredicates) {
  for (int32_t i = -1; i <= 60; ++i) {
    const bool emitter = i == 5 || i == 6 || (i >= 36 && i <= 38) || (i >= 50 && i <= 52);
    EXPECT_EQ(fl::isEmitterOriginParam(i), emitter) << i;
    EXPECT_EQ(fl::isAuxiliaryOriginParam(i), i == 3 || i == 4) << i;
  }
  EXPECT_FALSE(fl::isEmitterOriginParam(53));
  EXPECT_FALSE(fl::isAuxiliaryOriginParam(2));
}

}  // namespace
