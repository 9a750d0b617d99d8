/*
 * Joins script calls to the host. The prelude gives scripts Folder, File, $ and app, whose
 * functions convert their arguments and call the natives on __flhost; those read them through
 * ScriptCall, then act on the current host's ScriptModel, undo history or file system.
 * ScriptModel's methods take one non-recursive mutex, so none may call another while holding it.
 * Dialogs use up answers queued beforehand, menu commands are only recorded, and scheduled texts
 * wait until drainScheduledTasks runs them.
 */
#include "host/script_model.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "host/host.h"
#include "host/script_natives.h"
#include "host/script_project.h"

namespace host {
namespace {

ScriptModel& model() { return Host::current().scriptModel; }

// An absent answer becomes null, which the prelude tests for; an empty text is still an answer and
// makes a Folder or File with an empty path.
bool answerPath(ScriptCall& c, const std::optional<std::string>& answer) {
  return answer ? c.answerText(*answer) : c.answerNull();
}

// Both texts are read before the model is asked, so a failed conversion records no dialog and uses
// up no answer.
bool selectDialog(ScriptCall& c) {
  std::string prompt, folder;
  return c.text(0, prompt) && c.text(1, folder) && answerPath(c, model().selectDialog(prompt, folder));
}

bool scheduleTask(ScriptCall& c) {
  std::string text, why;
  double delay = 0;
  // A text longer than the queue may hold is refused before it is read: reading it makes copies of
  // it several times its size.
  if (const std::size_t length = c.textLength(0); length > kScheduledTextBytes)
    return raiseScriptError(c.cx, JSEXN_ERR,
                            "app.scheduleTask: a text of " + std::to_string(length) + " characters: more than the " +
                                std::to_string(kScheduledTextBytes >> 20) +
                                " MiB the tasks waiting to run may hold; it is not scheduled");
  // The queue's bound replaces the smaller default for names. It counts UTF-16 units here, while
  // schedule() counts UTF-8 bytes: 30 Mi characters of three bytes each pass here and are refused
  // there as 90 MiB.
  if (!c.text(0, text, kScheduledTextBytes) || !c.toNumber(1, delay)) return false;
  return model().schedule(std::move(text), delay, c.truthy(2), why) || raiseScriptError(c.cx, JSEXN_ERR, why);
}

// The model's count and the undo history move together: the finisher in installScriptModel closes
// as many groups as the count says are open.
bool beginUndoGroup(ScriptCall& c) {
  std::string name;
  if (!c.text(0, name)) return false;
  model().noteUndoGroup(name);
  Host::current().undo.beginGroup(name);
  return true;
}

bool endUndoGroup(ScriptCall&) {
  model().noteUndoGroupEnd();
  Host::current().undo.endGroup();
  return true;
}

bool findMenuCommandId(ScriptCall& c) {
  std::string name;
  return c.text(0, name) && c.answer(model().findMenuCommand(name));
}

// Takes a snapshot of the selection at the moment of the call. Without a viewer comp the command
// is still recorded, with comp 0 and empty selections.
bool executeCommand(ScriptCall& c) {
  ExecutedCommand command;
  command.id = c.integer(0);
  const Project& p = Host::current().project;
  if (const Comp* comp = findComp(p, p.viewerComp)) {
    command.viewerComp = p.viewerComp;
    for (const Layer& l : comp->layers) {
      if (l.selected) command.selectedLayers.push_back(l.id);
      // Effects are gathered whether or not their layer is selected: if only the second effect of
      // layer 7 is selected, selectedLayers gets nothing and selectedEffects gets layer 7 with
      // index 1.
      for (std::size_t i = 0; i < l.effects.size(); ++i)
        if (l.effects[i].selected) command.selectedEffects.push_back({p.viewerComp, l.id, int32_t(i)});
    }
  }
  model().executeCommand(command);
  return true;
}

// The script-side shapes over the native functions above.
constexpr char kPrelude[] =
    "function Folder(path){if(!(this instanceof Folder))return new Folder(path);"
    "this.fsName=String(path===undefined?'':path);this.absoluteURI=this.fsName;}"
    "Folder.selectDialog=function(prompt,folder){"
    "var r=__flhost.selectDialog(String(prompt===undefined?'':prompt),folder?String(folder.fsName):'');"
    "return r===null?null:new Folder(r);};"
    "var $={os:__flhost.os()};"
    "function File(path){if(!(this instanceof File))return new File(path);this.fsName=String(path===undefined?'':path);"
    "var s=Math.max(this.fsName.lastIndexOf('/'),this.fsName.lastIndexOf('\\\\'));this.name=this.fsName.substring(s+1);}"
    "Object.defineProperty(File.prototype,'exists',{get:function(){return __flhost.fileExists(this.fsName);}});"
    "File.openDialog=function(prompt,filter){var r=__flhost.openFileDialog(String(prompt===undefined?'':prompt),filter,'');"
    "return r===null?null:new File(r);};"
    "File.prototype.openDlg=function(prompt,filter){"
    "var r=__flhost.openFileDialog(String(prompt===undefined?'':prompt),filter,this.fsName);"
    "return r===null?null:new File(r);};"
    "var app={scheduleTask:function(text,delay,repeat){"
    "__flhost.scheduleTask(String(text),__flhost.number(delay),!!repeat);},"
    "beginUndoGroup:function(name){__flhost.beginUndoGroup(String(name));},"
    "endUndoGroup:function(){__flhost.endUndoGroup();},"
    "findMenuCommandId:function(name){return __flhost.findMenuCommandId(String(name));},"
    "executeCommand:function(id){__flhost.executeCommand(__flhost.number(id));}};";

// "text" or "function": what the script handed a file dialog as its filter.
bool openFileDialog(ScriptCall& c) {
  // The filter is never converted to text: anything that can't be called, undefined included, is
  // recorded as "text".
  FileDialog dialog{{}, c.isFunction(1) ? "function" : "text", {}};
  return c.text(0, dialog.prompt) && c.text(2, dialog.start) && answerPath(c, model().openFileDialog(dialog));
}

// A path holding a zero character names no file.
bool fileExists(ScriptCall& c) {
  std::string path;
  if (!c.text(0, path)) return false;
  std::error_code ec;
  // The zero check comes first because the system call would end the path there and look up
  // "a.txt" for "a.txt\0b". With the error code, a failed lookup answers false instead of
  // throwing; a directory answers false too.
  return c.answer(path.find('\0') == std::string::npos && std::filesystem::is_regular_file(path, ec));
}

bool os(ScriptCall& c) { return c.answerText(model().os()); }

bool install(JSContext* cx) {
  static const JSFunctionSpec natives[] = {JS_FN("selectDialog", native<selectDialog>, 2, 0),
                                           JS_FN("scheduleTask", native<scheduleTask>, 3, 0),
                                           JS_FN("beginUndoGroup", native<beginUndoGroup>, 1, 0),
                                           JS_FN("endUndoGroup", native<endUndoGroup>, 0, 0),
                                           JS_FN("findMenuCommandId", native<findMenuCommandId>, 1, 0),
                                           JS_FN("executeCommand", native<executeCommand>, 1, 0),
                                           JS_FN("openFileDialog", native<openFileDialog>, 3, 0),
                                           JS_FN("fileExists", native<fileExists>, 1, 0),
                                           JS_FN("os", native<os>, 0, 0),
                                           JS_FN("number", native<numberOf>, 1, 0),
                                           JS_FS_END};
  // The order matters: the prelude calls __flhost.os() as it runs, so the natives must be there
  // already. It also means $.os is fixed at that moment, and a later setOs() does not change it in
  // this global.
  return putNatives(cx, "__flhost", natives) && runPrelude(cx, "model", kPrelude) && installScriptProject(cx);
}

// Keeps the latest kKeptCalls entries of a record: only tests read them, and a script may make
// millions of calls.
template <class T>
void keepLatest(std::deque<T>& record, T entry) {
  // Dropping before adding keeps the record at kKeptCalls: entry 1001 pushes out the first.
  if (record.size() >= kKeptCalls) record.pop_front();
  record.push_back(std::move(entry));
}

}  // namespace

// Replaces answers not yet used; it does not add to them.
void ScriptModel::answerDialogs(std::vector<std::optional<std::string>> answers) {
  std::lock_guard lock(mutex_);
  answers_.assign(answers.begin(), answers.end());
}

void ScriptModel::addMenuCommand(const std::string& name, int32_t id) {
  std::lock_guard lock(mutex_);
  menuCommands_[name] = id;
}

// Returns a copy made under the lock, so the caller can walk it while scripts go on adding
// dialogs. The other readers do the same.
std::vector<FolderDialog> ScriptModel::dialogs() const {
  std::lock_guard lock(mutex_);
  return {dialogs_.begin(), dialogs_.end()};
}

std::vector<ScheduledTask> ScriptModel::pending() const {
  std::lock_guard lock(mutex_);
  return {pending_.begin(), pending_.end()};
}

std::vector<std::string> ScriptModel::undoGroups() const {
  std::lock_guard lock(mutex_);
  return {undoGroups_.begin(), undoGroups_.end()};
}

std::vector<int32_t> ScriptModel::executedCommands() const {
  std::lock_guard lock(mutex_);
  std::vector<int32_t> ids;
  for (const ExecutedCommand& c : executed_) ids.push_back(c.id);
  return ids;
}

std::vector<ExecutedCommand> ScriptModel::executed() const {
  std::lock_guard lock(mutex_);
  return {executed_.begin(), executed_.end()};
}

// The dialog is recorded even when nothing answers it. A queued cancel is used up like a path:
// after "/a", cancel, "/b", the third dialog gets "/b".
std::optional<std::string> ScriptModel::selectDialog(const std::string& prompt, const std::string& folder) {
  std::lock_guard lock(mutex_);
  keepLatest(dialogs_, {prompt, folder});
  if (answers_.empty()) return std::nullopt;
  auto answer = answers_.front();
  answers_.pop_front();
  return answer;
}

bool ScriptModel::schedule(std::string text, double delayMs, bool repeat, std::string& why) {
  std::lock_guard lock(mutex_);
  if (pending_.size() >= kMaxScheduledTasks) {
    why = "app.scheduleTask: " + std::to_string(kMaxScheduledTasks) +
          " tasks are waiting to run already; no more can be scheduled";
    return false;
  }
  // pendingBytes_ never passes the bound, so the subtraction can't wrap. With 60 MiB waiting, a
  // text of 4 MiB still fits and one of 5 MiB is refused.
  if (text.size() > kScheduledTextBytes - pendingBytes_) {
    why = "app.scheduleTask: the texts of the tasks waiting to run would pass " +
          std::to_string(kScheduledTextBytes >> 20) + " MiB with this one (" + std::to_string(text.size()) +
          " bytes); it is not scheduled";
    return false;
  }
  // Counted before the move below empties the text.
  pendingBytes_ += text.size();
  // NaN is the one value unequal to itself; it becomes 0 because it would break the ordering
  // stable_sort needs in takeNext().
  pending_.push_back({std::move(text), delayMs == delayMs ? delayMs : 0.0, repeat});
  return true;
}

void ScriptModel::noteUndoGroup(const std::string& name) {
  std::lock_guard lock(mutex_);
  keepLatest(undoGroups_, name);
  ++runGroups_;
}

void ScriptModel::noteUndoGroupEnd() {
  std::lock_guard lock(mutex_);
  // An end without a begin must not take the count below 0: it would cancel out the next begin,
  // and a group left open would go uncounted.
  if (runGroups_ > 0) --runGroups_;
}

// Reads and clears under one lock, so the next run counts from 0.
int32_t ScriptModel::takeRunGroups() {
  std::lock_guard lock(mutex_);
  return std::exchange(runGroups_, 0);
}

void ScriptModel::answerFileDialogs(std::vector<std::optional<std::string>> answers) {
  std::lock_guard lock(mutex_);
  fileAnswers_.assign(answers.begin(), answers.end());
}

std::vector<FileDialog> ScriptModel::fileDialogs() const {
  std::lock_guard lock(mutex_);
  return {fileDialogs_.begin(), fileDialogs_.end()};
}

void ScriptModel::setOs(const std::string& os) {
  std::lock_guard lock(mutex_);
  os_ = os;
}

std::string ScriptModel::os() const {
  std::lock_guard lock(mutex_);
  return os_;
}

// Works as selectDialog does, but with its own answers, so a folder's answer never goes to a file
// dialog.
std::optional<std::string> ScriptModel::openFileDialog(const FileDialog& dialog) {
  std::lock_guard lock(mutex_);
  keepLatest(fileDialogs_, dialog);
  if (fileAnswers_.empty()) return std::nullopt;
  auto answer = fileAnswers_.front();
  fileAnswers_.pop_front();
  return answer;
}

// Uses find, since operator[] would add every name asked for to the map.
int32_t ScriptModel::findMenuCommand(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = menuCommands_.find(name);
  return it == menuCommands_.end() ? 0 : it->second;
}

void ScriptModel::executeCommand(const ExecutedCommand& command) {
  std::lock_guard lock(mutex_);
  keepLatest(executed_, command);
}

// New tasks go to the back of pending_ and batchLeft_ counts those at the front still in the
// batch. With delays A 50, B 10, C 10 the order is B, C, A; a task D that B schedules with delay 0
// still waits until A has been taken.
std::optional<ScheduledTask> ScriptModel::takeNext() {
  std::lock_guard lock(mutex_);
  if (pending_.empty()) return std::nullopt;
  if (batchLeft_ == 0) {  // every queued task was scheduled after the last batch began
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const auto& a, const auto& b) { return a.delayMs < b.delayMs; });
    batchLeft_ = pending_.size();
  }
  --batchLeft_;
  ScheduledTask task = std::move(pending_.front());
  pending_.pop_front();
  // A task's bytes are released before it runs, so it can schedule a text as long as its own
  // again.
  pendingBytes_ -= task.text.size();
  return task;
}

