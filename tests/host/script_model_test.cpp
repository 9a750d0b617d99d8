// The host's script model through its script engine: folders and the dialog's answers, tasks
// run after the command in delay order, a bounded queue, nothing kept of finished tasks, undo
// groups and menu commands, the latest calls recorded.
#include <gtest/gtest.h>
#include <js/GCAPI.h>

#include <cstddef>
#include <string>
#include <vector>

#include "host/expression_watchdog.h"
#include "host/host.h"

namespace {

// Every outcome a drain hands over, in order.
std::vector<host::ScriptOutcome> drainAll(host::Host& h, std::size_t maxTasks = host::kMaxScheduledTasks) {
  std::vector<host::ScriptOutcome> ran;
  host::drainScheduledTasks(
      h, [&ran](const host::ScriptOutcome& o) { ran.push_back(o); }, maxTasks);
  return ran;
}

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
  const auto ran = drainAll(h);
  EXPECT_EQ(ran.size(), 4u);
  EXPECT_EQ(h.scriptModel.undoGroups(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(h.undo.openGroups(), 4);
  EXPECT_EQ(host::drainScheduledTasks(h), 0u);
}

TEST(ScriptModel, TasksThatKeepSchedulingThemselvesStop) {
  host::Host h;
  // A task whose text schedules the same text again.
  const auto outcome = h.scripts.run(
      "var s=\"var s=#;app.scheduleTask(s.replace('#',JSON.stringify(s)),0,false)\";"
      "app.scheduleTask(s.replace('#',JSON.stringify(s)),0,false)");
  ASSERT_TRUE(outcome.ok) << outcome.error;
  const auto ran = drainAll(h, 20);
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
  const auto ran = drainAll(h, 20);
  ASSERT_EQ(ran.size(), 21u);
  EXPECT_FALSE(ran[20].ok);
  EXPECT_EQ(h.scriptModel.undoGroups().size(), 20u);
  EXPECT_TRUE(h.scriptModel.pending().empty());  // the rest were dropped
}

// The queue of tasks waiting to run is bounded in number and in the bytes of their texts: a task
// past either is refused with an error the script sees (and, uncaught, fails it), and has a place
// again once a task has left the queue.
TEST(ScriptModel, TheQueueOfWaitingTasksIsBounded) {
  const struct {
    const char* fill;  // the tasks that fit
    const char* task;  // the one past the bound
    std::size_t queued;
    const char* error;
  } cases[] = {
      {"for(var i=0;i<10000;i++)app.scheduleTask('1',0,false)", "'1'", 10000,
       "Error: app.scheduleTask: 10000 tasks are waiting to run already; no more can be scheduled"},
      // 60 MiB, then 5 MiB more: past 64 MiB.
      {"app.scheduleTask('x'.repeat(60<<20),0,false)", "'y'.repeat(5<<20)", 1,
       "Error: app.scheduleTask: the texts of the tasks waiting to run would pass 64 MiB with this one "
       "(5242880 bytes); it is not scheduled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task);
    host::Host h;
    const std::string past =
        std::string("try{app.scheduleTask(") + c.task + ",0,false);'scheduled'}catch(e){String(e)}";
    const host::ScriptOutcome o = h.scripts.run(c.fill + std::string(";") + past);
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.result, c.error);
    EXPECT_EQ(h.scriptModel.pending().size(), c.queued);
    // Uncaught, the refusal fails the script.
    const host::ScriptOutcome uncaught = h.scripts.run(std::string("app.scheduleTask(") + c.task + ",0,false);1");
    EXPECT_FALSE(uncaught.ok);
    EXPECT_EQ(uncaught.error, c.error);
    // One task taken to run: the next fits.
    ASSERT_TRUE(h.scriptModel.takeNext());
    EXPECT_EQ(h.scripts.run(past).result, "scheduled");
    EXPECT_EQ(h.scriptModel.pending().size(), c.queued);
  }
}

// What a finished task held goes with it: the host keeps neither its result nor its text, so a
// long line of tasks holds no more at its end than at its start. Each task schedules the next
// (one waits at a time) with a text of about 200 KB, and ends with a result of about 100 KB;
// the engine's garbage is collected at the start of each run, where the process's allocated
// bytes are read.
TEST(ScriptModel, FinishedTasksLeaveNothingBehind) {
  host::Host h;
  std::vector<std::size_t> heap;
  h.scripts.addGlobals([&heap](JSContext* cx) {
    JS_GC(cx);
    heap.push_back(host::allocatedBytes());
    return true;
  });
  // s: a task's text with '#' in place of its own quoted copy, a last statement `s` and a
  // comment of 100,000 characters.
  ASSERT_TRUE(
      h.scripts
          .run("var s=\"var s=#;app.scheduleTask(s.replace('#',JSON.stringify(s)),0,false);s//\"+'x'.repeat(1e5);"
               "app.scheduleTask(s.replace('#',JSON.stringify(s)),0,false);1")
          .ok);
  constexpr std::size_t kTasks = 150;
  std::size_t seen = 0;
  EXPECT_EQ(host::drainScheduledTasks(
                h,
                [&seen](const host::ScriptOutcome& o) {
                  if (++seen > kTasks) return;  // the cap's own failure
                  EXPECT_TRUE(o.ok) << o.error;
                  EXPECT_GT(o.result.size(), 100000u);
                },
                kTasks),
            kTasks);
  ASSERT_EQ(heap.size(), kTasks + 1);
  // The 145 tasks after the first 5, kept, would hold about 43 MB.
  EXPECT_LT(heap.back(), heap[5] + (std::size_t(16) << 20));
}

// Only the latest of a record of what scripts did are kept, however many calls a script makes.
TEST(ScriptModel, RecordsKeepTheLatestCalls) {
  host::Host h;
  const host::ScriptOutcome o = h.scripts.run(
      "for(var i=0;i<1500;i++){app.executeCommand(i);Folder.selectDialog('f'+i);File.openDialog('o'+i);"
      "app.beginUndoGroup('g'+i);app.endUndoGroup();}1");
  ASSERT_TRUE(o.ok) << o.error;
  const std::vector<int32_t> commands = h.scriptModel.executedCommands();
  ASSERT_EQ(commands.size(), 1000u);
  EXPECT_EQ(commands.front(), 500);
  EXPECT_EQ(commands.back(), 1499);
  const auto dialogs = h.scriptModel.dialogs();
  ASSERT_EQ(dialogs.size(), 1000u);
  EXPECT_EQ(dialogs.front().prompt, "f500");
  const auto files = h.scriptModel.fileDialogs();
  ASSERT_EQ(files.size(), 1000u);
  EXPECT_EQ(files.back().prompt, "o1499");
  const auto groups = h.scriptModel.undoGroups();
  ASSERT_EQ(groups.size(), 1000u);
  EXPECT_EQ(groups.front(), "g500");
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
