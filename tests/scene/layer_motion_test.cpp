// The paths Motion Path nodes follow and the motion Transform nodes inherit, read from the
// layers of the nodes fixture through the host, and the outlines Path Emitters read.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "scene/gather.h"
#include "support/bound_fixture.h"
#include "tables/emitter_table.h"
#include "tables/motion_path_table.h"
#include "tables/particle_table.h"
#include "tables/transform_table.h"

namespace {

host::Stream number(double v, host::StreamType type = host::StreamType::OneD) {
  host::Stream s;
  s.type = type;
  s.value = {v, 0, 0, 0};
  return s;
}

class LayerMotionTest : public fltest::BoundFixture {
 public:
  void SetUp() override {
    load("projects/nodes.json", 1, 20);
    request.time = 1;
    request.timeBase.frameDuration = 1.0 / 30;
  }
  std::vector<fl::V3> path(int32_t layerId, bool* ok = nullptr) {
    std::vector<fl::V3> points;
    fixture::Request r;
    r.op = fixture::kPathPoints;
    r.layerId = layerId;
    r.seconds = 1.0 / 30;
    r.points = &points;
    const bool got = ask(r).ok;
    if (ok) *ok = got;
    return points;
  }
  void add(const char* matchName, std::map<int32_t, host::Stream> params) {
    host::LayerEffect e;
    e.matchName = matchName;
    int32_t last = 0;
    for (const auto& [index, s] : params) last = std::max(last, index);
    e.params.assign(std::size_t(last), number(0, host::StreamType::NoData));
    for (const auto& [index, s] : params) e.params[std::size_t(index - 1)] = s;
    layer(current).effects.push_back(e);
    host::assignEffectUids(h.project);
  }
  void addPair() {
    add("VXFL Emitter", {{fl::paramIndex(fl::EmitterParam::NodeId), number(1)}});
    add("VXFL Particle", {{fl::paramIndex(fl::ParticleParam::NodeId), number(2)}});
  }
  bool gather() {
    fixture::Request r;
    r.op = fixture::kGather;
    r.gather = &request;
    r.snapshot = &snapshot;
    r.schedule = &schedule;
    r.stats = &stats;
    return ask(r).ok;
  }
  int32_t current = 20;
  fl::GatherRequest request;
  fl::Snapshot snapshot;
  fl::FrameSchedule schedule;
  fl::GatherStats stats;
};

TEST_F(LayerMotionTest, PathSpansAndPointCounts) {
  // Keyed from 2 s to 4 s at 30 frames a second: 61 points, from (0, 0, 0) to (600, 0, 0), kept whole.
  std::vector<fl::V3> p = path(32);
  ASSERT_EQ(p.size(), 61u);
  EXPECT_EQ(p.front().x, 0);
  EXPECT_EQ(p.back().x, 600);
  EXPECT_NEAR(p[30].x, 300, 1e-3);
  EXPECT_EQ(path(34).size(), 4000u);  // 200 s: capped
  EXPECT_EQ(path(35).size(), 1u);     // a span of 0
  EXPECT_EQ(path(33).size(), 1u);     // never moves
  // The controller has a parent: its span is in to out (0 to 20 s, 601 points). Its parent moves
  // for the first 10 s only, so the still end after 300 is cut. Anchor (10, 20, 30) lands at
  // position (5, 6, 7) + the parent's (100 + 30 t, 50 + 30 t, 20).
  p = path(30);
  ASSERT_EQ(p.size(), 301u);
  EXPECT_NEAR(p.front().x, 105, 1e-3);
  EXPECT_NEAR(p.front().z, 27, 1e-3);
  EXPECT_NEAR(p.back().x, 405, 1e-3);
  bool ok = true;
  EXPECT_TRUE(path(99, &ok).empty());
  EXPECT_FALSE(ok);
}

TEST_F(LayerMotionTest, ExpressionsAndSingleKeysUseTheInOutSpan) {
  host::Stream& position = layer(32).transform[1];
  position.expression = "value";
  position.expressionEnabled = true;
  // In to out is 0 to 20 s; the layer stands still before 2 s and after 4 s: cut to frames 60 to 120.
  EXPECT_EQ(path(32).size(), 61u);
  position.expression.clear();
  position.expressionEnabled = false;
  position.keys.resize(1);  // one key: not keyed, and standing still
  EXPECT_EQ(path(32).size(), 1u);
  // Separated dimensions: the X follower's keys count.
  host::Layer& still = layer(33);
  still.transform[1001].keys = {host::Keyframe{1, {0, 0, 0, 0}}, host::Keyframe{3, {60, 0, 0, 0}}};
  EXPECT_EQ(path(33).size(), 61u);
}

TEST_F(LayerMotionTest, AParentQuestionTheHostRefusesCountsAsNoParent) {
  // Keyed from 2 s to 2.05 s: keyed, three points 0.025 s apart (the middle one at x = 300);
  // the in-to-out span would give the frames at 2, 2.033 and 2.067 s instead (x = 400 between).
  layer(32).transform[1].keys[1].time = 2.05;
  for (bool refused : {false, true}) {
    if (refused) h.faults.failCall("AEGP_GetLayerParent", A_Err_GENERIC);
    const std::vector<fl::V3> p = path(32);
    ASSERT_EQ(p.size(), 3u) << refused;
    EXPECT_NEAR(p[1].x, 300, 1e-3) << refused;
    EXPECT_EQ(p[2].x, 600) << refused;
  }
}

TEST_F(LayerMotionTest, MotionPathNodesShareOneReadOfTheirLayer) {
  addPair();
  const int32_t layerParam = fl::paramIndex(fl::MotionPathParam::PathLayer);
  add("VXFL Motion Path", {{layerParam, number(32, host::StreamType::LayerId)}});
  add("VXFL Motion Path", {{layerParam, number(32, host::StreamType::LayerId)}});
  add("VXFL Motion Path", {{layerParam, number(33, host::StreamType::LayerId)}});
  add("VXFL Motion Path", {{layerParam, number(33, host::StreamType::LayerId)}});
  h.faults.failCall("AEGP_GetLayerToWorldXform", A_Err_GENERIC, 62);  // layer 33's first point
  h.calls.clear();
  ASSERT_TRUE(gather());
  ASSERT_EQ(snapshot.pathNodes.size(), 4u);
  ASSERT_TRUE(snapshot.pathNodes[0].pathShape.points);
  EXPECT_EQ(snapshot.pathNodes[0].pathShape.points, snapshot.pathNodes[1].pathShape.points);
  EXPECT_EQ(snapshot.pathNodes[0].pathLayerId, 32);
  EXPECT_FALSE(snapshot.pathNodes[2].pathShape.points);
  EXPECT_FALSE(snapshot.pathNodes[3].pathShape.points);
  EXPECT_EQ(h.calls.count("AEGP_GetLayerToWorldXform"), 62);  // 61 + the one that failed, asked once
}

TEST_F(LayerMotionTest, TransformSamplesAreRelativeToCompTimeZero) {
  addPair();
  const int32_t inherit = fl::paramIndex(fl::TransformParam::InheritMotion);
  request.samples.count = 2;
  request.samples.times[0] = 1;
  request.samples.times[1] = 1.5;
  add("VXFL Transform", {{inherit, number(33, host::StreamType::LayerId)}});  // still
  add("VXFL Transform", {{inherit, number(31, host::StreamType::LayerId)}});  // moving
  ASSERT_TRUE(gather());
  ASSERT_EQ(snapshot.transforms.size(), 2u);
  const auto& still = snapshot.transforms[0].layerSamples;
  ASSERT_EQ(still.size(), 2u);
  const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (const fl::LayerSample& s : still)
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(s.matrix[i], identity[i], 1e-6) << i;
  // The Mover at layer time 1 (comp time 2) has moved by 30 x 2 on x and y since comp time 0.
  const auto& moving = snapshot.transforms[1].layerSamples;
  ASSERT_EQ(moving.size(), 2u);
  EXPECT_EQ(moving[0].time, 1);
  EXPECT_NEAR(moving[0].matrix[9], 60, 1e-3);
  EXPECT_NEAR(moving[0].matrix[10], 60, 1e-3);
  EXPECT_NEAR(moving[1].matrix[9], 75, 1e-3);

  // Scaled to 0 at comp time 0, or one sample the host refuses: no samples at all.
  layer(31).transform[2] = host::Stream{};
  layer(31).transform[2].type = host::StreamType::ThreeD;
  layer(31).transform[2].keys = {host::Keyframe{0, {0, 0, 0, 0}}, host::Keyframe{1, {100, 100, 100, 0}}};
  ASSERT_TRUE(gather());
  EXPECT_TRUE(snapshot.transforms[1].layerSamples.empty());
  layer(31).transform.erase(2);
  h.faults.failCall("AEGP_GetLayerToWorldXform", A_Err_GENERIC, 6);  // the moving layer's second sample
  ASSERT_TRUE(gather());
  EXPECT_EQ(snapshot.transforms[0].layerSamples.size(), 2u);
  EXPECT_TRUE(snapshot.transforms[1].layerSamples.empty());
}

// Masks on the fixture's layer: a still square (id 1) and a moving one (id 2).
host::Mask square(uint32_t id, bool moving) {
  host::Mask m;
  m.id = id;
  const std::vector<host::MaskVertex> v{{100, 100}, {300, 100}, {300, 300}, {100, 300}};
  if (!moving) {
    m.outline.vertices = v;
    return m;
  }
  m.outline.keys = {host::OutlineKey{0, v}, host::OutlineKey{2, v}};
  for (auto& p : m.outline.keys[1].vertices) p.x += 50;
  return m;
}

TEST_F(LayerMotionTest, OutlineSources) {
  const int32_t type = fl::paramIndex(fl::EmitterParam::Type);
  const int32_t pathParam = fl::paramIndex(fl::EmitterParam::Path);
  const int32_t sampleFrame = fl::paramIndex(fl::EmitterParam::PathSampleFrame);
  const int32_t nodeId = fl::paramIndex(fl::EmitterParam::NodeId);
  const int32_t particleId = fl::paramIndex(fl::ParticleParam::NodeId);
  const int32_t particleInput = fl::paramIndex(fl::ParticleParam::InputId);
  layer(20).masks = {square(1, false), square(2, true)};
  struct Emitter {
    double type;
    uint32_t mask;
    double frame;
    bool used = true;
    bool typeAnimated = false;
  };
  struct Case {
    const char* what;
    std::vector<Emitter> emitters;
    std::vector<int32_t> want;  // emitterOutline
    std::vector<bool> perFrame;  // per source
  } cases[] = {
      {"same mask and frame share", {{4, 1, 0}, {4, 1, 0.4}}, {0, 0}, {false}},
      {"0.6 fixes frame 1", {{4, 1, 0}, {4, 1, 0.6}}, {0, 1}, {false, false}},
      {"NaN follows time", {{4, 1, NAN}, {4, 1, 0}}, {0, 0}, {false}},
      {"point, unused", {{1, 1, 0}, {4, 1, 0, false}}, {-1, -1}, {}},
      {"type animated", {{1, 1, 0, true, true}}, {0}, {false}},
      {"named mask decides", {{4, 1, 0}, {4, 2, 0}}, {0, 1}, {false, true}},
      {"all masks move with one", {{4, 0, 0}}, {0}, {true}},
  };
  for (const Case& c : cases) {
    layer(20).effects.resize(1);
    int32_t id = 1;
    for (const Emitter& e : c.emitters) {
      host::Stream t = number(e.type);
      if (e.typeAnimated) t.keys = {host::Keyframe{0, {e.type, 0, 0, 0}}, host::Keyframe{1, {4, 0, 0, 0}}};
      add("VXFL Emitter", {{type, t}, {pathParam, number(e.mask, host::StreamType::MaskId)},
                           {sampleFrame, number(e.frame)}, {nodeId, number(id)}});
      if (e.used)
        add("VXFL Particle", {{particleId, number(100 + id)}, {particleInput, number(id)}});
      ++id;
    }
    ASSERT_TRUE(gather()) << c.what;
    EXPECT_EQ(snapshot.emitterOutline, c.want) << c.what;
    ASSERT_EQ(snapshot.outlineSources.size(), c.perFrame.size()) << c.what;
    for (std::size_t i = 0; i < c.perFrame.size(); ++i) {
      const fl::OutlineSource& s = snapshot.outlineSources[i];
      EXPECT_EQ(!s.byFrame.empty(), c.perFrame[i]) << c.what << " source " << i;
      if (c.perFrame[i]) {
        EXPECT_EQ(s.byFrame.size(), schedule.frames.size()) << c.what;
      } else {
        EXPECT_TRUE(s.defaultSet) << c.what << " source " << i;
      }
    }
  }
}

TEST_F(LayerMotionTest, OutlineSubdivisionIsTheGroupsSmallestInRange) {
  const int32_t type = fl::paramIndex(fl::EmitterParam::Type);
  const int32_t pathParam = fl::paramIndex(fl::EmitterParam::Path);
  const int32_t subdivide = fl::paramIndex(fl::EmitterParam::PathSubdivide);
  const int32_t nodeId = fl::paramIndex(fl::EmitterParam::NodeId);
  layer(20).masks = {square(1, false)};
  struct Case {
    std::vector<double> subdivisions;  // Emitters on mask 1, following time: one source
    float cell;
  } cases[] = {{{5, 3}, 3}, {{3, 0.05}, 1}, {{2000}, 1}, {{NAN}, 1}, {{0.1}, 0.1f}, {{1000}, 1000}};
  for (const Case& c : cases) {
    layer(20).effects.resize(1);
    int32_t id = 1;
    for (double sub : c.subdivisions) {
      add("VXFL Emitter", {{type, number(4)}, {pathParam, number(1, host::StreamType::MaskId)},
                           {subdivide, number(sub)}, {nodeId, number(id)}});
      add("VXFL Particle", {{fl::paramIndex(fl::ParticleParam::NodeId), number(100 + id)},
                            {fl::paramIndex(fl::ParticleParam::InputId), number(id)}});
      ++id;
    }
    ASSERT_TRUE(gather());
    ASSERT_EQ(snapshot.outlineSources.size(), 1u) << c.subdivisions.size();
    ASSERT_TRUE(snapshot.outlineSources[0].defaultSet);
    EXPECT_EQ(snapshot.outlineSources[0].defaultSet->cellSize, c.cell) << c.subdivisions.back();
  }
}

TEST_F(LayerMotionTest, OnlyTheFirst1024MasksAreWalked) {
  std::vector<host::Mask> masks;
  for (uint32_t i = 1; i <= 1100; ++i) masks.push_back(square(i, i == 1050));
  layer(20).masks = masks;
  // The Emitter names the moving mask 1050, beyond the walk: its outline counts as still.
  add("VXFL Emitter", {{fl::paramIndex(fl::EmitterParam::Type), number(4)},
                       {fl::paramIndex(fl::EmitterParam::Path), number(1050, host::StreamType::MaskId)}});
  add("VXFL Particle", {{fl::paramIndex(fl::ParticleParam::NodeId), number(2)}});
  ASSERT_TRUE(gather());
  ASSERT_EQ(snapshot.outlineSources.size(), 1u);
  EXPECT_TRUE(snapshot.outlineSources[0].byFrame.empty());
  // The same mask moving at place 1001 of the stack is seen.
  std::swap(layer(20).masks[1000], layer(20).masks[1049]);
  ASSERT_TRUE(gather());
  EXPECT_FALSE(snapshot.outlineSources[0].byFrame.empty());
}

TEST_F(LayerMotionTest, TextOutlinesPerFrameOnlyWhenTheTextChanges) {
  current = 40;
  bindTo(1, 40);
  add("VXFL Emitter", {{fl::paramIndex(fl::EmitterParam::Type), number(4)}});
  add("VXFL Particle", {{fl::paramIndex(fl::ParticleParam::NodeId), number(2)}});
  request.time = 1;
  ASSERT_TRUE(gather());  // "A" from 0 to 5 s, across the whole schedule
  ASSERT_EQ(snapshot.outlineSources.size(), 1u);
  EXPECT_TRUE(snapshot.outlineSources[0].defaultSet);
  EXPECT_TRUE(snapshot.outlineSources[0].byFrame.empty());
  layer(40).text.keys[1].time = 0.5;  // "B" from 0.5 s: the schedule's first frame still shows "A"
  ASSERT_TRUE(gather());
  EXPECT_FALSE(snapshot.outlineSources[0].defaultSet);
  EXPECT_EQ(snapshot.outlineSources[0].byFrame.size(), schedule.frames.size());
}

}  // namespace

