// The host's script model through its script engine: folders and the dialog's answers, tasks
// run after the command in delay order, undo groups and menu commands.
#include <gtest/gtest.h>

#include "host/host.h"

namespace {

TEST(ScriptModel, FolderDialogAnswers) {
  host::Host h;
  h.scriptModel.answerDialogs({std::string("/picked"), std::nullopt});
  const char* pick = "var f=Folder.selectDialog('Choose',new Folder('/start'));f?f.fsName:'none'";
  EXPECT_EQ(h.scripts.run(pick).result, "/picked");
  EXPECT_EQ(h.scripts.run(pick).result, "none");  // cancelled
  EXPECT_EQ(h.scripts.run(pick).result, "none");  // no answer left
  ASSERT_EQ(h.scriptModel.dialogs().size(), 3u);
  EXPECT_EQ(h.scriptModel.dialogs()[0].prompt, "Choose");
  EXPECT_EQ(h.scriptModel.dialogs()[0].folder, "/start");
  EXPECT_EQ(h.scripts.run("Folder.selectDialog('x')===null").result, "true");
  EXPECT_EQ(h.scriptModel.dialogs().back().folder, "");
  EXPECT_EQ(h.scripts.run("(new Folder('/a/b')).fsName + Folder('/c').fsName").result, "/a/b/c");
}

TEST(ScriptModel, ScheduledTasksRunInDelayOrderAfterTheCommand) {
  host::Host h;
  const auto outcome = h.scripts.run(
      "app.scheduleTask(\"app.beginUndoGroup('c')\",50,false);"
      "app.scheduleTask(\"app.beginUndoGroup('a');app.scheduleTask(\\\"app.beginUndoGroup('d')\\\",0,false)\",10,false)"
      ";"
      "app.scheduleTask(\"app.beginUndoGroup('b')\",10,true);'queued'");
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_TRUE(h.scriptModel.undoGroups().empty());  // nothing runs inside the command
  ASSERT_EQ(h.scriptModel.pending().size(), 3u);
  EXPECT_TRUE(h.scriptModel.pending()[2].repeat);
  const auto ran = host::drainScheduledTasks(h);
  EXPECT_EQ(ran.size(), 4u);
  EXPECT_EQ(h.scriptModel.undoGroups(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(h.undo.openGroups(), 4);
  EXPECT_TRUE(host::drainScheduledTasks(h).empty());
}

TEST(ScriptModel, TasksThatKeepSchedulingThemselvesStop) {
  host::Host h;
  // A task whose text schedules the same text again.
  const auto outcome = h.scripts.run(
      "var s=\"var s=#;app.scheduleTask(s.replace('#',JSON.stringify(s)),0,false)\";"
      "app.scheduleTask(s.replace('#',JSON.stringify(s)),0,false)");
  ASSERT_TRUE(outcome.ok) << outcome.error;
  const auto ran = host::drainScheduledTasks(h, 20);
  ASSERT_EQ(ran.size(), 21u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_TRUE(ran[i].ok) << ran[i].error;
  EXPECT_FALSE(ran[20].ok);
  EXPECT_EQ(ran[20].error, "more than 20 scheduled tasks; the rest were not run");
  EXPECT_TRUE(h.scriptModel.pending().empty());
}

// The cap counts tasks, not batches: one batch of many stops at the cap too.
TEST(ScriptModel, OneBatchOfManyTasksStopsAtTheCap) {
  host::Host h;
  const auto outcome = h.scripts.run("for(var i=0;i<30;++i)app.scheduleTask('app.beginUndoGroup(\"t\")',0,false)");
  ASSERT_TRUE(outcome.ok) << outcome.error;
  const auto ran = host::drainScheduledTasks(h, 20);
  ASSERT_EQ(ran.size(), 21u);
  EXPECT_FALSE(ran[20].ok);
  EXPECT_EQ(h.scriptModel.undoGroups().size(), 20u);
}

TEST(ScriptModel, UndoGroupsAndMenuCommands) {
  host::Host h;
  h.scriptModel.addMenuCommand("Save Animation Preset...", 3075);
  const auto outcome = h.scripts.run(
      "app.beginUndoGroup('Flarion: edit');var id=app.findMenuCommandId('Save Animation Preset...');"
      "var none=app.findMenuCommandId('Nothing');app.executeCommand(id);app.executeCommand(none||12);"
      "app.endUndoGroup();app.endUndoGroup();id");
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.result, "3075");
  EXPECT_EQ(h.scriptModel.executedCommands(), (std::vector<int32_t>{3075, 12}));
  EXPECT_EQ(h.scriptModel.undoGroups(), (std::vector<std::string>{"Flarion: edit"}));
  EXPECT_EQ(h.undo.openGroups(), 0);
}

// A run that fails or is stopped cannot close the undo groups it opened: they are closed for it,
// so later edits do not join them. A group open before the run, and one a run that ended left
// open, stay open.
TEST(ScriptModel, AFailedRunLeavesNoUndoGroupOpen) {
  host::Host h;
  h.scripts.setTimeLimit(1);
  h.undo.beginGroup("outer");  // opened around the script, as a plug-in does
  for (const char* text : {"app.beginUndoGroup('a');app.beginUndoGroup('b');app.endUndoGroup();throw 1",
                           "app.beginUndoGroup('c');while(true){}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(h.scripts.run(text).ok);
    EXPECT_EQ(h.undo.openGroups(), 1);
  }
  h.undo.endGroup();
  EXPECT_TRUE(h.scripts.run("app.beginUndoGroup('d')").ok);
  EXPECT_FALSE(h.scripts.run("app.beginUndoGroup('e');throw 1").ok);
  EXPECT_EQ(h.undo.openGroups(), 1);
  h.undo.endGroup();
  EXPECT_FALSE(h.scripts.run("app.beginUndoGroup('f');throw 1").ok);
  h.undo.recordChange("later", [](host::Project&) {});
  EXPECT_EQ(h.undo.steps(), (std::vector<std::string>{"later"}));
}

}  // namespace
