// The scene hashes: primitives and empty-scene values worked by hand from the mixing scheme
// (FNV-1a 64 over 8-byte little-endian values, closed by MurmurHash3's finaliser), and what
// each hash must and must not see.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "scene/graph_wiring.h"
#include "scene/hash_mix.h"
#include "scene/scene_hash.h"
#include "support/scene_builder.h"
#include "support/support.h"
#include "tables/node_tables.h"

namespace {

using fl::NodeKind;
using fltest::SceneBuilder;
using fltest::setAnimated;
using fltest::setStill;

using fltest::kNaN;
// Track positions come from the parameter enums, so the tests follow the table if its rows move.
// The std::size_t ones index `tracks` directly, while kSpeed is an int32_t because it is handed to
// setStill.
constexpr std::size_t kLegacyType = paramIndex(fl::EmitterParam::LegacyType);
constexpr std::size_t kRate = paramIndex(fl::EmitterParam::ParticlesPerSecond);
constexpr int32_t kSpeed = paramIndex(fl::EmitterParam::Speed);
constexpr std::size_t kNoiseScale = paramIndex(fl::TurbulenceParam::NoiseScale);

// The time base fields are frame duration, loop flag, loop start and loop length. With the flag
// off the last two are placeholders.
fl::TimeBase noLoop(double d = 1.0 / 30.0) { return {d, false, 0, 1}; }

TEST(HashMix, PrimitivesFromTheGraphSeed) {
  const uint64_t g = fl::kGraphHashSeed;
  // Applies one mixing step to the graph seed and closes the hash, so each expectation below pins
  // a single primitive.
  auto mixed = [&](auto mix) {
    uint64_t h = g;
    mix(h);
    return fl::finalizeHash(h);
  };
  EXPECT_EQ(fl::finalizeHash(g), 0x8B8ECBBD7B174888ull);
  EXPECT_EQ(mixed([](uint64_t& h) { fl::mixU64(h, 1); }), 0xFD2341E90F342C42ull);
  EXPECT_EQ(mixed([](uint64_t& h) { fl::mixInt(h, -1); }), 0x85BB31448F251DC5ull);
  EXPECT_EQ(mixed([](uint64_t& h) { fl::mixDouble(h, 1.0 / 30.0); }), 0xA284D6D2B8A0AE61ull);
  EXPECT_EQ(mixed([](uint64_t& h) { fl::mixText(h, "FL-FORCES"); }), 0x2F8231EDE8E48753ull);
  EXPECT_EQ(mixed([](uint64_t& h) { fl::mixBool(h, true); }), 0xFD2341E90F342C42ull);  // as u64 1
  EXPECT_EQ(mixed([](uint64_t& h) { fl::mixBool(h, false); }), mixed([](uint64_t& h) { fl::mixU64(h, 0); }));
  // The two zeros have different bit patterns, so mixDouble has to turn -0.0 into +0.0 first; +0.0
  // is all zero bits and therefore equals the integer 0.
  EXPECT_EQ(mixed([](uint64_t& h) { fl::mixDouble(h, -0.0); }), mixed([](uint64_t& h) { fl::mixU64(h, 0); }));
  EXPECT_EQ(mixed([](uint64_t& h) { fl::mixCount(h, 1); }), 0xFD2341E90F342C42ull);
  // A float is widened to double before mixing, so the same number hashes alike from either type.
  EXPECT_EQ(mixed([](uint64_t& h) { fl::mixFloat(h, 0.5f); }), mixed([](uint64_t& h) { fl::mixDouble(h, 0.5); }));
  // A missing path set still leaves a mark in the hash, -7 taken as an unsigned 64-bit value,
  // rather than being skipped.
  EXPECT_EQ(mixed([](uint64_t& h) { fl::hashPathSet(h, nullptr); }),
            mixed([](uint64_t& h) { fl::mixU64(h, uint64_t(-7)); }));
}

TEST(SceneHash, EmptySceneValues) {
  SceneBuilder b;
  fl::Snapshot& s = b.finish();
  // These literals pin the hash format itself: a change to the seed, to the mixing or to the order
  // in which parts are mixed shows up here, even where the comparing tests below still pass.
  EXPECT_EQ(s.graphHash(), 0x21CED6882B61AF2Aull);
  EXPECT_EQ(fl::contentHash(s), 0x87ACDFDE8F8EDC5Bull);
  EXPECT_EQ(s.frameHash(6, noLoop(), 5), 0x8A894E301355331Bull);
  // With the first frame at 5, frame 6 has one frame behind it, namely 5. Frame 5 and all earlier
  // ones have none, and then the answer is the bare graph hash.
  EXPECT_EQ(s.frameHash(5, noLoop(), 5), s.graphHash());
  EXPECT_EQ(s.frameHash(-9, noLoop(), 5), s.graphHash());
  s.cacheParameters = false;
  // The graph hash is stored, so a changed setting reaches it only after finishGraph has run
  // again.
  fl::finishGraph(s);
  EXPECT_EQ(s.graphHash(), 0x4C630BE287666D88ull);
}

// Two Emitters, two Particles, two Forces and two Auxiliaries with every track animated over
// frames 0..39 (value = frame x (track + 1)), plus a Turbulence.
SceneBuilder animatedScene(double d = 1.0 / 30.0) {
  SceneBuilder b;
  // The scene frame and the samples of each track share the duration d, so one frame corresponds
  // to one sample.
  b.snapshot->trackFrameDuration = d;
  for (NodeKind k : {NodeKind::Emitter, NodeKind::Particle, NodeKind::Force, NodeKind::Auxiliary})
    for (int i = 0; i < 2; ++i) {
      fl::NodeSnapshot& n = b.node(k, b.add(k, i + 1, i));
      for (std::size_t j = 0; j < n.tracks.size(); ++j) {
        const int32_t dims = n.tracks[j].dims;
        // A track without values has nothing to animate.
        if (dims == 0) continue;
        std::vector<double> samples;
        // Values of one frame lie side by side, then the next frame follows. For track 1, frame 3,
        // value 1 the sample is 3 x 2 + 1 = 7.
        for (int64_t f = 0; f < 40; ++f)
          for (int32_t v = 0; v < dims; ++v) samples.push_back(double(f) * double(j + 1) + v);
        setAnimated(n, int32_t(j), 0, samples, d);
      }
    }
  b.add(NodeKind::Turbulence);
  b.finish();
  return b;
}

TEST(SceneHash, ChainGrowsLazilyAndAnswersEarlierFramesFromItself) {
  SceneBuilder b = animatedScene();
  fl::Snapshot& s = *b.snapshot;
  // Entry k of the chain covers k frames, so frame 10 with first frame 0 needs entry 10 and hence
  // 11 entries.
  const uint64_t h10 = s.frameHash(10, noLoop(), 0);
  EXPECT_EQ(s.hashChain.size(), 11u);  // the start and frames 0..9
  EXPECT_EQ(s.hashChain.front(), fl::kHashChainStart);
  const uint64_t h8Fresh = animatedScene().snapshot->frameHash(8, noLoop(), 0);
  // A changed sample after the chain was built does not show at frame 8: it was not recomputed.
  s.emitters[0].tracks[kLegacyType].samples[4] = -1;
  // The sample is altered without finishGraph, which leaves the stored chain in place. Getting the
  // old value for frame 8 therefore proves that entry 8 was looked up; a recomputation would have
  // read the altered frame 4.
  EXPECT_EQ(s.frameHash(8, noLoop(), 0), h8Fresh);
  EXPECT_EQ(s.hashChain.size(), 11u);
  EXPECT_EQ(s.frameHash(10, noLoop(), 0), h10);
  EXPECT_NE(h8Fresh, h10);
}

TEST(SceneHash, AnotherFirstFrameOrTimeBaseRebuildsTheChain) {
  SceneBuilder b = animatedScene();
  fl::Snapshot& s = *b.snapshot;
  // Leaves a chain for frames 0..11 behind, which the first case must discard.
  s.frameHash(12, noLoop(), 0);
  struct Case {
    const char* name;
    fl::TimeBase tb;
    int64_t first;
  } cases[] = {{"first frame", noLoop(), 2},
               {"duration", noLoop(1.0 / 25.0), 0},
               {"loop flag", {1.0 / 30.0, true, 0, 1}, 0},
               {"loop start", {1.0 / 30.0, true, 1, 5}, 0},
               {"loop length", {1.0 / 30.0, true, 1, 6}, 0},
               {"NaN duration", noLoop(kNaN), 0}};
  for (const Case& c : cases) {
    const uint64_t fresh = animatedScene().snapshot->frameHash(12, c.tb, c.first);
    EXPECT_EQ(s.frameHash(12, c.tb, c.first), fresh) << c.name;
    // A chain that was rebuilt has the size for its own first frame: first frame 2 gives 12 - 2 +
    // 1 = 11 entries.
    EXPECT_EQ(s.hashChain.size(), std::size_t(12 - c.first + 1)) << c.name;
  }
  // NaN never equals itself: every call starts over, and still answers the same.
  const uint64_t again = s.frameHash(12, noLoop(kNaN), 0);
  EXPECT_EQ(again, animatedScene().snapshot->frameHash(12, noLoop(kNaN), 0));
}

// Each chain entry k covers frames first .. first + k - 1: the entry for frame a mixes the
// parameter hashes of the frames before it, wrapped into the loop when the time base loops.
TEST(SceneHash, ChainFollowsTheFormulaAndWrapsIntoTheLoop) {
  SceneBuilder b = animatedScene();
  fl::Snapshot& s = *b.snapshot;
  const fl::TimeBase loop{1.0 / 30.0, true, 2, 3};  // frames 2, 3, 4: frames 1 .. 6 read 4 2 3 4 2 3
  uint64_t c = fl::kHashChainStart;
  // The running value is multiplied before the frame's parameter hash is mixed in, so the result
  // depends on the order of the frames and not merely on which ones occurred. Frame 1 lies before
  // the loop and wraps backwards to 4.
  for (int64_t f : {4, 2, 3, 4, 2, 3}) c = fl::finalizeHash(fl::paramHashAt(s, f) ^ (c * fl::kHashBytePrime));
  // Frame 7 with first frame 1 has six frames behind it, hence the six steps above. The graph hash
  // joins only at this point, outside the chain.
  EXPECT_EQ(s.frameHash(7, loop, 1), fl::finalizeHash(s.graphHash() ^ (c * fl::kFrameHashMultiplier)));
  // A change outside the loop is never seen through it, but is without it.
  const uint64_t looped = s.frameHash(20, loop, 0), straight = s.frameHash(20, noLoop(), 0);
  SceneBuilder changed = animatedScene();
  // finishGraph is not needed here: this scene has no chain yet, and the graph hash does not
  // contain animated samples. Frame 10 lies outside the loop 2..4 but within the frames 0..19 read
  // without looping.
  changed.snapshot->emitters[0].tracks[kLegacyType].samples[10] = -1;
  EXPECT_EQ(changed.snapshot->frameHash(20, loop, 0), looped);
  EXPECT_NE(changed.snapshot->frameHash(20, noLoop(), 0), straight);
}

TEST(SceneHash, FarFramesAreAnsweredWithTheLastChainEntry) {
  SceneBuilder b;
  fl::Snapshot& s = b.finish();
  const int64_t max = std::numeric_limits<int64_t>::max();
  // The number of frames behind the asked one has to be capped without forming this difference as
  // a signed value, where it would overflow.
  const uint64_t far = s.frameHash(max, noLoop(), -1);  // max - (-1) does not fit an int64
  EXPECT_EQ(s.hashChain.size(), std::size_t(fl::kMaxHashedFrames) + 1);
  // From first frame -1, frame kMaxHashedFrames - 1 has exactly kMaxHashedFrames frames behind it
  // and so uses the last entry. One frame less uses the entry before it and differs, which shows
  // that the cap is not reached too early.
  EXPECT_EQ(s.frameHash(fl::kMaxHashedFrames - 1, noLoop(), -1), far);
  EXPECT_NE(s.frameHash(fl::kMaxHashedFrames - 2, noLoop(), -1), far);
  // The opposite end of the range: just three frames, max - 3 to max - 1, so stepping through them
  // must not run past the largest int64.
  s.frameHash(max, noLoop(), max - 3);  // the frames just below the largest
  EXPECT_EQ(s.hashChain.size(), 4u);
}

TEST(SceneHash, WhatEachHashSees) {
  const SceneBuilder base = animatedScene();
  const fl::Snapshot& s0 = *base.snapshot;
  // `graph` and `content` say whether the change must alter the respective hash. The false entries
  // matter as much as the true ones: a Turbulence or texture change must leave the graph hash
  // alone, and an animated sample belongs to the parameter hash instead.
  struct Case {
    const char* name;
    std::function<void(fl::Snapshot&)> change;
    bool graph, content;
  } cases[] = {
      {"Turbulence value", [](fl::Snapshot& s) { s.turbulences[0].tracks[kNoiseScale].defaults[0] = 3; }, false, true},
      {"Turbulence curve", [](fl::Snapshot& s) { fl::setCurveConstant(s.turbulences[0].turbulenceCurve, 0.2f); }, false, true},
      {"static Emitter value", [](fl::Snapshot& s) { setStill(s.emitters[0], kSpeed, {12}); }, true, true},
      {"Emitter curve", [](fl::Snapshot& s) { fl::setCurveConstant(s.emitters[1].emitterCurves.speedOverLife, 0.2f); }, true, true},
      {"Particle gradient", [](fl::Snapshot& s) { fl::setGradientPreset(2, s.particles[0].particleCurves.pathColor); }, true, true},
      {"Particle max life", [](fl::Snapshot& s) { s.particles[1].maxLife = 4; }, true, true},
      {"Force switch", [](fl::Snapshot& s) { s.forces[1].active = false; }, true, true},
      {"Auxiliary Input ID", [](fl::Snapshot& s) { s.auxiliaries[0].inputId = 9; }, true, true},
      {"animated sample", [](fl::Snapshot& s) { s.emitters[0].tracks[kRate].samples[3] = 2; }, false, true},
      {"Texture layer", [](fl::Snapshot& s) { s.particles[0].textureLayerId = 3; }, false, true},
      {"model path", [](fl::Snapshot& s) { s.particles[0].objPath = "a.obj"; }, false, true},
  };
  for (const Case& c : cases) {
    // A new scene for each case keeps the changes apart. finishGraph comes after the change
    // because graphHash would otherwise return the value stored before it.
    SceneBuilder b = animatedScene();
    c.change(*b.snapshot);
    fl::finishGraph(*b.snapshot);
    EXPECT_EQ(b.snapshot->graphHash() != s0.graphHash(), c.graph) << c.name;
    EXPECT_EQ(fl::contentHash(*b.snapshot) != fl::contentHash(s0), c.content) << c.name;
  }
}

// One animated track of one node of a kind, changed at frame 3: the parameter hash (and so the
// frame hash) sees only the kinds that drive emission; the content hash sees every kind.
TEST(SceneHash, ParamHashSeesOnlyTheKindsThatDriveEmission) {
  struct Case {
    NodeKind kind;
    int32_t param;
    bool drivesEmission;
  } cases[] = {
      {NodeKind::Emitter, paramIndex(fl::EmitterParam::Speed), true},
      {NodeKind::Particle, paramIndex(fl::ParticleParam::Life), true},
      {NodeKind::Force, paramIndex(fl::ForceParam::Gravity), true},
      {NodeKind::Auxiliary, paramIndex(fl::AuxiliaryParam::Speed), true},
      {NodeKind::Turbulence, paramIndex(fl::TurbulenceParam::NoiseScale), false},
      {NodeKind::MotionPath, paramIndex(fl::MotionPathParam::ParticlesStart), false},
      {NodeKind::Transform, paramIndex(fl::TransformParam::ParticlesScale), false},
      {NodeKind::Replica, paramIndex(fl::ReplicaParam::Replicates), false},
  };
  for (const Case& c : cases) {
    // Builds the same scene twice but for one number, the first value of the chosen track at frame
    // 3. Everything else is 1, so a difference can come from that sample alone.
    auto scene = [&](double atFrame3) {
      SceneBuilder b;
      fl::NodeSnapshot& n = b.node(c.kind, b.add(c.kind));
      const int32_t dims = n.tracks[std::size_t(c.param)].dims;
      std::vector<double> samples(std::size_t(10 * dims), 1.0);
      // With two values per frame, frame 3 starts at sample 6.
      samples[std::size_t(3 * dims)] = atFrame3;
      setAnimated(n, c.param, 0, samples);
      b.finish();
      return b;
    };
    const SceneBuilder a = scene(1), b = scene(2);
    const fl::TimeBase tb = noLoop();
    // Holds for all eight kinds: the graph hash leaves out the values of animated samples.
    EXPECT_EQ(a.snapshot->graphHash(), b.snapshot->graphHash()) << int(c.kind);
    EXPECT_NE(fl::contentHash(*a.snapshot), fl::contentHash(*b.snapshot)) << int(c.kind);
    EXPECT_EQ(fl::paramHashAt(*a.snapshot, 3) != fl::paramHashAt(*b.snapshot, 3), c.drivesEmission) << int(c.kind);
    // A frame hash covers the frames before the asked one. Frame 3 has seen 0..2 and cannot know
    // of the change yet; frame 4 is the first that can.
    EXPECT_EQ(a.snapshot->frameHash(3, tb, 0), b.snapshot->frameHash(3, tb, 0)) << int(c.kind);  // frames 0..2
    EXPECT_EQ(a.snapshot->frameHash(4, tb, 0) != b.snapshot->frameHash(4, tb, 0), c.drivesEmission) << int(c.kind);
  }
}

// An Emitter track at 1/32 s a frame (exact in binary) changed at frame 5: the parameter hash
// changes at the frames whose evaluation reads sample 5, and nowhere else.
TEST(SceneHash, ParamHashChangesOnlyWhereTheSamplesDid) {
  const double d = 1.0 / 32.0;
  SceneBuilder a = animatedScene(d), b = animatedScene(d);
  b.snapshot->emitters[1].tracks[kRate].samples[5] += 1;
  fl::finishGraph(*b.snapshot);
  EXPECT_EQ(a.snapshot->graphHash(), b.snapshot->graphHash());
  // Starts before the first sample and runs beyond the last one at 39, so frames outside the
  // sampled range are checked to be unaffected as well.
  for (int64_t f = -3; f < 45; ++f)
    EXPECT_EQ(fl::paramHashAt(*a.snapshot, f) != fl::paramHashAt(*b.snapshot, f), f == 5) << f;
}

// A track sampled finer than the frames is read at sub-steps: the ratio is clamped to 1..64
// before it is rounded, a NaN ratio reads once.
TEST(SceneHash, SubStepsPerFrameAreClamped) {
  // Both samples and the static value are 3, so any read returns 3 whatever its time. Two hashes
  // can then differ only through the number of reads per frame.
  auto hashWith = [](double sampleDuration) {
    SceneBuilder b;
    b.snapshot->trackFrameDuration = 1.0 / 32.0;
    fl::NodeSnapshot& n = b.node(NodeKind::Force, b.add(NodeKind::Force));
    setAnimated(n, paramIndex(fl::ForceParam::Gravity), 0, {3, 3}, sampleDuration);
    n.tracks[paramIndex(fl::ForceParam::Gravity)].defaults[0] = 3;  // what an unusable duration reads
    b.finish();
    return fl::paramHashAt(*b.snapshot, 7);
  };
  // The ratio is the scene's 1/32 s frame over the sample duration. 1e-300 makes it enormous and a
  // hundredth makes it 100; both are clamped to 64 reads. 63 is within the limits and stays
  // distinct.
  EXPECT_EQ(hashWith(1e-300), hashWith(1.0 / 32.0 / 64.0));
  EXPECT_EQ(hashWith(1.0 / 32.0 / 100.0), hashWith(1.0 / 32.0 / 64.0));
  EXPECT_NE(hashWith(1.0 / 32.0 / 63.0), hashWith(1.0 / 32.0 / 64.0));
  EXPECT_EQ(hashWith(kNaN), hashWith(1.0 / 32.0));
  // Here the ratio is close to 0 and is raised to 1, so the frame is still read once.
  EXPECT_EQ(hashWith(1e300), hashWith(1.0 / 32.0));
}

TEST(SceneHash, CacheParametersOffKeepsOnlyTheStructure) {
  SceneBuilder a = animatedScene(), b = animatedScene();
  for (SceneBuilder* x : {&a, &b}) {
    x->snapshot->cacheParameters = false;
    fl::finishGraph(*x->snapshot);
  }
  // One value is made still and one animated sample is changed, covering both ways in which a
  // parameter could leak into the hashes.
  setStill(b.snapshot->emitters[0], kSpeed, {12});
  b.snapshot->emitters[0].tracks[kRate].samples[3] = 2;
  fl::finishGraph(*b.snapshot);
  EXPECT_EQ(a.snapshot->graphHash(), b.snapshot->graphHash());
  // With the setting off the chain plays no part, and any frame answers with the graph hash.
  for (int64_t f : {1, 2, 10, 30}) EXPECT_EQ(b.snapshot->frameHash(f, noLoop(), 0), b.snapshot->graphHash());
  // A node's identity counts as structure, so it must still show.
  b.snapshot->emitters[0].nodeId = 17;
  fl::finishGraph(*b.snapshot);
  EXPECT_NE(a.snapshot->graphHash(), b.snapshot->graphHash());
}

TEST(SceneHash, SignedZerosMixAlikeInDefaultsAndDifferInRawSamples) {
  // Places the zero twice: as the still value of "Speed", which enters the graph hash, and inside
  // the samples of SpeedRandom, which enter the content hash. The pair returned is graph hash,
  // then content hash.
  auto withZero = [](double zero) {
    SceneBuilder b;
    fl::NodeSnapshot& e = b.node(NodeKind::Emitter, b.add(NodeKind::Emitter));
    setStill(e, kSpeed, {zero});
    setAnimated(e, paramIndex(fl::EmitterParam::SpeedRandom), 0, {1, zero, 1});
    b.finish();
    return std::pair{b.snapshot->graphHash(), fl::contentHash(*b.snapshot)};
  };
  EXPECT_EQ(withZero(0.0).first, withZero(-0.0).first);
  // Samples are hashed by their raw bits, without the zero being normalised, so a sign alone
  // counts as a content change.
  EXPECT_NE(withZero(0.0).second, withZero(-0.0).second);
}

TEST(SceneHash, PathSetsAndNodeShapes) {
  // The start value is arbitrary; it just has to be the same for all sets compared.
  auto hashOf = [](const fl::PathSet* set) {
    uint64_t h = 1;
    fl::hashPathSet(h, set);
    return h;
  };
  auto a = fltest::squareOutline(0, 0, 3);
  fl::PathSet b = *a;
  b.paths[0][2].z = 9;  // outlines are flat: z is not part of the hash
  EXPECT_EQ(hashOf(a.get()), hashOf(&b));
  b.closed.clear();  // a missing entry reads as open
  fl::PathSet c = *a;
  // Marks the first outline open explicitly, which must equal the missing entry in `b`. The
  // original differs from both, so its outline is closed.
  c.closed[0] = 0;
  EXPECT_EQ(hashOf(&b), hashOf(&c));
  EXPECT_NE(hashOf(&b), hashOf(a.get()));
  c.cellSize = 2;
  EXPECT_NE(hashOf(&b), hashOf(&c));

  auto nodeHash = [](const fl::NodeSnapshot& n) {
    uint64_t h = 1;
    fl::hashNode(h, n);
    return h;
  };
  fl::NodeSnapshot path = fl::makePathNode();
  const uint64_t noPoints = nodeHash(path);
  path.pathShape.points = std::make_shared<std::vector<fl::V3>>();
  EXPECT_NE(nodeHash(path), noPoints);  // no list and an empty list differ
  // A Transform also carries samples of its layer; adding even one default entry has to change the
  // hash.
  fl::NodeSnapshot transform = fl::makeTransformNode();
  const uint64_t still = nodeHash(transform);
  transform.layerSamples.push_back({});
  EXPECT_NE(nodeHash(transform), still);
}

TEST(SceneHash, LightsAndOutlinesEnterTheFramesTheyAreNearest) {
  auto scene = [](float intensity, bool outlineMoves) {
    SceneBuilder b;
    fl::Light l;
    b.lightsAt(0, {l});
    // The list passed for frame 0 holds a copy of the light, so raising the intensity now affects
    // only the light at frame 10.
    l.intensity = intensity;
    b.lightsAt(10, {l});
    b.add(NodeKind::Emitter);
    b.emitterOutline(0, b.outline(nullptr, {{0, fltest::squareOutline(0, 0, 1)},
                                            {20, fltest::squareOutline(outlineMoves ? 5.0f : 0.0f, 0, 1)}}));
    b.finish();
    return b;
  };
  const SceneBuilder a = scene(1, false), lit = scene(2, false), moved = scene(1, true);
  // Frame 6 is the first one nearer to the lights at 10 than to those at 0, and frame 11 the first
  // nearer to the outline at 20. Frame 30 lies past the end of both and keeps the last entry.
  for (int64_t f : {0, 4, 5, 6, 10, 11, 30}) {  // ties (5 and 10) take the earlier frame
    EXPECT_EQ(fl::paramHashAt(*a.snapshot, f) != fl::paramHashAt(*lit.snapshot, f), f >= 6) << f;
    EXPECT_EQ(fl::paramHashAt(*a.snapshot, f) != fl::paramHashAt(*moved.snapshot, f), f >= 11) << f;
  }
  EXPECT_EQ(a.snapshot->graphHash(), moved.snapshot->graphHash());  // framed outlines: only that they exist
}

TEST(SceneHash, ThreadsGetTheSerialAnswers) {
  SceneBuilder b = animatedScene();
  fl::Snapshot& s = *b.snapshot;
  const fl::TimeBase tb = noLoop();
  constexpr int kThreads = 8, kAsks = 60;
  // Alternates the first frame between 0 and 3, so threads keep asking for chains that replace one
  // another. The asked frame runs from 1 to 40 past the first. Thread 1 with k = 2 gets first
  // frame 3 and frame 3 + 1 + 17 = 21.
  auto ask = [](int thread, int k) {
    const int64_t first = (thread + k) % 2 == 0 ? 0 : 3;
    return std::pair{first, int64_t(first + 1 + (k * 7 + thread * 3) % 40)};
  };
  std::vector<std::vector<uint64_t>> serial(kThreads, std::vector<uint64_t>(kAsks));
  {
    // The expected answers come from a separate scene, so the shared snapshot enters the threads
    // with no chain built.
    SceneBuilder fresh = animatedScene();
    for (int t = 0; t < kThreads; ++t)
      for (int k = 0; k < kAsks; ++k) {
        const auto [first, frame] = ask(t, k);
        serial[t][k] = fresh.snapshot->frameHash(frame, tb, first);
      }
  }
  std::vector<std::vector<uint64_t>> got(kThreads, std::vector<uint64_t>(kAsks));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Threads wait here until all eight have started, so that their calls really overlap.
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      for (int k = 0; k < kAsks; ++k) {
        const auto [first, frame] = ask(t, k);
        // Each thread writes to its own row, and neither level of the vector is resized meanwhile,
        // so `got` needs no lock. The shared state under test is the chain inside `s`.
        got[t][k] = s.frameHash(frame, tb, first);
      }
    });
  // Joining has to come before `got` is compared, and before the locals that the threads hold by
  // reference go away.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(got, serial);
}

}  // namespace