namespace {

// A capture with every kind of read (animated streams, a path layer, a Transform layer, outlines)
// fails at each of its allocations in turn: std::bad_alloc leaves gatherNodes and every host
// reference and stream is given back (ask() checks the live counts after each run).
TEST_F(LayerMotionTest, AllocationFailureAtEachAllocationLeavesNothingLive) {
  layer(20).masks = {square(1, true)};
  add("VXFL Emitter", {{fl::paramIndex(fl::EmitterParam::Type), number(4)},
                       {fl::paramIndex(fl::EmitterParam::ParticlesPerSecond), number(1)}});
  layer(20).effects.back().params[std::size_t(fl::paramIndex(fl::EmitterParam::ParticlesPerSecond) - 1)].keys = {
      host::Keyframe{0, {1, 0, 0, 0}}, host::Keyframe{2, {5, 0, 0, 0}}};
  add("VXFL Particle", {{fl::paramIndex(fl::ParticleParam::NodeId), number(2)}});
  add("VXFL Motion Path", {{fl::paramIndex(fl::MotionPathParam::PathLayer), number(32, host::StreamType::LayerId)}});
  add("VXFL Transform", {{fl::paramIndex(fl::TransformParam::InheritMotion), number(31, host::StreamType::LayerId)}});
  fixture::Request r;
  r.op = fixture::kGather;
  r.gather = &request;
  r.snapshot = &snapshot;
  r.schedule = &schedule;
  r.stats = &stats;
  const fixture::Request whole = ask(r);
  ASSERT_TRUE(whole.ok && !whole.threw);
  ASSERT_GT(whole.allocations, 100);
  // Every allocation up to 400, then every 37th: all of them would take minutes under the sanitizers.
  for (int64_t n = 1; n <= whole.allocations; n += n < 400 ? 1 : 37) {
    r.failAllocation = n;
    const fixture::Request got = ask(r);
    ASSERT_TRUE(got.threw) << n;
  }
}

}  // namespace
