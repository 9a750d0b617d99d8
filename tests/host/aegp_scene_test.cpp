// The AEGP suites as views over the project, called directly as a plug-in would.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "aegp_scene.h"
#include "host/effect_instance.h"
#include "host/host.h"
#include "host/module.h"
#include "host/project_file.h"
#include "host/utf16.h"
#include "support/support.h"

namespace {

// Each acquisition adds to the host's live count and must be matched by a ReleaseSuite with the
// same name and version. A failure is recorded against the test, and the caller then gets null.
template <class T>
const T* suite(host::Host& h, const char* name, int32_t version) {
  const void* p = nullptr;
  EXPECT_EQ(h.basicSuite()->AcquireSuite(name, version, &p), kSPNoError) << name;
  return static_cast<const T*>(p);
}

// The fixture project with a stand-in instance bound to the second effect of layer 12.
class SceneTest : public ::testing::Test {
 protected:
  // Loads the project afresh for each test, so a test may alter it, and then acquires nine suites
  // that stay held until TearDown.
  void SetUp() override {
    auto known = host::installedEffects();
    known.insert("VXFL Fixture");
    h.project = host::loadProjectFile(fltest::fixturePath("projects/instance.json"), known);
    // Comp 3, the layer with id 12, effect index 1: the second effect, as indices start at 0.
    host::EffectPlace place{3, 12, 1};
    uid = host::effectAt(h.project, place)->uid;
    // The address of token serves as the effect_ref. Calls that take an effect_ref find the effect
    // through this binding, so no plug-in has to be loaded.
    h.bindings.bind(&token, uid);
    pfi = suite<AEGP_PFInterfaceSuite1>(h, kAEGPPFInterfaceSuite, 1);
    fx = suite<AEGP_EffectSuite4>(h, kAEGPEffectSuite, 4);
    st = suite<AEGP_StreamSuite9>(h, kAEGPStreamSuite, 9);
    dyn = suite<AEGP_DynamicStreamSuite5>(h, kAEGPDynamicStreamSuite, 5);
    ly = suite<AEGP_LayerSuite14>(h, kAEGPLayerSuite, 14);
    cp = suite<AEGP_CompSuite15>(h, kAEGPCompSuite, 15);
    it = suite<AEGP_ItemSuite13>(h, kAEGPItemSuite, 13);
    ft = suite<AEGP_FootageSuite11>(h, kAEGPFootageSuite, 11);
    mem = suite<AEGP_MemorySuite1>(h, kAEGPMemorySuite, 1);
  }
  void TearDown() override {
    // Must list the same names and versions as SetUp acquires; a suite missing here would appear
    // as a leak below.
    const std::pair<const char*, int32_t> held[] = {
        {kAEGPPFInterfaceSuite, 1}, {kAEGPEffectSuite, 4}, {kAEGPStreamSuite, 9}, {kAEGPDynamicStreamSuite, 5},
        {kAEGPLayerSuite, 14}, {kAEGPCompSuite, 15}, {kAEGPItemSuite, 13}, {kAEGPFootageSuite, 11},
        {kAEGPMemorySuite, 1}};
    for (const auto& [name, version] : held) h.basicSuite()->ReleaseSuite(name, version);
    EXPECT_EQ(h.leaks(), "");
  }
  // Everything the test took, less the suites it holds for its whole length.
  std::string leaks() {
    // Nine is the number of suites SetUp acquires and has to change with it. The count is put back
    // afterwards so that the releases in TearDown still balance.
    h.counts.add("suite", -9);
    const std::string l = h.leaks();
    h.counts.add("suite", 9);
    return l;
  }
  // The caller owns the returned stream and has to dispose of it.
  AEGP_StreamRefH param(AEGP_EffectRefH e, int32_t index) {
    AEGP_StreamRefH s = nullptr;
    EXPECT_EQ(st->AEGP_GetNewEffectStreamByIndex(1, e, index, &s), A_Err_NONE);
    return s;
  }
  // Each call yields a new effect reference, which the caller disposes of with AEGP_DisposeEffect.
  AEGP_EffectRefH self() {
    AEGP_EffectRefH e = nullptr;
    EXPECT_EQ(pfi->AEGP_GetNewEffectForEffect(1, &token, &e), A_Err_NONE);
    return e;
  }

