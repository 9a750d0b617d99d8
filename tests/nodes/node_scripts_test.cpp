// The node effects' scripts through the real modules and the host's script engine: the Emitter's
// and the Motion Path's null controllers, the Particle's texture slots (written at once and by
// the scheduled script, which must agree), its throttle on the host's virtual clock, and the
// OBJ file dialog with its label and model messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/checkout.h"
#include "host/effect_instance.h"
#include "host/host.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "host/user_changed.h"
#include "nodes/particle_model.h"
#include "nodes/texture_slots.h"
#include "support/support.h"
#include "tables/emitter_table.h"
#include "tables/main_table.h"
#include "tables/motion_path_table.h"
#include "tables/particle_table.h"

namespace {

constexpr int32_t kController = fl::paramIndex(fl::EmitterParam::Controller);
constexpr int32_t kPathNull = fl::paramIndex(fl::MotionPathParam::PathNull);
constexpr int32_t kTexture = fl::paramIndex(fl::ParticleParam::Texture);
constexpr int32_t kObjFile = fl::paramIndex(fl::ParticleParam::ObjFile);
constexpr int32_t kSlot1 = fl::paramIndex(fl::MainParam::TextureSlot1);

struct NodeScripts : ::testing::Test {
  host::Host h;
  host::PluginFolder plugins;
  std::vector<std::unique_ptr<host::EffectInstance>> effects;
  std::string message;  // of the last command sent

  // Each test's clock starts an hour after the last one's: the texture throttle is process-wide.
  NodeScripts() {
    static int64_t start = 0;
    start += int64_t(3600) * 1000000000;
    h.window.nowNs = start;
  }
  ~NodeScripts() override {
    effects.clear();
    EXPECT_EQ(h.leaks(), "");
  }

  void open(const std::string& json) {
    effects.clear();
    if (plugins.modules.empty()) {
      std::string error;
      ASSERT_TRUE(host::loadPluginFolder(fltest::pluginFolder(), plugins, error)) << error;
      host::installPluginEffects(h, plugins);
    }
    h.project = host::parseProject(json, host::knownEffects(plugins));
    effects = host::openEffects(h, plugins);
  }
  host::Comp& comp() { return h.project.items[0].comp; }
  host::Layer& layerNamed(const std::string& name) {
    for (host::Layer& l : comp().layers)
      if (l.name == name) return l;
    throw std::runtime_error("no layer " + name);
  }
  // Sends command 13 for `changed` (14 when 0) to effect k of the project; out-flags.
  // The command and the scheduled tasks leave no more held than before them. The out-flags and
  // the message are read before the parameters are checked in (which sends commands too).
  int32_t send(std::size_t k, int32_t changed) {
    const std::string before = h.leaks();
    host::Effect& fx = effects.at(k)->effect();
    int32_t flags = 0;
    {
      host::ParamList list(fx, 0, 1, 25);
      PF_UserChangedParamExtra extra{changed};
      EXPECT_EQ(fx.call(changed ? PF_Cmd_USER_CHANGED_PARAM : PF_Cmd_UPDATE_PARAMS_UI, changed ? &extra : nullptr,
                        list.get()),
                PF_Err_NONE);
      flags = fx.out().out_flags;
      message = fx.message();
    }
    EXPECT_EQ(h.leaks(), before);
    return flags;
  }
  // Runs what was scheduled; every task must succeed.
  void drain() {
    const std::string before = h.leaks();
    host::drainScheduledTasks(h, [](const host::ScriptOutcome& o) { EXPECT_TRUE(o.ok) << o.error; });
    EXPECT_EQ(h.leaks(), before);
  }
  host::StreamValue eval(const host::Layer& l, int32_t param, double t) {
    return h.expressions.evaluate(comp(), l, l.effects.at(0).params.at(std::size_t(param - 1)), t);
  }
};

// A 1920 x 1080 comp: a solid carrying an Emitter (Origin (960, 540), Origin Z 50) and a Motion
// Path, and another layer on top.
std::string emitterProject(const std::string& effectName, double duration = 10, double rate = 25) {
  return R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": 1920, "height": 1080, "frameRate": )" +
         std::to_string(rate) + R"(, "duration": )" + std::to_string(duration) + R"(, "layers": [
      {"id": 7, "name": "top"},
      {"id": 3, "name": "solid", "source": 2, "effects": [{"matchName": "VXFL Emitter", "name": )" +
         nlohmann::json(effectName).dump() + R"(}, {"matchName": "VXFL Motion Path"}]}]},
      {"id": 2, "type": "solid", "width": 1920, "height": 1080}]})";
}

