// flarion-host press and script, run as a user would: a button pressed on a project's main
// effect prints its message and saves the changed cache path; a script's scheduled tasks run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/script_stop.h"
#include "support/support.h"
#include "tables/emitter_table.h"

namespace {

const char* kPressProject = R"({"version": 1, "items": [
  {"id": 4, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 8, "layers": [
    {"id": 9, "name": "fx", "effects": [{"matchName": "VXFL Flarion"}]}]}]})";

struct Press : ::testing::Test {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp{"TMPDIR", dir.path()};
  std::string project = dir.file("p.json");
  void SetUp() override { fltest::writeText(project, kPressProject); }
  int run(const std::string& args, std::string& out) {
    return fltest::runCommand(fltest::hostTool() + " press " + project + " " + args + " 2>&1", out);
  }
};

TEST_F(Press, BrowseThenResetKeepTheirWritesInTheProject) {
  std::string out;
  ASSERT_EQ(run("--layer 9 --button browse --answer " + dir.file("chosen"), out), 0) << out;
  EXPECT_EQ(out, "");
  const std::string saved = fltest::readText(project);
  ASSERT_EQ(run("--layer 9 --button reset", out), 0) << out;
  EXPECT_EQ(out, "Cache folder reset to the default:\n" + dir.path() + "/Veltrix_Flarion_Cache\n");
  EXPECT_NE(fltest::readText(project), saved);  // the counter and folder changed again
  ASSERT_EQ(run("--layer 9 --button clear", out), 0) << out;
  EXPECT_EQ(out, "Simulation cache cleared (0 saved states removed).\n");
  ASSERT_EQ(run("--layer 9 --button state", out), 0) << out;
  EXPECT_EQ(out.rfind("No simulated frames in memory.\n", 0), 0u) << out;
}

// Node buttons: the Emitter's Controller builds its null, the Particle's OBJ File stores the
// answered path (or nothing when cancelled), and the saved project keeps both.
TEST_F(Press, NodeButtonsSaveWhatTheirScriptsDid) {
  fltest::writeText(project, R"({"version": 1, "items": [
    {"id": 4, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 8, "layers": [
      {"id": 9, "name": "fx", "effects": [{"matchName": "VXFL Emitter"}, {"matchName": "VXFL Particle"}]}]}]})");
  std::string out;
  ASSERT_EQ(run("--layer 9 --effect 1 --param " + std::to_string(fl::paramIndex(fl::EmitterParam::Controller)), out), 0)
      << out;
  auto saved = nlohmann::json::parse(fltest::readText(project));
  const auto& layers = saved["items"][0]["layers"];
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0]["name"], "Emitter Controller");
  EXPECT_EQ(layers[0]["label"], 9);
  EXPECT_EQ(layers[1]["effects"][0]["params"][4]["expression"],
            "var n=thisComp.layer(\"Emitter Controller\");var p=n.toWorld(n.anchorPoint);[p[0],p[1]];");
  const std::string model = dir.file("m.obj");
  fltest::writeText(model, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_EQ(run("--layer 9 --effect 2 --param 6 --answer cancel", out), 0) << out;
  const std::string before = fltest::readText(project);
  ASSERT_EQ(run("--layer 9 --effect 2 --param 6 --answer " + model, out), 0) << out;
  EXPECT_EQ(out, "");
  EXPECT_NE(fltest::readText(project), before);
  EXPECT_EQ(run("--layer 9 --effect 3 --param 6", out), 1);
  EXPECT_NE(out.find("layer 9 has no effect 3"), std::string::npos) << out;
}

// The preset's task runs after the press and finds everything it asks of the project (a
// failed task would show on the output); the selection it leaves is not saved.
TEST_F(Press, PresetRunsItsTaskAgainstTheProject) {
  std::string out;
  ASSERT_EQ(run("--layer 9 --button preset", out), 0) << out;
  EXPECT_EQ(out, "");
  EXPECT_EQ(run("--layer 9 --button Preset", out), 2);
  EXPECT_NE(out.find("reset, browse, state, clear or preset"), std::string::npos) << out;
  EXPECT_EQ(fltest::readText(project).find("selected"), std::string::npos);
}