  host::Host h;
  int token = 0;  // stands for an effect_ref
  int64_t uid = 0;
  const AEGP_PFInterfaceSuite1* pfi;
  const AEGP_EffectSuite4* fx;
  const AEGP_StreamSuite9* st;
  const AEGP_DynamicStreamSuite5* dyn;
  const AEGP_LayerSuite14* ly;
  const AEGP_CompSuite15* cp;
  const AEGP_ItemSuite13* it;
  const AEGP_FootageSuite11* ft;
  const AEGP_MemorySuite1* mem;
};

// Climbs from a parameter stream to the root of its layer, checking name, index and type at each
// step.
TEST_F(SceneTest, StreamTreeFromParameterToLayer) {
  AEGP_EffectRefH e = self();
  AEGP_StreamRefH s = param(e, 2);
  AEGP_StreamType type = -1;
  ASSERT_EQ(st->AEGP_GetStreamType(s, &type), A_Err_NONE);
  EXPECT_EQ(type, AEGP_StreamType_LAYER_ID);
  // Up the tree: each node's match name and its index in its parent.
  const struct {
    const char* name;
    A_long index;
  } chain[] = {{"VXFL Fixture-0002", 1}, {"VXFL Fixture", 1}, {"ADBE Effect Parade", 0}, {"ADBE AV Layer", -1}};
  // Each turn fetches the parent, disposes of the child and moves up, so at most two streams are
  // live and a parent must not depend on its child's reference.
  for (const auto& node : chain) {
    A_char name[AEGP_MAX_STREAM_MATCH_NAME_SIZE];
    ASSERT_EQ(dyn->AEGP_GetMatchName(s, name), A_Err_NONE);
    EXPECT_STREQ(name, node.name);
    A_long index = -7;
    // The entry with -1 is the root: it has no parent, so asking for its index must fail.
    if (node.index >= 0) {
      EXPECT_EQ(dyn->AEGP_GetStreamIndexInParent(s, &index), A_Err_NONE) << node.name;
      EXPECT_EQ(index, node.index) << node.name;
    } else {
      EXPECT_NE(dyn->AEGP_GetStreamIndexInParent(s, &index), A_Err_NONE);
    }
    ASSERT_EQ(st->AEGP_GetStreamType(s, &type), A_Err_NONE);
    // Only the parameter itself carries a value; the groups above it report that they have no
    // data.
    if (std::strcmp(node.name, "VXFL Fixture-0002") != 0) {
      EXPECT_EQ(type, AEGP_StreamType_NO_DATA);
    }
    AEGP_StreamRefH parent = nullptr;
    const A_Err err = dyn->AEGP_GetNewParentStreamRef(1, s, &parent);
    // Fetching a parent succeeds for every node except the root, where parent stays null and the
    // loop ends with s null.
    EXPECT_EQ(err == A_Err_NONE, node.index >= 0) << node.name;
    EXPECT_EQ(st->AEGP_DisposeStream(s), A_Err_NONE);
    s = parent;
  }
  EXPECT_EQ(s, nullptr);
  // Disposing of the streams has left the effect reference alone; it still needs its own disposal.
  EXPECT_EQ(h.counts.live("effect"), 1);
  EXPECT_EQ(fx->AEGP_DisposeEffect(e), A_Err_NONE);
  EXPECT_EQ(leaks(), "");
}

// Reads the same keyed parameter on both clocks. Comp time 2.4 s is layer time 1.9 s, so both give
// 7; comp 2.5 s is layer 2.0 s, exactly on the key, and both give 0. A key therefore applies from
// its own time on.
TEST_F(SceneTest, ValuesInLayerAndCompTime) {
  AEGP_EffectRefH e = self();
  AEGP_StreamRefH ids = param(e, 2);
  // Layer 12 starts its clock 0.5 s into the comp; the key at layer time 2 s is comp time 2.5 s.
  const struct {
    AEGP_LTimeMode mode;
    double seconds;
    AEGP_LayerIDVal id;
  } cases[] = {{AEGP_LTimeMode_LayerTime, 1.9, 7}, {AEGP_LTimeMode_LayerTime, 2.0, 0},
               {AEGP_LTimeMode_CompTime, 2.4, 7},  {AEGP_LTimeMode_CompTime, 2.5, 0},
               {AEGP_LTimeMode_CompTime, 4.5, 3},  {AEGP_LTimeMode_LayerTime, 4.4, 3}};
  for (const auto& c : cases) {
    // Adding 0.5 before the cast rounds to the nearest tick. Without it a product falling just
    // below a whole number would lose a tick, enough to land before the key.
    const A_Time t{int32_t(c.seconds * 2400000 + 0.5), 2400000};
    AEGP_StreamValue2 v{};
    ASSERT_EQ(st->AEGP_GetNewStreamValue(1, ids, c.mode, &t, false, &v), A_Err_NONE);
    EXPECT_EQ(v.streamH, ids);
    EXPECT_EQ(v.val.layer_id, c.id) << c.seconds;
    // The value counts as live from the call until its disposal, apart from the stream it came
    // from.
    EXPECT_EQ(h.counts.live("value"), 1);
    EXPECT_EQ(st->AEGP_DisposeStreamValue(&v), A_Err_NONE);
    EXPECT_NE(st->AEGP_DisposeStreamValue(&v), A_Err_NONE);  // once only
  }
  AEGP_StreamRefH color = param(e, 3);
  const A_Time zero{0, 1};
  AEGP_StreamValue2 v{};
  ASSERT_EQ(st->AEGP_GetNewStreamValue(1, color, AEGP_LTimeMode_LayerTime, &zero, false, &v), A_Err_NONE);
  EXPECT_EQ(v.val.color.alpha, 1);
  EXPECT_EQ(v.val.color.red, 1);
  EXPECT_EQ(v.val.color.green, 0.5);
  EXPECT_EQ(v.val.color.blue, 0.25);
  st->AEGP_DisposeStreamValue(&v);
  // A time is value over scale, so a scale of 0 has no meaning and is refused, as are a missing
  // time and an unknown time mode.
  const A_Time noScale{1, 0};
  EXPECT_NE(st->AEGP_GetNewStreamValue(1, color, AEGP_LTimeMode_LayerTime, &noScale, false, &v), A_Err_NONE);
  EXPECT_NE(st->AEGP_GetNewStreamValue(1, color, AEGP_LTimeMode_LayerTime, nullptr, false, &v), A_Err_NONE);
  EXPECT_NE(st->AEGP_GetNewStreamValue(1, color, 7, &zero, false, &v), A_Err_NONE);
  st->AEGP_DisposeStream(ids);
  st->AEGP_DisposeStream(color);
  fx->AEGP_DisposeEffect(e);
  EXPECT_EQ(leaks(), "");
}

// Follows the handles from effect to layer, comp, item and footage. None of these is disposed of,
// and the leak check at the end confirms they are not counted; only the path's memory handle has
// to be freed.
TEST_F(SceneTest, LayersCompsItemsAndFootage) {
  AEGP_LayerH layer = nullptr;
  ASSERT_EQ(pfi->AEGP_GetEffectLayer(&token, &layer), A_Err_NONE);
  AEGP_CompH comp = nullptr;
  ASSERT_EQ(ly->AEGP_GetLayerParentComp(layer, &comp), A_Err_NONE);
  A_long n = 0;
  EXPECT_EQ(fx->AEGP_GetLayerNumEffects(layer, &n), A_Err_NONE);
  EXPECT_EQ(n, 3);
  AEGP_ItemH item = nullptr;
  ASSERT_EQ(cp->AEGP_GetItemFromComp(comp, &item), A_Err_NONE);
  A_long id = 0;
  AEGP_ItemType type = 0;
  EXPECT_EQ(it->AEGP_GetItemID(item, &id), A_Err_NONE);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(it->AEGP_GetItemType(item, &type), A_Err_NONE);
  EXPECT_EQ(type, AEGP_ItemType_COMP);

  // Per layer of the comp: index, object type, source item type.
  const struct {
    AEGP_LayerIDVal id;
    // The position in the comp, counted from 0, which is unrelated to the id: layer 12 is at index
    // 1.
    A_long index;
    AEGP_ObjectType object;
    AEGP_ItemType source;  // NONE: no source item
  } layers[] = {{7, 0, AEGP_ObjectType_AV, AEGP_ItemType_FOOTAGE},
                {12, 1, AEGP_ObjectType_AV, AEGP_ItemType_SOLID},
                {3, 2, AEGP_ObjectType_AV, AEGP_ItemType_COMP},
                {5, 3, AEGP_ObjectType_LIGHT, AEGP_ItemType_NONE}};
  for (const auto& c : layers) {
    AEGP_LayerH l = nullptr;
    ASSERT_EQ(ly->AEGP_GetLayerFromLayerID(comp, c.id, &l), A_Err_NONE);
    AEGP_LayerIDVal back = 0;
    // The starting values here are ones no row expects, so a call that reports success without
    // writing is noticed.
    A_long index = -1;
    AEGP_ObjectType object = -2;
    EXPECT_EQ(ly->AEGP_GetLayerID(l, &back), A_Err_NONE);
    EXPECT_EQ(back, c.id);
    EXPECT_EQ(ly->AEGP_GetLayerIndex(l, &index), A_Err_NONE);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(ly->AEGP_GetLayerObjectType(l, &object), A_Err_NONE);
    EXPECT_EQ(object, c.object);
    AEGP_ItemH src = nullptr;
    EXPECT_EQ(ly->AEGP_GetLayerSourceItem(l, &src), A_Err_NONE);
    AEGP_ItemType t = AEGP_ItemType_NONE;
    // A light has no source item, yet the call succeeds and answers null, so t keeps NONE.
    if (src) {
      EXPECT_EQ(it->AEGP_GetItemType(src, &t), A_Err_NONE);
    }
    EXPECT_EQ(t, c.source) << c.id;
  }
  AEGP_LayerH none = nullptr;
  // An unknown id is an error, and the handle stays null.
  EXPECT_NE(ly->AEGP_GetLayerFromLayerID(comp, 99, &none), A_Err_NONE);
  EXPECT_NE(ly->AEGP_GetLayerFromLayerID(comp, 0, &none), A_Err_NONE);
  EXPECT_EQ(none, nullptr);

  // The plate's path in UTF-16: "é" is one unit, U+1F3AC the pair D83C DF AC, then a 0.
  AEGP_LayerH plate = nullptr;
  ASSERT_EQ(ly->AEGP_GetLayerFromLayerID(comp, 7, &plate), A_Err_NONE);
  AEGP_ItemH plateItem = nullptr;
  ASSERT_EQ(ly->AEGP_GetLayerSourceItem(plate, &plateItem), A_Err_NONE);
  AEGP_FootageH footage = nullptr;
  ASSERT_EQ(ft->AEGP_GetMainFootageFromItem(plateItem, &footage), A_Err_NONE);
  AEGP_MemHandle path = nullptr;
  ASSERT_EQ(ft->AEGP_GetFootagePath(footage, 0, 0, &path), A_Err_NONE);
  AEGP_MemSize size = 0;
  // The size is in bytes and includes the closing zero unit, hence (length + 1) * 2. Asserting it
  // first keeps the memcpy below within got.
  ASSERT_EQ(mem->AEGP_GetMemHandleSize(path, &size), A_Err_NONE);
  const std::u16string want = u"/footage/\u00C9preuve \u00FCn\u00EFcode/\u65E5\u672C\u8A9E/clip \U0001F3AC.png";
  ASSERT_EQ(size, (want.size() + 1) * 2);
  void* p = nullptr;
  ASSERT_EQ(mem->AEGP_LockMemHandle(path, &p), A_Err_NONE);
  // Filled with x so that the final zero can only have come from the copied memory.
  std::u16string got(want.size() + 1, u'x');
  std::memcpy(got.data(), p, size);
  EXPECT_EQ(got, want + u'\0');
  // Counting back from the end: the zero, the four units of ".png", then the low and the high half
  // of the pair. That puts the high half at size - 7.
  EXPECT_EQ(got[got.size() - 7], 0xD83C);
  EXPECT_EQ(got[got.size() - 6], 0xDFAC);
  mem->AEGP_UnlockMemHandle(path);
  // Unlocking does not release the memory; it stays live until it is freed.
  EXPECT_EQ(h.counts.live("memhandle"), 1);
  mem->AEGP_FreeMemHandle(path);
  EXPECT_NE(ft->AEGP_GetFootagePath(footage, 0, 1, &path), A_Err_NONE);  // one file per item
  EXPECT_NE(ft->AEGP_GetFootagePath(footage, -1, 0, &path), A_Err_NONE);
  // A solid has no main footage.
  AEGP_LayerH solid = nullptr;
  AEGP_ItemH solidItem = nullptr;
  ly->AEGP_GetLayerFromLayerID(comp, 12, &solid);
  ly->AEGP_GetLayerSourceItem(solid, &solidItem);
  EXPECT_NE(ft->AEGP_GetMainFootageFromItem(solidItem, &footage), A_Err_NONE);
  // The variable still held the plate's footage, so null here shows that the failed call cleared
  // it.
  EXPECT_EQ(footage, nullptr);
  EXPECT_EQ(leaks(), "");
}

// A handle is checked for its kind and for still being current before it is used, so a wrong one
// gives an error instead of reaching another object.
TEST_F(SceneTest, StaleForeignAndNullHandlesAreRefused) {
  AEGP_EffectRefH e = self();
  AEGP_StreamRefH s = param(e, 1);
  AEGP_StreamType type = 0;
  // Handles of one kind are no handles of another.
  EXPECT_NE(st->AEGP_GetStreamType(reinterpret_cast<AEGP_StreamRefH>(e), &type), A_Err_NONE);
  // A refused disposal must leave the object alone: both s and e are still disposed of
  // successfully further down.
  EXPECT_NE(fx->AEGP_DisposeEffect(reinterpret_cast<AEGP_EffectRefH>(s)), A_Err_NONE);
  EXPECT_NE(st->AEGP_DisposeStream(reinterpret_cast<AEGP_StreamRefH>(e)), A_Err_NONE);
  AEGP_LayerH layer = nullptr;
  pfi->AEGP_GetEffectLayer(&token, &layer);
  A_long n = 0;
  EXPECT_NE(fx->AEGP_GetLayerNumEffects(reinterpret_cast<AEGP_LayerH>(s), &n), A_Err_NONE);
  AEGP_ItemH item = nullptr;
  EXPECT_NE(cp->AEGP_GetItemFromComp(reinterpret_cast<AEGP_CompH>(layer), &item), A_Err_NONE);
  EXPECT_NE(ly->AEGP_GetLayerID(reinterpret_cast<AEGP_LayerH>(uintptr_t(12345)), nullptr), A_Err_NONE);
  // Null out-pointers.
  EXPECT_NE(fx->AEGP_GetLayerNumEffects(layer, nullptr), A_Err_NONE);
  EXPECT_NE(st->AEGP_GetStreamType(s, nullptr), A_Err_NONE);
  EXPECT_NE(dyn->AEGP_GetMatchName(s, nullptr), A_Err_NONE);
  EXPECT_NE(pfi->AEGP_GetEffectLayer(&token, nullptr), A_Err_NONE);
  // Disposed once, then stale.
  EXPECT_EQ(st->AEGP_DisposeStream(s), A_Err_NONE);
  // Disposal ends the handle at once: a second disposal and any later use are both refused.
  EXPECT_NE(st->AEGP_DisposeStream(s), A_Err_NONE);
  EXPECT_NE(st->AEGP_GetStreamType(s, &type), A_Err_NONE);
  EXPECT_EQ(fx->AEGP_DisposeEffect(e), A_Err_NONE);
  EXPECT_NE(fx->AEGP_DisposeEffect(e), A_Err_NONE);
  AEGP_StreamRefH again = nullptr;
  // A disposed effect reference cannot be used to obtain new streams either.
  EXPECT_NE(st->AEGP_GetNewEffectStreamByIndex(1, e, 1, &again), A_Err_NONE);
  // A layer that has left the project takes its handle and its streams with it.
  AEGP_EffectRefH e2 = self();
  AEGP_StreamRefH s2 = param(e2, 2);
  // Index 1 is layer 12, the layer that holds the bound effect, so the layer, its streams and the
  // binding all lose what they refer to.
  host::findComp(h.project, 3)->layers.erase(host::findComp(h.project, 3)->layers.begin() + 1);
  EXPECT_NE(ly->AEGP_GetLayerID(layer, reinterpret_cast<AEGP_LayerIDVal*>(&n)), A_Err_NONE);
  EXPECT_NE(st->AEGP_GetStreamType(s2, &type), A_Err_NONE);
  // The token is still bound, but its effect is no longer in the project, so there is no layer to
  // answer with.
  EXPECT_NE(pfi->AEGP_GetEffectLayer(&token, &layer), A_Err_NONE);
  // References are released even when their target is gone; otherwise a plug-in could never bring
  // its counts back to zero.
  EXPECT_EQ(st->AEGP_DisposeStream(s2), A_Err_NONE);  // still disposable
  EXPECT_EQ(fx->AEGP_DisposeEffect(e2), A_Err_NONE);
  EXPECT_EQ(leaks(), "");
}

// The report lists each kind that is still live with its number and omits kinds at zero, so an
// empty string means nothing is left.
TEST_F(SceneTest, LiveCountsNameWhatWasLeft) {
  AEGP_EffectRefH e = self();
  AEGP_StreamRefH s = param(e, 2);
  const A_Time t{0, 1};
  AEGP_StreamValue2 v{};
  st->AEGP_GetNewStreamValue(1, s, AEGP_LTimeMode_LayerTime, &t, false, &v);
  EXPECT_EQ(leaks(), "effect=1 stream=1 value=1");
  st->AEGP_DisposeStream(s);
  EXPECT_EQ(leaks(), "effect=1 value=1");  // a value outlives its stream until disposed
  st->AEGP_DisposeStreamValue(&v);
  fx->AEGP_DisposeEffect(e);
  EXPECT_EQ(leaks(), "");
}

TEST_F(SceneTest, CallsFailOnDemand) {
  AEGP_EffectRefH e = self();
  AEGP_StreamRefH s = param(e, 2);
  // The 2 picks the second call after this line: the first and the third succeed, and only the one
  // between them fails.
  h.faults.failCall("AEGP_GetNewStreamValue", A_Err_GENERIC, 2);
  const A_Time t{0, 1};
  std::vector<A_Err> results;
  for (int i = 0; i < 3; ++i) {
    AEGP_StreamValue2 v{};
    results.push_back(st->AEGP_GetNewStreamValue(1, s, AEGP_LTimeMode_LayerTime, &t, false, &v));
    // A failed call hands out no value, so only the successful ones are disposed of.
    if (results.back() == A_Err_NONE) st->AEGP_DisposeStreamValue(&v);
  }
  EXPECT_EQ(results, (std::vector<A_Err>{A_Err_NONE, A_Err_GENERIC, A_Err_NONE}));
  h.faults.failCall("AEGP_GetEffectLayer", A_Err_ALLOC);
  // Starts as a non-null value so that the null expected below must have been written by the
  // failing call.
  AEGP_LayerH layer = reinterpret_cast<AEGP_LayerH>(1);
  EXPECT_EQ(pfi->AEGP_GetEffectLayer(&token, &layer), A_Err_ALLOC);
  EXPECT_EQ(layer, nullptr);  // a failed call leaves no stale answer
  // Calls that were made to fail are counted as well: three asked, one refused.
  EXPECT_EQ(h.calls.count("AEGP_GetNewStreamValue"), 3);
  st->AEGP_DisposeStream(s);
  fx->AEGP_DisposeEffect(e);
  EXPECT_EQ(leaks(), "");
}

TEST(Utf16, OfUtf8) {
  // One character each of one, two, three and four bytes; the last needs a surrogate pair in
  // UTF-16.
  EXPECT_EQ(host::utf16Of("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC"), u"a\u00E9\u20AC\U0001F3AC");
  // A bad byte becomes one U+FFFD and decoding resumes with the next character. The literal is
  // split because a hex escape takes in every hex digit that follows, and a is one.
  EXPECT_EQ(host::utf16Of("\xFF" "a"), u"\uFFFD" u"a");
  // An ill-formed sequence of several bytes gives a single U+FFFD, not one for each byte.
  EXPECT_EQ(host::utf16Of("\xE2\x82"), u"\uFFFD");       // cut short
  EXPECT_EQ(host::utf16Of("\xC0\xAF"), u"\uFFFD");       // overlong
  EXPECT_EQ(host::utf16Of("\xED\xA0\x80"), u"\uFFFD");   // a surrogate
}

// bind attaches to an effect already in the project, apply adds a new one. Both leave the
// instance's effect_ref bound for as long as the instance lives.
TEST(EffectInstance, BindsAppliesAndUnbinds) {
  host::Host h;
  auto known = host::installedEffects();
  known.insert("VXFL Fixture");
  h.project = host::loadProjectFile(fltest::fixturePath("projects/instance.json"), known);
  std::string error;
  auto module = host::Module::load(fltest::testPluginPath("FixtureEffect"), error);
  ASSERT_TRUE(module) << error;
  // bind looks up the comp, the layer and the effect, and then requires the effect's match name to
  // be the module's. Each refusal returns nothing and fills error with the reason.
  EXPECT_FALSE(host::EffectInstance::bind(h, *module, 3, 12, 0, error));
  EXPECT_EQ(error, "effect 0 of layer 12 is \"VXFL Emitter\", not \"VXFL Fixture\"");
  // Layer 12 has three effects, so index 3 is the first one past the end.
  EXPECT_FALSE(host::EffectInstance::bind(h, *module, 3, 12, 3, error));
  EXPECT_EQ(error, "no effect at index 3 of layer 12");
  EXPECT_FALSE(host::EffectInstance::bind(h, *module, 3, 99, 0, error));
  EXPECT_EQ(error, "no layer with id 99 in comp 3");
  EXPECT_FALSE(host::EffectInstance::bind(h, *module, 1, 7, 0, error));  // item 1 is footage
  EXPECT_EQ(error, "no comp with id 1");

  auto applied = host::EffectInstance::apply(h, *module, 3, 7, error);
  ASSERT_TRUE(applied) << error;
  host::EffectPlace place;
  ASSERT_TRUE(applied->place(place));
  // The new effect is the first on layer 7, hence index 0.
  EXPECT_EQ(place, (host::EffectPlace{3, 7, 0}));
  EXPECT_EQ(host::effectAt(h.project, place)->matchName, "VXFL Fixture");
  EXPECT_EQ(h.bindings.uidOf(applied->effectRef()), applied->uid());

  auto bound = host::EffectInstance::bind(h, *module, 3, 12, 1, error);
  ASSERT_TRUE(bound) << error;
  ASSERT_TRUE(bound->place(place));
  EXPECT_EQ(place, (host::EffectPlace{3, 12, 1}));
  // Kept by value, because bound is empty after the reset while the old reference still has to be
  // looked up.
  const PF_ProgPtr ref = bound->effectRef();
  EXPECT_NE(h.bindings.uidOf(ref), 0);
  bound.reset();
  // 0 means the reference is not bound: destroying the instance removed its binding.
  EXPECT_EQ(h.bindings.uidOf(ref), 0);
}

}  // namespace

