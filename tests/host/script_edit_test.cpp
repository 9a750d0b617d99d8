// Scripts that edit the project through the object model, run in the host's script engine with
// the real node-effect modules set up (so the host knows their parameters): effects added and
// moved by 1-based place, parameters addressed by their stream match names and set, each edit
// undone with its undo group, and the edited project saved and opened again.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "host/host.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "support/script_stop.h"
#include "support/support.h"
#include "tables/emitter_table.h"
#include "tables/main_table.h"
#include "tables/particle_table.h"

namespace {

// Layer 3 holds a main effect; layer 9 a main effect with its nodes and a second main effect;
// layer 5 is a camera. The Emitter on layer 9 comes from an old project: it lists only its first
// two streams.
const char* kProject = R"({"version": 1, "items": [
  {"id": 4, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 8, "layers": [
    {"id": 3, "name": "a", "effects": [{"matchName": "VXFL Flarion"}]},
    {"id": 5, "name": "cam", "type": "camera"},
    {"id": 9, "name": "b", "effects": [{"matchName": "VXFL Flarion"},
      {"matchName": "VXFL Emitter", "params": [{"type": "oneD", "value": 1}, {"type": "oneD", "value": 2}]},
      {"matchName": "VXFL Particle"}, {"matchName": "VXFL Flarion"}]}]}]})";

constexpr int32_t kEmitterNodeId = fl::paramIndex(fl::EmitterParam::NodeId);
constexpr int32_t kEmitterInputId = fl::paramIndex(fl::EmitterParam::InputId);
constexpr int32_t kEmitterPanelX = fl::paramIndex(fl::EmitterParam::PanelX);
constexpr int32_t kEmitterType = fl::paramIndex(fl::EmitterParam::Type);
constexpr int32_t kParticleInputId = fl::paramIndex(fl::ParticleParam::InputId);

// The Emitter's parameter by its row, as a script on layer 9's effect group reads it.
std::string emitter(fl::EmitterParam p) { return "fx.property(2).property(" + std::to_string(fl::paramIndex(p)) + ")"; }

struct ScriptEdit : ::testing::Test {
  host::Host h;
  host::PluginFolder plugins;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host::loadPluginFolder(fltest::pluginFolder(), plugins, error)) << error;
    host::installPluginEffects(h, plugins);
    h.project = host::parseProject(kProject, host::knownEffects(plugins));
  }
  // The script's result, or "error: " and its message.
  std::string run(const std::string& text) {
    const host::ScriptOutcome o = h.scripts.run(text);
    return o.ok ? o.result : "error: " + o.error;
  }
  host::Layer& layer(int32_t id) { return *host::findLayer(h.project.items[0].comp, id); }
  const std::string kFx = "var fx=app.project.itemByID(4).layer(3).property('ADBE Effect Parade');";
};