TEST(NodeScriptText, LabelsAndFileNames) {
  const std::string a24(24, 'a');
  const struct {
    std::string path, label;
  } labels[] = {
      {"", "OBJ File"},
      {"/m/abcdefghijklmnopqrstuvwxyz", "OBJ: abcdefghijklmnopqrstuvwxyz"},  // 26 bytes: whole
      {"C:\\m\\abcdefghijklmnopqrstuvw.obj", "OBJ: abcdefghijklmnopqrstuvw.o~"},
      {"/x/" + a24 + "\xC3\xA9.obj", "OBJ: " + a24 + "~"},
  };
  for (const auto& c : labels) EXPECT_EQ(fl::objButtonLabel(c.path), c.label) << c.path;
  EXPECT_EQ(fl::fileNameOf("C:\\m\\a.obj"), "a.obj");
  EXPECT_EQ(fl::fileNameOf("/x/b.obj"), "b.obj");
  EXPECT_EQ(fl::fileNameOf("plain"), "plain");
}

TEST(NodeScriptText, StableSlotAssignment) {
  const uint32_t A = 11, B = 12, C = 13;
  const struct {
    fl::TextureSlots current;
    std::vector<uint32_t> wanted;
    fl::TextureSlots next;
  } cases[] = {
      {{B, 0, A, 0, 0, 0, 0, 0}, {A, C}, {C, 0, A, 0, 0, 0, 0, 0}},
      {{A, A, 0, 0, 0, 0, 0, 0}, {A}, {A, 0, 0, 0, 0, 0, 0, 0}},  // a repeat keeps the lowest slot
      {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 8, 7, 6, 5, 4, 3, 2}, {9, 2, 3, 4, 5, 6, 7, 8}},
      {{0, 0, 0, 0, 0, 0, 0, 0}, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(fl::assignSlots(c.current, c.wanted), c.next);
}

TEST_F(NodeScripts, EmitterControllerPressedTwice) {
  open(emitterProject("Emitter"));
  layerNamed("solid").effects[0].params.at(fl::paramIndex(fl::EmitterParam::Origin) - 1).value = {960, 540, 0, 0};
  for (int press = 0; press < 2; ++press) {
    EXPECT_EQ(send(0, kController) & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
    const auto pending = h.scriptModel.pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].delayMs, 30);
    drain();
  }
  // The nulls sit directly above the effect's layer, the newer one nearest.
  ASSERT_EQ(comp().layers.size(), 4u);
  EXPECT_EQ(comp().layers[1].name, "Emitter Controller");
  EXPECT_EQ(comp().layers[2].name, "Emitter Controller 2");
  EXPECT_EQ(comp().layers[3].name, "solid");
  for (int i : {1, 2}) {
    const host::Layer& n = comp().layers[std::size_t(i)];
    EXPECT_TRUE(n.threeD);
    EXPECT_EQ(n.label, 9);
    EXPECT_EQ(n.source, 0);
    EXPECT_EQ(n.transform.at(1).value, (host::StreamValue{960, 540, 50, 0}));
  }
  EXPECT_EQ(h.undo.steps(), (std::vector<std::string>{"Create Null Object", "Create Null Object"}));
  const auto& params = layerNamed("solid").effects[0].params;
  const std::string r = "thisComp.layer(\"Emitter Controller 2\")";
  const struct {
    fl::EmitterParam p;
    std::string text;
  } expressions[] = {
      {fl::EmitterParam::Origin, "var n=" + r + ";var p=n.toWorld(n.anchorPoint);[p[0],p[1]];"},
      {fl::EmitterParam::OriginZ, "var n=" + r + ";n.toWorld(n.anchorPoint)[2];"},
      {fl::EmitterParam::AngleX, "var n=" + r + ";n.transform.orientation[0]+n.transform.xRotation;"},
      {fl::EmitterParam::AngleY, "var n=" + r + ";n.transform.orientation[1]+n.transform.yRotation;"},
      {fl::EmitterParam::AngleZ, "var n=" + r + ";n.transform.orientation[2]+n.transform.zRotation;"},
      {fl::EmitterParam::ControllerScaleX, r + ".transform.scale[0];"},
      {fl::EmitterParam::ControllerScaleY, r + ".transform.scale[1];"},
      {fl::EmitterParam::ControllerScaleZ, r + ".transform.scale[2];"},
  };
  for (const auto& e : expressions) {
    const host::Stream& s = params.at(std::size_t(fl::paramIndex(e.p) - 1));
    EXPECT_EQ(s.expression, e.text);
    EXPECT_TRUE(s.expressionEnabled);
  }
  // One undo takes the newer null and its expressions away.
  ASSERT_TRUE(h.undo.undo(h.project));
  ASSERT_EQ(comp().layers.size(), 3u);
  EXPECT_EQ(comp().layers[1].name, "Emitter Controller");
  EXPECT_EQ(layerNamed("solid").effects[0].params.at(fl::paramIndex(fl::EmitterParam::Origin) - 1).expression,
            "var n=thisComp.layer(\"Emitter Controller\");var p=n.toWorld(n.anchorPoint);[p[0],p[1]];");
}

