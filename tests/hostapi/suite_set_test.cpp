// The suite set and the instance identity, called from inside a real effect module bound to
// a layer of a fixture project.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "hostapi/suite_set.h"
#include "host/effect_instance.h"
#include "host/host.h"
#include "host/module.h"
#include "host/project_file.h"
#include "modules/fixture_effect.h"
#include "support/support.h"

namespace {

// The fixture's footage path, written out byte by byte: "/footage/", "Épreuve ünïcode",
// "日本語", "clip ", U+1F3AC (four bytes, a surrogate pair in UTF-16), ".png".
const std::string kPlatePath =
    "/footage/\xC3\x89preuve \xC3\xBCn\xC3\xAF" "code/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/clip \xF0\x9F\x8E\xAC.png";

// Comp item ids and layer ids are counted separately, so the comp with item id 3 and the layer
// with id 3 do not clash.
constexpr int32_t kComp = 3, kPlate = 7, kSolid = 12, kInnerComp = 3, kLight = 5;

struct SuiteName {
  const char* name;
  int32_t version;
};
// The first seven are the suites the set itself holds, in the order it acquires them. The footage
// and memory suites are needed for footage paths only.
const SuiteName kSuites[] = {
    {kAEGPPFInterfaceSuite, 1}, {kAEGPEffectSuite, 4}, {kAEGPStreamSuite, 9},   {kAEGPDynamicStreamSuite, 5},
    {kAEGPLayerSuite, 14},      {kAEGPCompSuite, 15},  {kAEGPItemSuite, 13},    {kAEGPFootageSuite, 11},
    {kAEGPMemorySuite, 1},
};

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's match name joins the installed ones before the project is read, because the
    // loader is handed the set of known effects.
    std::set<std::string> known = host::installedEffects();
    known.insert("VXFL Fixture");
    h.project = host::loadProjectFile(fltest::fixturePath("projects/instance.json"), known);
    std::string error;
    module = host::Module::load(fltest::testPluginPath("FixtureEffect"), error);
    // A fatal failure in SetUp makes the test framework skip the test body, so the tests can use
    // module and instance without checking them.
    ASSERT_TRUE(module) << error;
    // Effect index 1 is the second effect on the solid, which is why the tests expect an ownIndex
    // of 1.
    instance = host::EffectInstance::bind(h, *module, kComp, kSolid, 1, error);
    ASSERT_TRUE(instance) << error;
    ASSERT_EQ(instance->effect().call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  }

  // Takes the request by value and lets the module write its answers into that copy, so a caller's
  // request can be reused unchanged.
  fixture::Request ask(fixture::Request r) {
    EXPECT_EQ(instance->effect().call(PF_Cmd_COMPLETELY_GENERAL, &r), PF_Err_NONE);
    return r;
  }
  fixture::Request instanceId(bool wantOwnIndex = true) {
    fixture::Request r;
    r.op = fixture::kInstanceId;
    r.wantOwnIndex = wantOwnIndex;
    return ask(r);
  }
  // The answer travels in a 1024-byte array, so a path longer than 1023 bytes would arrive cut.
  // The return value copies it into a string before the temporary request goes away.
  std::string footagePath(int32_t layerId) {
    fixture::Request r;
    r.op = fixture::kFootagePath;
    r.layerId = layerId;
    return ask(r).result;
  }
  uint32_t layerIdAt(int32_t index, double seconds) {
    fixture::Request r;
    r.op = fixture::kLayerIdAt;
    r.paramIndex = index;
    r.seconds = seconds;
    return ask(r).layerIdValue;
  }

  // Members are destroyed in reverse order: the instance goes first, then the module whose code it
  // calls, then the host that both of them use.
  host::Host h;
  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::EffectInstance> instance;
};

// The values of an identity that could not be read. ownIndex resets to -1 and not 0, since 0 is
// the index of a layer's first effect.
void expectReset(const fl::InstanceId& id) {
  EXPECT_EQ(id.layer, nullptr);
  EXPECT_EQ(id.comp, nullptr);
  EXPECT_EQ(id.ownIndex, -1);
  EXPECT_EQ(id.effectCount, 0);
  EXPECT_EQ(id.compItemId, 0);
  EXPECT_EQ(id.layerId, 0);
  EXPECT_EQ(id.layerIndex, 0);
  EXPECT_EQ(id.objectType, 0);
}

