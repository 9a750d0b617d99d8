// Project files: the fixture as written, round trips, bad files, and streams over time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "host/project_file.h"
#include "host/replace_file.h"
#include "support/support.h"

namespace {

// The fixture project uses the test module's effect, so its name joins the installed ones; the
// loader refuses an effect whose name is not in the set.
std::set<std::string> known() {
  auto k = host::installedEffects();
  k.insert("VXFL Fixture");
  return k;
}

// Reads the file anew on each call, so a test may change its copy without touching another's.
host::Project fixture() { return host::loadProjectFile(fltest::fixturePath("projects/instance.json"), known()); }

TEST(ProjectFile, FixtureLoadsAsWritten) {
  const host::Project p = fixture();
  ASSERT_EQ(p.items.size(), 4u);
  const host::Item& plate = p.items[0];
  EXPECT_EQ(plate.type, host::ItemType::Footage);
  // The string is split before "code" because a hex escape takes as many hex digits as follow, and
  // the c would be read as part of \xAF.
  EXPECT_EQ(plate.footage.path,
            "/footage/\xC3\x89preuve \xC3\xBCn\xC3\xAF" "code/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/clip \xF0\x9F\x8E\xAC.png");
  const host::Item& solid = p.items[1];
  EXPECT_EQ(solid.type, host::ItemType::Solid);
  EXPECT_EQ(solid.solid.width, 1920);
  EXPECT_EQ(solid.solid.color, (std::array<double, 4>{0.1, 0.1, 0.1, 1}));

  const host::Comp* c = host::findComp(p, 3);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->width, 1920);
  EXPECT_EQ(c->height, 1080);
  EXPECT_EQ(c->frameRate, 25);
  EXPECT_EQ(c->duration, 10);
  ASSERT_EQ(c->layers.size(), 4u);
  EXPECT_EQ(c->layers[0].id, 7);
  EXPECT_EQ(c->layers[0].source, 1);
  EXPECT_EQ(c->layers[0].duration, 10);  // the comp's duration when not given
  const host::Layer& l = c->layers[1];
  EXPECT_EQ(l.id, 12);
  EXPECT_EQ(l.name, "particles");
  EXPECT_EQ(l.inPoint, 1);
  EXPECT_EQ(l.duration, 9);
  EXPECT_EQ(l.timeOffset, 0.5);
  ASSERT_EQ(l.effects.size(), 3u);
  EXPECT_EQ(l.effects[0].matchName, "VXFL Emitter");
  EXPECT_EQ(l.effects[1].matchName, "VXFL Fixture");
  EXPECT_EQ(l.effects[2].matchName, "VXFL Particle");
  EXPECT_FALSE(l.effects[2].active);
  EXPECT_TRUE(l.effects[1].active);
  EXPECT_EQ(l.effects[0].uid, 1);
  EXPECT_EQ(l.effects[2].uid, 3);
  const auto& params = l.effects[1].params;
  // The three parameters cover one plain number, one keyed layer id and one colour, so both forms
  // of a stream, a fixed value and keys, are read.
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0].type, host::StreamType::OneD);
  EXPECT_EQ(params[0].value[0], 1);
  EXPECT_EQ(params[1].type, host::StreamType::LayerId);
  ASSERT_EQ(params[1].keys.size(), 3u);
  EXPECT_EQ(params[1].keys[2].time, 4);
  EXPECT_EQ(params[1].keys[2].value[0], 3);
  EXPECT_EQ(params[1].keys[2].out, host::Interp::Hold);
  EXPECT_EQ(params[2].type, host::StreamType::Color);
  EXPECT_EQ(params[2].value, (std::array<double, 4>{1, 0.5, 0.25, 1}));
  const host::Layer& light = c->layers[3];
  EXPECT_EQ(light.objectType, host::ObjectType::Light);
  EXPECT_EQ(light.parent, 7);
  EXPECT_TRUE(light.threeD);
  EXPECT_EQ(light.source, 0);
  EXPECT_EQ(host::findComp(p, 4)->pixelAspect, 1);
}

