// Reading node effects and assembling a frame's snapshot through the host's suites, from inside
// the fixture module. The fixture sits at index 0 of layer 20 (its clock 1 s behind the comp)
// as an effect of another kind, so it owns every node effect below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "scene/gather.h"
#include "support/bound_fixture.h"
#include "tables/emitter_table.h"
#include "tables/force_table.h"
#include "tables/motion_path_table.h"
#include "tables/particle_table.h"
#include "tables/transform_table.h"

namespace {

using Params = std::map<int32_t, host::Stream>;

host::Stream value(double v, host::StreamType type = host::StreamType::OneD) {
  host::Stream s;
  s.type = type;
  s.value = {v, 0, 0, 0};
  return s;
}
host::Stream keyed(std::vector<std::pair<double, double>> keys) {
  host::Stream s;
  for (auto [t, v] : keys) s.keys.push_back(host::Keyframe{t, {v, 0, 0, 0}});
  return s;
}
host::Stream expression(std::string text, double before = 0) {
  host::Stream s = value(before);
  s.expression = std::move(text);
  s.expressionEnabled = true;
  return s;
}

template <auto P>
int32_t at() {
  return fl::paramIndex(P);
}

class GatherTest : public fltest::BoundFixture {
 public:
  void SetUp() override {
    load("projects/nodes.json", 1, 20);
    request.time = 1;
    request.layerDuration = 10;
    request.timeBase.frameDuration = 1.0 / 30;
  }
  // Appends a node effect below the fixture with these parameter streams (the rest missing).
  void add(const char* matchName, Params params, bool active = true) {
    host::LayerEffect e;
    e.matchName = matchName;
    e.active = active;
    int32_t last = 0;
    for (const auto& [index, s] : params) last = std::max(last, index);
    e.params.assign(std::size_t(last), value(0));
    for (std::size_t i = 0; i < e.params.size(); ++i) e.params[i].type = host::StreamType::NoData;
    for (const auto& [index, s] : params) e.params[std::size_t(index - 1)] = s;
    layer(20).effects.push_back(e);
    host::assignEffectUids(h.project);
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
  const fl::Track& track(const fl::NodeSnapshot& n, int32_t index) { return n.tracks[std::size_t(index)]; }

  fl::GatherRequest request;
  fl::Snapshot snapshot;
  fl::FrameSchedule schedule;
  fl::GatherStats stats;
};

// An Emitter and a Particle wired to it (Input ID 0: the nearest Emitter above).
void addPair(GatherTest& t, Params emitter = {}, Params particle = {}) {
  emitter[at<fl::EmitterParam::NodeId>()] = value(1);
  particle[at<fl::ParticleParam::NodeId>()] = value(2);
  particle[at<fl::ParticleParam::InputId>()] = value(0);
  t.add("VXFL Emitter", emitter);
  t.add("VXFL Particle", particle);
}

TEST_F(GatherTest, ReadsValuesAtTheFrameAndAnimatedOnesAtTimeZero) {
  host::Stream colour;
  colour.type = host::StreamType::Color;
  colour.value = {0.2, 0.4, 0.6, 1};
  host::Stream mask = value(5, host::StreamType::MaskId);
  addPair(*this,
          {{at<fl::EmitterParam::ParticlesPerSecond>(), keyed({{0, 10}, {2, 30}})},
           {at<fl::EmitterParam::Speed>(), keyed({{0, 7}})},  // one key: not animated, read at the frame
           {at<fl::EmitterParam::NodeId>(), keyed({{0, 0}, {2, 5}})},  // 2.5 at the frame
           {at<fl::EmitterParam::InputId>(), value(-0.5)},
           {at<fl::EmitterParam::Path>(), mask}},
          {{at<fl::ParticleParam::Color>(), colour}});
  // addPair set the Emitter's Node ID to 1: put the keyed one back.
  layer(20).effects[1].params[std::size_t(at<fl::EmitterParam::NodeId>() - 1)] = keyed({{0, 0}, {2, 5}});
  ASSERT_TRUE(gather());
  ASSERT_EQ(snapshot.emitters.size(), 1u);
  ASSERT_EQ(snapshot.particles.size(), 1u);
  const fl::NodeSnapshot& e = snapshot.emitters[0];
  EXPECT_TRUE(track(e, at<fl::EmitterParam::ParticlesPerSecond>()).animated);
  EXPECT_EQ(track(e, at<fl::EmitterParam::ParticlesPerSecond>()).defaults[0], 10);  // time 0, not 20 at the frame
  EXPECT_FALSE(track(e, at<fl::EmitterParam::Speed>()).animated);
  EXPECT_EQ(track(e, at<fl::EmitterParam::Speed>()).defaults[0], 7);
  EXPECT_EQ(e.nodeId, 3);  // 2.5 away from zero
  EXPECT_FALSE(track(e, at<fl::EmitterParam::NodeId>()).animated);
  EXPECT_EQ(e.inputId, -1);
  EXPECT_EQ(e.pathId, 5);
  const fl::Track& c = track(snapshot.particles[0], at<fl::ParticleParam::Color>());
  EXPECT_EQ((std::vector<double>{c.defaults[0], c.defaults[1], c.defaults[2]}), (std::vector<double>{0.2, 0.4, 0.6}));
  EXPECT_EQ(h.leaks(), "");
}

TEST_F(GatherTest, WiringIdsClampBeforeRounding) {
  struct Case {
    double value;
    int32_t want;
  } cases[] = {{2.5, 3}, {-0.5, -1}, {1e300, 2147483647}, {-1e300, -2147483647 - 1}, {NAN, 0}};
  for (const Case& c : cases) {
    layer(20).effects.resize(1);
    addPair(*this);
    layer(20).effects[2].params[std::size_t(at<fl::ParticleParam::InputId>() - 1)] = value(c.value);
    ASSERT_TRUE(gather());
    EXPECT_EQ(snapshot.particles[0].inputId, c.want) << c.value;
  }
}

TEST_F(GatherTest, ParticleLifeLimit) {
  struct Case {
    const char* what;
    host::Stream life;
    double want;
  } cases[] = {
      {"fixed", value(3), 3},
      {"keyed 2 to 5 over the layer", keyed({{0, 2}, {10, 5}}), 5.5},
      {"negative", value(-1), 0},
      {"beyond the limit", value(2e5), 100000},
  };
  for (const Case& c : cases) {
    layer(20).effects.resize(1);
    addPair(*this, {}, {{at<fl::ParticleParam::Life>(), c.life}});
    ASSERT_TRUE(gather());
    EXPECT_DOUBLE_EQ(snapshot.particles[0].maxLife, c.want) << c.what;
  }
}

TEST_F(GatherTest, OnlyNeededNodesAreSampled) {
  addPair(*this, {{at<fl::EmitterParam::ParticlesPerSecond>(), keyed({{0, 10}, {2, 30}})}});
  // A second Particle (Node ID 9), unconnected: it forms no system.
  add("VXFL Particle", {{at<fl::ParticleParam::NodeId>(), value(9)}, {at<fl::ParticleParam::InputId>(), value(-1)}});
  // A Force switched off, one aimed at the Particle without a system, one at every system.
  const Params animatedGravity{{at<fl::ForceParam::Gravity>(), keyed({{0, 1}, {2, 3}})}};
  Params off = animatedGravity, elsewhere = animatedGravity, every = animatedGravity;
  elsewhere[at<fl::ForceParam::InputId>()] = value(9);
  every[at<fl::ForceParam::InputId>()] = value(0);
  add("VXFL Force", off, false);
  add("VXFL Force", elsewhere);
  add("VXFL Force", every);
  // A Motion Path and a Transform aimed at it never read their layer.
  add("VXFL Motion Path", {{at<fl::MotionPathParam::PathLayer>(), value(32, host::StreamType::LayerId)},
                           {at<fl::MotionPathParam::InputId>(), value(9)}});
  add("VXFL Transform", {{at<fl::TransformParam::InheritMotion>(), value(31, host::StreamType::LayerId)},
                         {at<fl::TransformParam::InputId>(), value(9)}});
  ASSERT_TRUE(gather());
  ASSERT_EQ(snapshot.systems.size(), 1u);
  ASSERT_EQ(snapshot.forces.size(), 3u);
  const int32_t gravity = at<fl::ForceParam::Gravity>();
  EXPECT_FALSE(track(snapshot.forces[0], gravity).animated);
  EXPECT_EQ(track(snapshot.forces[0], gravity).defaults[0], 1);  // its value at time 0
  EXPECT_FALSE(track(snapshot.forces[1], gravity).animated);
  EXPECT_TRUE(track(snapshot.forces[2], gravity).animated);
  EXPECT_EQ(h.calls.count("AEGP_GetLayerToWorldXform"), 0);
  EXPECT_EQ(stats.layersSampled, 0);
  // The Emitter's rate covers the emission range at every frame.
  const fl::Track& rate = track(snapshot.emitters[0], at<fl::EmitterParam::ParticlesPerSecond>());
  ASSERT_TRUE(rate.animated);
  ASSERT_LE(schedule.emitFirst, schedule.emitLast);
  EXPECT_LE(rate.firstFrame, std::min(schedule.emitFirst, schedule.frames.front()));
  EXPECT_EQ(rate.frameDuration, request.timeBase.frameDuration);
}

TEST_F(GatherTest, ExpressionGridFollowsLinkLayersExpression) {
  struct Case {
    double link, step;
  } cases[] = {{2, 2}, {0.05, 0.1}, {NAN, 1}, {5000, 1000}};
  for (const Case& c : cases) {
    layer(20).effects.resize(1);
    addPair(*this, {{at<fl::EmitterParam::Speed>(), expression("time*10")}});
    request.linkLayersExpression = c.link;
    ASSERT_TRUE(gather());
    const fl::Track& speed = track(snapshot.emitters[0], at<fl::EmitterParam::Speed>());
    ASSERT_TRUE(speed.animated && speed.expression) << c.link;
    EXPECT_DOUBLE_EQ(speed.frameDuration, c.step / 30) << c.link;
    // Grid points floor(f / g) - 1 to floor(f / g) + 2 around every schedule frame.
    const int64_t k0 = int64_t(std::floor(double(schedule.frames.front()) / c.step));
    const int64_t k1 = int64_t(std::floor(double(schedule.frames.back()) / c.step));
    EXPECT_EQ(speed.firstFrame, k0 - 1) << c.link;
    EXPECT_EQ(int64_t(speed.samples.size()), k1 + 2 - (k0 - 1) + 1) << c.link;
    // The stored values are the expression's (comp time = layer time + 1 s) at each grid point.
    EXPECT_NEAR(speed.samples[1], (double(k0) * speed.frameDuration + 1) * 10, 1e-6) << c.link;
  }
}

TEST_F(GatherTest, ExpressionDrivenRateReadsTheGridPointOfEachEmittingFrame) {
  // The rate, the only sampled stream, is read at floor(f / g) - 1 ... + 2 around every schedule
  // frame and at floor(m / g) for every emitting frame m: below one frame a grid point, not every
  // grid point between the emitting frames.
  for (double g : {0.1, 0.5, 1.0, 3.0}) {
    layer(20).effects.resize(1);
    addPair(*this, {{at<fl::EmitterParam::ParticlesPerSecond>(), expression("time*10")}});
    request.linkLayersExpression = g;
    ASSERT_TRUE(gather());
    std::set<int64_t> want;
    for (int64_t f : schedule.frames)
      for (int64_t i = -1; i <= 2; ++i) want.insert(int64_t(std::floor(double(f) / g)) + i);
    ASSERT_LE(schedule.emitFirst, schedule.emitLast);
    for (int64_t m = schedule.emitFirst; m <= schedule.emitLast; ++m) want.insert(int64_t(std::floor(double(m) / g)));
    EXPECT_EQ(stats.valueReads, int64_t(want.size())) << g;
    const fl::Track& rate = track(snapshot.emitters[0], at<fl::EmitterParam::ParticlesPerSecond>());
    EXPECT_EQ(rate.firstFrame, *want.begin()) << g;
    EXPECT_EQ(int64_t(rate.samples.size()), *want.rbegin() - *want.begin() + 1) << g;
  }
}

TEST_F(GatherTest, OriginsAreCatmullRomFineOrNot) {
  host::Stream origin;
  origin.type = host::StreamType::TwoDSpatial;
  origin.keys = {host::Keyframe{0, {0, 0, 0, 0}}, host::Keyframe{2, {100, 50, 0, 0}}};
  addPair(*this, {{at<fl::EmitterParam::Origin>(), origin}});
  ASSERT_TRUE(gather());
  const fl::Track& o = track(snapshot.emitters[0], at<fl::EmitterParam::Origin>());
  EXPECT_EQ(o.interpolation, fl::kTrackCatmullRom);
  if (schedule.fineOrigin) {
    EXPECT_DOUBLE_EQ(o.frameDuration, request.timeBase.frameDuration / 10);
    EXPECT_EQ(o.firstFrame, schedule.frames.front() * 10);
  } else {
    EXPECT_DOUBLE_EQ(o.frameDuration, request.timeBase.frameDuration);
    EXPECT_EQ(o.firstFrame, schedule.frames.front());
  }
}

TEST_F(GatherTest, FineOriginReadsElevenTenthsPerScheduleFrame) {
  host::Stream origin;
  origin.type = host::StreamType::TwoDSpatial;
  origin.keys = {host::Keyframe{0, {0, 0, 0, 0}}, host::Keyframe{2, {100, 50, 0, 0}}};
  for (double timeSample : {1.0, 2.0}) {  // "Normal", "10X"
    layer(20).effects.resize(1);
    addPair(*this, {{at<fl::EmitterParam::Origin>(), origin},
                    {at<fl::EmitterParam::OriginTimeSample>(), value(timeSample)}});
    ASSERT_TRUE(gather());
    const bool fine = timeSample == 2.0;
    ASSERT_EQ(schedule.fineOrigin, fine) << timeSample;
    std::set<int64_t> want;
    for (int64_t f : schedule.frames)
      for (int64_t i = 0; i <= (fine ? 10 : 0); ++i) want.insert((fine ? 10 * f : f) + i);
    const fl::Track& o = track(snapshot.emitters[0], at<fl::EmitterParam::Origin>());
    EXPECT_EQ(o.interpolation, fl::kTrackCatmullRom) << timeSample;
    EXPECT_DOUBLE_EQ(o.frameDuration, request.timeBase.frameDuration / (fine ? 10 : 1)) << timeSample;
    EXPECT_EQ(stats.valueReads, int64_t(want.size())) << timeSample;
    EXPECT_EQ(o.firstFrame, *want.begin()) << timeSample;
    EXPECT_EQ(int64_t(o.samples.size()) / o.dims, *want.rbegin() - *want.begin() + 1) << timeSample;
  }
}

TEST_F(GatherTest, NoLayerNoGraphAndEveryRefusalLeavesNothingLive) {
  addPair(*this, {{at<fl::EmitterParam::Speed>(), keyed({{0, 1}, {2, 3}})}});
  for (const char* call : {"AEGP_GetLayerEffectByIndex", "AEGP_GetNewEffectStreamByIndex", "AEGP_GetStreamType",
                           "AEGP_GetNewStreamValue", "AEGP_IsStreamTimevarying", "AEGP_GetExpressionState",
                           "AEGP_GetEffectFlags", "AEGP_GetInstalledKeyFromLayerEffect"}) {
    h.faults.failCall(call, A_Err_GENERIC);
    EXPECT_TRUE(gather()) << call;  // ask() checks that nothing stays live
    h.faults.clear();
  }
}

// Streams of types the reader does not take, and the stream and layer helpers.
TEST_F(GatherTest, StreamHelpers) {
  host::Stream arb;
  arb.type = host::StreamType::Arbitrary;
  arb.data = {1, 2, 3};
  add("VXFL Emitter", {{at<fl::EmitterParam::Path>(), value(5, host::StreamType::MaskId)},
                       {at<fl::EmitterParam::SpeedOverLife>(), arb},
                       {at<fl::EmitterParam::Speed>(), value(4)}});
  fixture::Request r;
  r.op = fixture::kStreamAt;
  r.effectIndex = 1;
  for (int32_t index : {at<fl::EmitterParam::Path>(), at<fl::EmitterParam::SpeedOverLife>()}) {
    r.paramIndex = index;
    r.values[0] = -7;
    const fixture::Request got = ask(r);
    EXPECT_FALSE(got.ok) << index;
    EXPECT_EQ(got.values[0], -7) << index;
  }
  r.paramIndex = at<fl::EmitterParam::Speed>();
  EXPECT_TRUE(ask(r).ok);
  EXPECT_EQ(ask(r).values[0], 4);

  r = fixture::Request{};
  r.op = fixture::kLayerToWorld;
  r.layerId = 0;
  r.matrix[0] = 42;
  fixture::Request got = ask(r);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.matrix[0], 42);  // nothing written
}

TEST_F(GatherTest, KeyframeTimes) {
  std::vector<double> times;
  fixture::Request r;
  r.op = fixture::kKeyTimes;
  r.times = &times;
  r.layerStream = AEGP_LayerStream_POSITION;
  host::Layer& path = layer(32);
  path.transform[1].keys = {host::Keyframe{3, {0, 0, 0, 0}}};
  r.layerId = 32;
  EXPECT_TRUE(ask(r).ok);
  EXPECT_EQ(times, (std::vector<double>{3, 3}));  // one key, twice (comp time: no offset)
  times.clear();
  path.transform[1].expression = "value";
  path.transform[1].expressionEnabled = true;
  EXPECT_FALSE(ask(r).ok);
  EXPECT_TRUE(times.empty());
}

}  // namespace