TEST_F(InstanceTest, ReadsItsOwnIdentity) {
  const fixture::Request r = instanceId();
  ASSERT_TRUE(r.ok);
  const fl::InstanceId& id = r.instance;
  EXPECT_NE(id.layer, nullptr);
  EXPECT_NE(id.comp, nullptr);
  EXPECT_EQ(id.ownIndex, 1);  // second of three effects
  EXPECT_EQ(id.effectCount, 3);
  EXPECT_EQ(id.compItemId, kComp);
  EXPECT_EQ(id.layerId, kSolid);
  EXPECT_EQ(id.layerIndex, 1);  // below the plate
  EXPECT_EQ(id.objectType, AEGP_ObjectType_AV);
  EXPECT_EQ(h.leaks(), "");
  EXPECT_EQ(h.counts.live("effect") + h.counts.live("stream") + h.counts.live("value"), 0);
}

TEST_F(InstanceTest, OwnIndexFollowsTheEffectWhenEffectsMove) {
  // The swap comes after the instance was bound, so an index remembered from SetUp would still say
  // 1. The bound effect now stands first, and a fresh lookup gives 0.
  auto& effects = host::findLayer(*host::findComp(h.project, kComp), kSolid)->effects;
  std::swap(effects[0], effects[1]);
  EXPECT_EQ(instanceId().instance.ownIndex, 0);
  EXPECT_EQ(h.leaks(), "");
}

TEST_F(InstanceTest, WithoutOwnIndexNoEffectHandleIsMade) {
  // Forgets the calls made during SetUp, so that the count below covers this one request.
  h.calls.clear();
  const fixture::Request r = instanceId(false);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.instance.ownIndex, -1);
  EXPECT_EQ(r.instance.layerId, kSolid);
  EXPECT_EQ(h.calls.count("AEGP_GetNewEffectForEffect"), 0);
  EXPECT_EQ(h.leaks(), "");
}

TEST_F(InstanceTest, FootagePathOfLayers) {
  const struct {
    int32_t layerId;
    std::string path;
  } cases[] = {
      {kPlate, kPlatePath},  // footage, with characters beyond ASCII and beyond 16 bits
      {kSolid, ""},          // a solid is no footage
      {kInnerComp, ""},      // nor is a comp
      {kLight, ""},          // a light has no source
      {0, ""},
      {999, ""},             // no such layer
  };
  for (const auto& c : cases) {
    EXPECT_EQ(footagePath(c.layerId), c.path) << c.layerId;
    EXPECT_EQ(h.leaks(), "") << c.layerId;
  }
}

// The value is held between changes and not blended: 1.999 s still gives 7 and 2 s gives none.
// Times outside the changes take the nearest value, so -1 s gives 7 and 100 s gives 3.
TEST_F(InstanceTest, LayerIdAtLayerTimes) {
  // Parameter 2 holds layer 7 from 0 s, none from 2 s, layer 3 from 4 s (layer time).
  const struct {
    int32_t index;
    double seconds;
    uint32_t id;
  } cases[] = {
      {2, -1, 7},  {2, 0, 7},  {2, 1.999, 7}, {2, 2, 0}, {2, 3.5, 0}, {2, 4, 3}, {2, 100, 3},
      {1, 1, 0},   // a number parameter is no layer parameter
      {3, 1, 0},   // nor is a colour
      {4, 1, 0},   // beyond the effect's parameters
      {0, 1, 0},   // the input layer has no stream
      {-5, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layerIdAt(c.index, c.seconds), c.id) << c.index << " at " << c.seconds;
    EXPECT_EQ(h.leaks(), "") << c.index << " at " << c.seconds;
  }
}

TEST_F(InstanceTest, RefusedDynamicStreamSuiteGivesFalseAndResetValues) {
  h.faults.refuseSuite(kAEGPDynamicStreamSuite, 5);
  const fixture::Request r = instanceId();
  EXPECT_FALSE(r.ok);
  expectReset(r.instance);
  EXPECT_EQ(h.leaks(), "");
}