namespace {

TEST(EffectInstance, TheMainEffectSecondOnItsLayer) {
  host::Host h;
  auto known = host::installedEffects();
  known.insert("VXFL Fixture");
  h.project = host::loadProjectFile(fltest::fixturePath("projects/instance.json"), known);
  // The fixture has another effect in this place. Renaming it in memory lets bind accept the
  // Flarion module there, with a different effect still ahead of it.
  host::findLayer(*host::findComp(h.project, 3), 12)->effects[1].matchName = "VXFL Flarion";
  std::string error;
  auto module = host::Module::load(fltest::pluginPath("Flarion"), error);
  ASSERT_TRUE(module) << error;
  // Declared after the host and the module, so it is destroyed before them.
  auto main = host::EffectInstance::bind(h, *module, 3, 12, 1, error);
  ASSERT_TRUE(main) << error;
  ASSERT_EQ(main->effect().call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  // What the suites tell the main effect about itself.
  const AEGP_PFInterfaceSuite1* pfi = suite<AEGP_PFInterfaceSuite1>(h, kAEGPPFInterfaceSuite, 1);
  const AEGP_LayerSuite14* ly = suite<AEGP_LayerSuite14>(h, kAEGPLayerSuite, 14);
  AEGP_LayerH layer = nullptr;
  // Asked with the instance's own effect_ref, so the answer depends on the binding made by bind.
  ASSERT_EQ(pfi->AEGP_GetEffectLayer(main->effectRef(), &layer), A_Err_NONE);
  AEGP_LayerIDVal id = 0;
  EXPECT_EQ(ly->AEGP_GetLayerID(layer, &id), A_Err_NONE);
  EXPECT_EQ(id, 12u);
  host::EffectPlace place;
  ASSERT_TRUE(main->place(place));
  EXPECT_EQ(place, (host::EffectPlace{3, 12, 1}));
  h.basicSuite()->ReleaseSuite(kAEGPPFInterfaceSuite, 1);
  h.basicSuite()->ReleaseSuite(kAEGPLayerSuite, 14);
  // Checked while the instance is still alive: neither its binding nor its global setup may leave
  // anything counted as live.
  EXPECT_EQ(h.leaks(), "");
}

}  // namespace