TEST_F(ScriptEdit, ParametersByStreamMatchNameAndPlace) {
  const std::string count = "(there are " + std::to_string(fl::kEmitterParamRows) + ")";
  const std::string kNoParam0 = "error: RangeError: no parameter 0 " + count;
  const std::string kNoParamPast = "error: RangeError: no parameter " + std::to_string(fl::kEmitterParamRows + 1) + " " + count;
  const std::string kNoParam15 = "error: RangeError: no parameter 1.5 " + count;
  struct Case {
    std::string script;
    std::string result;
  } cases[] = {
      {"fx.property(2).property('VXFL Emitter-0022').propertyIndex", "46"},
      {"fx.property(2).property('VXFL Emitter-0025').propertyIndex", "49"},
      {"fx.property(3).property('VXFL Particle-0048').propertyIndex", "70"},
      {emitter(fl::EmitterParam::NodeId) + ".matchName", "VXFL Emitter-0022"},
      // Four digits exactly, the effect's own match name, a disk id the effect has.
      {"fx.property(2).property('VXFL Emitter-22')===null", "true"},
      {"fx.property(2).property('VXFL Emitter-00022')===null", "true"},
      {"fx.property(2).property('VXFL Particle-0047')===null", "true"},
      {"fx.property(2).property('VXFL Emitter-9999')===null", "true"},
      {"fx.property(2).property('VXFL Emitter-')===null", "true"},
      {"var e=fx.property(2);e.property(e.numProperties).propertyIndex===e.numProperties", "true"},
      {"fx.property(2).property(0)", kNoParam0.c_str()},
      {"fx.property(2).property(" + std::to_string(fl::kEmitterParamRows + 1) + ")", kNoParamPast.c_str()},
      {"fx.property(2).property(1.5)", kNoParam15.c_str()},
      // The effect group by place and by the effect's match name (the first that has it).
      {"fx.property('VXFL Particle').propertyIndex", "3"},
      {"fx.property('VXFL Flarion').propertyIndex", "1"},
      {"fx.property('VXFL Force')===null", "true"},
      {"fx.property(5)", "error: RangeError: no effect 5 (there are 4)"},
      {"fx.matchName+' '+fx.numProperties", "ADBE Effect Parade 4"},
      // Values read back: a stream of the old project, a default it lacks.
      {emitter(fl::EmitterParam::LegacyType) + ".value", "1"},
      {"fx.property(2).property('VXFL Emitter-0024').value", "-1"},
      // Cameras have no effects.
      {"app.project.itemByID(4).layer(2).property('ADBE Effect Parade')===null", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(run(kFx + c.script), c.result);
  }
  EXPECT_EQ(kEmitterNodeId, 46);
  EXPECT_EQ(kParticleInputId, 70);
}

TEST_F(ScriptEdit, SetValueChecksTheValueAndChangesNothingOnRefusal) {
  const std::string before = host::projectJson(h.project);
  struct Case {
    std::string script;
    const char* error;
  } refused[] = {
      {"fx.property(2).property('VXFL Emitter-0022').setValue('1')",
       "TypeError: setValue takes a number, a boolean or an array of numbers"},
      {"fx.property(2).property('VXFL Emitter-0022').setValue([1,2])", "Error: \"Node ID\" takes a number"},
      {"fx.property(2).property('VXFL Emitter-0022').setValue(NaN)", "Error: \"Node ID\" must be from -"},
      {emitter(fl::EmitterParam::Type) + ".setValue(5)", "Error: \"Type\" must be a whole number from 1 to 4"},
      {emitter(fl::EmitterParam::Type) + ".setValue(2.5)", "Error: \"Type\" must be a whole number from 1 to 4"},
      {emitter(fl::EmitterParam::Path) + ".setValue(-1)", "Error: \"Path\" must be a whole number from 0 to 2147483647"},
      {emitter(fl::EmitterParam::Path) + ".setValue(1.5)", "Error: \"Path\" must be a whole number from 0 to 2147483647"},
      {emitter(fl::EmitterParam::BoxProperties) + ".setValue(1)", "Error: \"Box Properties\" takes no value"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.script);
    const std::string error = run(kFx + c.script);
    EXPECT_EQ(error.substr(0, std::strlen(c.error) + 7), std::string("error: ") + c.error);
  }
  EXPECT_EQ(host::projectJson(h.project), before);
  EXPECT_TRUE(h.undo.steps().empty());
  // A parameter with keyframes keeps them.
  host::Keyframe k;
  k.value = {1, 0, 0, 0};
  layer(9).effects[1].params[0].keys = {k};
  EXPECT_EQ(run(kFx + emitter(fl::EmitterParam::LegacyType) + ".setValue(2)"),
            "error: Error: \"Type (1.1)\" has keyframes");
}

// An effect that lists only some streams (an old project) is completed as an old project reads;
// a new effect's streams as a new one's. Both open again with the values the scripts set.
TEST_F(ScriptEdit, SetValuesSurviveSavingAndOpening) {
  const std::string result = run(std::string(kFx) +
                                 "fx.property(2).property('VXFL Emitter-0022').setValue(7);"
                                 "fx.property(2).property(" + std::to_string(kEmitterType) + ").setValue(true);"
                                 "var p=fx.addProperty('VXFL Particle');p.property('VXFL Particle-0048').setValue(7);"
                                 "p.propertyIndex");
  EXPECT_EQ(result, "5");
  const auto& emitter = layer(9).effects[1].params;
  ASSERT_EQ(emitter.size(), std::size_t(kEmitterNodeId));
  EXPECT_EQ(emitter[kEmitterNodeId - 1].value[0], 7);
  EXPECT_EQ(emitter[kEmitterType - 1].value[0], 1);
  EXPECT_EQ(emitter[0].value[0], 1);  // untouched
  ASSERT_EQ(layer(9).effects[4].params.size(), std::size_t(fl::kParticleParamRows));  // a new effect: all of them

  h.project = host::parseProject(host::projectJson(h.project), host::knownEffects(plugins));
  auto instances = host::openEffects(h, plugins);
  const host::Layer& b = layer(9);
  ASSERT_EQ(b.effects.size(), 5u);
  EXPECT_EQ(b.effects[1].params[kEmitterNodeId - 1].value[0], 7);
  EXPECT_EQ(b.effects[1].params[kEmitterInputId - 1].value[0], 0);
  EXPECT_EQ(b.effects[4].params[kParticleInputId - 1].value[0], 7);
  instances.clear();
  EXPECT_EQ(h.leaks(), "");
}

// Scripts may hand the model's functions anything: an effect handle whose uid was overwritten
// with what no uid is, a parameter index past the ends. Each is an error (or, read directly,
// nothing) and nothing changes.
TEST_F(ScriptEdit, HostileHandlesAreErrors) {
  const std::string before = host::projectJson(h.project);
  struct Case {
    const char* script;
    const char* result;  // its start
  } cases[] = {
      {"var e=fx.property(2);e._u=NaN;e.matchName", "error: ReferenceError"},
      {"var e=fx.property(2);e._u=1e300;e.propertyIndex", "error: ReferenceError"},
      {"var e=fx.property(2);e._u=-1e300;e.moveTo(1)", "error: ReferenceError"},
      {"var e=fx.property(2);e._u=9.3e18;e.selected=true", "error: ReferenceError"},
      {"var e=fx.property(2);e._u=Infinity;e.numProperties", "error: ReferenceError"},
      {"__flproject.paramValue(-Infinity,1)", "error: ReferenceError"},
      {"var q=fx.property(2).property(1);q.propertyIndex=0;q.setValue(1)", "error: Error: the parameters"},
      {"var q=fx.property(2).property(1);q.propertyIndex=-3;q.setValue(1)", "error: Error: the parameters"},
      {"var q=fx.property(2).property(1);q.propertyIndex=1e12;q.setValue(1)", "error: Error: the parameters"},
      {"var q=fx.property(2).property(1);q.propertyIndex=0;String(q.value)", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(run(kFx + c.script).substr(0, std::strlen(c.result)), c.result);
  }
  EXPECT_EQ(host::projectJson(h.project), before);
  EXPECT_TRUE(h.undo.steps().empty());
}

// A layer parameter holds the id of a layer of the effect's comp, or 0; scripts give and read it
// as the layer's index. An index past the comp's layers would leave a project that does not open.
TEST_F(ScriptEdit, LayerParametersNameLayersOfTheComp) {
  const std::string obstruction =
      "fx.property(1).property(" + std::to_string(fl::paramIndex(fl::MainParam::Obstruction)) + ")";
  EXPECT_EQ(run(kFx + obstruction + ".setValue(4)").rfind("error: Error: \"Obstruction\" ", 0), 0u);
  EXPECT_EQ(run(kFx + obstruction + ".setValue(2147483647)").rfind("error: Error: \"Obstruction\" ", 0), 0u);
  EXPECT_TRUE(h.undo.steps().empty());
  // Scripts name a layer by its index: the second layer, "cam", is id 5.
  EXPECT_EQ(run(kFx + obstruction + ".setValue(2);" + obstruction + ".value"), "2");
  EXPECT_EQ(layer(9).effects[0].params.at(fl::paramIndex(fl::MainParam::Obstruction) - 1).value[0], 5);
  EXPECT_EQ(run(kFx + obstruction + ".setValue(0);" + obstruction + ".value"), "0");
  EXPECT_NO_THROW(host::parseProject(host::projectJson(h.project), host::knownEffects(plugins)));
}

// A new effect a script sets one parameter of opens again as a new effect: "Clip to Layer
// Masks", which a new main effect has on and one from a project saved before it existed has off,
// stays on.
TEST_F(ScriptEdit, NewEffectOpensAgainAsNew) {
  constexpr int32_t kClip = fl::paramIndex(fl::MainParam::ClipToLayerMasks);
  constexpr int32_t kQuality = fl::paramIndex(fl::MainParam::Quality);
  static_assert(kQuality < kClip);
  EXPECT_EQ(run(kFx + "var m=fx.property(1);m.property(" + std::to_string(kQuality) + ").setValue(5);"
                "m.property(" + std::to_string(kClip) + ").value"),
            "1");
  h.project = host::parseProject(host::projectJson(h.project), host::knownEffects(plugins));
  auto instances = host::openEffects(h, plugins);
  const auto& main = layer(9).effects[0].params;
  ASSERT_GE(main.size(), std::size_t(kClip));
  EXPECT_EQ(main[kQuality - 1].value[0], 5);
  EXPECT_EQ(main[kClip - 1].value[0], 1);
  instances.clear();
  EXPECT_EQ(h.leaks(), "");
}

TEST_F(ScriptEdit, AddAndMoveEffectsInOneUndoStep) {
  const host::Project before = h.project;
  const std::string result = run(
      "app.beginUndoGroup('Nodes');var fx=app.project.itemByID(4).layer(1).property('ADBE Effect Parade');"
      "var e=fx.addProperty('VXFL Emitter');var was=e.propertyIndex;e.moveTo(1);"
      "var p=fx.addProperty('VXFL Particle');p.moveTo(2);"
      "e.property('VXFL Emitter-0024').setValue(130);app.endUndoGroup();"
      "[was,e.propertyIndex,p.propertyIndex,fx.property(3).matchName,fx.numProperties].join()");
  EXPECT_EQ(result, "2,1,2,VXFL Flarion,3");
  const auto& effects = layer(3).effects;
  ASSERT_EQ(effects.size(), 3u);
  EXPECT_EQ(effects[0].matchName, "VXFL Emitter");
  EXPECT_EQ(effects[0].params[kEmitterPanelX - 1].value[0], 130);
  EXPECT_EQ(effects[1].matchName, "VXFL Particle");
  EXPECT_EQ(effects[2].uid, before.items[0].comp.layers[0].effects[0].uid);

  // Moves to the bottom and back up; a place out of range throws and moves nothing.
  EXPECT_EQ(run("var fx=app.project.itemByID(4).layer(1).property('ADBE Effect Parade');fx.property(1).moveTo(3);"
                "[fx.property(1).matchName,fx.property(2).matchName,fx.property(3).matchName].join()"),
            "VXFL Particle,VXFL Flarion,VXFL Emitter");
  for (const char* bad : {"fx.property(1).moveTo(0)", "fx.property(1).moveTo(4)", "fx.property(1).moveTo('x')",
                          "fx.addProperty('VXFL Nothing')"}) {
    SCOPED_TRACE(bad);
    const auto saved = layer(3).effects;
    EXPECT_EQ(run(std::string("var fx=app.project.itemByID(4).layer(1).property('ADBE Effect Parade');") + bad).rfind(
                  "error: ", 0),
              0u);
    EXPECT_EQ(layer(3).effects, saved);
  }
  EXPECT_EQ(h.undo.steps(), (std::vector<std::string>{"Nodes", "moveTo"}));
  EXPECT_TRUE(h.undo.undo(h.project));
  EXPECT_EQ(layer(3).effects[0].matchName, "VXFL Emitter");
  EXPECT_TRUE(h.undo.undo(h.project));
  EXPECT_EQ(h.project.items, before.items);  // uids once given are not given again
  EXPECT_FALSE(h.undo.undo(h.project));
}

// What a task scheduled on applying the main effect does: find the comp by id and the layer by
// id, or else the selected layers of the comp in the viewer, and put nodes below the instance in
// one undo group, writing their wiring through the stream match names.
TEST_F(ScriptEdit, ScheduledNodeSetUpRunsThroughTheModel) {
  const char* body =
      "function put(f,id,v){try{var q=f.property(f.matchName+'-'+id);if(q)q.setValue(v);}catch(e){}}"
      "function add(L,own){var fx=L.property('ADBE Effect Parade');app.beginUndoGroup('Set-up');"
      "try{var e=fx.addProperty('VXFL Emitter');if(e.propertyIndex!=own+1)e.moveTo(own+1);"
      "var p=fx.addProperty('VXFL Particle');if(p.propertyIndex!=own+2)p.moveTo(own+2);"
      "e=fx.property(own+1);p=fx.property(own+2);put(e,'0022',1);put(e,'0024',130);put(p,'0047',2);"
      "put(p,'0048',1);put(p,'9999',5);}catch(e2){}app.endUndoGroup();}";
  const std::string byId = std::string("(function(){") + body +
                           "var C=app.project.itemByID(4),L=null;if(C&&C instanceof CompItem){"
                           "for(var k=1;k<=C.numLayers&&!L;k++){if(C.layer(k).id===3)L=C.layer(k);}}"
                           "if(L){add(L,1);return;}})();";
  EXPECT_EQ(run("app.scheduleTask(" + nlohmann::json(byId).dump() + ",0,false);'queued'"), "queued");
  ASSERT_EQ(h.scriptModel.pending().size(), 1u);
  EXPECT_TRUE(layer(3).effects.size() == 1);  // nothing before the command returns
  host::drainScheduledTasks(h, [](const host::ScriptOutcome& o) { EXPECT_TRUE(o.ok) << o.error; });
  const auto& a = layer(3).effects;
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[1].matchName, "VXFL Emitter");
  EXPECT_EQ(a[1].params[kEmitterNodeId - 1].value[0], 1);
  EXPECT_EQ(a[1].params[kEmitterPanelX - 1].value[0], 130);
  EXPECT_EQ(a[2].matchName, "VXFL Particle");
  EXPECT_EQ(a[2].params[kParticleInputId - 1].value[0], 1);

  // The selected layers of the comp in the viewer, in comp order.
  const std::string bySelection = std::string("(function(){") + body +
                                  "var A=app.project.activeItem;if(!(A&&A instanceof CompItem))return 'none';"
                                  "var S=A.selectedLayers,ids=[];for(var j=0;j<S.length;j++){ids.push(S[j].id);"
                                  "if(S[j].id===9)add(S[j],4);}return ids.join();})();";
  EXPECT_EQ(run(bySelection), "none");
  EXPECT_EQ(run("var c=app.project.itemByID(4);c.layer(3).selected=true;c.layer(1).selected=true;c.openInViewer();" +
                bySelection),
            "3,9");
  const auto& b = layer(9).effects;
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(b[4].matchName, "VXFL Emitter");
  EXPECT_EQ(b[5].matchName, "VXFL Particle");
  EXPECT_EQ(h.undo.steps(), (std::vector<std::string>{"Set-up", "Set-up"}));
  EXPECT_EQ(h.undo.openGroups(), 0);
}

// Texts cross from scripts into the project whole: a zero character stays where it was put, and a
// match name or path holding one names nothing. A text that is not Unicode (a lone surrogate) is
// refused where it is assigned and changes nothing.
TEST_F(ScriptEdit, TextsCrossWhole) {
  EXPECT_EQ(run(kFx + "app.project.itemByID(4).layer(1).name='a\\u0000b';"
                      "fx.property(2).property(1).expression='1\\u0000+1';app.scheduleTask('x=1;\\u0000',0,false);'set'"),
            "set");
  EXPECT_EQ(layer(3).name, std::string("a\0b", 3));
  EXPECT_EQ(layer(9).effects[1].params[0].expression, std::string("1\0+1", 4));
  ASSERT_EQ(h.scriptModel.pending().size(), 1u);
  EXPECT_EQ(h.scriptModel.pending()[0].text, std::string("x=1;\0", 5));
  const std::string before = host::projectJson(h.project);
  const std::string example = fltest::sourcePath("examples/main-effect.json");
  struct Case {
    std::string script;
    const char* result;  // its start
  } cases[] = {
      {"app.project.itemByID(4).layer(1).name='\\ud800'", "error: TypeError"},
      {"fx.property(2).property(1).expression='x\\udc00'", "error: TypeError"},
      {"fx.addProperty('VXFL Emitter\\u0000x')", "error: Error: no effect VXFL Emitter"},
      {"fx.property('VXFL Particle\\u0000x')===null", "true"},
      {"fx.property(2).property('VXFL Emitter-0022\\u0000')===null", "true"},
      {"[File('" + example + "').exists,File('" + example + "\\u0000x').exists].join()", "true,false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(run(kFx + c.script).substr(0, std::strlen(c.result)), c.result);
  }
  EXPECT_EQ(host::projectJson(h.project), before);
}

// A value whose conversion runs the script's own code, which adds layers before the value is
// read: the name, label and position still go to the layer they were set on.
TEST_F(ScriptEdit, ValuesThatAddLayersWhileReadGoToTheirLayer) {
  EXPECT_EQ(run("var c=app.project.itemByID(4),L=c.layer(1);"
                "L.name={toString:function(){c.layers.addNull();return 'x';}};"
                "L.label={valueOf:function(){c.layers.addNull();return 5;}};"
                "L.property('ADBE Transform Group').property('ADBE Position')"
                ".setValue([{valueOf:function(){c.layers.addNull();return 7;}},8]);[c.numLayers,L.index].join()"),
            "6,4");
  EXPECT_EQ(layer(3).name, "x");
  EXPECT_EQ(layer(3).label, 5);
  EXPECT_EQ(layer(3).transform.at(1).value[0], 7);
  EXPECT_EQ(h.project.items[0].comp.layers[0].name, "Null 6");
}

// The model's natives called directly, and the documented setValue through an element getter on
// Array.prototype: reading an argument adds enough layers, or effects to layer 9, to move every
// layer or every effect of that layer, and the answer still comes from (and the edit goes to) the
// layer or effect the call named. Each case starts from the project as it was read.
TEST_F(ScriptEdit, NativesReadTheirArgumentsBeforeTheyLookUp) {
  const std::string nodeId = std::to_string(kEmitterNodeId);
  const std::string prefix =
      "var c=app.project.itemByID(4);function more(){for(var i=0;i<40;i++)c.layers.addNull();}"
      "function L(id){for(var k=1;k<=c.numLayers;k++)if(c.layer(k).id===id)return c.layer(k);}"
      "var fx=L(9).property('ADBE Effect Parade'),E=fx.property(2),u=E._u;"
      "function moreFx(){for(var i=0;i<40;i++)fx.addProperty('VXFL Emitter');}"
      "function after(f,v){return {toString:function(){f();return v;}};}";
  struct Case {
    std::string script;
    std::string result;
  } cases[] = {
      {"__fllayers.layerGet(4,3,after(more,'name'))", "a"},
      {"__fllayers.layerSet(4,3,after(more,'name'),'y')+L(3).name", "y"},
      {"__flproject.effectNamed(4,9,after(more,'VXFL Particle'))===fx.property(3)._u", "true"},
      {"var n=__flproject.addEffect(4,9,after(more,'VXFL Particle'));"
       "[fx.numProperties,fx.property(5)._u===n,fx.property(5).matchName].join()",
       "5,true,VXFL Particle"},
      {"__flproject.paramNamed(u,after(moreFx,'VXFL Emitter-0022'))", nodeId},
      {"__fllayers.setParamExpression(u,1,after(moreFx,'2'))+E.property(1).expression", "2"},
      {"Object.defineProperty(Array.prototype,0,{configurable:true,set:function(){},"
       "get:function(){moreFx();return 7;}});E.property(" + nodeId + ").setValue(1);"
       "delete Array.prototype[0];E.property(" + nodeId + ").value",
       "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    h.project = host::parseProject(kProject, host::knownEffects(plugins));
    EXPECT_EQ(run(prefix + c.script), c.result);
  }
}

// A value whose reading inside a native throws keeps its own error, and one whose reading is
// stopped stays stopped: neither becomes a catchable "not in the project". A position that is not
// an array (a Proxy is not one) is a wrong value, not a layer gone.
TEST_F(ScriptEdit, ValuesThatFailWhileReadKeepTheirFailure) {
  const std::string position =
      "var L=app.project.itemByID(4).layer(1),p=L.property('ADBE Transform Group').property('ADBE Position'),"
      "q=L.property('ADBE Effect Parade').property(1).property(" +
      std::to_string(fl::paramIndex(fl::MainParam::Quality)) + ");";
  const auto calls = [](const std::string& body) {
    return std::vector<std::string>{"p.setValue([{valueOf:function(){" + body + "}},1])",
                                    "Object.defineProperty(Array.prototype,0,{set:function(){},get:function(){" +
                                        body + "}});q.setValue(1)"};
  };
  for (const std::string& call : calls("throw new Error('mine');")) {
    SCOPED_TRACE(call);
    EXPECT_EQ(run(position + call), "error: Error: mine");
  }
  for (const char* value : {"5", "new Proxy([1,2],{})"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(run(position + "p.setValue(" + value + ")"), "error: Error: Position takes two or three finite numbers");
  }
  h.scripts.setTimeLimit(1);
  for (const std::string& call : calls("while(true){}")) {
    SCOPED_TRACE(call);
    const std::string outcome = run(position + "try{" + call + "}catch(e){}L.name='after';'caught'");
    EXPECT_EQ(outcome.rfind("error: script stopped after ", 0), 0u) << outcome;
    EXPECT_GE(fltest::scriptStoppedAfter(outcome, 1), 1.0) << outcome;
  }
  EXPECT_EQ(layer(3).name, "a");
}

}  // namespace