TEST_F(NodeScripts, EmitterFollowsItsNull) {
  open(emitterProject("Emitter"));
  layerNamed("solid").effects[0].params.at(fl::paramIndex(fl::EmitterParam::Origin) - 1).value = {960, 540, 0, 0};
  send(0, kController);
  drain();
  const host::Layer& solid = layerNamed("solid");
  constexpr int32_t kOrigin = fl::paramIndex(fl::EmitterParam::Origin), kOriginZ = kOrigin + 1;
  EXPECT_EQ(eval(solid, kOrigin, 0), (host::StreamValue{960, 540, 0, 0}));
  EXPECT_EQ(eval(solid, kOriginZ, 0)[0], 50);
  // Keyed from [960, 540, 50] at 0 s to [1160, 440, -100] at 1 s.
  ASSERT_EQ(h.scripts.run("var N=app.project.itemByID(1).layer(2),P=N.property('ADBE Transform Group')"
                          ".property('ADBE Position');P.setValueAtTime(0,[960,540,50]);"
                          "P.setValueAtTime(1,[1160,440,-100]);")
                .error,
            "");
  EXPECT_EQ(eval(layerNamed("solid"), kOrigin, 0.5), (host::StreamValue{1060, 490, 0, 0}));
  EXPECT_EQ(eval(layerNamed("solid"), kOriginZ, 0.5)[0], -25);
  // Orientation plus rotation per axis, scale per axis, a moving parent.
  host::Layer& null = layerNamed("Emitter Controller");
  null.transform[10] = host::Stream{host::StreamType::ThreeD, {0, 10, 0, 0}, {}, {}};
  null.transform[9] = host::Stream{host::StreamType::OneD, {30, 0, 0, 0}, {}, {}};
  null.transform[2] = host::Stream{host::StreamType::ThreeD, {200, 100, 50, 0}, {}, {}};
  EXPECT_EQ(eval(layerNamed("solid"), fl::paramIndex(fl::EmitterParam::AngleY), 0)[0], 40);
  for (int d = 0; d < 3; ++d)
    EXPECT_EQ(eval(layerNamed("solid"), fl::paramIndex(fl::EmitterParam::ControllerScaleX) + d, 0)[0],
              (std::array<double, 3>{200, 100, 50}[std::size_t(d)]));
  null.parent = 7;
  layerNamed("top").transform[1] = host::Stream{host::StreamType::ThreeDSpatial, {100, 0, 0, 0}, {}, {}};
  EXPECT_EQ(eval(layerNamed("solid"), kOrigin, 0.5)[0], 1160);
  EXPECT_EQ(h.expressions.errorCount(), 0);
}