// A dynamic stream suite whose parent of every stream is a new reference to that same
// stream, so the walk never reaches the layer's effect group.
int parentAsks = 0;
// Each answer is a new reference that the caller must dispose of, so a walk that drops one shows
// up in the live stream count. The count of asks is a global because a suite function is a plain
// pointer with no place for state.
A_Err endlessParent(AEGP_PluginID, AEGP_StreamRefH s, AEGP_StreamRefH* parent) {
  ++parentAsks;
  host::StreamNode n;
  if (!parent || !host::Host::current().refs.stream(s, n)) return A_Err_PARAMETER;
  *parent = host::Host::current().refs.newStream(n);
  return A_Err_NONE;
}

TEST_F(InstanceTest, OwnIndexWalkAsksAtMostSixParents) {
  const void* p = nullptr;
  // Acquired only to get at the real function table, and released at once so that this acquire
  // does not count as a leak.
  ASSERT_EQ(h.basicSuite()->AcquireSuite(kAEGPDynamicStreamSuite, 5, &p), kSPNoError);
  h.basicSuite()->ReleaseSuite(kAEGPDynamicStreamSuite, 5);
  const auto* real = static_cast<const AEGP_DynamicStreamSuite5*>(p);
  // A copy with one function replaced keeps all the other stream calls working as usual.
  AEGP_DynamicStreamSuite5 endless = *real;
  endless.AEGP_GetNewParentStreamRef = endlessParent;
  h.suites.add(kAEGPDynamicStreamSuite, 5, &endless);
  parentAsks = 0;
  const fixture::Request r = instanceId();
  // Puts the real table back under the same name and version, because endless exists only until
  // this function returns.
  h.suites.add(kAEGPDynamicStreamSuite, 5, real);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.instance.ownIndex, -1);
  EXPECT_EQ(r.instance.layerId, kSolid);
  // The walk gives up after six parents. That costs only ownIndex: the request still succeeds and
  // the layer id is right.
  EXPECT_EQ(parentAsks, 6);
  EXPECT_EQ(h.leaks(), "");
  EXPECT_EQ(h.counts.live("effect") + h.counts.live("stream"), 0);
}

TEST_F(InstanceTest, EachRefusedSuiteDegradesWithoutLeaks) {
  for (const SuiteName& s : kSuites) {
    h.faults.clear();
    h.faults.refuseSuite(s.name, s.version);
    const fixture::Request r = instanceId();
    const std::string path = footagePath(kPlate);
    const uint32_t layer = layerIdAt(2, 1);
    // The footage and memory suites are no members of the set, so refusing them must leave the
    // identity readable.
    const bool inSet = std::string(s.name) != kAEGPFootageSuite && std::string(s.name) != kAEGPMemorySuite;
    EXPECT_EQ(r.ok, !inSet) << s.name;
    if (inSet) expectReset(r.instance);
    EXPECT_EQ(path, "") << s.name;  // every suite here is needed for the path
    // The layer reader needs the stream suite and, in this module, a handle of its own effect.
    const bool layerNeeded = std::string(s.name) == kAEGPStreamSuite || std::string(s.name) == kAEGPEffectSuite ||
                             std::string(s.name) == kAEGPPFInterfaceSuite;
    // A partial set still serves the readers that don't need the refused suite. With the item
    // suite refused, for example, the identity fails and the path is empty, yet parameter 2 at 1 s
    // still gives layer 7.
    EXPECT_EQ(layer, layerNeeded ? 0u : 7u) << s.name;
    EXPECT_EQ(h.leaks(), "") << s.name;
  }
}