TEST(ProjectFile, RoundTripsToTheSameModel) {
  fltest::TempDir dir;
  host::Project p = fixture();
  // Values that a short decimal form would not carry exactly, and every stream type.
  host::LayerEffect& e = host::findComp(p, 3)->layers[1].effects[0];
  // With the number, layer id and colour streams the fixture already holds, these complete the set
  // of types.
  const host::StreamType types[] = {host::StreamType::NoData, host::StreamType::TwoD, host::StreamType::TwoDSpatial,
                                    host::StreamType::ThreeD, host::StreamType::ThreeDSpatial, host::StreamType::MaskId};
  for (host::StreamType t : types) {
    host::Stream s;
    s.type = t;
    // One third plus k has no finite binary or decimal form, so it survives only if the writer
    // gives enough digits: a two-number stream holds 1/3 and 4/3. A mask id has to be a whole
    // number, hence the 2.
    for (int k = 0; k < host::valueCount(t); ++k) s.value[std::size_t(k)] = t == host::StreamType::MaskId ? 2 : 1.0 / 3 + k;
    e.params.push_back(s);
  }
  host::Stream keyed;
  // Keys go out as their own list, with times such as 1/7 and values from 1e-300 to -2.5e10, so
  // exponents and signs are carried as well.
  keyed.keys = {{0.1, {1e-300, 0, 0, 0}, host::Interp::Linear}, {1.0 / 7, {-2.5e10, 0, 0, 0}, host::Interp::Hold}};
  e.params.push_back(keyed);

  host::saveProjectFile(p, dir.file("a.json"), known());
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.json.tmp")));
  const host::Project back = host::loadProjectFile(dir.file("a.json"), known());
  // Comparison is exact, with no tolerance: each double must come back with the same value.
  EXPECT_EQ(back, p);
  host::saveProjectFile(back, dir.file("b.json"), known());
  EXPECT_EQ(fltest::readText(dir.file("a.json")), fltest::readText(dir.file("b.json")));
}

