// The per-node parameter rules through the real node modules bound to a layer of the host's
// project: which streams the host hides, which parameters it greys out, and the calls made.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "aegp_utility.h"
#include "host/checkout.h"
#include "host/effect_instance.h"
#include "host/effect_values.h"
#include "host/host.h"
#include "host/module.h"
#include "host/project_file.h"
#include "pf_params.h"
#include "support/support.h"

namespace {

using Indices = std::set<int>;

Indices range(int first, int last) {
  Indices s;
  for (int i = first; i <= last; ++i) s.insert(i);
  return s;
}
Indices operator+(Indices a, const Indices& b) {
  a.insert(b.begin(), b.end());
  return a;
}

class Rules : public ::testing::Test {
 protected:
  ~Rules() override {
    inst.reset();
    EXPECT_EQ(host.leaks(), "");
  }

  // Loads the node module, puts its effect on a layer and binds an instance to it.
  void open(const char* file, const char* matchName) {
    std::string error;
    module = host::Module::load(fltest::pluginPath(file), error);
    ASSERT_TRUE(module) << error;
    host.project = host::parseProject(std::string(R"({"version": 1, "items": [{"id": 1, "type": "comp",
        "width": 64, "height": 64, "frameRate": 25, "duration": 2, "layers": [{"id": 2, "name": "fx",
        "effects": [{"matchName": ")") + matchName +
                                          R"("}]}]}]})",
                                      host::installedEffects());
    host.streamFlags.clear();  // they belong to the project they were set in
    bind();
  }
  void bind() {
    std::string error;
    inst.reset();
    inst = host::EffectInstance::bind(host, *module, 1, 2, 0, error);
    ASSERT_TRUE(inst) << error;
    ASSERT_EQ(fx().call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    ASSERT_EQ(fx().call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    ASSERT_EQ(host::loadEffectValues(*inst), PF_Err_NONE);
  }
  host::Effect& fx() { return inst->effect(); }
  void set(int index, double value) {
    host.project.items[0].comp.layers[0].effects[0].params.at(std::size_t(index - 1)).value[0] = value;
  }

  // Sends command 13 for `changed`, or 14 when it is 0, with the parameters at time 0;
  // `edit` may change the list first. Answers the out-flags.
  template <typename Edit>
  int32_t send(int changed, Edit edit) {
    host.calls.clear();
    host.streamFlags.clearSets();
    host::ParamList list(fx(), 0, 1, 25);
    edit(list);
    PF_UserChangedParamExtra extra{changed};
    EXPECT_EQ(fx().call(changed ? PF_Cmd_USER_CHANGED_PARAM : PF_Cmd_UPDATE_PARAMS_UI, changed ? &extra : nullptr,
                        list.get()),
              PF_Err_NONE);
    return fx().out().out_flags;
  }
  int32_t send(int changed = 0) {
    return send(changed, [](host::ParamList&) {});
  }

  Indices hidden() const {
    Indices s;
    for (int i = 1; i < inst->effect().params().size(); ++i)
      if (host.streamFlags.get(inst->uid(), i) & AEGP_DynStreamFlag_HIDDEN) s.insert(i);
    return s;
  }
  Indices disabled() {
    Indices s;
    for (int i = 1; i < fx().params().size(); ++i)
      if (fx().params().at(i).def.ui_flags & PF_PUI_DISABLED) s.insert(i);
    return s;
  }
  // The disabled ones among `of`.
  Indices disabledOf(const Indices& of) {
    Indices s;
    for (int i : disabled())
      if (of.count(i)) s.insert(i);
    return s;
  }

  host::Host host;
  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::EffectInstance> inst;
};

constexpr int32_t kRefresh = PF_OutFlag_REFRESH_UI;

TEST_F(Rules, ParticleVisibility) {
  open("Particle", "VXFL Particle");
  const Indices rotation = range(23, 38);
  struct Case {
    int type, source;
    Indices hidden;
  };
  const Case cases[] = {
      {6, 3, {2, 4, 5}},   {6, 1, Indices{2, 5, 6}},       {6, 2, Indices{2, 4, 6}},       {4, 2, range(3, 6)},
      {4, 3, range(3, 6)}, {1, 3, range(2, 6) + rotation}, {8, 1, range(2, 6) + rotation}, {6, 3, {2, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.source));
    set(1, c.type);
    set(3, c.source);
    send();
    EXPECT_EQ(hidden(), c.hidden);
  }
  // A missing Particle Type counts as its first item.
  send(0, [](host::ParamList& l) { l.drop(1); });
  EXPECT_EQ(hidden(), range(2, 6) + rotation);
  for (const auto& s : host.streamFlags.sets()) EXPECT_FALSE(s.undoable) << s.paramIndex;
}

TEST_F(Rules, EmitterAndReplicaVisibility) {
  struct Case {
    int value;
    Indices hidden;
  };
  {
    SCOPED_TRACE("Emitter");
    open("Emitter", "VXFL Emitter");
    const Indices box = range(7, 10), sphere = range(12, 15), path = range(17, 28);
    for (const Case& c : {Case{2, sphere + path}, Case{3, box + path}, Case{4, box + sphere},
                          Case{1, box + sphere + path}, Case{3, box + path}}) {
      set(2, c.value);
      send();
      EXPECT_EQ(hidden(), c.hidden) << c.value;
    }
    send(0, [](host::ParamList& l) { l.drop(2); });  // a missing Type counts as Point
    EXPECT_EQ(hidden(), box + sphere + path);
  }
  inst.reset();
  {
    SCOPED_TRACE("Replica");
    open("Replica", "VXFL Replica");
    const Indices groups[] = {range(31, 38), range(40, 42), range(44, 46), range(48, 51), range(53, 56), {16}};
    const Indices all = groups[0] + groups[1] + groups[2] + groups[3] + groups[4] + groups[5];
    auto allBut = [&](const Indices& shown) {
      Indices s;
      for (int i : all)
        if (!shown.count(i)) s.insert(i);
      return s;
    };
    for (const Case& c : {Case{1, all}, Case{2, all}, Case{3, allBut(groups[0])}, Case{4, allBut(groups[1])},
                          Case{5, allBut(groups[2])}, Case{6, allBut(groups[3])}, Case{7, allBut(groups[4])},
                          Case{8, allBut(groups[5])}, Case{9, allBut(groups[5])}}) {
      set(1, c.value);
      send();
      EXPECT_EQ(hidden(), c.hidden) << c.value;
    }
  }
}

TEST_F(Rules, WhenTheRulesRun) {
  open("Particle", "VXFL Particle");
  set(1, 6);
  set(3, 3);
  // Only the trigger indices act on command 13.
  for (int other : {2, 4, 12, 30}) EXPECT_EQ(send(other) & kRefresh, 0) << other;
  EXPECT_EQ(host.calls.count("AEGP_SetDynamicStreamFlag"), 0);
  EXPECT_EQ(hidden(), Indices{});
  // A real change raises refresh-UI; the same choice again writes nothing and raises nothing.
  EXPECT_EQ(send(1) & kRefresh, kRefresh);
  EXPECT_EQ(hidden(), (Indices{2, 4, 5}));
  EXPECT_EQ(host.calls.count("AEGP_SetDynamicStreamFlag"), 3);
  EXPECT_EQ(send(3) & kRefresh, 0);
  EXPECT_EQ(host.calls.count("AEGP_SetDynamicStreamFlag"), 0);
  EXPECT_EQ(host.calls.count("PF_UpdateParamUI"), 0);
  // Command 14 applies a change but never asks for a refresh.
  set(3, 1);
  EXPECT_EQ(send() & kRefresh, 0);
  EXPECT_EQ(hidden(), (Indices{2, 5, 6}));
  EXPECT_EQ(host.calls.count("AEGP_SetDynamicStreamFlag"), 2);
  for (const auto& s : host.streamFlags.sets()) EXPECT_FALSE(s.undoable) << s.paramIndex;
}

TEST_F(Rules, PremiereHidesNothing) {
  open("Particle", "VXFL Particle");
  fx().inData().appl_id = PF_APPL_ID_PREMIERE;
  set(1, 1);
  EXPECT_EQ(send(1) & kRefresh, 0);
  send();
  EXPECT_EQ(hidden(), Indices{});
  EXPECT_EQ(host.calls.count("AEGP_"), 0);
}

TEST_F(Rules, RefusedStreamIsSkipped) {
  open("Particle", "VXFL Particle");
  set(1, 1);
  // The second stream asked for is Model Source (3): it keeps its state, the rest go on.
  host.faults.failCall("AEGP_GetNewEffectStreamByIndex", A_Err_PARAMETER, 2);
  EXPECT_EQ(send(1) & kRefresh, kRefresh);
  EXPECT_EQ(hidden(), Indices{2} + range(4, 6) + range(23, 38));
  host.faults.clear();
  // A refused flag write is no change either.
  set(1, 6);
  host.faults.failCall("AEGP_SetDynamicStreamFlag", A_Err_PARAMETER);
  EXPECT_EQ(send(1) & kRefresh, 0);
  EXPECT_EQ(hidden(), Indices{2} + range(4, 6) + range(23, 38));
  host.faults.clear();
  // Without one of the suites nothing changes.
  host.faults.refuseSuite("AEGP Dynamic Stream Suite");
  EXPECT_EQ(send(1) & kRefresh, 0);
  EXPECT_EQ(host.calls.count("AEGP_GetNewEffectStreamByIndex"), 0);
}

TEST_F(Rules, ReopenedProjectRegainsItsFlags) {
  open("Emitter", "VXFL Emitter");
  set(2, 3);
  send();
  const Indices before = hidden();
  ASSERT_EQ(before, range(7, 10) + range(17, 28));
  // The flags are not in the project file: a project read back has none until command 14.
  const std::string saved = host::projectJson(host.project);
  inst.reset();
  host.streamFlags.clear();
  host.project = host::parseProject(saved, host::installedEffects());
  bind();
  EXPECT_EQ(hidden(), Indices{});
  send();
  EXPECT_EQ(hidden(), before);
}

TEST_F(Rules, ParticleEnables) {
  open("Particle", "VXFL Particle");
  const Indices ruled = {25, 26, 30, 31, 32};
  struct Case {
    int randomLimit, limitTo2D;
    Indices disabled;
  };
  for (const Case& c :
       {Case{1, 0, {30}}, Case{2, 0, {}}, Case{3, 1, {25, 26, 31, 32}}, Case{1, 1, ruled}, Case{2, 0, {}}}) {
    set(29, c.randomLimit);
    set(38, c.limitTo2D);
    send(38);
    EXPECT_EQ(disabledOf(ruled), c.disabled) << c.randomLimit << "/" << c.limitTo2D;
  }
  // Limit To 2D that is not a checkbox, or a missing Random Limit: nothing changes.
  set(29, 1);
  set(38, 1);
  send(29, [](host::ParamList& l) { l[38]->param_type = PF_Param_POPUP; });
  send(29, [](host::ParamList& l) { l.drop(29); });
  EXPECT_EQ(host.calls.count("PF_UpdateParamUI"), 0);
  EXPECT_EQ(disabledOf(ruled), Indices{});
  // A Random Limit that is not a popup greys Limit Angle.
  send(38, [](host::ParamList& l) { l[29]->param_type = PF_Param_CHECKBOX; });
  EXPECT_EQ(disabledOf(ruled), ruled);
}

TEST_F(Rules, DirectionAndEmittingEnables) {
  struct Case {
    int direction;
    Indices disabled;  // among Orient X, Y, Z and Direction Span
  };
  const Case directions[] = {{1, {0, 1, 2, 3}}, {2, {}}, {3, {}}, {4, {0, 1, 2}}, {1, {0, 1, 2, 3}}};
  struct Node {
    const char* file;
    const char* matchName;
    int direction, orientX;
  };
  for (const Node& n : {Node{"Emitter", "VXFL Emitter", 39, 40}, Node{"Auxiliary", "VXFL Auxiliary", 11, 12}}) {
    SCOPED_TRACE(n.file);
    inst.reset();
    open(n.file, n.matchName);
    const Indices ruled = range(n.orientX, n.orientX + 3);
    for (const Case& c : directions) {
      set(n.direction, c.direction);
      send(n.direction);
      Indices want;
      for (int k : c.disabled) want.insert(n.orientX + k);
      EXPECT_EQ(disabledOf(ruled), want) << c.direction;
    }
    // Direction that is not a popup changes nothing.
    set(n.direction, 2);
    send(n.direction, [&](host::ParamList& l) { l[n.direction]->param_type = PF_Param_CHECKBOX; });
    EXPECT_EQ(host.calls.count("PF_UpdateParamUI"), 0);
  }
  // The Auxiliary's Emitting: At Death greys both life bounds, Once only the end; each
  // trigger applies only its own rule.
  const Indices life = {18, 19};
  set(1, 3);
  send(1);
  ASSERT_EQ(disabledOf(life), life);
  for (const auto& [emitting, want] : {std::pair{3, Indices{18, 19}}, {2, Indices{19}}, {1, Indices{}}}) {
    set(1, emitting);
    send(11);
    EXPECT_EQ(disabledOf(life), (Indices{18, 19})) << "Direction does not touch Emitting's rows";
    send(1);
    EXPECT_EQ(disabledOf(life), want) << emitting;
    set(1, 3);
    send(11);
    EXPECT_EQ(disabledOf(life), want);
    send();
    EXPECT_EQ(disabledOf(life), (Indices{18, 19}));
  }
}

TEST_F(Rules, TurbulenceEnables) {
  open("Turbulence", "VXFL Turbulence");
  const Indices ruled = Indices{2} + range(6, 12) + Indices{23, 24};
  const Indices sphere = {6, 7, 23, 24};
  struct Case {
    int type, affect, props;
    Indices disabled;
  };
  const Case cases[] = {
      {3, 2, 1, {}},
      {4, 3, 2, range(9, 12)},
      {1, 2, 6, {2, 8, 9, 10, 11}},
      {2, 1, 3, Indices{2, 8, 10, 11, 12} + sphere},
      {3, 2, 4, {8, 9, 11, 12}},
      {3, 2, 5, {8, 9, 10, 12}},
      {3, 1, 1, sphere},
  };
  for (int trigger : {1, 3, 4}) {
    for (const Case& c : cases) {
      set(1, c.type);
      set(3, c.affect);
      set(4, c.props);
      send(trigger);
      EXPECT_EQ(disabledOf(ruled), c.disabled) << trigger << ": " << c.type << "/" << c.affect << "/" << c.props;
    }
  }
  // Not popups: Turbulence Type and Turbulence affect grey their rows, the offsets follow
  // Affected Properties.
  set(4, 1);
  send(0, [](host::ParamList& l) {
    l[1]->param_type = PF_Param_CHECKBOX;
    l[3]->param_type = PF_Param_CHECKBOX;
  });
  EXPECT_EQ(disabledOf(ruled), Indices{2} + sphere);
}

}  // namespace