TEST_F(NodeScripts, ControllerNamesAreQuoted) {
  open(emitterProject("A\"B\\C"));
  send(0, kController);
  drain();
  EXPECT_EQ(layerNamed("solid").effects[0].params.at(fl::paramIndex(fl::EmitterParam::Origin) - 1).expression,
            "var n=thisComp.layer(\"A\\\"B\\\\C Controller\");var p=n.toWorld(n.anchorPoint);[p[0],p[1]];");
  // Line terminators in a name still give expressions that compile and follow the null.
  for (const char* name : {"a\nb", "a\rb", "a\xE2\x80\xA8" "b", "a\xE2\x80\xA9" "b"}) {
    host::Host::current().expressions.clearErrors();
    open(emitterProject(name));
    send(0, kController);
    drain();
    ASSERT_EQ(comp().layers.size(), 3u);
    comp().layers[1].transform[1].value = {100, 200, 300, 0};
    EXPECT_EQ(eval(layerNamed("solid"), fl::paramIndex(fl::EmitterParam::Origin), 0), (host::StreamValue{100, 200, 0, 0}))
        << name;
    EXPECT_EQ(h.expressions.errorCount(), 0) << name;
  }
}

TEST_F(NodeScripts, MotionPathNullKeys) {
  const struct {
    double duration, rate;
    double span;
  } cases[] = {{10, 25, 2}, {1, 25, 1}, {0.04, 25, 0.08}};
  for (const auto& c : cases) {
    open(emitterProject("Emitter", c.duration, c.rate));
    send(1, kPathNull);
    drain();
    ASSERT_EQ(comp().layers.size(), 3u);
    const host::Layer& n = comp().layers[1];
    EXPECT_EQ(n.name, "Motion Path Null");
    const auto& keys = n.transform.at(1).keys;
    ASSERT_EQ(keys.size(), 4u);
    const double xs[] = {384, 768, 1152, 1536}, ys[] = {669.6, 410.4, 669.6, 410.4};
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(keys[k].time, c.span * double(k) / 3, 1e-12);
      EXPECT_NEAR(keys[k].value[0], xs[k], 1e-9);
      EXPECT_NEAR(keys[k].value[1], ys[k], 1e-9);
      EXPECT_EQ(keys[k].value[2], 0);
    }
    // The Path Layer holds the null; one undo removes both.
    EXPECT_EQ(layerNamed("solid").effects[1].params.at(0).value[0], n.id);
    ASSERT_TRUE(h.undo.undo(h.project));
    EXPECT_EQ(comp().layers.size(), 2u);
    EXPECT_EQ(layerNamed("solid").effects[1].params.at(0).value[0], 0);
  }
}