TEST_F(InstanceTest, EachFailingCallDegradesWithoutLeaks) {
  const char* calls[] = {
      "AEGP_GetEffectLayer",     "AEGP_GetNewEffectForEffect",  "AEGP_GetLayerNumEffects",
      "AEGP_GetNewEffectStreamByIndex", "AEGP_GetStreamType",   "AEGP_GetNewStreamValue",
      "AEGP_GetNewParentStreamRef",     "AEGP_GetMatchName",    "AEGP_GetStreamIndexInParent",
      "AEGP_GetLayerParentComp", "AEGP_GetLayerID",             "AEGP_GetLayerIndex",
      "AEGP_GetLayerObjectType", "AEGP_GetLayerFromLayerID",    "AEGP_GetLayerSourceItem",
      "AEGP_GetItemFromComp",    "AEGP_GetItemID",              "AEGP_GetItemType",
      "AEGP_GetMainFootageFromItem", "AEGP_GetFootagePath",     "AEGP_LockMemHandle",
  };
  for (const char* call : calls) {
    h.faults.clear();
    h.faults.failCall(call, A_Err_GENERIC);
    const fixture::Request r = instanceId();
    const std::string path = footagePath(kPlate);
    const uint32_t layer = layerIdAt(2, 1);
    // Each answer is either the right one or the empty one, never something else.
    EXPECT_TRUE(path == kPlatePath || path.empty()) << call;
    EXPECT_TRUE(layer == 7 || layer == 0) << call;
    // Which answers suffer depends on the failing call, so each field may hold its true value or
    // its reset value; the cases after the loop pin down some of them.
    EXPECT_TRUE(r.instance.ownIndex == 1 || r.instance.ownIndex == -1) << call;
    EXPECT_TRUE(r.instance.layerId == kSolid || r.instance.layerId == 0) << call;
    EXPECT_TRUE(r.instance.compItemId == kComp || r.instance.compItemId == 0) << call;
    // Without its layer the instance has no identity at all. A failure of one of the other listed
    // calls leaves ok true and at most resets single fields.
    EXPECT_EQ(r.ok, std::string(call) != "AEGP_GetEffectLayer") << call;
    EXPECT_EQ(h.leaks(), "") << call;
  }
  // A few that have one clear effect.
  h.faults.clear();
  h.faults.failCall("AEGP_GetStreamIndexInParent", A_Err_GENERIC);
  EXPECT_EQ(instanceId().instance.ownIndex, -1);
  h.faults.clear();
  h.faults.failCall("AEGP_GetMatchName", A_Err_GENERIC);  // the walk never sees the effect group
  EXPECT_EQ(instanceId().instance.ownIndex, -1);
  h.faults.clear();
  h.faults.failCall("AEGP_GetLayerIndex", A_Err_GENERIC);
  const fixture::Request r = instanceId();
  // Fields are read independently of each other: the index falls back to 0 while the layer id
  // stays right.
  EXPECT_EQ(r.instance.layerIndex, 0);
  EXPECT_EQ(r.instance.layerId, kSolid);
  EXPECT_EQ(h.leaks(), "");
}

// Without a module: the set on in-data the test makes, and stand-ins for one suite.
PF_InData inDataOf(host::Host& h, PF_ProgPtr ref = nullptr) {
  // The braces zero the fields not set here. The suite and utility pointers belong to h, so h must
  // outlive the in-data and any suite set made from it.
  PF_InData in{};
  in.pica_basicP = h.basicSuite();
  in.utils = h.utils();
  in.effect_ref = ref;
  return in;
}

TEST(SuiteSet, NullInDataHoldsNothing) {
  host::Host h;
  fl::SuiteSet s(nullptr);
  EXPECT_FALSE(s.complete());
  EXPECT_FALSE(s.pfInterface);
  EXPECT_FALSE(s.item);
  fl::InstanceId id;
  // A value other than the reset one, so the check below proves that a failed read overwrites what
  // the caller had.
  id.ownIndex = 5;
  EXPECT_FALSE(s.readInstanceId(id, true));
  expectReset(id);
  EXPECT_EQ(s.footagePathOfLayer(host::compHandle(1), 1), "");
  EXPECT_EQ(s.layerIdAt(nullptr, 1, 0), 0u);
  EXPECT_EQ(h.calls.count("acquire"), 0);
}

TEST(SuiteSet, AcquiresInOrderAndReleasesInReverse) {
  host::Host h;
  PF_InData in = inDataOf(h);
  {
    // The inner scope destroys the set before the call log is read; otherwise the releases would
    // not be in it yet.
    fl::SuiteSet s(&in);
    EXPECT_TRUE(s.complete());
    EXPECT_NE(s.pluginId, 0);
  }
  std::vector<std::string> acquired, released;
  for (const std::string& e : h.calls.entries()) {
    // The utility suite is acquired along the way but is not part of the set's order, so its
    // entries are left out.
    if (e.rfind("acquire AEGP Utility", 0) == 0 || e.rfind("release AEGP Utility", 0) == 0) continue;
    // Both prefixes, "acquire " and "release ", are eight characters long, so substr(8) leaves the
    // suite's name and version.
    if (e.rfind("acquire ", 0) == 0) acquired.push_back(e.substr(8));
    if (e.rfind("release ", 0) == 0) released.push_back(e.substr(8));
  }
  const std::vector<std::string> order{"AEGP PF Interface Suite 1", "AEGP Effect Suite 4", "AEGP Stream Suite 9",
                                       "AEGP Dynamic Stream Suite 5", "AEGP Layer Suite 14", "AEGP Comp Suite 15",
                                       "AEGP Item Suite 13"};
  EXPECT_EQ(acquired, order);
  EXPECT_EQ(released, std::vector<std::string>(order.rbegin(), order.rend()));
  EXPECT_EQ(h.leaks(), "");
}

