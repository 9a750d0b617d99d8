// Which node effects belong to a main-effect instance, read through the host's effect suite
// from inside the fixture module. The fixture sits at index 0 of the layer as an effect of
// another plug-in; the stacks under test follow it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/node_effects.h"
#include "support/bound_fixture.h"

namespace {

constexpr const char* kMain = "VXFL Flarion";
constexpr const char* kOther = "VXFL Fixture";
constexpr int32_t E = 1, P = 2, F = 4;

struct Taken {
  int32_t kind, index;
  bool operator==(const Taken&) const = default;
};

class NodeEffectsTest : public fltest::BoundFixture {
 protected:
  void SetUp() override { load("projects/nodes.json", 1, 20); }

  // The layer's stack becomes the fixture followed by `names`; inactive names start with '!'.
  void stack(std::vector<std::string> names) {
    auto& effects = layer(20).effects;
    effects.resize(1);
    for (const std::string& n : names) {
      host::LayerEffect e;
      e.active = n[0] != '!';
      e.matchName = e.active ? n : n.substr(1);
      effects.push_back(e);
    }
    host::assignEffectUids(h.project);
  }
  std::vector<fl::NodeEffect> find(int32_t ownIndex, bool* ok = nullptr) {
    std::vector<fl::NodeEffect> out;
    fixture::Request r;
    r.op = fixture::kNodeEffects;
    r.ownIndex = ownIndex;
    r.nodeEffects = &out;
    h.calls.clear();
    r = ask(r);
    if (ok) *ok = r.ok;
    return out;
  }
  static std::vector<Taken> taken(const std::vector<fl::NodeEffect>& list) {
    std::vector<Taken> out;
    for (const fl::NodeEffect& e : list) out.push_back({e.kind, e.index});
    return out;
  }
  // AEGP_DisposeEffect calls before and after the fixture's marker, its last effect count.
  std::pair<int, int> disposals() const {
    const std::vector<std::string> calls = h.calls.entries();
    std::size_t marker = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind("AEGP_GetLayerNumEffects", 0) == 0) marker = i;
    int before = 0, after = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind("AEGP_DisposeEffect", 0) == 0) ++(i < marker ? before : after);
    return {before, after};
  }
};

TEST_F(NodeEffectsTest, StacksGiveEachMainEffectItsRange) {
  struct Case {
    const char* what;
    std::vector<std::string> stack;
    int32_t own;  // index in the layer, the fixture being 0
    std::vector<Taken> want;
  } cases[] = {
      {"A below, up to B", {kMain, "VXFL Emitter", "VXFL Particle", kMain, "VXFL Force"}, 1, {{E, 2}, {P, 3}}},
      {"B after A", {kMain, "VXFL Emitter", "VXFL Particle", kMain, "VXFL Force"}, 4, {{F, 5}}},
      {"first main takes those above", {"VXFL Force", kMain, "VXFL Emitter", kMain, "VXFL Particle"}, 2, {{F, 1}, {E, 3}}},
      {"second main only below", {"VXFL Force", kMain, "VXFL Emitter", kMain, "VXFL Particle"}, 4, {{P, 5}}},
      {"other plug-in skipped", {"VXFL Emitter", kOther, "VXFL Particle", kMain}, 4, {{E, 1}, {P, 3}}},
      {"A directly above B", {kMain, kMain, "VXFL Emitter", "VXFL Particle"}, 1, {}},
      {"own -1 is the first main", {"VXFL Emitter", kMain, "VXFL Particle", kMain, "VXFL Force"}, -1, {{E, 1}, {P, 3}}},
      {"no main effect: all", {"VXFL Emitter", "VXFL Force", "VXFL Particle"}, -1, {{E, 1}, {F, 2}, {P, 3}}},
  };
  for (const Case& c : cases) {
    stack(c.stack);
    bool ok = false;
    const std::vector<fl::NodeEffect> got = find(c.own, &ok);
    EXPECT_TRUE(ok) << c.what;
    EXPECT_EQ(taken(got), c.want) << c.what;
    // Every reference not taken goes back before the list is released, the rest after.
    const int n = int(c.stack.size()) + 1;
    EXPECT_EQ(disposals(), std::make_pair(n - int(c.want.size()), int(c.want.size()))) << c.what;
  }
}

TEST_F(NodeEffectsTest, SwitchesAndRefusedCalls) {
  stack({kMain, "!VXFL Emitter", "VXFL Particle"});
  std::vector<fl::NodeEffect> got = find(1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].active);
  EXPECT_TRUE(got[1].active);

  // Unreadable flags leave the switch on.
  h.faults.failCall("AEGP_GetEffectFlags", A_Err_GENERIC);
  got = find(1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].active);
  h.faults.clear();

  // An effect the host will not hand out, or whose name cannot be read, is not taken.
  for (const char* call : {"AEGP_GetLayerEffectByIndex", "AEGP_GetInstalledKeyFromLayerEffect",
                           "AEGP_GetEffectMatchName"}) {
    h.faults.failCall(call, A_Err_GENERIC, 3);  // the third effect: the Emitter
    EXPECT_EQ(taken(find(1)), (std::vector<Taken>{{P, 3}})) << call;
    h.faults.clear();
  }
}

TEST_F(NodeEffectsTest, LayerToCompTime) {
  fixture::Request r;
  r.op = fixture::kLayerToComp;
  r.seconds = 2.5;
  EXPECT_DOUBLE_EQ(ask(r).streamValue, 3.5);  // the layer's clock runs 1 s behind the comp
  r.noLayer = true;
  r.seconds = 1.0 / 3.0;
  EXPECT_EQ(ask(r).streamValue, 800000.0 / 2400000.0);  // on the 1/2,400,000 s grid
  r.noLayer = false;
  h.faults.failCall("AEGP_ConvertLayerToCompTime", A_Err_GENERIC);
  EXPECT_EQ(ask(r).streamValue, 800000.0 / 2400000.0);
}

TEST(InstanceKey, NamesCompLayerAndOwnIndex) {
  fl::InstanceId id;
  id.compItemId = 12;
  id.layerId = 3;
  id.ownIndex = 0;
  EXPECT_EQ(fl::instanceKey(id), "c12_l3_e0");
  id.compItemId = 5;
  id.layerId = 2;
  id.ownIndex = -1;
  EXPECT_EQ(fl::instanceKey(id), "c5_l2_e-1");
  id.compItemId = -2147483647 - 1;
  id.layerId = 2147483647;
  id.ownIndex = -2147483647 - 1;
  EXPECT_EQ(fl::instanceKey(id), "c-2147483648_l2147483647_e-2147483648");
}

}  // namespace
