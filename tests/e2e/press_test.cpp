// flarion-host press and script, run as a user would: a button pressed on a project's main
// effect prints its message and saves the changed cache path; a script's scheduled tasks run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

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

TEST_F(Press, Refusals) {
  std::string out;
  EXPECT_EQ(run("--layer 9 --button nothing", out), 2);
  EXPECT_EQ(run("--button reset", out), 2);
  EXPECT_EQ(run("--layer 5 --button reset", out), 1);
  EXPECT_NE(out.find("layer 5 has no VXFL Flarion"), std::string::npos) << out;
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

}  // namespace