TEST(ProjectFile, BadFilesNameThePlace) {
  // A comp of the layers, or of two layers the second with one effect of the parameters, each case gives.
  auto comp = [](const std::string& layers, const std::string& more = "") {
    return R"({"version": 1, "items": [)" + more + R"({"id": 1, "type": "comp", "width": 4, "height": 4,
      "frameRate": 25, "duration": 1, "layers": [)" + layers + "]}]}";
  };
  // The effect sits on the second layer, hence layers[1] in the messages. Layers 4 and 5 both
  // exist, so a layer id of 4 is accepted while 8 and 9 name no layer.
  auto effect = [&](const std::string& params, const std::string& name = "VXFL Emitter") {
    return comp(R"({"id": 4}, {"id": 5, "effects": [{"matchName": ")" + name + R"(", "params": [)" + params + "]}]}");
  };
  // The error must occur somewhere in the message, which is why some cases give only the end of a
  // path. Numbers beyond a double, such as 1e400, must be refused at their own place rather than
  // read as infinity, and effect names must match in case too.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"{\"version\": 1, \"items\": [", "not a JSON text: parse error at line 1, column 26"},
      {"[]", "expected an object, found an array"},
      {R"({"version": 2, "items": []})", "version: this host reads version 1, not 2"},
      {R"({"version": 1})", "items: missing"},
      {R"({"version": 1, "items": {}})", "items: expected an array, found an object"},
      {R"({"version": 1, "items": [], "extra": 1})", "extra: unknown key"},
      {R"({"version": 1, "items": [{"id": "1", "type": "footage", "path": "a"}]})",
       "items[0].id: expected a whole number, found a string"},
      {R"({"version": 1, "items": [{"id": 1.5, "type": "footage", "path": "a"}]})",
       "items[0].id: expected a whole number, found a number"},
      {R"({"version": 1, "items": [{"id": 0, "type": "footage", "path": "a"}]})",
       "items[0].id: must be from 1 to 2147483647"},
      {R"({"version": 1, "items": [{"id": 1, "type": "folder"}]})",
       "items[0].type: unknown value \"folder\" (expected one of comp, footage, solid)"},
      {R"({"version": 1, "items": [{"id": 1, "type": "footage", "path": "a"}, {"id": 1, "type": "footage", "path": "b"}]})",
       "items[1].id: duplicate item id 1 (also items[0])"},
      {R"({"version": 1, "items": [{"id": 1, "type": "footage", "path": ""}]})", "items[0].path: must not be empty"},
      {R"({"version": 1, "items": [{"id": 1, "type": "footage", "path": "a\u0000b"}]})",
       "items[0].path: holds a zero character"},
      {"{\"version\": 1, \"items\": [{\"id\": 1, \"type\": \"footage\", \"path\": \"\xC3\"}]}",
       "invalid string: ill-formed UTF-8 byte"},
      {R"({"version": 1, "items": [{"id": 1, "type": "solid", "width": 4, "height": 4, "colour": [1, 1, 1, 1]}]})",
       "items[0].colour: unknown key"},
      {R"({"version": 1, "items": [{"id": 1, "type": "solid", "width": 4, "height": 4, "color": [1, 1, 1]}]})",
       "items[0].color: expected 4 numbers, found 3"},
      {R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": -5, "height": 4, "frameRate": 25, "duration": 1}]})",
       "items[0].width: must be from 1 to 30000"},
      {R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": 4, "height": 4, "frameRate": 0, "duration": 1}]})",
       "items[0].frameRate: must be above 0 and at most 1000"},
      {R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": 4, "height": 4, "frameRate": 1e400, "duration": 1}]})",
       "items[0].frameRate: not a JSON text: number overflow parsing '1e400'"},
      {R"({"version": 1, "items": [{"id": 1, "type": "solid", "width": 4, "height": 4, "color": [1, -1e999, 0, 1]}]})",
       "items[0].color[1]: not a JSON text: number overflow parsing '-1e999'"},
      {comp(R"({"id": 4}, {"id": 4})"), "items[0].layers[1].id: duplicate layer id 4 (also items[0].layers[0])"},
      {comp(R"({"id": 4, "type": "null"})"), "items[0].layers[0].type: unknown value \"null\""},
      {comp(R"({"id": 4, "threeD": "yes"})"), "items[0].layers[0].threeD: expected true or false, found a string"},
      {comp(R"({"id": 4, "parent": 9})"), "items[0].layers[0].parent: no layer with id 9 in this comp"},
      {comp(R"({"id": 4, "parent": 4})"), "items[0].layers[0].parent: a layer cannot be its own parent"},
      {comp(R"({"id": 4, "parent": 5}, {"id": 5, "parent": 4})"), "items[0].layers[0].parent: the parent chain loops"},
      {comp(R"({"id": 4, "source": 9})"), "items[0].layers[0].source: no item with id 9"},
      {comp(R"({"id": 4, "source": 1})"), "items[0].layers[0].source: comp 1 would contain itself"},
      {comp(R"({"id": 4, "source": 2})",
            R"({"id": 2, "type": "comp", "width": 4, "height": 4, "frameRate": 25, "duration": 1, "layers": [{"id": 1, "source": 1}]}, )"),
       "items[1].layers[0].source: comp 2 would contain itself"},
      {comp(R"({"id": 4, "type": "light", "source": 1})"), "items[0].layers[0].source: only an AV layer has a source"},
      {comp(R"({"id": 4, "effects": [{"matchName": 5}]})"),
       "items[0].layers[0].effects[0].matchName: expected a string, found a whole number"},
      {effect("", "VXFL Nothing"), "items[0].layers[1].effects[0].matchName: unknown effect \"VXFL Nothing\""},
      {effect("", "vxfl emitter"), "items[0].layers[1].effects[0].matchName: unknown effect \"vxfl emitter\""},
      {effect(R"({"type": "arb"})"), "items[0].layers[1].effects[0].params[0].type: unknown value \"arb\""},
      {effect(R"({"type": "twoD", "value": [1, 2, 3]})"), "effects[0].params[0].value: expected 2 numbers, found 3"},
      {effect(R"({"type": "twoD", "value": [1, "2"]})"), "effects[0].params[0].value[1]: expected a number, found a string"},
      {effect(R"({"type": "oneD", "value": null})"), "effects[0].params[0].value: expected a number, found null"},
      {effect(R"({"type": "noData", "value": 1})"), "effects[0].params[0].value: a stream without data has no value"},
      {effect(R"({"type": "layerId", "value": 9})"), "effects[0].params[0].value: no layer with id 9 in this comp"},
      {effect(R"({"type": "layerId", "value": -1})"), "effects[0].params[0].value: must be from 0 to 2147483647"},
      {effect(R"({"type": "layerId", "keys": [{"time": 0, "value": 4}, {"time": 1, "value": 8}]})"),
       "effects[0].params[0].keys[1].value: no layer with id 8 in this comp"},
      {effect(R"({"type": "layerId", "keys": [{"time": 0, "value": 4, "interp": "linear"}]})"),
       "effects[0].params[0].keys[0].interp: layer and mask ids hold; use \"hold\""},
      {effect(R"({"type": "oneD", "keys": [{"time": 1, "value": 0}, {"time": 1, "value": 2}]})"),
       "effects[0].params[0].keys[1].time: keyframe times must increase (1 after 1)"},
      {effect(R"({"type": "oneD", "keys": [{"time": 0, "value": 0, "interp": "bezier"}]})"),
       "effects[0].params[0].keys[0].interp: unknown value \"bezier\" (expected one of hold, linear)"},
      {effect(R"({"type": "oneD", "keys": [{"time": 0}]})"), "effects[0].params[0].keys[0].value: missing"},
      {std::string(200000, '[') + std::string(200000, ']'), "expected an object, found an array"},
  };
  for (const auto& c : cases) {
    try {
      host::parseProject(c.text, host::installedEffects());
      // The text is cut to 200 characters, as the last case alone is 400000 brackets long.
      ADD_FAILURE() << "accepted: " << c.text.substr(0, 200);
    } catch (const host::ProjectError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << "wanted: " << c.error << "\n   got: " << e.what();
    }
  }
}

