// The stream, keyframe and layer calls scene capture makes of the host, called directly as a
// plug-in would, over the nodes fixture project; and stream match names by disk id with the real
// node effects opened.
#include <gtest/gtest.h>

#include <string>

#include "aegp_layer_data.h"
#include "aegp_scene.h"
#include "host/effect_instance.h"
#include "host/host.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "support/support.h"

namespace {

// Fetches a suite through the host's basic suite and casts the untyped pointer to T, so name,
// version and T must belong together; nothing here checks the cast. A failed acquire is recorded
// without stopping the test, and the caller then goes on with whatever p holds, null if it was
// never written. Every acquire needs its own ReleaseSuite.
template <class T>
const T* suite(host::Host& h, const char* name, int32_t version) {
  const void* p = nullptr;
  EXPECT_EQ(h.basicSuite()->AcquireSuite(name, version, &p), kSPNoError) << name;
  return static_cast<const T*>(p);
}

// Converts to a fixed 2400000 ticks a second: 0.5 becomes 1200000. The count has to fit in 32
// bits, which limits s to a little under 895 seconds either way.
A_Time seconds(double s) { return A_Time{int32_t(s * 2400000), 2400000u}; }
// Divides as doubles to keep fractions. An A_Time that a call left at zero gives 0/0, a NaN that
// equals nothing, so the comparisons below cannot pass on an unwritten time.
double seconds(const A_Time& t) { return double(t.value) / double(t.scale); }

// GoogleTest builds a new fixture for each test, so a test may change the loaded project freely.
// The tests edit it in place through layer() and then look at the effect through the suite calls.
class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto known = host::installedEffects();
    known.insert("VXFL Fixture");
    h.project = host::loadProjectFile(fltest::fixturePath("projects/nodes.json"), known);
    st = suite<AEGP_StreamSuite9>(h, kAEGPStreamSuite, 9);
    dyn = suite<AEGP_DynamicStreamSuite5>(h, kAEGPDynamicStreamSuite, 5);
    ly = suite<AEGP_LayerSuite14>(h, kAEGPLayerSuite, 14);
    kf = suite<AEGP_KeyframeSuite3>(h, kAEGPKeyframeSuite, 3);
  }
  // Gives back the four suites that SetUp took, then asks the host what is still held. A suite
  // added to SetUp needs its pair here too, and each test has to dispose of its own streams before
  // it ends.
  void TearDown() override {
    // Only the first entry names std::pair; it fixes the element type, and the bare braces after
    // it convert to that.
    for (const auto& [name, version] : {std::pair{kAEGPStreamSuite, 9}, {kAEGPDynamicStreamSuite, 5},
                                        {kAEGPLayerSuite, 14}, {kAEGPKeyframeSuite, 3}})
      h.basicSuite()->ReleaseSuite(name, version);
    EXPECT_EQ(h.leaks(), "");
  }
  // Returns the project's own layer of comp 1, not a copy. Both lookups are dereferenced
  // unchecked, so the id must exist in the fixture.
  host::Layer& layer(int32_t id) { return *host::findLayer(*host::findComp(h.project, 1), id); }
  // Makes a new stream reference that the caller must pass to AEGP_DisposeStream.
  AEGP_StreamRefH layerStream(int32_t layerId, AEGP_LayerStream which) {
    AEGP_StreamRefH s = nullptr;
    EXPECT_EQ(st->AEGP_GetNewLayerStream(1, host::layerHandle(1, layerId), which, &s), A_Err_NONE);
    return s;
  }
  // The start value 2 is neither answer, so a flag that was never written does not read as
  // varying.
  bool varies(AEGP_StreamRefH s) {
    A_Boolean v = 2;
    EXPECT_EQ(st->AEGP_IsStreamTimevarying(s, &v), A_Err_NONE);
    return v == 1;
  }

  host::Host h;
  const AEGP_StreamSuite9* st = nullptr;
  const AEGP_DynamicStreamSuite5* dyn = nullptr;
  const AEGP_LayerSuite14* ly = nullptr;
  const AEGP_KeyframeSuite3* kf = nullptr;
};