namespace {

// The Emitter's controller expressions, as its Controller button writes them, on the null
// "Emitter Controller" (anchor (10, 20, 30), position (5, 6, 7)) parented to "Mover", which moves
// from (100, 50, 20) at comp time 0 to (400, 350, 20) at 10 s. Unturned and unscaled, the null's
// world anchor is its position plus the parent's: at layer time 1 (comp time 2) the parent is at
// (160, 110, 20), so the anchor lands at (165, 116, 27).
TEST_F(GatherTest, ControllerExpressionsFollowTheNullsWorldAnchor) {
  const std::string r = "thisComp.layer(\"Emitter Controller\")";
  host::Stream origin = expression("var n=" + r + ";var p=n.toWorld(n.anchorPoint);[p[0],p[1]];");
  origin.type = host::StreamType::TwoDSpatial;
  layer(30).transform[10] = value(0, host::StreamType::ThreeD);
  layer(30).transform[10].value = {10, 0, 0, 0};  // orientation
  layer(30).transform[8] = value(5);               // X rotation
  add("VXFL Emitter", {{at<fl::EmitterParam::Origin>(), origin},
                       {at<fl::EmitterParam::OriginZ>(), expression("var n=" + r + ";n.toWorld(n.anchorPoint)[2];")},
                       {at<fl::EmitterParam::AngleX>(), expression("var n=" + r + ";n.transform.orientation[0]+n.transform.xRotation;")},
                       {at<fl::EmitterParam::ControllerScaleX>(), expression(r + ".transform.scale[0];")}});
  fixture::Request q;
  q.op = fixture::kStreamAt;
  q.effectIndex = 1;
  q.seconds = 1;
  q.dims = 2;
  q.paramIndex = at<fl::EmitterParam::Origin>();
  fixture::Request got = ask(q);
  ASSERT_TRUE(got.ok);
  EXPECT_DOUBLE_EQ(got.values[0], 165);
  EXPECT_DOUBLE_EQ(got.values[1], 116);
  q.dims = 1;
  q.paramIndex = at<fl::EmitterParam::OriginZ>();
  EXPECT_DOUBLE_EQ(ask(q).values[0], 27);
  // Orientation 10 plus X rotation 5 turn the null, not its anchor's place.
  q.paramIndex = at<fl::EmitterParam::AngleX>();
  EXPECT_DOUBLE_EQ(ask(q).values[0], 15);
  q.paramIndex = at<fl::EmitterParam::ControllerScaleX>();
  EXPECT_DOUBLE_EQ(ask(q).values[0], 100);
  EXPECT_EQ(h.expressions.errorCount(), 0) << (h.expressions.errors().empty() ? "" : h.expressions.errors().back());
}

TEST_F(GatherTest, ExpressionErrorsReadTheValueBefore) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"throw", "throw new Error('no')"},
      {"wrong shape", "[1, 2]"},
      {"not finite", "1/0"},
      {"unknown layer", "thisComp.layer('nobody').position[0]"},
      {"syntax", "1 +"},
      // The Mover's position reads the controller's world place, which needs the Mover's position.
      {"cycle", "thisComp.layer('Emitter Controller').toWorld([0,0,0])[0]"},
  };
  for (const Case& c : cases) {
    layer(20).effects.resize(1);
    h.expressions.clearErrors();
    const bool cycle = std::string(c.what) == "cycle";
    if (cycle) {
      host::Stream& p = layer(31).transform[1];
      p.expression = "var w=thisComp.layer('Emitter Controller').toWorld([0,0,0]);[w[0],w[1],w[2]];";
      p.expressionEnabled = true;
    }
    add("VXFL Emitter", {{at<fl::EmitterParam::Speed>(), expression(cycle ? "thisComp.layer('Mover').position[0]" : c.text, 7)}});
    fixture::Request q;
    q.op = fixture::kStreamAt;
    q.effectIndex = 1;
    q.paramIndex = at<fl::EmitterParam::Speed>();
    const fixture::Request got = ask(q);
    EXPECT_TRUE(got.ok) << c.what;
    if (!cycle) {
      EXPECT_EQ(got.values[0], 7) << c.what;
    }
    EXPECT_GE(h.expressions.errorCount(), 1) << c.what;
    layer(31).transform[1].expression.clear();
    layer(31).transform[1].expressionEnabled = false;
  }
}

}  // namespace