// The reader refuses what the JSON library would let pass: nesting no project needs (which
// once overflowed the stack as the library copied values) and a key given twice, which
// the library would silently take the last of.
TEST(ProjectFile, NestingIsBoundedAndKeysAreGivenOnce) {
  // The extra text goes inside the single item after its path, so a case can add keys to the item
  // or repeat ones it has.
  auto footage = [](const std::string& more) {
    return R"({"version": 1, "items": [{"id": 1, "type": "footage", "path": "a")" + more + "}]}";
  };
  // Gives n arrays one inside the other, the innermost empty.
  auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string deeper = "nested deeper than 64 levels";
  // 20000 objects, each the only member of the one around it: the same test for objects as the
  // nested arrays make for arrays.
  std::string objects;
  for (int i = 0; i < 20000; ++i) objects += "{\"a\": ";
  objects += "1" + std::string(20000, '}');
  // The path in the message leads to the first value past the limit. In the object case the root
  // is level 1 and x level 2, so level 65 is x followed by 63 times ".a". In the array case name
  // is level 4, so level 65 is name followed by 61 times "[0]".
  const struct {
    std::string text, error;
  } cases[] = {
      {footage(", \"name\": " + nested(20000) + ", \"x\": 1"), "items[0].name" + repeat("[0]", 61) + ": " + deeper},
      {R"({"version": 1, "items": [], "x": )" + objects + "}", "x" + repeat(".a", 63) + ": " + deeper},
      // 64 levels are read (the root, items, the item and 61 arrays); the 65th is not.
      {footage(", \"name\": " + nested(61)), "items[0].name: expected a string, found an array"},
      {footage(", \"name\": " + nested(62)), "nested deeper than 64 levels"},
      {R"({"version": 1, "version": 1, "items": []})", "version: given twice in one object"},
      {R"({"version": 1, "items": [], "version": 2})", "version: given twice in one object"},
      {R"({"items": [], "version": 1, "version": 1})", "version: given twice in one object"},
      {R"({"x": 1, "version": 1, "items": [], "x": 1})", "x: given twice in one object"},
      {R"({"": 1, "version": 1, "items": [], "": 2})", "given twice in one object"},
      {footage(R"(, "id": 1)"), "items[0].id: given twice in one object"},
      {footage(R"(, "name": "n", "path": "b")"), "items[0].path: given twice in one object"},
      {R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": 4, "height": 4, "frameRate": 25, "duration": 1,
          "layers": [{"id": 1}, {"id": 2, "effects": [{"matchName": "VXFL Force", "params": [{"type": "oneD"},
          {"type": "oneD", "keys": [{"time": 0, "value": 1, "time": 2}]}]}]}]}]})",
       "items[0].layers[1].effects[0].params[1].keys[0].time: given twice in one object"},
      {R"({"version": 1, "items": [], "a\u0000": 1, "a\u0000": 2})", "a\\u0000: given twice in one object"},
      {R"({"version": 1, "items": [], "a\nb": 1})", "a\\u000Ab: unknown key"},
      {"5", "expected an object, found a whole number"},
      {"\"text\"", "expected an object, found a string"},
      {"null", "expected an object, found null"},
  };
  // The order of the checks shows in the cases: a repeated key is reported before it is found to
  // be unknown, as with x, and before its value is judged, as with a second version of 2. Control
  // characters in a key appear escaped in the message.
  for (const auto& c : cases) {
    try {
      host::parseProject(c.text, host::installedEffects());
      ADD_FAILURE() << "accepted: " << c.text.substr(0, 200);
    } catch (const host::ProjectError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << "wanted: " << c.error << "\n   got: " << std::string(e.what()).substr(0, 400);
    }
  }
}

