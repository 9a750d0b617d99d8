// The snapshot's read slots: node values through the records, out-of-range defaults, the
// nearest sampled frame of lights and outlines, seeds, Motion Path and Transform reads, and
// the end of a snapshot's life. Expected values are worked by hand from the stated rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <new>

#include "scene/snapshot.h"
#include "support/scene_builder.h"
#include "support/support.h"
#include "tables/node_tables.h"

namespace {

using fl::NodeKind;
using fltest::SceneBuilder;
using fltest::setAnimated;
using fltest::setStill;

using fltest::kNaN;
// Doubles hold every whole number up to 2^53 exactly, and the nearestSampleFrame cases below
// expect frame numbers to be clamped at this bound on both sides.
constexpr int64_t k2p53 = int64_t(1) << 53;

// One node of every kind, each holding values that differ from its record's defaults, and the
// modifiers aimed at the Particle (Node ID 2).
SceneBuilder everyKind() {
  SceneBuilder b;
  const int32_t e = b.add(NodeKind::Emitter, 1);
  setStill(b.node(NodeKind::Emitter, e), paramIndex(fl::EmitterParam::Speed), {77});
  // Two unequal samples, 5 and 6, make the rate vary, so emitterRateIsConstant must read 0 here,
  // while an index out of range reads 1.
  setAnimated(b.node(NodeKind::Emitter, e), paramIndex(fl::EmitterParam::ParticlesPerSecond), 0, {5, 6});
  fl::setCurveConstant(b.node(NodeKind::Emitter, e).emitterCurves.speedOverLife, 0.5f);
  fl::setCurveConstant(b.node(NodeKind::Emitter, e).emitterCurves.moveWithEmitter, 0.5f);
  // The third argument is the Node ID the new node is aimed at. The target slots turn that ID into
  // an index, so a modifier aimed at ID 2 reads back as target 0, the only Particle.
  const int32_t p = b.add(NodeKind::Particle, 2, 1);
  setStill(b.node(NodeKind::Particle, p), paramIndex(fl::ParticleParam::Life), {9});
  // maxLife is a field apart from the Life track. It is set to the same 9 so that particleMaxLife
  // agrees with what particleAt returns.
  b.node(NodeKind::Particle, p).maxLife = 9;
  fl::setGradientPreset(3, b.node(NodeKind::Particle, p).particleCurves.colorGradient);
  fl::setCurveConstant(b.node(NodeKind::Particle, p).particleCurves.sizeOverLife, 0.5f);
  const int32_t f = b.add(NodeKind::Force, 3, 2);
  setStill(b.node(NodeKind::Force, f), paramIndex(fl::ForceParam::Gravity), {5});
  fl::setCurveConstant(b.node(NodeKind::Force, f).forceCurve, 0.5f);
  const int32_t a = b.add(NodeKind::Auxiliary, 4, 2);
  setStill(b.node(NodeKind::Auxiliary, a), paramIndex(fl::AuxiliaryParam::Speed), {33});
  setAnimated(b.node(NodeKind::Auxiliary, a), paramIndex(fl::AuxiliaryParam::ParticlesPerSecond), 0, {5, 6});
  fl::setCurveConstant(b.node(NodeKind::Auxiliary, a).auxiliaryCurve, 0.5f);
  const int32_t t = b.add(NodeKind::Turbulence, 5, 2);
  setStill(b.node(NodeKind::Turbulence, t), paramIndex(fl::TurbulenceParam::NoiseScale), {7});
  fl::setCurveConstant(b.node(NodeKind::Turbulence, t).turbulenceCurve, 0.5f);
  const int32_t m = b.add(NodeKind::MotionPath, 6, 2);
  setStill(b.node(NodeKind::MotionPath, m), paramIndex(fl::MotionPathParam::ParticlesStart), {2});
  b.node(NodeKind::MotionPath, m).pathShape.points = std::make_shared<std::vector<fl::V3>>(3, fl::V3{1, 2, 3});
  fl::setCurveConstant(b.node(NodeKind::MotionPath, m).pathShape.followOverLife, 0.5f);
  const int32_t x = b.add(NodeKind::Transform, 7, 2);
  setStill(b.node(NodeKind::Transform, x), paramIndex(fl::TransformParam::ParticlesScale), {250});
  // The layer matrix needs both a nonzero layer ID and at least one sample. With either missing
  // the read returns false, and the table would see -2 in place of 4, the first matrix element.
  b.node(NodeKind::Transform, x).transformLayerId = 12;
  b.node(NodeKind::Transform, x).layerSamples.push_back({0.0, {4, 0, 0, 0, 4, 0, 0, 0, 4, 1, 2, 3}});
  const int32_t r = b.add(NodeKind::Replica, 8, 2);
  setStill(b.node(NodeKind::Replica, r), paramIndex(fl::ReplicaParam::Replicates), {7});
  fl::setCurveConstant(b.node(NodeKind::Replica, r).replicaCurves.colorMixPathLife, 0.5f);
  b.emitterOutline(e, b.outline(fltest::squareOutline(0, 0, 10)));
  b.finish();
  return b;
}

// Each slot read at index 0 (the node's own value) and out of range (the record default).
struct SlotCase {
  const char* name;
  std::function<double(const fl::ParamSource&, int32_t)> read;
  // A negative node value means that index 0 is not compared, as for the gradient and the two
  // hashed seeds. The fallback is compared whatever its sign: -1 stands for no target, -2 for a
  // missing point list or matrix.
  double node, fallback;
};

TEST(Snapshot, SlotsReadTheNodeInRangeAndDefaultsOutside) {
  const SceneBuilder b = everyKind();
  const fl::Snapshot& s = *b.snapshot;
  using S = const fl::ParamSource&;
  // Each reader calls one slot and reduces its result to a single double. Node curves are constant
  // 0.5, so the sampling place 0.3 does not matter. pathNodeStartsAtEmitter starts from 7, which
  // is neither answer, so the 0 expected out of range proves that the slot writes its output even
  // then.
  const std::vector<SlotCase> cases = {
      {"emitterAt", [](S p, int32_t i) { fl::EmitterParams o; p.emitterAt(i, 0, &o); return o.speed; }, 77, 50},
      {"emitterCurves speed", [](S p, int32_t i) { fl::EmitterCurves o; p.emitterCurves(i, &o); return double(fl::evalCurve(o.speedOverLife, 0.3f)); }, 0.5, 1},
      {"emitterCurves move", [](S p, int32_t i) { fl::EmitterCurves o; p.emitterCurves(i, &o); return double(fl::evalCurve(o.moveWithEmitter, 0.3f)); }, 0.5, 0},
      {"emitterRateIsConstant", [](S p, int32_t i) { return double(p.emitterRateIsConstant(i)); }, 0, 1},
      {"particleAt", [](S p, int32_t i) { fl::ParticleParams o; p.particleAt(i, 0, &o); return o.life; }, 9, 2},
      {"particleCurves gradient at 0.5", [](S p, int32_t i) {
         fl::ParticleCurves o; p.particleCurves(i, &o);
         float r, g, bl; fl::evalGradient(o.colorGradient, 0.5f, r, g, bl); return double(g); }, -1, 0.5},
      {"particleCurves size", [](S p, int32_t i) { fl::ParticleCurves o; p.particleCurves(i, &o); return double(fl::evalCurve(o.sizeOverLife, 0.3f)); }, 0.5, 1},
      {"particleMaxLife", [](S p, int32_t i) { return p.particleMaxLife(i); }, 9, 0},
      {"forceAt", [](S p, int32_t i) { fl::ForceParams o; p.forceAt(i, 0, &o); return o.gravity; }, 5, 0},
      {"forceCurve", [](S p, int32_t i) { fl::Curve o; p.forceCurve(i, &o); return double(fl::evalCurve(o, 0.3f)); }, 0.5, 1},
      {"forceTarget", [](S p, int32_t i) { return double(p.forceTarget(i)); }, 0, -1},
      {"forceSeed", [](S p, int32_t i) { return double(p.forceSeed(i)); }, -1, 1},
      {"auxiliaryAt", [](S p, int32_t i) { fl::AuxiliaryParams o; p.auxiliaryAt(i, 0, &o); return o.speed; }, 33, 100},
      {"auxiliaryCurve", [](S p, int32_t i) { fl::Curve o; p.auxiliaryCurve(i, &o); return double(fl::evalCurve(o, 0.3f)); }, 0.5, 1},
      {"auxiliaryRateIsConstant", [](S p, int32_t i) { return double(p.auxiliaryRateIsConstant(i)); }, 0, 1},
      {"turbulenceAt", [](S p, int32_t i) { fl::TurbulenceParams o; p.turbulenceAt(i, 0, &o); return o.noiseScale; }, 7, 100},
      {"turbulenceCurve", [](S p, int32_t i) { fl::Curve o; p.turbulenceCurve(i, &o); return double(fl::evalCurve(o, 0.3f)); }, 0.5, 1},
      {"turbulenceTarget", [](S p, int32_t i) { return double(p.turbulenceTarget(i)); }, 0, -1},
      {"turbulenceSeed", [](S p, int32_t i) { return double(p.turbulenceSeed(i)); }, -1, 1},
      {"pathNodeStartsAtEmitter", [](S p, int32_t i) { int32_t o = 7; p.pathNodeStartsAtEmitter(i, 0, &o); return double(o); }, 1, 0},
      {"pathNodeShape curve", [](S p, int32_t i) { fl::PathNodeShape o; p.pathNodeShape(i, &o); return double(fl::evalCurve(o.followOverLife, 0.3f)); }, 0.5, 1},
      {"pathNodeShape points", [](S p, int32_t i) { fl::PathNodeShape o; p.pathNodeShape(i, &o); return o.points ? double(o.points->size()) : -2.0; }, 3, -2},
      {"pathNodeTarget", [](S p, int32_t i) { return double(p.pathNodeTarget(i)); }, 0, -1},
      {"transformAt", [](S p, int32_t i) { fl::TransformParams o; p.transformAt(i, 0, &o); return o.particlesScale; }, 250, 100},
      {"transformTarget", [](S p, int32_t i) { return double(p.transformTarget(i)); }, 0, -1},
      {"transformLayerMatrixAt", [](S p, int32_t i) { float m[12] = {}; return p.transformLayerMatrixAt(i, 0, m) ? double(m[0]) : -2.0; }, 4, -2},
      {"replicaAt", [](S p, int32_t i) { fl::ReplicaParams o; p.replicaAt(i, 0, &o); return o.replicates; }, 7, 60},
      {"replicaCurves", [](S p, int32_t i) { fl::ReplicaCurves o; p.replicaCurves(i, &o); return double(fl::evalCurve(o.colorMixPathLife, 0.3f)); }, 0.5, 0},
      {"replicaTarget", [](S p, int32_t i) { return double(p.replicaTarget(i)); }, 0, -1},
      {"emitterOutlineAt", [](S p, int32_t i) { return p.emitterOutlineAt(i, 0) ? 1.0 : 0.0; }, 1, 0},
  };
  for (const SlotCase& c : cases) {
    if (c.node >= 0) {
      EXPECT_EQ(c.read(s, 0), c.node) << c.name << " at 0";
    }
    EXPECT_EQ(c.read(s, -1), c.fallback) << c.name << " at -1";
    // There is exactly one node of each kind, so index 1 equals the count and is the first index
    // past the end.
    EXPECT_EQ(c.read(s, 1), c.fallback) << c.name << " at the count";
  }
  // 1 is the seed for an index out of range, so a different value shows that the node was really
  // hashed. The exact hashes are checked in the seeds test.
  EXPECT_NE(s.forceSeed(0), 1u);
  EXPECT_NE(s.turbulenceSeed(0), 1u);
}

// A switched-off Force takes no index, so later Forces move down: the node stored second is read
// at index 0. Code that mixes node indices with Force indices would read the wrong node.
TEST(Snapshot, ModifierIndicesCountSwitchedOnNodesOnly) {
  SceneBuilder b;
  b.add(NodeKind::Particle, 2);
  // The inner add runs first and returns the node's index, which node then looks up. Gravity 1
  // marks the switched-off Force and gravity 2 the other, so the value read tells which one
  // answered.
  setStill(b.node(NodeKind::Force, b.add(NodeKind::Force, 0, 0, false)), paramIndex(fl::ForceParam::Gravity), {1});
  setStill(b.node(NodeKind::Force, b.add(NodeKind::Force, 0, 2)), paramIndex(fl::ForceParam::Gravity), {2});
  b.add(NodeKind::Auxiliary, 0, 0, false);
  b.add(NodeKind::Auxiliary);
  const fl::Snapshot& s = b.finish();
  EXPECT_EQ(s.forceCount(), 1);
  fl::ForceParams f;
  s.forceAt(0, 0, &f);
  EXPECT_EQ(f.gravity, 2);  // the second Force node, the first switched on
  // The target is the Particle's index, 0, and not its Node ID, 2.
  EXPECT_EQ(s.forceTarget(0), 0);
  EXPECT_EQ(s.auxiliaryCount(), 2);  // Auxiliaries are read by node index, on or off
  EXPECT_EQ(s.emitterCount(), 0);
  EXPECT_EQ(s.particleCount(), 1);
}

// The settings hold for the whole snapshot, so even a NaN time must return them unchanged.
TEST(Snapshot, SettingsAreTheFramesWhateverTheTime) {
  SceneBuilder b;
  b.snapshot->settings.worldScale = 3.5;
  fl::MainSettings out;
  for (double t : {0.0, -100.0, 1e9, kNaN}) {
    b.snapshot->settingsAt(t, &out);
    EXPECT_EQ(out.worldScale, 3.5);
  }
}

// The frame is time / duration, with halves rounded away from zero: 0.25 / 0.5 = 0.5 gives 1, and
// -0.5 gives -1. A time or duration that is not a number, or an infinite time, gives 0. A finite
// time whose quotient is too large, such as 1 s over a duration of 0, is clamped to 2^53, which
// keeps the result within int64_t.
TEST(Snapshot, NearestSampleFrameRoundsAndClamps) {
  struct Case {
    double time, duration;
    int64_t frame;
  } cases[] = {
      {0.25, 0.5, 1},      {-0.25, 0.5, -1},         {5.5, 0.5, 11},         {1.0, 1.0 / 30.0, 30},
      {kNaN, 0.5, 0},      {INFINITY, 0.5, 0},       {1e300, 0.5, k2p53},    {-1e300, 0.5, -k2p53},
      {1.0, 0.0, k2p53},   {0.0, 0.0, 0},            {1.0, 1e-300, k2p53},   {1.0, kNaN, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fl::nearestSampleFrame(c.time, c.duration), c.frame) << c.time << " / " << c.duration;
}

// Sampled frames 0, 1, 10 and 12 at 0.5 s a frame; the frame's own number marks each entry.
TEST(Snapshot, LightsAndOutlinesComeFromTheNearestSampledFrame) {
  SceneBuilder b;
  // The reads divide the time by this duration to get a frame number, so the expected frames below
  // hold for 0.5 s only.
  b.snapshot->trackFrameDuration = 0.5;
  std::map<int64_t, std::shared_ptr<fl::PathSet>> outlines;
  for (int64_t f : {0, 1, 10, 12}) {
    fl::Light l;
    l.layerIndex = int32_t(f);
    b.lightsAt(f, {l, l});
    // Each frame gets an outline object of its own, so comparing pointers is enough to tell which
    // frame was chosen.
    outlines[f] = fltest::squareOutline(float(f), 0, 1);
  }
  b.add(NodeKind::Emitter);
  b.emitterOutline(0, b.outline(nullptr, outlines));
  b.finish();
  const fl::Snapshot& s = *b.snapshot;
  struct Case {
    double time;
    int32_t frame;
  } cases[] = {{0.25, 1},  // frame 0.5 rounds to 1, which is sampled
               {5.5, 10},  // frame 11: 10 and 12 are as near, the earlier wins
               {5.75, 12}, {100, 12}, {-3, 0}, {kNaN, 0}, {0.6, 1}, {2.0, 1}, {3.0, 10}, {1e300, 12}, {-1e300, 0}};
  // The time is first rounded to a frame, then the nearest sampled frame is sought. 2.0 s is frame
  // 4, which is 3 from frame 1 and 6 from frame 10, so 1 is chosen; 3.0 s is frame 6, 5 from 1 and
  // 4 from 10, so 10 is chosen. Times outside the sampled range take the first or last entry, and
  // NaN counts as frame 0.
  for (const Case& c : cases) {
    // Five old entries go in and two must come out, which shows that the read replaces the list
    // and does not append to it.
    std::vector<fl::Light> lights(5);
    s.lightsAt(c.time, &lights);
    ASSERT_EQ(lights.size(), 2u) << c.time;
    EXPECT_EQ(lights[0].layerIndex, c.frame) << c.time;
    EXPECT_EQ(s.emitterOutlineAt(0, c.time), outlines[c.frame].get()) << c.time;
  }
}

// Without sampled frames an Emitter uses its source's still outline at any time. The three
// Emitters cover a source with a still outline, a source with neither kind, and no source at all.
TEST(Snapshot, LightsAndOutlinesWithoutSampledFrames) {
  SceneBuilder b;
  b.add(NodeKind::Emitter);
  b.add(NodeKind::Emitter);
  b.add(NodeKind::Emitter);
  const auto fallback = fltest::squareOutline(0, 0, 5);
  b.emitterOutline(0, b.outline(fallback));
  b.emitterOutline(1, b.outline(nullptr));
  b.finish();
  const fl::Snapshot& s = *b.snapshot;
  std::vector<fl::Light> lights(3);
  s.lightsAt(1.0, &lights);
  EXPECT_TRUE(lights.empty());  // cleared, not left as it came
  EXPECT_EQ(s.emitterOutlineAt(0, 7.0), fallback.get());
  EXPECT_EQ(s.emitterOutlineAt(1, 7.0), nullptr);  // a source without any outline
  EXPECT_EQ(s.emitterOutlineAt(2, 7.0), nullptr);  // an Emitter without a source
}

// The outline read must deal with such durations before it calls nearestSampleFrame, which clamps
// 1 s over 0 to frame 2^53. From there frame 9 would be the nearest and the wrong outline would
// come back.
TEST(Snapshot, OutlinesUseFrameZeroWhenTheDurationIsNotPositive) {
  SceneBuilder b;
  b.add(NodeKind::Emitter);
  const auto at0 = fltest::squareOutline(0, 0, 1), at9 = fltest::squareOutline(9, 0, 1);
  b.emitterOutline(0, b.outline(nullptr, {{-4, at0}, {9, at9}}));
  b.snapshot->trackFrameDuration = 0;
  EXPECT_EQ(b.snapshot->emitterOutlineAt(0, 100.0), at0.get());  // frame 0: -4 is nearer than 9
  b.snapshot->trackFrameDuration = -1;
  EXPECT_EQ(b.snapshot->emitterOutlineAt(0, 100.0), at0.get());
}

TEST(Snapshot, SeedsHashTheNodeIdOrThePlaceOnTheLayer) {
  SceneBuilder b;
  b.add(NodeKind::Force, 1);
  b.add(NodeKind::Force, 0);
  b.add(NodeKind::Turbulence, 1);
  b.finish();
  // This Force was added with Node ID 0, so its effectIndex supplies the number to hash. The added
  // 2^31 keeps it apart from positive 32-bit Node IDs. With id = 2147483651, x is 3656444224
  // before mixing.
  b.snapshot->forces[1].effectIndex = 3;  // no Node ID: 2^31 + 3
  // x = 2135587861 - id x 1640531527 and 1013904242 - id x 2048144789 (mod 2^32), then mixed.
  EXPECT_EQ(b.snapshot->forceSeed(0), 4178390458u);
  EXPECT_EQ(b.snapshot->forceSeed(1), 223419378u);
  // The Turbulence shares Node ID 1 with the first Force but must not share its seed. The other
  // pair of constants gives x = 3260726749 here, against 495056334 for the Force.
  EXPECT_EQ(b.snapshot->turbulenceSeed(0), 349597239u);
}

// The value is rounded to a menu item, and items from 2 up mean yes: 1.5 becomes 2 and gives 1,
// while 1.4 becomes 1 and gives 0. Values that are not finite give 0.
TEST(Snapshot, PathNodeStartsAtEmitter) {
  struct Case {
    double value;
    int32_t out;
  } cases[] = {{1.5, 1}, {1.4, 0}, {kNaN, 0}, {2, 1}, {3, 1}, {1, 0}, {-INFINITY, 0}};
  for (const Case& c : cases) {
    SceneBuilder b;
    setStill(b.node(NodeKind::MotionPath, b.add(NodeKind::MotionPath)), paramIndex(fl::MotionPathParam::ParticlesStart), {c.value});
    b.finish();
    int32_t out = 7;
    b.snapshot->pathNodeStartsAtEmitter(0, 0, &out);
    EXPECT_EQ(out, c.out) << c.value;
  }
  SceneBuilder b;
  b.add(NodeKind::MotionPath);
  setStill(b.node(NodeKind::MotionPath, 0), paramIndex(fl::MotionPathParam::ParticlesStart), {2});
  // The value 2 set above would give 1 with all tracks present. After the cut the slot must notice
  // that the track is gone and answer 0, not index past the end of the vector.
  b.node(NodeKind::MotionPath, 0).tracks.resize(fl::kTraluneParamRows);  // one track short
  b.finish();
  int32_t out = 7;
  b.snapshot->pathNodeStartsAtEmitter(0, 0, &out);
  EXPECT_EQ(out, 0);
}

TEST(Snapshot, PathNodeShapeSharesThePointsAndDropsTheOldReference) {
  SceneBuilder b;
  b.add(NodeKind::MotionPath);
  auto points = std::make_shared<std::vector<fl::V3>>(2, fl::V3{1, 1, 1});
  b.node(NodeKind::MotionPath, 0).pathShape.points = points;
  b.finish();
  auto held = std::make_shared<std::vector<fl::V3>>();
  fl::PathNodeShape shape;
  // held now has two owners. When the slot assigns the node's points to shape, this second
  // reference must be released, which brings the count back to 1.
  shape.points = held;
  b.snapshot->pathNodeShape(0, &shape);
  EXPECT_EQ(shape.points, points);
  EXPECT_EQ(points.use_count(), 3);  // ours, the node's, the copy
  EXPECT_EQ(held.use_count(), 1);
}

// Samples lie at 0, 1 and 2 s, and their times are compared directly, without rounding to frames.
// 0.5 s is as near to 0 as to 1 and takes the earlier, while 0.6 s takes 1. Times beyond either
// end take the end sample, and NaN takes the first.
TEST(Snapshot, TransformLayerMatrixTakesTheNearestSampleAndTheEarlierOnATie) {
  SceneBuilder b;
  b.add(NodeKind::Transform);
  fl::NodeSnapshot& n = b.node(NodeKind::Transform, 0);
  n.transformLayerId = 5;
  for (int i = 0; i < 3; ++i) {
    fl::LayerSample s;
    s.time = i;
    s.matrix[0] = float(10 + i);
    s.matrix[11] = float(-i);
    n.layerSamples.push_back(s);
  }
  b.finish();
  struct Case {
    double time;
    float m0;
  } cases[] = {{0.5, 10}, {1.5, 11}, {0.6, 11}, {-5, 10}, {9, 12}, {kNaN, 10}};
  for (const Case& c : cases) {
    float m[12] = {};
    EXPECT_TRUE(b.snapshot->transformLayerMatrixAt(0, c.time, m));
    EXPECT_EQ(m[0], c.m0) << c.time;
    // The first and last elements come from the same sample i, as 10 + i and -i, so m[11] = 10 -
    // m[0]. For i = 2 that is 12 and -2. A copy that stopped short of twelve floats would fail
    // here.
    EXPECT_EQ(m[11], 10 - c.m0) << c.time;
  }
  float m[12] = {};
  b.snapshot->transforms[0].transformLayerId = 0;  // no layer chosen
  EXPECT_FALSE(b.snapshot->transformLayerMatrixAt(0, 0, m));
  // The layer ID is put back so that the empty sample list alone accounts for the next false.
  b.snapshot->transforms[0].transformLayerId = 5;
  b.snapshot->transforms[0].layerSamples.clear();
  EXPECT_FALSE(b.snapshot->transformLayerMatrixAt(0, 0, m));
}

// The host frees pre-render data through a deleter: end the life, then free the memory.
TEST(Snapshot, DestroyReleasesEverySharedMember) {
  // The snapshot lives in a stack buffer, so destroySnapshot may only run the destructor; freeing
  // this memory would be undefined behaviour. alignas is needed because a plain byte array does
  // not guarantee the alignment placement new requires.
  alignas(fl::Snapshot) unsigned char storage[sizeof(fl::Snapshot)];
  auto* s = new (storage) fl::Snapshot;
  auto outline = fltest::squareOutline(0, 0, 4);
  auto frameOutline = fltest::squareOutline(1, 0, 4);
  auto mesh = std::make_shared<fl::Mesh>();
  auto points = std::make_shared<std::vector<fl::V3>>(4);
  // Both frames share one outline, so with the test's own pointer its count is 3. The destructor
  // has to drop both map entries to bring it back to 1.
  s->outlineSources.push_back({outline, {{0, frameOutline}, {1, frameOutline}}});
  s->particleMeshes.push_back(mesh);
  s->particles.push_back(fl::makeParticleNode());
  s->particles[0].mesh = mesh;
  s->pathNodes.push_back(fl::makePathNode());
  s->pathNodes[0].pathShape.points = points;
  s->masks.push_back({std::vector<fl::V3>(100), 1, false, 1.0f, {0, 0}, 0.0f, false});
  EXPECT_EQ(frameOutline.use_count(), 3);
  fl::destroySnapshot(s);
  // A count of 1 means that only the test's own pointer is left. The mesh had two owners inside
  // the snapshot, the mesh list and the Particle, and both must have let go.
  EXPECT_EQ(outline.use_count(), 1);
  EXPECT_EQ(frameOutline.use_count(), 1);
  EXPECT_EQ(mesh.use_count(), 1);
  EXPECT_EQ(points.use_count(), 1);
  // A null pointer must be accepted, so a caller need not check before destroying.
  fl::destroySnapshot(nullptr);
}

}  // namespace