namespace {

host::Stream textBlob(const std::string& text) {
  host::Stream s;
  s.type = host::StreamType::Arbitrary;
  const uint32_t n = uint32_t(text.size());
  s.data = {'P', 'F', 'L', 'S', uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  s.data.insert(s.data.end(), text.begin(), text.end());
  return s;
}

// Models of Particle nodes: loaded only for type Model, a failure in objError and one log line, a
// layer that is not a file named as such without a log line; a damaged curve keeps its default.
TEST_F(GatherTest, ModelsAndDamagedCurves) {
  fltest::TempDir dir;
  fltest::ScopedEnv env("TMPDIR", dir.path() + "/");
  const std::string bad = dir.file("bad.obj");
  fltest::writeText(bad, "v 1 2\nf 1 2 3\n");
  const int32_t type = at<fl::ParticleParam::ParticleType>(), source = at<fl::ParticleParam::ModelSource>();
  const int32_t objLayer = at<fl::ParticleParam::ObjLayer>(), objPath = at<fl::ParticleParam::ObjPath>();
  struct Case {
    const char* what;
    double type, source;
    std::string path;
    int32_t layer;
    bool error, logged;
  } cases[] = {
      {"a bad file", 6, 3, bad, 0, true, true},
      {"not a model", 1, 3, bad, 0, false, false},
      {"an empty path", 6, 3, "", 0, false, false},
      {"a layer that is no file", 6, 2, "", 33, true, false},
  };
  for (const Case& c : cases) {
    layer(20).effects.resize(1);
    std::remove((dir.path() + "/Flarion.log").c_str());
    host::Stream damaged;
    damaged.type = host::StreamType::Arbitrary;
    damaged.data = {1, 2, 3};
    add("VXFL Force", {{at<fl::ForceParam::WindAndSpinOverLife>(), damaged}});
    addPair(*this, {}, {{type, value(c.type)}, {source, value(c.source)},
                        {objLayer, value(c.layer, host::StreamType::LayerId)}, {objPath, textBlob(c.path)}});
    ASSERT_TRUE(gather()) << c.what;
    const fl::NodeSnapshot& p = snapshot.particles[0];
    EXPECT_FALSE(p.mesh) << c.what;
    EXPECT_EQ(!p.objError.empty(), c.error) << c.what;
    if (c.layer) {
      EXPECT_EQ(p.objError, "the OBJ Layer is not a file (an .obj imported as a 3D model layer)");
    }
    const std::string log = std::filesystem::exists(dir.path() + "/Flarion.log") ? fltest::readText(dir.path() + "/Flarion.log") : "";
    EXPECT_EQ(log.find("OBJ " + bad + ": ") != std::string::npos, c.logged) << c.what << "\n" << log;
    if (c.logged) {
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    const fl::NodeSnapshot fresh = fl::makeForceNode();
    EXPECT_EQ(std::memcmp(&snapshot.forces[0].forceCurve, &fresh.forceCurve, sizeof(fl::Curve)), 0);
  }
}

}  // namespace