TEST_F(StreamsTest, TimeVaryingMeansTwoKeysOrAnEnabledExpression) {
  AEGP_StreamRefH keyed = layerStream(32, AEGP_LayerStream_POSITION);
  AEGP_StreamRefH still = layerStream(33, AEGP_LayerStream_POSITION);
  AEGP_StreamRefH none = layerStream(33, AEGP_LayerStream_ANCHORPOINT);  // left out: the default
  EXPECT_TRUE(varies(keyed));
  EXPECT_FALSE(varies(still));
  EXPECT_FALSE(varies(none));
  // Entry 1 is the position that the handle "still" refers to. The handle was taken before these
  // edits and still reports them, so streams are read from the project at each call.
  host::Stream& p = layer(33).transform[1];
  p.keys = {host::Keyframe{1, {0, 0, 0, 0}}};
  EXPECT_FALSE(varies(still));  // one key
  p.expression = "value";
  EXPECT_FALSE(varies(still));  // switched off
  A_Boolean on = 2;
  EXPECT_EQ(st->AEGP_GetExpressionState(1, still, &on), A_Err_NONE);
  EXPECT_EQ(on, 0);
  p.expressionEnabled = true;
  EXPECT_TRUE(varies(still));
  EXPECT_EQ(st->AEGP_GetExpressionState(1, still, &on), A_Err_NONE);
  EXPECT_EQ(on, 1);
  for (AEGP_StreamRefH s : {keyed, still, none}) EXPECT_EQ(st->AEGP_DisposeStream(s), A_Err_NONE);
}

TEST_F(StreamsTest, KeyframesInCompOrLayerTime) {
  // Comp time is layer time plus this offset: the second key, at 4 in layer time, is at 4.5 in
  // comp time.
  layer(32).timeOffset = 0.5;
  AEGP_StreamRefH s = layerStream(32, AEGP_LayerStream_POSITION);
  A_long n = 0;
  EXPECT_EQ(kf->AEGP_GetStreamNumKFs(s, &n), A_Err_NONE);
  EXPECT_EQ(n, 2);
  A_Time t{};
  EXPECT_EQ(kf->AEGP_GetKeyframeTime(s, 1, AEGP_LTimeMode_LayerTime, &t), A_Err_NONE);
  EXPECT_EQ(seconds(t), 4);
  EXPECT_EQ(kf->AEGP_GetKeyframeTime(s, 1, AEGP_LTimeMode_CompTime, &t), A_Err_NONE);
  EXPECT_EQ(seconds(t), 4.5);
  // With two keys the valid indices are 0 and 1, so 2 is the first one past the end.
  EXPECT_NE(kf->AEGP_GetKeyframeTime(s, 2, AEGP_LTimeMode_CompTime, &t), A_Err_NONE);
  EXPECT_NE(kf->AEGP_GetKeyframeTime(s, -1, AEGP_LTimeMode_CompTime, &t), A_Err_NONE);
  // n still holds 2 from the call above, so the 0 checked below shows that a failing call clears
  // its output.
  h.faults.failCall("AEGP_GetStreamNumKFs", A_Err_GENERIC);
  EXPECT_EQ(kf->AEGP_GetStreamNumKFs(s, &n), A_Err_GENERIC);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(st->AEGP_DisposeStream(s), A_Err_NONE);
}