// A main effect's scheduled task that fails fails the press, which saves nothing: the preset's
// task finds no effects on a camera layer that holds one.
TEST_F(Press, FailedTaskOfAMainEffectSavesNothing) {
  fltest::writeText(project, R"({"version": 1, "items": [
    {"id": 4, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 8, "layers": [
      {"id": 9, "name": "fx", "type": "camera", "effects": [{"matchName": "VXFL Flarion"}]}]}]})");
  const std::string before = fltest::readText(project);
  std::string out;
  EXPECT_EQ(run("--layer 9 --button preset", out), 1) << out;
  EXPECT_NE(out.find("scheduled script failed: TypeError"), std::string::npos) << out;
  EXPECT_EQ(fltest::readText(project), before);
}

TEST_F(Press, Refusals) {
  std::string out;
  EXPECT_EQ(run("--layer 9 --button nothing", out), 2);
  EXPECT_EQ(run("--button reset", out), 2);
  EXPECT_EQ(run("--layer 5 --button reset", out), 1);
  EXPECT_NE(out.find(project + ": no comp has a layer 5"), std::string::npos) << out;
}

TEST_F(Press, ScriptRunsItsScheduledTasksInDelayOrder) {
  const std::string script = dir.file("s.jsx");
  fltest::writeText(script,
                    "var order=[];app.scheduleTask('app.beginUndoGroup(\"late\")',80,false);"
                    "app.scheduleTask('app.beginUndoGroup(\"early\");app.endUndoGroup()',10,false);"
                    "Folder.selectDialog('Pick',new Folder('/x'))===null?'cancelled':'chosen';");
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " script " + project + " " + script + " 2>&1", out), 0) << out;
  EXPECT_EQ(out, "cancelled\n");
  fltest::writeText(script, "app.scheduleTask('nosuchfunction()',0,false);'ok'");
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " script " + project + " " + script + " 2>&1", out), 1);
  EXPECT_NE(out.find("scheduled script failed"), std::string::npos) << out;
}

// The host running a script knows the parameters of the plug-in folder's effects: an added
// Emitter's "Node ID" is set through its stream match name and saved with the project.
TEST_F(Press, ScriptEditsAreSaved) {
  const std::string script = dir.file("s.jsx");
  fltest::writeText(script,
                    "var fx=app.project.itemByID(4).layer(1).property('ADBE Effect Parade');"
                    "var e=fx.addProperty('VXFL Emitter');e.property('VXFL Emitter-0022').setValue(7);e.propertyIndex");
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " script " + project + " " + script + " 2>&1", out), 0) << out;
  EXPECT_EQ(out, "2\n");
  const auto saved = nlohmann::json::parse(fltest::readText(project));
  const auto& effect = saved["items"][0]["layers"][0]["effects"][1];
  EXPECT_EQ(effect["matchName"], "VXFL Emitter");
  EXPECT_EQ(effect["params"][fl::paramIndex(fl::EmitterParam::NodeId) - 1]["value"], 7.0);
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " script " + project + " " + script + " --plugins 2>&1", out), 2);
  EXPECT_EQ(fltest::runCommand(
                fltest::hostTool() + " script " + project + " " + script + " --plugins /nonexistent 2>&1", out),
            1);
}

// A script whose edits the reader would refuse saves nothing: the project stays byte for byte
// and the verb says why. A script file that is not a regular file is refused before it runs.
TEST_F(Press, ScriptThatWouldLoseTheProjectSavesNothing) {
  fltest::writeText(project, fltest::readText(fltest::sourcePath("examples/main-effect.json")));
  const std::string before = fltest::readText(project);
  const std::string script = dir.file("s.jsx");
  const std::string fx = "var fx=app.project.itemByID(2).layer(1).property('ADBE Effect Parade').property(1);";
  const struct {
    std::string text;
    const char* says;
  } spoilers[] = {
      {fx + "fx.property(1).expression='1';'set'", "only number, point and colour streams have expressions"},
      {fx + "fx.property(3).expression=new Array(70001).join('1');'set'", "longer than 65536 bytes"},
  };
  std::string out;
  for (const auto& c : spoilers) {
    fltest::writeText(script, c.text);
    EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " script " + project + " " + script + " 2>&1", out), 1) << out;
    EXPECT_NE(out.find(project + ": not saved, it would not load again: "), std::string::npos) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(fltest::readText(project), before);
  }
  const std::string fifo = dir.file("fifo.jsx");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  for (const std::string& notAScript : {dir.path(), fifo, std::string("/dev/zero")}) {
    EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " script " + project + " " + notAScript + " 2>&1", out), 1)
        << out;
    EXPECT_NE(out.find(notAScript + ": not a regular file, not a script"), std::string::npos) << out;
    EXPECT_EQ(fltest::readText(project), before);
  }
}

