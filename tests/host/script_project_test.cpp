// The project as scripts see it: items by id, a comp's layers by 1-based place, the effect group
// of a layer and the selections scripts set, which stay in the project but not in its file.
#include <gtest/gtest.h>

#include "host/host.h"
#include "host/project_file.h"

namespace {

const char* kScriptProject = R"({"version": 1, "items": [
  {"id": 1, "type": "footage", "name": "F", "path": "/f.png"},
  {"id": 4, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 8, "layers": [
    {"id": 3, "name": "a"},
    {"id": 9, "name": "b", "effects": [{"matchName": "VXFL Flarion"}, {"matchName": "VXFL Emitter"}]}]}]})";

TEST(ScriptProject, ItemsLayersAndEffects) {
  host::Host h;
  h.project = host::parseProject(kScriptProject, host::installedEffects());
  struct Case {
    const char* script;
    const char* result;  // nullptr: the script throws
  } cases[] = {
      {"app.project.itemByID(4) instanceof CompItem", "true"},
      {"app.project.itemByID(1) instanceof CompItem", "false"},
      {"app.project.itemByID(77)===null", "true"},
      {"app.project.itemByID(4).numLayers", "2"},
      {"app.project.itemByID(4).layer(2).id", "9"},
      {"app.project.itemByID(4).layer(0)", nullptr},
      {"app.project.itemByID(4).layer(3)", nullptr},
      {"app.project.itemByID(4).layer(1.5)", nullptr},
      {"var fx=app.project.itemByID(4).layer(2).property('ADBE Effect Parade');fx.numProperties", "2"},
      {"var fx=app.project.itemByID(4).layer(2).property('ADBE Effect Parade');fx.property(2).matchName",
       "VXFL Emitter"},
      {"app.project.itemByID(4).layer(2).property('ADBE Effect Parade').property(3)", nullptr},
      {"app.project.itemByID(4).layer(1).property('ADBE Effect Parade').property(1)", nullptr},
      {"app.project.itemByID(4).layer(1).property('Nothing')===null", "true"},
      {"app.project.activeItem===null", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const host::ScriptOutcome o = h.scripts.run(c.script);
    EXPECT_EQ(o.ok, c.result != nullptr) << o.error;
    if (c.result) {
      EXPECT_EQ(o.result, c.result);
    }
  }
}

TEST(ScriptProject, SelectionAndViewerStayOutOfTheFile) {
  host::Host h;
  h.project = host::parseProject(kScriptProject, host::installedEffects());
  const std::string saved = host::projectJson(h.project);
  const host::ScriptOutcome o = h.scripts.run(
      "var c=app.project.itemByID(4);var l=c.layer(2);l.selected=true;"
      "l.property('ADBE Effect Parade').property(2).selected=true;c.openInViewer();"
      "[c.layer(1).selected,l.selected,l.property('ADBE Effect Parade').property(1).selected,"
      "l.property('ADBE Effect Parade').property(2).selected,app.project.activeItem.id].join()");
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.result, "false,true,false,true,4");
  EXPECT_TRUE(h.project.items[1].comp.layers[1].selected);
  EXPECT_TRUE(h.project.items[1].comp.layers[1].effects[1].selected);
  EXPECT_EQ(h.project.viewerComp, 4);
  EXPECT_EQ(host::projectJson(h.project), saved);
}

// A text a script hands the host, as a text or as a number's text, is refused past the bound before
// it is read (reading a name of 2^29 characters took 8.6 s, where no stop reached it), with an Error
// that names the bound, caught or not; one at the bound is taken. Nothing is changed by a refusal.
TEST(ScriptProject, TextsPastTheirBoundAreRefusedBeforeTheyAreRead) {
  host::Host h;
  h.project = host::parseProject(kScriptProject, host::installedEffects());
  const std::string saved = host::projectJson(h.project);
  const std::string head =
      "var s='x'.repeat(1048577),C=app.project.itemByID(4),L=C.layer(1),fx=C.layer(2).property('ADBE Effect Parade');";
  const std::string refused = "Error: a text of 1048577 characters: longer than the 1048576 a script may hand the host";
  for (const char* script : {
           "app.beginUndoGroup(s)", "app.findMenuCommandId(s)", "app.scheduleTask('1',s)", "app.executeCommand(s)",
           "Folder.selectDialog(s)", "L.name=s", "L.name={toString:function(){return s}}",
           "L.label={valueOf:function(){return s}}", "C.layer(s)", "app.project.itemByID(s)", "fx.property(s)",
           "fx.addProperty(s)", "fx.property(1).property(s)",
           "__fllayers.setParamExpression(fx.property(2)._u,1,s)",  // what Param's expression setter calls
       }) {
    SCOPED_TRACE(script);
    const host::ScriptOutcome o = h.scripts.run(head + script);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, refused);
    EXPECT_EQ(h.scripts.run(head + "try{" + script + "}catch(e){String(e)}").result, refused);
  }
  EXPECT_EQ(host::projectJson(h.project), saved);
  EXPECT_TRUE(h.scriptModel.undoGroups().empty());
  EXPECT_TRUE(h.scriptModel.pending().empty());
  // At the bound: a name whole, a place's text read as a number.
  const host::ScriptOutcome at = h.scripts.run(
      "var s='x'.repeat(1048576),C=app.project.itemByID(4);app.beginUndoGroup(s);C.layer(1).name=s;"
      "C.layer(' 2'+' '.repeat(1048574)).id");
  ASSERT_TRUE(at.ok) << at.error;
  EXPECT_EQ(at.result, "9");
  ASSERT_EQ(h.scriptModel.undoGroups().size(), 1u);
  EXPECT_EQ(h.scriptModel.undoGroups()[0], std::string(1048576, 'x'));
  EXPECT_EQ(h.project.items[1].comp.layers[0].name, std::string(1048576, 'x'));
}

// A name a script gives with a zero character in it is the layer's whole name: expressions find
// the layer by it (here written with the character itself in the literal), not the layer its
// first part names.
TEST(ScriptProject, NamesWithAZeroCharacterNameTheirLayer) {
  host::Host h;
  h.project = host::parseProject(kScriptProject, host::installedEffects());
  const host::ScriptOutcome o = h.scripts.run(
      "var c=app.project.itemByID(4);function P(l){return l.property('ADBE Transform Group').property('ADBE "
      "Position');}"
      "c.layer(2).name='a\\u0000b';P(c.layer(2)).setValue([17,0]);P(c.layer(1)).setValue([5,0]);c.layer(2).name."
      "length");
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.result, "3");
  const host::Comp& comp = h.project.items[1].comp;
  host::Stream s;
  const char text[] = "[thisComp.layer('a\0b').position[0],thisComp.layer(2).name.length]";
  s.expression.assign(text, sizeof text - 1);
  s.expressionEnabled = true;
  s.type = host::StreamType::TwoD;
  const host::StreamValue v = h.expressions.evaluate(comp, comp.layers[0], s, 0);
  EXPECT_EQ(h.expressions.errors(), std::vector<std::string>{});
  EXPECT_EQ(v[0], 17);
  EXPECT_EQ(v[1], 3);
}

}  // namespace