TEST_F(StreamsTest, SeparatedPositionFollowers) {
  host::Layer& l = layer(33);
  AEGP_StreamRefH leader = layerStream(33, AEGP_LayerStream_POSITION);
  A_Boolean b = 2;
  // Being a leader is a property of the position stream itself; whether its dimensions are
  // separated is a second question, answered by the follower entries added below.
  EXPECT_EQ(dyn->AEGP_IsSeparationLeader(leader, &b), A_Err_NONE);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(dyn->AEGP_AreDimensionsSeparated(leader, &b), A_Err_NONE);
  EXPECT_EQ(b, 0);
  // Entries 1001, 1002 and 1003 are the X, Y and Z followers. Adding them to the layer is what
  // separates the position; there is no other switch to set.
  l.transform[1001].keys = {host::Keyframe{0, {10, 0, 0, 0}}, host::Keyframe{2, {30, 0, 0, 0}}};
  l.transform[1002] = host::Stream{};
  l.transform[1002].value = {7, 0, 0, 0};
  EXPECT_EQ(dyn->AEGP_AreDimensionsSeparated(leader, &b), A_Err_NONE);
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(varies(leader));  // through its X follower
  // The position is the followers' values (Z left out: 0).
  AEGP_StreamValue2 v{};
  // One second is halfway between the X keys at 0 and 2, so X is 10 + (30 - 10) / 2 = 20, while Y
  // is the constant 7.
  const A_Time t = seconds(1);
  ASSERT_EQ(st->AEGP_GetNewStreamValue(1, leader, AEGP_LTimeMode_CompTime, &t, 0, &v), A_Err_NONE);
  EXPECT_EQ(v.val.three_d.x, 20);
  EXPECT_EQ(v.val.three_d.y, 7);
  EXPECT_EQ(v.val.three_d.z, 0);
  st->AEGP_DisposeStreamValue(&v);
  AEGP_StreamRefH x = nullptr;
  ASSERT_EQ(dyn->AEGP_GetSeparationFollower(leader, 0, &x), A_Err_NONE);
  A_long n = 0;
  EXPECT_EQ(kf->AEGP_GetStreamNumKFs(x, &n), A_Err_NONE);
  EXPECT_EQ(n, 2);
  AEGP_StreamType type = 0;
  EXPECT_EQ(st->AEGP_GetStreamType(x, &type), A_Err_NONE);
  EXPECT_EQ(type, AEGP_StreamType_OneD);
  // Starts as a non-null dummy, so the null checked after the refused call must have been written
  // by it. Followers are numbered 0 to 2, which makes 3 out of range.
  AEGP_StreamRefH bad = reinterpret_cast<AEGP_StreamRefH>(1);
  EXPECT_NE(dyn->AEGP_GetSeparationFollower(leader, 3, &bad), A_Err_NONE);
  EXPECT_EQ(bad, nullptr);
  EXPECT_NE(dyn->AEGP_GetSeparationFollower(x, 0, &bad), A_Err_NONE);  // a follower leads nothing
  // A follower is not a layer stream number of its own.
  EXPECT_NE(st->AEGP_GetNewLayerStream(1, host::layerHandle(1, 33), AEGP_LayerStream(1001), &bad), A_Err_NONE);
  EXPECT_EQ(st->AEGP_DisposeStream(x), A_Err_NONE);
  EXPECT_EQ(st->AEGP_DisposeStream(leader), A_Err_NONE);
}

TEST_F(StreamsTest, LayerParentAndSpan) {
  AEGP_LayerH parent = reinterpret_cast<AEGP_LayerH>(1);
  EXPECT_EQ(ly->AEGP_GetLayerParent(host::layerHandle(1, 30), &parent), A_Err_NONE);
  EXPECT_EQ(parent, host::layerHandle(1, 31));
  // parent still holds layer 31 from the call before, so a layer without a parent must actively
  // write null.
  EXPECT_EQ(ly->AEGP_GetLayerParent(host::layerHandle(1, 31), &parent), A_Err_NONE);
  EXPECT_EQ(parent, nullptr);
  host::Layer& l = layer(32);
  // The in point is stored in comp time. In layer time the offset comes off: 2 - 0.5 = 1.5. The
  // duration is a length and is not shifted.
  l.inPoint = 2;
  l.timeOffset = 0.5;
  l.duration = 3;
  A_Time t{};
  EXPECT_EQ(ly->AEGP_GetLayerInPoint(host::layerHandle(1, 32), AEGP_LTimeMode_CompTime, &t), A_Err_NONE);
  EXPECT_EQ(seconds(t), 2);
  EXPECT_EQ(ly->AEGP_GetLayerInPoint(host::layerHandle(1, 32), AEGP_LTimeMode_LayerTime, &t), A_Err_NONE);
  EXPECT_EQ(seconds(t), 1.5);
  EXPECT_EQ(ly->AEGP_GetLayerDuration(host::layerHandle(1, 32), AEGP_LTimeMode_CompTime, &t), A_Err_NONE);
  EXPECT_EQ(seconds(t), 3);
  EXPECT_NE(ly->AEGP_GetLayerInPoint(host::layerHandle(1, 99), AEGP_LTimeMode_CompTime, &t), A_Err_NONE);
  l.inPoint = 1e9;  // beyond the host's 32-bit time count
  EXPECT_NE(ly->AEGP_GetLayerInPoint(host::layerHandle(1, 32), AEGP_LTimeMode_CompTime, &t), A_Err_NONE);
}