// Runs the tool under a bound of its own, so that a verb that would never end fails the test
// instead of hanging it.
int runBounded(const std::string& args, std::string& out) {
  return fltest::runCommand("timeout -k 5 120 " + fltest::hostTool() + " " + args + " 2>&1", out);
}

// A script's texts reach the project whole: a zero character in a layer name or an expression is
// saved (JSON writes it as \u0000) and the next script reads both back as they were set.
TEST_F(Press, ScriptTextsKeepTheirZeroCharacters) {
  fltest::writeText(project, fltest::readText(fltest::sourcePath("examples/main-effect.json")));
  const std::string script = dir.file("s.jsx");
  const std::string layer = "var L=app.project.itemByID(2).layer(1),E=L.property('ADBE Effect Parade').property(1);";
  fltest::writeText(script, layer + "L.name='a\\u0000b';E.property(3).expression='1\\u0000+1';'set'");
  std::string out;
  ASSERT_EQ(runBounded("script " + project + " " + script, out), 0) << out;
  const auto saved = nlohmann::json::parse(fltest::readText(project));
  const auto& l = saved["items"][1]["layers"][0];
  EXPECT_EQ(l["name"], std::string("a\0b", 3));
  EXPECT_EQ(l["effects"][0]["params"][2]["expression"], std::string("1\0+1", 4));
  fltest::writeText(script, layer + "[L.name.length,L.name.charCodeAt(1),E.property(3).expression.length].join()");
  ASSERT_EQ(runBounded("script " + project + " " + script, out), 0) << out;
  EXPECT_EQ(out, "3,0,4\n");
  // The verb prints a result or an error whole.
  fltest::writeText(script, layer + "L.name");
  ASSERT_EQ(runBounded("script " + project + " " + script, out), 0) << out;
  EXPECT_EQ(out, std::string("a\0b\n", 4));
  fltest::writeText(script, layer + "throw L.name");
  EXPECT_EQ(runBounded("script " + project + " " + script, out), 1) << out;
  EXPECT_EQ(out, std::string("flarion-host: script failed: a\0b\n", 33));
}

// A script that fails (it throws after an edit, one of its tasks fails, it is stopped by the time
// limit, or it schedules more tasks than may wait) saves nothing: the project stays byte for
// byte. A stopped script says so, with the time it took.
TEST_F(Press, FailedScriptSavesNothing) {
  fltest::writeText(project, fltest::readText(fltest::sourcePath("examples/main-effect.json")));
  const std::string before = fltest::readText(project);
  const std::string script = dir.file("s.jsx");
  const std::string edit = "app.project.itemByID(2).layer(1).name='edited';";
  const char* const stopped = "script stopped after ";
  const struct {
    std::string text;
    const char* says;
  } failures[] = {
      {edit + "throw new Error('late')", "script failed: Error: late"},
      {edit + "nosuchfunction()", "script failed: ReferenceError"},
      {edit + "function f(){return f()+1;}f()", "script failed: "},
      {edit + "app.scheduleTask('nosuchfunction()',0,false);'ok'", "scheduled script failed"},
      {"app.scheduleTask(\"" + edit + "\",0,false);throw 1", "script failed: 1"},
      {edit + "while(true){}", stopped},
      {edit + "while(true){try{while(true){}}catch(e){}finally{continue;}}", stopped},
      {edit + "function g(){try{g()}catch(e){g()}}g()", stopped},
      {edit + "app.scheduleTask('while(true){}',0,false);'ok'", stopped},
      {edit + "for(var i=0;i<=10000;i++)app.scheduleTask('1',0,false);'ok'",
       "script failed: Error: app.scheduleTask: 10000 tasks are waiting to run already; no more can be scheduled"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.text);
    fltest::writeText(script, c.text);
    std::string out;
    EXPECT_EQ(runBounded("script " + project + " " + script + " --timeout 1", out), 1) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    if (c.says == stopped) {
      EXPECT_GE(fltest::scriptStoppedAfter(out, 1), 1.0) << out;
    }
    EXPECT_EQ(fltest::readText(project), before);
  }
}