TEST_F(NodeScripts, NullScriptsCheckWhatStandsThere) {
  open(emitterProject("Emitter"));
  send(0, kController);
  // The stack changes before the task runs: a Motion Path now stands in the Emitter's place.
  std::swap(layerNamed("solid").effects[0], layerNamed("solid").effects[1]);
  drain();
  EXPECT_EQ(comp().layers.size(), 2u);
  EXPECT_TRUE(h.undo.steps().empty());
  std::swap(layerNamed("solid").effects[0], layerNamed("solid").effects[1]);
  // Another Emitter standing there by the time the task runs gets the controller.
  send(0, kController);
  host::LayerEffect other = layerNamed("solid").effects[0];
  other.name = "Other";
  other.uid = 0;
  layerNamed("solid").effects.insert(layerNamed("solid").effects.begin(), other);
  host::assignEffectUids(h.project);
  drain();
  ASSERT_EQ(comp().layers.size(), 3u);
  EXPECT_EQ(comp().layers[1].name, "Other Controller");
  EXPECT_EQ(layerNamed("solid").effects[0].params.at(fl::paramIndex(fl::EmitterParam::OriginZ) - 1).expression,
            "var n=thisComp.layer(\"Other Controller\");n.toWorld(n.anchorPoint)[2];");
  EXPECT_EQ(layerNamed("solid").effects[1].params.at(fl::paramIndex(fl::EmitterParam::OriginZ) - 1).expression, "");
  ASSERT_TRUE(h.undo.undo(h.project));
  layerNamed("solid").effects.erase(layerNamed("solid").effects.begin());
  // Without its layer's suites a node cannot find itself.
  h.faults.refuseSuite("AEGP Layer Suite");
  EXPECT_NE(send(0, kController) & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
  EXPECT_EQ(message, "Could not find this Emitter on its layer.");
  EXPECT_NE(send(1, kPathNull) & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
  EXPECT_EQ(message, "Could not find this Motion Path on its layer.");
  EXPECT_TRUE(h.scriptModel.pending().empty());
  h.faults.clear();
  // A refused script is told with the host's error.
  h.faults.failCall("AEGP_ExecuteScript", A_Err_GENERIC);
  h.calls.clear();
  const int32_t flags = send(0, kController);
  EXPECT_NE(flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
  EXPECT_EQ(message, "Create Null Object failed: ");
}

// Layer 2 holds the effects; layers 11.. are the texture layers.
std::string textureProject(const std::string& effectsJson, int textureLayers) {
  std::string layers;
  for (int i = 0; i < textureLayers; ++i) layers += R"({"id": )" + std::to_string(11 + i) + R"(, "name": "t)" + std::to_string(i) + R"("},)";
  return R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": 64, "height": 64, "frameRate": 25,
      "duration": 2, "layers": [)" +
         layers + R"({"id": 2, "name": "fx", "effects": [)" + effectsJson + "]}]}]}";
}

std::string particle(int textureLayer) {
  return R"({"matchName": "VXFL Particle", "params": [{"type": "oneD", "value": 1}, {"type": "layerId", "value": )" +
         std::to_string(textureLayer) + "}]}";
}

struct SlotCase {
  std::string effects;
  int slotOwner;  // the main effect's place
  fl::TextureSlots expected;
};

TEST_F(NodeScripts, SlotsAtOnceAndByScriptAgree) {
  fltest::TempDir logDir;
  fltest::ScopedEnv tmp{"TMPDIR", logDir.path()};
  const std::string main = R"({"matchName": "VXFL Flarion"})";
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "," + particle(11 + i);
  const SlotCase cases[] = {
      // Nine Particles: the first eight fill the slots.
      {main + nine, 0, {11, 12, 13, 14, 15, 16, 17, 18}},
      // The layer's own id, 0 and repeats are left out.
      {main + "," + particle(2) + "," + particle(0) + "," + particle(12) + "," + particle(12) + "," + particle(11), 0,
       {12, 11, 0, 0, 0, 0, 0, 0}},
      // The first main effect also owns the Particles above it; the second those below it.
      {particle(11) + "," + main + "," + particle(12) + "," + main + "," + particle(13), 1, {11, 12, 0, 0, 0, 0, 0, 0}},
      {particle(11) + "," + main + "," + particle(12) + "," + main + "," + particle(13), 3, {13, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const SlotCase& c : cases) {
    for (bool byScript : {false, true}) {
      open(textureProject(c.effects, 9));
      h.window.nowNs += int64_t(3) * 1000000000;  // past the throttle of the last round
      const std::size_t particleAt = c.slotOwner == 0 ? 1 : 0;
      if (byScript) {
        const std::size_t steps = h.undo.steps().size();
        send(particleAt, 0);
        ASSERT_EQ(h.scriptModel.pending().size(), 1u);
        drain();
        EXPECT_EQ(h.undo.steps().size(), steps + 1);
        EXPECT_EQ(h.undo.steps().back(), "Flarion: Texture");
      } else {
        send(particleAt, kTexture);
        EXPECT_TRUE(h.scriptModel.pending().empty());
      }
      const auto& params = layerNamed("fx").effects.at(std::size_t(c.slotOwner)).params;
      fl::TextureSlots slots{};
      for (int k = 0; k < 8; ++k) slots[std::size_t(k)] = uint32_t(params.at(std::size_t(kSlot1 - 1 + k)).value[0]);
      EXPECT_EQ(slots, c.expected) << c.effects << (byScript ? " by script" : " at once");
    }
  }
  // Only the nine Particles were too many: once for each command sent to them.
  const std::string log = fltest::readText(logDir.file("Flarion.log"));
  int lines = 0, tooMany = 0;
  for (std::size_t at = log.find("texture layers"); at != std::string::npos; at = log.find("texture layers", at + 1))
    ++lines;
  for (std::size_t at = log.find(" 9 texture layers on one system: only the first 8 are used\n"); at != std::string::npos;
       at = log.find(" 9 texture layers on one system: only the first 8 are used\n", at + 1))
    ++tooMany;
  EXPECT_EQ(lines, 2) << log;
  EXPECT_EQ(tooMany, 2) << log;
}

TEST_F(NodeScripts, SlotsNothingToChange) {
  open(textureProject(R"({"matchName": "VXFL Flarion"})", 1));
  send(0, kTexture);
  send(0, 0);
  EXPECT_TRUE(h.scriptModel.pending().empty());
  // The script itself opens no undo group when nothing changes.
  ASSERT_TRUE(h.scripts.run(fl::textureSlotScript(1, 2)).ok);
  EXPECT_TRUE(h.scriptModel.undoGroups().empty());
  // Premiere Pro syncs nothing, even where a change is needed.
  open(textureProject(R"({"matchName": "VXFL Flarion"},)" + particle(11), 1));
  effects[1]->effect().inData().appl_id = PF_APPL_ID_PREMIERE;
  send(1, kTexture);
  send(1, 0);
  EXPECT_TRUE(h.scriptModel.pending().empty());
  EXPECT_EQ(layerNamed("fx").effects[0].params.at(kSlot1 - 1).value[0], 0);
}

TEST(NodeScriptText, ThrottleKeysPerLayer) {
  const int64_t t = int64_t(5000) * 1000000000, second = 1000000000;
  EXPECT_TRUE(fl::mayScheduleTextureScript(70, 2, t));
  EXPECT_FALSE(fl::mayScheduleTextureScript(70, 2, t + 2 * second - 1));
  EXPECT_TRUE(fl::mayScheduleTextureScript(70, 3, t + second));   // another layer
  EXPECT_TRUE(fl::mayScheduleTextureScript(71, 2, t + second));   // the same layer id in another comp
  EXPECT_TRUE(fl::mayScheduleTextureScript(70, 2, t + 2 * second));
}

TEST_F(NodeScripts, SlotScriptThrottle) {
  open(textureProject(R"({"matchName": "VXFL Flarion"},)" + particle(11) + "," + particle(12), 2));
  send(1, 0);
  h.window.nowNs += 1999999999;
  send(2, 0);
  ASSERT_EQ(h.scriptModel.pending().size(), 1u);
  EXPECT_EQ(h.scriptModel.pending()[0].text, fl::textureSlotScript(1, 2));
  EXPECT_EQ(h.scriptModel.pending()[0].delayMs, 20);
  const std::string text = h.scripts.lastText();
  EXPECT_EQ(text.rfind("app.scheduleTask(", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 11), ",20,false);");
  h.window.nowNs += 1;
  send(1, 0);
  EXPECT_EQ(h.scriptModel.pending().size(), 2u);
  // A refused write inside command 13 goes to the script too.
  h.window.nowNs += int64_t(3) * 1000000000;
  h.faults.failCall("AEGP_SetStreamValue", A_Err_GENERIC);
  send(1, kTexture);
  EXPECT_EQ(h.scriptModel.pending().size(), 3u);
}

}  // namespace

namespace {

// A Particle on layer 2 (Particle Type, Texture, Model Source, Primitive, OBJ Layer); layer 5
// shows PNG footage, layer 6 a solid, layer 8 a model file.
std::string particleProject(int type, int source, int objLayer, const std::string& modelPath) {
  return R"({"version": 1, "items": [
      {"id": 3, "type": "footage", "path": "/footage/x.png"},
      {"id": 4, "type": "solid", "width": 8, "height": 8},
      {"id": 9, "type": "footage", "path": )" +
         nlohmann::json(modelPath).dump() + R"(},
      {"id": 1, "type": "comp", "width": 64, "height": 64, "frameRate": 25, "duration": 2, "layers": [
        {"id": 5, "name": "png", "source": 3}, {"id": 6, "name": "solid", "source": 4},
        {"id": 8, "name": "model", "source": 9},
        {"id": 2, "name": "fx", "effects": [{"matchName": "VXFL Particle", "params": [
          {"type": "oneD", "value": )" +
         std::to_string(type) + R"(}, {"type": "layerId", "value": 0}, {"type": "oneD", "value": )" +
         std::to_string(source) + R"(}, {"type": "oneD", "value": 1}, {"type": "layerId", "value": )" +
         std::to_string(objLayer) + "}]}]}]}]}";
}

struct ObjChoice : NodeScripts {
  fltest::TempDir dir;
  std::string cube = dir.file("cube.obj"), bad = dir.file("bad.obj");
  ObjChoice() {
    fltest::writeText(cube, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    fltest::writeText(bad, "v 0 0 0\nv 1 0 0\n");
  }
  host::Effect& fx() { return effects.at(0)->effect(); }
  // Presses OBJ File as the host does, the dialog answering `answer`; the message shown.
  std::string press(std::optional<std::string> answer) {
    h.scriptModel.answerFileDialogs({answer});
    std::string shown;
    EXPECT_EQ(host::userChangedParam(fx(), kObjFile, 0, &shown), PF_Err_NONE);
    return shown;
  }
  // The bytes of the stored OBJ Path.
  std::string stored() {
    PF_Handle handle = fx().params().arbValue(fl::paramIndex(fl::ParticleParam::ObjPath));
    const auto* p = static_cast<const char*>(h.memory.lock(handle));
    std::string bytes(p, h.memory.size(handle));
    h.memory.unlock(handle);
    return bytes;
  }
  static std::string blob(const std::string& path) {
    const uint32_t n = uint32_t(path.size());
    return std::string("PFLS") + std::string(reinterpret_cast<const char*>(&n), 4) + path;
  }
  std::string label() { return fx().params().at(kObjFile).def.name; }
};

constexpr char kCubes[] = ".\rModel particles show as cubes until it loads.";

TEST_F(ObjChoice, DialogStoresTheNewPathOnly) {
  open(particleProject(6, 3, 0, cube));
  const std::string empty = stored();
  EXPECT_EQ(press(std::nullopt), "");  // cancelled
  EXPECT_EQ(stored(), empty);
  EXPECT_EQ(press(cube), "");
  EXPECT_EQ(stored(), blob(cube));
  EXPECT_EQ(label(), "OBJ: cube.obj");
  // The first dialog opened without a file; this one opens at the stored file.
  h.calls.clear();
  EXPECT_EQ(press(cube), "");  // the same path again: nothing
  EXPECT_EQ(h.calls.count("PF_UpdateParamUI"), 0);
  const auto dialogs = h.scriptModel.fileDialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0].start, "");
  EXPECT_EQ(dialogs[2].start, cube);
  EXPECT_EQ(dialogs[2].prompt, "Choose an OBJ model");
  EXPECT_EQ(dialogs[2].filterKind, "function");
  h.scriptModel.setOs("Windows 10");
  EXPECT_EQ(press(bad), "Could not load the model bad.obj: no faces (f) in the file" + std::string(kCubes));
  EXPECT_EQ(h.scriptModel.fileDialogs().back().filterKind, "text");
  EXPECT_EQ(stored(), blob(bad));
  // A refused resize stores nothing but the model is still checked.
  h.faults.failCall("host_resize_handle", 1);
  EXPECT_EQ(press(dir.file("gone.obj")), "Could not load the model gone.obj: file not found" + std::string(kCubes));
  EXPECT_EQ(stored(), blob(bad));
  h.faults.clear();
  h.faults.failCall("AEGP_ExecuteScript", A_Err_GENERIC);
  EXPECT_EQ(press(cube), "Could not open the file dialog: ");
}

// Pressing OBJ File runs the dialog and nothing else: the OBJ Layer below shows PNG footage,
// which a layer check would report. A new path asks the host to refresh the controls. (Each
// press starts from no stored path: the parameters of `send` are not stored back.)
TEST_F(ObjChoice, PressRunsOnlyTheDialog) {
  open(particleProject(6, 2, 5, cube));
  const struct {
    std::optional<std::string> answer;
    bool refresh;
    std::string message;
  } presses[] = {{std::nullopt, false, ""},
                 {cube, true, ""},
                 {bad, true, "Could not load the model bad.obj: no faces (f) in the file" + std::string(kCubes)}};
  for (const auto& p : presses) {
    h.scriptModel.answerFileDialogs({p.answer});
    const int32_t flags = send(0, kObjFile);
    EXPECT_EQ((flags & PF_OutFlag_REFRESH_UI) != 0, p.refresh) << p.answer.value_or("cancel");
    EXPECT_EQ(message, p.message) << p.answer.value_or("cancel");
  }
}

TEST_F(ObjChoice, StoredPathIsQuotedInTheScript) {
  EXPECT_NE(fl::objDialogScript("/t/a'b\"c\\d \xC3\xA9.obj").find("new File(\"/t/a'b\\\"c\\\\d \\u00E9.obj\")"),
            std::string::npos);
  // The script runs in the host: a path with every such character comes back whole.
  const std::string odd = dir.file("a'b\"c\\d \xC3\xA9.obj");
  fltest::writeText(odd, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  open(particleProject(6, 3, 0, cube));
  EXPECT_EQ(press(odd), "");
  EXPECT_EQ(stored(), blob(odd));
  EXPECT_EQ(press(odd), "");
  EXPECT_EQ(h.scriptModel.fileDialogs().back().start, odd);
}

TEST_F(ObjChoice, ModelMessages) {
  const std::string big = dir.file("big.obj");
  std::filesystem::resize_file((fltest::writeText(big, ""), big), (std::uintmax_t(1) << 30) + 1);
  const std::string layerMessage = "The OBJ Layer needs an .obj file imported as a 3D model layer";
  const std::string cubesThen = "\rModel particles show as cubes until then.";
  const struct {
    int type, source, objLayer;
    std::string model;
    int32_t changed;
    std::string message;
  } cases[] = {
      {6, 2, 5, cube, fl::paramIndex(fl::ParticleParam::ObjLayer), layerMessage + " (this layer's file is x.png)." + cubesThen},
      {6, 2, 6, cube, fl::paramIndex(fl::ParticleParam::ObjLayer), layerMessage + "." + cubesThen},
      {6, 2, 0, cube, fl::paramIndex(fl::ParticleParam::ObjLayer), ""},
      {6, 2, 8, cube, fl::paramIndex(fl::ParticleParam::ObjLayer), ""},
      {6, 2, 8, bad, fl::paramIndex(fl::ParticleParam::ModelSource),
       "Could not load the model bad.obj: no faces (f) in the file" + std::string(kCubes)},
      {6, 2, 8, big, fl::paramIndex(fl::ParticleParam::ParticleType),
       "Could not load the model big.obj: the file is larger than 1 GB" + std::string(kCubes)},
      {6, 2, 8, dir.file("none.obj"), fl::paramIndex(fl::ParticleParam::ObjLayer),
       "Could not load the model none.obj: file not found" + std::string(kCubes)},
      // Only the OBJ Layer's own change or a Model choice checks it.
      {1, 2, 5, cube, fl::paramIndex(fl::ParticleParam::ParticleType), ""},
      {6, 2, 5, cube, fl::paramIndex(fl::ParticleParam::Texture), ""},
  };
  for (const auto& c : cases) {
    open(particleProject(c.type, c.source, c.objLayer, c.model));
    const int32_t flags = send(0, c.changed);
    EXPECT_EQ(message, c.message) << c.objLayer << " " << c.model;
    EXPECT_EQ((flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) != 0, !c.message.empty());
  }
  // A model the user may not read says the system's reason (permissions do not stop the superuser).
  if (::geteuid() != 0) {
    const std::string locked = dir.file("locked.obj");
    fltest::writeText(locked, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    open(particleProject(6, 2, 8, locked));
    send(0, fl::paramIndex(fl::ParticleParam::ObjLayer));
    EXPECT_EQ(message, "Could not load the model locked.obj: the file could not be read (Permission denied)" +
                           std::string(kCubes));
  }
  // Command 14 shows nothing, and the label the button already shows makes no update call.
  open(particleProject(6, 2, 5, cube));
  h.calls.clear();
  EXPECT_EQ(send(0, 0) & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
  send(0, 0);
  EXPECT_EQ(h.calls.count("PF_UpdateParamUI " + std::to_string(kObjFile)), 0);
}

}  // namespace