TEST_F(StreamsTest, ExpressionsInProjectFilesRoundTrip) {
  host::Stream& p = layer(32).transform[1];
  p.expression = "value + [1, 2, 3]";
  // A switched-off expression must keep its text through the file, not only its switch.
  p.expressionEnabled = false;
  // Only the Z follower is present, so a partly filled set has to survive the round trip as well.
  layer(33).transform[1003] = host::Stream{};
  layer(33).transform[1003].value = {9, 0, 0, 0};
  host::LayerEffect e;
  e.matchName = "VXFL Emitter";
  host::Stream speed;
  speed.expression = "time * 2";
  speed.expressionEnabled = true;
  e.params.push_back(speed);
  layer(20).effects.push_back(e);
  auto known = host::installedEffects();
  known.insert("VXFL Fixture");
  const host::Project back = host::parseProject(host::projectJson(h.project), known);
  const host::Comp& comp = *host::findComp(back, 1);
  EXPECT_EQ(host::findLayer(comp, 32)->transform, layer(32).transform);
  EXPECT_EQ(host::findLayer(comp, 33)->transform, layer(33).transform);
  EXPECT_EQ(host::findLayer(comp, 20)->effects.back().params, layer(20).effects.back().params);
  // An expression on a stream without numbers, or a switch without a text, is refused.
  for (const char* bad : {R"({"type": "layerId", "value": 3, "expression": "1"})",
                          R"({"type": "oneD", "expressionEnabled": true})", R"({"type": "oneD", "expression": 5})"}) {
    std::string project = R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": 10, "height": 10,
      "frameRate": 30, "duration": 1, "layers": [{"id": 1, "name": "x", "effects": [{"matchName": "VXFL Emitter",
      "params": [)" + std::string(bad) + "]}]}]}]}";
    EXPECT_THROW(host::parseProject(project, known), host::ProjectError) << bad;
  }
}

// Once the node effects are set up, a parameter stream is named by the disk id of its row: the
// Emitter's "Origin" is parameter 5 with disk id 4, as the node's own scripts address it.
TEST(StreamMatchNames, CarryTheDiskIdOnceTheEffectHasAddedItsParameters) {
  host::Host h;
  host::PluginFolder plugins;
  std::string error;
  ASSERT_TRUE(host::loadPluginFolder(fltest::pluginFolder(), plugins, error)) << error;
  // The known effects come from the loaded plug-ins here, so the folder must be loaded before the
  // project is parsed.
  h.project = host::parseProject(R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": 100, "height": 100,
      "frameRate": 30, "duration": 1, "layers": [{"id": 1, "name": "x", "effects": [{"matchName": "VXFL Emitter"}]}]}]})",
                                 host::knownEffects(plugins));
  // Takes and releases its suites and references on every call, so that each lookup stands alone
  // and leaves nothing held.
  auto name = [&](int32_t index) {
    const auto* st = suite<AEGP_StreamSuite9>(h, kAEGPStreamSuite, 9);
    const auto* fx = suite<AEGP_EffectSuite4>(h, kAEGPEffectSuite, 4);
    const auto* dyn = suite<AEGP_DynamicStreamSuite5>(h, kAEGPDynamicStreamSuite, 5);
    AEGP_EffectRefH e = nullptr;
    AEGP_StreamRefH s = nullptr;
    A_char text[AEGP_MAX_STREAM_MATCH_NAME_SIZE] = {};
    EXPECT_EQ(fx->AEGP_GetLayerEffectByIndex(1, host::layerHandle(1, 1), 0, &e), A_Err_NONE);
    EXPECT_EQ(st->AEGP_GetNewEffectStreamByIndex(1, e, index, &s), A_Err_NONE);
    EXPECT_EQ(dyn->AEGP_GetMatchName(s, text), A_Err_NONE);
    st->AEGP_DisposeStream(s);
    fx->AEGP_DisposeEffect(e);
    for (const auto& [n, version] : {std::pair{kAEGPStreamSuite, 9}, {kAEGPEffectSuite, 4}, {kAEGPDynamicStreamSuite, 5}})
      h.basicSuite()->ReleaseSuite(n, version);
    return std::string(text);
  };
  // Kept in a variable so that the opened effects last while the names are read. Being declared
  // after h and plugins, it is destroyed before both.
  auto instances = host::openEffects(h, plugins);
  EXPECT_EQ(name(5), "VXFL Emitter-0004");
  // Parameter 4 must not get the suffix 0004, which would mean that the name was built from the
  // index instead of the disk id.
  EXPECT_NE(name(4), "VXFL Emitter-0004");
}

}  // namespace