TEST(SuiteSet, UnboundEffectHasNoLayer) {
  host::Host h;
  // Its address is a non-null effect reference that the host does not know as an effect.
  int notAnEffect = 0;
  PF_InData in = inDataOf(h, &notAnEffect);
  fl::SuiteSet s(&in);
  fl::InstanceId id;
  EXPECT_FALSE(s.readInstanceId(id, true));
  expectReset(id);
}

// A project of one footage item behind one layer, with a path of `path`.
void footageProject(host::Host& h, const std::string& path) {
  host::Item footage;
  footage.id = 1;
  footage.type = host::ItemType::Footage;
  footage.footage.path = path;
  host::Item comp;
  // The comp is item 2 and its single layer has id 1, so callers ask for compHandle(2) and layer
  // 1. The layer's source, also 1, is the footage item's id.
  comp.id = 2;
  comp.type = host::ItemType::Comp;
  comp.comp.width = comp.comp.height = 10;
  host::Layer layer;
  layer.id = 1;
  layer.source = 1;
  // The layer is copied into the comp here, and the comp into the project below, so each has to be
  // filled in first.
  comp.comp.layers.push_back(layer);
  h.project.items = {footage, comp};
}

TEST(SuiteSet, FootagePathIsCutAt32768Units) {
  host::Host h;
  // Each 'a' is one UTF-16 unit and one byte in UTF-8, so the limit in units can be compared with
  // the length of the returned string.
  footageProject(h, std::string(40000, 'a'));
  PF_InData in = inDataOf(h);
  fl::SuiteSet s(&in);
  EXPECT_EQ(s.footagePathOfLayer(host::compHandle(2), 1), std::string(32768, 'a'));
  EXPECT_EQ(s.footagePathOfLayer(host::compHandle(2), 2), "");  // no such layer
  EXPECT_EQ(s.footagePathOfLayer(nullptr, 1), "");
}

// A footage suite whose path handle holds `units` code units of 'b' and no terminator.
uint64_t standInUnits = 0;
A_Err standInMainFootage(AEGP_ItemH, AEGP_FootageH* f) {
  *f = host::footageHandle(1);
  return A_Err_NONE;
}
// Sizes the handle to exactly two bytes per unit: 3 units make 6 bytes with nothing after them, so
// a reader that looks for a terminator would run past the end.
A_Err standInPath(AEGP_FootageH, A_long, A_long, AEGP_MemHandle* h) {
  host::Memory& m = host::Host::current().memory;
  *h = m.newMem("unterminated", standInUnits * 2, true);
  auto* p = static_cast<char16_t*>(m.lock(*h));
  for (uint64_t i = 0; i < standInUnits; ++i) p[i] = u'b';
  m.unlock(*h);
  return A_Err_NONE;
}
// The initialiser goes by position, so these two functions must match the first two members of the
// suite.
const AEGP_FootageSuite11 standInFootage{standInMainFootage, standInPath};

TEST(SuiteSet, FootagePathReadsNoFurtherThanItsHandle) {
  // An empty handle, one whose size ends the text, and one longer than the limit: the expected
  // lengths are 0, 3 and 32768.
  for (uint64_t units : {0u, 3u, 40000u}) {
    host::Host h;
    footageProject(h, "ignored");
    h.suites.add(kAEGPFootageSuite, 11, &standInFootage);
    standInUnits = units;
    PF_InData in = inDataOf(h);
    {
      // The set ends with this block, so its suites are released before leaks are counted.
      fl::SuiteSet s(&in);
      EXPECT_EQ(s.footagePathOfLayer(host::compHandle(2), 1), std::string(std::min<uint64_t>(units, 32768), 'b'));
    }
    EXPECT_EQ(h.leaks(), "") << units;
  }
}

}  // namespace