// The batch count must go with the tasks: a stale one would make takeNext() treat newly queued
// tasks as an already sorted batch.
void ScriptModel::dropPending() {
  std::lock_guard lock(mutex_);
  pending_.clear();
  batchLeft_ = 0;
  pendingBytes_ = 0;
}

void installScriptModel(Host& host) {
  host.scripts.addGlobals(install);
  // A script stopped or failed before its app.endUndoGroup(): the groups it left open would take
  // in every later edit.
  host.scripts.addFinisher([&host](bool ok) {
    // The count is taken even when the run succeeded, so it never carries over to the next run;
    // only after a failure are the groups closed, one endGroup() for each.
    for (int32_t open = host.scriptModel.takeRunGroups(); !ok && open > 0; --open) host.undo.endGroup();
  });
}

std::size_t drainScheduledTasks(Host& host, const TaskOutcomes& each, std::size_t maxTasks) {
  // A task that keeps scheduling itself would never let the queue empty: the cap counts tasks
  // run, and reaching it is a failure of its own. No outcome is kept: a task's result or error
  // may be as long as a text can be.
  std::size_t ran = 0;
  while (std::optional<ScheduledTask> task = host.scriptModel.takeNext()) {
    // Tested only once another task has been taken, so a queue that empties exactly at the cap is
    // no failure. With maxTasks 2, a third task is taken but not run, and the rest are dropped.
    if (ran == maxTasks) {
      host.scriptModel.dropPending();
      if (each) each({false, {}, "more than " + std::to_string(maxTasks) + " scheduled tasks; the rest were not run"});
      break;
    }
    // The model's mutex is not held here, which lets the task's own script call app.scheduleTask.
    // A task that fails still counts as run and does not stop the drain.
    const ScriptOutcome outcome = host.scripts.run(task->text);
    ++ran;
    if (each) each(outcome);
  }
  return ran;
}

}  // namespace host