// Links are checked with an index, and walks keep their own stacks: a long chain of comps
// inside comps, or of parents, loads, and a loop at its far end is found.
TEST(ProjectFile, LongChainsOfCompsAndParents) {
  // Long enough that a walk calling itself once for each link, or a search through the whole list
  // for each link, would show up as a crash or a very slow test.
  constexpr int kLength = 20000;
  // Comp i holds one layer whose source is comp i + 1. The last comp has no layers when lastSource
  // is 0; otherwise its layer points back to that comp and closes a loop.
  auto comps = [&](int lastSource) {
    std::string text = R"({"version": 1, "items": [)";
    for (int i = 1; i <= kLength; ++i)
      text += (i > 1 ? ", " : "") + std::string(R"({"id": )") + std::to_string(i) +
              R"(, "type": "comp", "width": 4, "height": 4, "frameRate": 25, "duration": 1, "layers": [)" +
              (i < kLength ? R"({"id": 1, "source": )" + std::to_string(i + 1) + "}"
                           : lastSource ? R"({"id": 1, "source": )" + std::to_string(lastSource) + "}" : "") +
              "]}";
    return text + "]}";
  };
  EXPECT_EQ(host::parseProject(comps(0), host::installedEffects()).items.size(), std::size_t(kLength));
  try {
    host::parseProject(comps(kLength / 2), host::installedEffects());
    ADD_FAILURE() << "a comp inside itself was accepted";
  } catch (const host::ProjectError& e) {
    // The last comp, at index 19999, points back to comp 10000, and the message names that closing
    // link. The comps before 10000 lead into the loop without being part of it, and none of them
    // is blamed.
    EXPECT_EQ(std::string(e.what()),
              "items[" + std::to_string(kLength - 1) + "].layers[0].source: comp " + std::to_string(kLength / 2) +
                  " would contain itself");
  }
  // The same shape within one comp: layer i has layer i + 1 as parent, and the last has either
  // none or the one given.
  auto parents = [&](int lastParent) {
    std::string text = R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": 4, "height": 4,
      "frameRate": 25, "duration": 1, "layers": [)";
    for (int i = 1; i <= kLength; ++i)
      text += (i > 1 ? ", " : "") + std::string(R"({"id": )") + std::to_string(i) +
              (i < kLength ? R"(, "parent": )" + std::to_string(i + 1)
                           : lastParent ? R"(, "parent": )" + std::to_string(lastParent) : "") +
              "}";
    return text + "]}]}";
  };
  EXPECT_EQ(host::parseProject(parents(0), host::installedEffects()).items[0].comp.layers.size(), std::size_t(kLength));
  try {
    host::parseProject(parents(kLength / 2), host::installedEffects());
    ADD_FAILURE() << "a parent loop was accepted";
  } catch (const host::ProjectError& e) {
    // Here the message names the first layer. It is not in the loop of layers 10000 to 20000
    // itself, but its chain of parents runs into it.
    EXPECT_EQ(std::string(e.what()), "items[0].layers[0].parent: the parent chain loops");
  }
}

TEST(ProjectFile, TheDocumentedExampleLoads) {
  // The example is read out of the documentation itself, so the document and the parser cannot
  // drift apart without failing here.
  const std::string doc = fltest::readText(fltest::fixturePath("../../docs/project-file.md"));
  const auto begin = doc.find("```json\n");
  ASSERT_NE(begin, std::string::npos);
  // The opening fence with its newline is 8 characters long, so the JSON starts at begin + 8 and
  // runs up to the next fence.
  const auto end = doc.find("```", begin + 8);
  const host::Project p = host::parseProject(doc.substr(begin + 8, end - begin - 8), host::installedEffects());
  const host::Comp* c = host::findComp(p, 3);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->layers[1].effects[0].matchName, "VXFL Flarion");
  EXPECT_EQ(host::valueAt(c->layers[1].effects[0].params[0], 1)[0], 5);  // halfway up the linear segment
}