// One call of a built-in is bounded in a script as in an expression, so that its time limit holds:
// listing the keys of a string of 2^23 characters (25.8 s in one call) and making a BigInt of a
// text of 300,000 digits (12.3 s) are refused at once, and the script fails with what refused them.
TEST_F(Press, OneCallOfAScriptIsBounded) {
  fltest::writeText(project, fltest::readText(fltest::sourcePath("examples/main-effect.json")));
  const std::string before = fltest::readText(project);
  const std::string script = dir.file("s.jsx");
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"Object.keys('x'.repeat(2**23)).length",
       "script failed: RangeError: a listing of up to 8388608 keys: more than the 65536 a script may list in one call"},
      {"BigInt('9'.repeat(300000))>0n",
       "script failed: RangeError: a BigInt of a text of 300000 characters: "
       "longer than the 65536 a script may make one of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fltest::writeText(script, c.text);
    std::string out;
    EXPECT_EQ(runBounded("script " + project + " " + script + " --timeout 5", out), 1) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(fltest::readText(project), before);
  }
}

// A task's text longer than the queue may hold is refused before it is read: reading a text of
// 2^29 characters took copies of it of more than 1.5 GB first. No built-in makes one so long: it
// is joined by `+`.
TEST_F(Press, ATaskTextPastTheQueuesBoundIsNotRead) {
  fltest::writeText(project, fltest::readText(fltest::sourcePath("examples/main-effect.json")));
  const std::string script = dir.file("s.jsx");
  fltest::writeText(script, "var s='x'.repeat(2**26);s+=s;s+=s;s+=s;app.scheduleTask(s,0,false);'ok'");
  std::string out;
  long peakKiB = 0;
  const std::string command = fltest::hostTool() + " script " + project + " " + script + " 2>&1";
  EXPECT_EQ(fltest::runCommandMeasured(command, out, peakKiB), 1);
  EXPECT_NE(out.find("a text of 536870912 characters: more than the 64 MiB"), std::string::npos) << out;
  EXPECT_LT(peakKiB, 512 * 1024);
}

// The time limit of a press's scheduled scripts: the Emitter's Controller looks for a free
// name among thousands of layers that took them all, and is stopped; nothing is saved. The
// search grows with the square of the layers: without a limit it runs about 20 s.
TEST_F(Press, StoppedScheduledScriptSavesNothing) {
  std::string layers = R"({"id": 1, "name": "fx", "effects": [{"matchName": "VXFL Emitter"}]})";
  for (int i = 1; i <= 10000; ++i)
    layers += R"(, {"id": )" + std::to_string(i + 1) + R"(, "name": "Emitter Controller)" +
              (i == 1 ? std::string() : " " + std::to_string(i)) + "\"}";
  fltest::writeText(project, R"({"version": 1, "items": [{"id": 4, "type": "comp", "name": "C", "width": 32,
    "height": 20, "frameRate": 25, "duration": 1, "layers": [)" + layers + "]}]}");
  const std::string before = fltest::readText(project);
  std::string out;
  const std::string controller = std::to_string(fl::paramIndex(fl::EmitterParam::Controller));
  EXPECT_EQ(runBounded("press " + project + " --layer 1 --effect 1 --param " + controller + " --timeout 1", out), 1)
      << out;
  EXPECT_GE(fltest::scriptStoppedAfter(out, 1), 1.0) << out;
  EXPECT_EQ(fltest::readText(project), before);
}

// Only a button is pressed: a node effect's popup, slider, point or group is refused before
// anything runs, the project untouched.
TEST_F(Press, OnlyButtonsArePressed) {
  fltest::writeText(project, R"({"version": 1, "items": [
    {"id": 4, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 8, "layers": [
      {"id": 9, "name": "fx", "effects": [{"matchName": "VXFL Emitter"}]}]}]})");
  const std::string before = fltest::readText(project);
  for (const fl::EmitterParam p : {fl::EmitterParam::Type, fl::EmitterParam::ParticlesPerSecond,
                                   fl::EmitterParam::Origin, fl::EmitterParam::BoxProperties}) {
    SCOPED_TRACE(fl::paramIndex(p));
    std::string out;
    EXPECT_EQ(run("--layer 9 --effect 1 --param " + std::to_string(fl::paramIndex(p)), out), 2) << out;
    EXPECT_NE(out.find("is not a button"), std::string::npos) << out;
    EXPECT_EQ(fltest::readText(project), before);
  }
}

}  // namespace
