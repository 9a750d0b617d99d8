// Sequence set-up of the main effect through the real modules: the script it schedules, run by
// the host's script engine after the command, adds the first Emitter and Particle below the new
// instance with their wiring values in one undo group, never twice, in the new instance's own
// range, and nothing off the main window's thread.
#include <gtest/gtest.h>

#include <thread>

#include "host/effect_instance.h"
#include "host/effect_values.h"
#include "host/host.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "effect/sequence_setup.h"
#include "host/script_model.h"
#include "support/support.h"
#include "tables/emitter_table.h"
#include "tables/particle_table.h"

namespace {

using fl::EmitterParam;
using fl::ParticleParam;

struct SequenceSetup : ::testing::Test {
  host::Host h;
  host::PluginFolder plugins;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host::loadPluginFolder(fltest::pluginFolder(), plugins, error)) << error;
    host::installPluginEffects(h, plugins);
  }
  // A comp with layer 9 holding the given effects (match names), and the main effect at 0-based
  // place `own` set up; the scheduled tasks then run as the host runs them.
  void setUp(const std::vector<std::string>& effects, int32_t own, bool otherThread = false) {
    std::string project = R"({"version": 1, "items": [{"id": 4, "type": "comp", "name": "C", "width": 320,
      "height": 200, "frameRate": 25, "duration": 8, "layers": [{"id": 2, "name": "top"}, {"id": 9, "name": "fx",
      "effects": [)";
    for (std::size_t i = 0; i < effects.size(); ++i) project += (i ? "," : "") + std::string("{\"matchName\": \"") + effects[i] + "\"}";
    project += "]}]}]}";
    h.project = host::parseProject(project, host::knownEffects(plugins));
    sequenceSetupOf(own, otherThread);
  }
  void sequenceSetupOf(int32_t own, bool otherThread = false) {
    std::string error;
    auto instance = host::EffectInstance::bind(h, *plugins.modules.at("VXFL Flarion"), 4, 9, own, error);
    ASSERT_TRUE(instance) << error;
    host::Effect& e = instance->effect();
    ASSERT_EQ(e.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    ASSERT_EQ(e.call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    ASSERT_EQ(host::loadEffectValues(*instance), PF_Err_NONE);
    PF_Err err = -1;
    if (otherThread) {
      std::thread([&] { err = e.call(PF_Cmd_SEQUENCE_SETUP); }).join();
    } else {
      err = e.call(PF_Cmd_SEQUENCE_SETUP);
    }
    EXPECT_EQ(err, PF_Err_NONE);
    host::drainScheduledTasks(h, [](const host::ScriptOutcome& o) { EXPECT_TRUE(o.ok) << o.error; });
  }
  std::vector<std::string> stack() {
    std::vector<std::string> names;
    for (const host::LayerEffect& fx : host::findLayer(h.project.items[0].comp, 9)->effects) names.push_back(fx.matchName);
    return names;
  }
  double value(std::size_t effect, int32_t param) {
    return host::findLayer(h.project.items[0].comp, 9)->effects.at(effect).params.at(std::size_t(param - 1)).value[0];
  }
};

const std::string M = "VXFL Flarion", E = "VXFL Emitter", P = "VXFL Particle";

TEST_F(SequenceSetup, AddsTheFirstNodesWiredInOneUndoGroupAndOnlyOnce) {
  setUp({M}, 0);
  EXPECT_EQ(stack(), (std::vector<std::string>{M, E, P}));
  EXPECT_EQ(value(1, fl::paramIndex(EmitterParam::NodeId)), 1);
  EXPECT_EQ(value(1, fl::paramIndex(EmitterParam::PanelX)), 130);
  EXPECT_EQ(value(1, fl::paramIndex(EmitterParam::PanelY)), 92);
  EXPECT_EQ(value(2, fl::paramIndex(ParticleParam::NodeId)), 2);
  EXPECT_EQ(value(2, fl::paramIndex(ParticleParam::InputId)), 1);
  EXPECT_EQ(value(2, fl::paramIndex(ParticleParam::PanelX)), 136);
  EXPECT_EQ(value(2, fl::paramIndex(ParticleParam::PanelY)), 228);
  EXPECT_EQ(h.scriptModel.undoGroups(), std::vector<std::string>{"Flarion: Emitter and Particle"});
  EXPECT_EQ(h.undo.openGroups(), 0);
  // A second set-up of the same instance schedules the script again, which adds nothing.
  sequenceSetupOf(0);
  EXPECT_EQ(stack(), (std::vector<std::string>{M, E, P}));
  EXPECT_EQ(h.scriptModel.undoGroups().size(), 1u);
}

TEST_F(SequenceSetup, TheNewInstancesOwnRange) {
  // Mains at 1 and 4 with nodes at 2 and 3; a new main at 5 gets nodes at 6 and 7.
  setUp({M, E, P, M, M}, 4);
  EXPECT_EQ(stack(), (std::vector<std::string>{M, E, P, M, M, E, P}));
  // A new instance inserted above a bare main effect gets the nodes itself, not the one below.
  setUp({M, M}, 0);
  EXPECT_EQ(stack(), (std::vector<std::string>{M, E, P, M}));
}

TEST_F(SequenceSetup, NothingOffTheMainWindowsThread) {
  setUp({M}, 0, true);
  EXPECT_EQ(stack(), std::vector<std::string>{M});
  EXPECT_EQ(h.calls.count("AEGP_ExecuteScript"), 0);
  // Nor when the host cannot name its main window.
  h.faults.failCall("AEGP_GetMainHWND", A_Err_GENERIC);
  sequenceSetupOf(0);
  EXPECT_EQ(stack(), std::vector<std::string>{M});
}

TEST_F(SequenceSetup, WithoutTheInstanceTheSelectedLayersOfTheActiveComp) {
  // The script's own fallback, run as the host would: no comp is active, so nothing is added.
  h.project = host::parseProject(R"({"version": 1, "items": [{"id": 4, "type": "comp", "name": "C", "width": 320,
      "height": 200, "frameRate": 25, "duration": 8, "layers": [{"id": 9, "name": "fx",
      "effects": [{"matchName": "VXFL Flarion"}]}]}]})",
                                 host::knownEffects(plugins));
  const host::ScriptOutcome o = h.scripts.run(fl::nodeCreationScript(nullptr));
  EXPECT_TRUE(o.ok) << o.error;
  EXPECT_EQ(stack(), std::vector<std::string>{M});
}

}  // namespace