TEST(ProjectFile, FileErrorsStartWithThePath) {
  fltest::TempDir dir;
  try {
    host::loadProjectFile(dir.file("none.json"), known());
    ADD_FAILURE();
  } catch (const host::ProjectError& e) {
    // The whole message is compared: the path as it was given, then the system's own words for the
    // failed open.
    EXPECT_EQ(std::string(e.what()), dir.file("none.json") + ": cannot open (No such file or directory)");
  }
  fltest::writeText(dir.file("bad.json"), R"({"version": 1, "items": [{"id": true}]})");
  try {
    host::loadProjectFile(dir.file("bad.json"), known());
    ADD_FAILURE();
  } catch (const host::ProjectError& e) {
    // The id is wrong too, true instead of a number, but the type is looked at first, so its
    // absence is what gets reported.
    EXPECT_EQ(std::string(e.what()), dir.file("bad.json") + ": items[0].type: missing");
  }
  // A missing folder is not created; the save fails with the same exception type as a bad project.
  EXPECT_THROW(host::saveProjectFile(fixture(), dir.file("no/such/folder/p.json"), known()), host::ProjectError);
}

// A project that would not load again is never written: the file stays byte for byte as it
// was. A good one replaces the name, never writing through a link left at it.
TEST(ProjectFile, SavesOnlyWhatLoadsAgainAndReplacesTheName) {
  fltest::TempDir dir;
  const std::string path = dir.file("p.json");
  fltest::writeText(path, fltest::readText(fltest::fixturePath("projects/instance.json")));
  const std::string before = fltest::readText(path);
  // Each case spoils one stream of an otherwise good project and gives the words the reader would
  // refuse it with. The lambdas capture nothing, which lets them convert to the plain function
  // pointer.
  struct Case {
    const char* what;
    void (*spoil)(host::Stream&);
    const char* says;
  } cases[] = {
      {"an expression over 64 KB", [](host::Stream& s) { s.expression.assign(65537, ' '); }, "longer than 65536 bytes"},
      {"an expression on a stream without data",
       [](host::Stream& s) {
         s.type = host::StreamType::NoData;
         s.expression = "1";
       },
       "only number, point and colour streams have expressions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::Project p = fixture();
    host::Stream& s = host::findComp(p, 3)->layers[1].effects[0].params[0];
    // The stream is made a plain number first, a type that may have an expression, so the first
    // case fails on its length alone: 65537 bytes is one over the limit.
    s.type = host::StreamType::OneD;
    c.spoil(s);
    try {
      host::saveProjectFile(p, path, known());
      ADD_FAILURE();
    } catch (const host::ProjectError& e) {
      // The message has three parts: the path, the statement that nothing was saved, and the
      // reader's own reason, which is checked on the next line.
      EXPECT_NE(std::string(e.what()).find(path + ": not saved, it would not load again: "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_EQ(fltest::readText(path), before);
    // The folder must still hold p.json and nothing else, so a refused save leaves no partly
    // written file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
  }
  // Through a link: the link is replaced by the project, its target keeps what it held.
  fltest::writeText(dir.file("target.json"), "theirs");
  std::filesystem::create_symlink(dir.file("target.json"), dir.file("link.json"));
  // Writing straight into the opened name would follow the link and overwrite the target.
  // Replacing the name itself leaves the target alone and turns the link into an ordinary file.
  host::saveProjectFile(fixture(), dir.file("link.json"), known());
  EXPECT_EQ(fltest::readText(dir.file("target.json")), "theirs");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("link.json")));
  EXPECT_EQ(host::loadProjectFile(dir.file("link.json"), known()), fixture());
}

// A save keeps the permission bits of the file it replaces (a private project stays private),
// works where the project's name is as long as a name may be, and leaves nothing beside it.
TEST(ProjectFile, SaveKeepsTheModeAndTheFolderClean) {
  fltest::TempDir dir;
  namespace fs = std::filesystem;
  // Two different modes, so a save that gave new files one fixed mode could not pass both rounds.
  for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
    const std::string path = dir.file("p.json");
    fltest::writeText(path, "old");
    fs::permissions(path, mode);
    host::saveProjectFile(fixture(), path, known());
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, mode);
    EXPECT_EQ(host::loadProjectFile(path, known()), fixture());
    // Clears the folder, so the count at the end sees only the file with the long name.
    fs::remove(path);
  }
  const std::string longest = dir.file(std::string(250, 'p') + ".json");  // 255 bytes, the most a name holds
  // Saved twice, since the first save creates the name and the second replaces it. A waiting file
  // named by adding to the project's name would be longer than 255 bytes and could not be created.
  host::saveProjectFile(fixture(), longest, known());
  host::saveProjectFile(fixture(), longest, known());
  EXPECT_EQ(host::loadProjectFile(longest, known()), fixture());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A project written into a new file waits beside its name: the old file is read as it was until the
// new one is put in place, and a new file that goes without being put in place leaves nothing. A
// folder at the name is refused when the file is written, not once it is to be put in place.
TEST(ProjectFile, WrittenThenPutInPlace) {
  fltest::TempDir dir;
  namespace fs = std::filesystem;
  const std::string path = dir.file("p.json");
  fltest::writeText(path, "old");
  {
    // This one goes out of scope without being put in place. While it lives the folder has two
    // entries, the old file and the waiting one; afterwards only the old file is left.
    host::NewFile dropped(path);
    host::writeProjectFile(fixture(), dropped, known());
    EXPECT_EQ(fltest::readText(path), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  }
  EXPECT_EQ(fltest::readText(path), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  host::NewFile file(path);
  host::writeProjectFile(fixture(), file, known());
  // Writing alone does not touch the name. The old text is there until putInPlace, which reports
  // failure through its return value and the error string rather than by throwing.
  EXPECT_EQ(fltest::readText(path), "old");
  std::string error;
  ASSERT_TRUE(file.putInPlace(error)) << error;
  EXPECT_EQ(host::loadProjectFile(path, known()), fixture());
  // The waiting file is used up by the first call, so a second has nothing to move and says so;
  // the project already in place stays.
  EXPECT_FALSE(file.putInPlace(error));  // once
  EXPECT_EQ(error, path + ": nothing written to put in place");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  fs::create_directory(dir.file("folder.json"));
  // The refusal must come from writeProjectFile, before putInPlace is ever called.
  host::NewFile onFolder(dir.file("folder.json"));
  try {
    host::writeProjectFile(fixture(), onFolder, known());
    ADD_FAILURE();
  } catch (const host::ProjectError& e) {
    EXPECT_EQ(std::string(e.what()), dir.file("folder.json") + ": cannot replace (Is a directory)");
  }
  // The two entries are p.json and the folder itself. onFolder is still alive at this point, so it
  // has left no waiting file even before its destructor runs.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(Streams, ValuesBetweenKeyframes) {
  host::Stream s;
  s.type = host::StreamType::TwoD;
  s.keys = {{0, {0, 100}, host::Interp::Linear},
            {2, {10, 80}, host::Interp::Hold},
            {4, {20, 0}, host::Interp::Linear},
            {6, {0, 40}, host::Interp::Linear}};
  // A key's own setting rules the stretch after it. At 0.5, a quarter of the way from 0 to 2, x is
  // 2.5 and y is 100 - 5 = 95. At 3 the key at 2 holds 10 and 80, and at 4 the next takes over at
  // once. At 5.5, three quarters of the way, x is 20 - 15 = 5 and y is 30. Times outside the keys
  // read the nearest end, and NaN reads the first key.
  const struct {
    double t;
    double x, y;
  } cases[] = {
      {-1, 0, 100}, {0, 0, 100}, {0.5, 2.5, 95}, {1, 5, 90},   {2, 10, 80},    {3, 10, 80}, {3.999, 10, 80},
      {4, 20, 0},   {5, 10, 20}, {5.5, 5, 30},   {6, 0, 40},   {60, 0, 40},    {NAN, 0, 100},
  };
  for (const auto& c : cases) {
    const host::StreamValue v = host::valueAt(s, c.t);
    EXPECT_DOUBLE_EQ(v[0], c.x) << c.t;
    EXPECT_DOUBLE_EQ(v[1], c.y) << c.t;
  }
  s.keys.clear();
  s.value = {3, 4, 0, 0};
  // Without keys the stream's fixed value applies at any time.
  EXPECT_EQ(host::valueAt(s, 17)[1], 4);
  // Ids hold even when a key says linear.
  host::Stream ids;
  ids.type = host::StreamType::LayerId;
  ids.keys = {{0, {4, 0, 0, 0}, host::Interp::Linear}, {1, {8, 0, 0, 0}, host::Interp::Linear}};
  // Between ids 4 and 8 a linear reading at 0.9 would give 7.6, which names no layer.
  EXPECT_EQ(host::valueAt(ids, 0.9)[0], 4);
}

// Between keys whose difference is past the double range (1.7e308 to -1.7e308), the value is still
// between them: a quarter of the way 1.7e308 x 3/4 - 1.7e308 / 4 = 8.5e307, halfway 0; never an
// infinity.
TEST(Streams, ValuesBetweenKeyframesFarApartStayBetweenThem) {
  host::Stream s;
  s.type = host::StreamType::TwoD;
  // The keys are 3.4e308 apart, which a double cannot hold, so computing the difference first
  // would give an infinity. The second number mirrors the first, so the test covers both
  // directions.
  s.keys = {{0, {1.7e308, -1.7e308}, host::Interp::Linear}, {4, {-1.7e308, 1.7e308}, host::Interp::Linear}};
  const struct {
    double t;
    double x, y;
  } cases[] = {{0, 1.7e308, -1.7e308}, {1, 8.5e307, -8.5e307}, {2, 0, 0}, {3, -8.5e307, 8.5e307}, {4, -1.7e308, 1.7e308}};
  for (const auto& c : cases) {
    const host::StreamValue v = host::valueAt(s, c.t);
    EXPECT_DOUBLE_EQ(v[0], c.x) << c.t;
    EXPECT_DOUBLE_EQ(v[1], c.y) << c.t;
  }
}

}  // namespace

namespace {

// Look-ups by id stay right however the layers change under the index: moved, removed, added,
// and in a copy of the comp.
TEST(ProjectLookups, LayersByIdFollowEveryEdit) {
  const auto layer = [](int32_t id) {
    host::Layer l;
    l.id = id;
    return l;
  };
  host::Comp c;
  for (int32_t id : {5, 9, 2, 7}) c.layers.push_back(layer(id));
  // Turns the found pointer into a position in the given comp's own layers, or -1 when nothing is
  // found. A pointer to the wrong layer thus shows up as a wrong number.
  const auto at = [](const host::Comp& comp, int32_t id) {
    const host::Layer* l = host::findLayer(comp, id);
    return l ? int32_t(l - comp.layers.data()) : -1;
  };
  EXPECT_EQ(at(c, 2), 2);
  EXPECT_EQ(at(c, 4), -1);
  // Reversing leaves the number of layers as it was, so an index that only watched the count would
  // not notice: layer 2 moves from position 2 to 1.
  std::reverse(c.layers.begin(), c.layers.end());  // 7 2 9 5
  EXPECT_EQ(at(c, 2), 1);
  EXPECT_EQ(host::layerIndexOf(c, 5), 3);
  c.layers.erase(c.layers.begin());  // 2 9 5
  EXPECT_EQ(at(c, 7), -1);
  EXPECT_EQ(at(c, 5), 2);
  // Removing one and adding one brings the count back to four, again without any call that tells
  // the index.
  c.layers.insert(c.layers.begin(), layer(7));  // 7 2 9 5, the index not told
  EXPECT_EQ(at(c, 7), 0);
  EXPECT_EQ(at(c, 5), 3);
  const host::Comp copy = c;
  EXPECT_EQ(copy, c);
  // The look-up has to lead into the copy's layers; a pointer into the original would not give
  // position 2 here.
  EXPECT_EQ(at(copy, 9), 2);
  host::Project p;
  p.items.resize(2);
  p.items[0].id = 3;
  p.items[1].id = 8;
  EXPECT_EQ(host::findItem(p, 8), &p.items[1]);
  // Items follow the same rule as layers: after the swap id 8 is found at its new place, and an
  // unknown id gives null.
  std::swap(p.items[0], p.items[1]);
  EXPECT_EQ(host::findItem(p, 8), &p.items[0]);
  EXPECT_EQ(host::findItem(p, 4), nullptr);
}

}  // namespace
