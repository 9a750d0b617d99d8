#include "host/script_model.h"

#include <duktape.h>

#include <algorithm>
#include <filesystem>

#include "host/host.h"
#include "host/script_natives.h"
#include "host/script_project.h"

namespace host {
namespace {

ScriptModel& model() { return Host::current().scriptModel; }

duk_ret_t selectDialog(duk_context* ctx) {
  const std::string prompt = duk_safe_to_string(ctx, 0);
  const std::string folder = duk_safe_to_string(ctx, 1);
  const auto answer = model().selectDialog(prompt, folder);
  if (answer)
    duk_push_lstring(ctx, answer->data(), answer->size());
  else
    duk_push_null(ctx);
  return 1;
}

duk_ret_t scheduleTask(duk_context* ctx) {
  model().schedule(duk_safe_to_string(ctx, 0), duk_to_number(ctx, 1), duk_to_boolean(ctx, 2));
  return 0;
}

duk_ret_t beginUndoGroup(duk_context* ctx) {
  const std::string name = duk_safe_to_string(ctx, 0);
  model().noteUndoGroup(name);
  Host::current().undo.beginGroup(name);
  return 0;
}

duk_ret_t endUndoGroup(duk_context*) {
  Host::current().undo.endGroup();
  return 0;
}

duk_ret_t findMenuCommandId(duk_context* ctx) {
  duk_push_int(ctx, model().findMenuCommand(duk_safe_to_string(ctx, 0)));
  return 1;
}

duk_ret_t executeCommand(duk_context* ctx) {
  ExecutedCommand command;
  command.id = duk_to_int32(ctx, 0);
  const Project& p = Host::current().project;
  if (const Comp* c = findComp(p, p.viewerComp)) {
    command.viewerComp = p.viewerComp;
    for (const Layer& l : c->layers) {
      if (l.selected) command.selectedLayers.push_back(l.id);
      for (std::size_t i = 0; i < l.effects.size(); ++i)
        if (l.effects[i].selected) command.selectedEffects.push_back({p.viewerComp, l.id, int32_t(i)});
    }
  }
  model().executeCommand(command);
  return 0;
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
    "var app={scheduleTask:function(text,delay,repeat){__flhost.scheduleTask(String(text),Number(delay),!!repeat);},"
    "beginUndoGroup:function(name){__flhost.beginUndoGroup(String(name));},"
    "endUndoGroup:function(){__flhost.endUndoGroup();},"
    "findMenuCommandId:function(name){return __flhost.findMenuCommandId(String(name));},"
    "executeCommand:function(id){__flhost.executeCommand(Number(id));}};";

// "text" or "function": what the script handed a file dialog as its filter.
duk_ret_t openFileDialog(duk_context* ctx) {
  const auto answer = model().openFileDialog(
      {duk_safe_to_string(ctx, 0), duk_is_function(ctx, 1) ? "function" : "text", duk_safe_to_string(ctx, 2)});
  if (answer)
    duk_push_lstring(ctx, answer->data(), answer->size());
  else
    duk_push_null(ctx);
  return 1;
}

duk_ret_t fileExists(duk_context* ctx) {
  std::error_code ec;
  duk_push_boolean(ctx, std::filesystem::is_regular_file(duk_safe_to_string(ctx, 0), ec));
  return 1;
}

duk_ret_t os(duk_context* ctx) {
  const std::string text = model().os();
  duk_push_lstring(ctx, text.data(), text.size());
  return 1;
}

void install(duk_context* ctx) {
  const duk_function_list_entry natives[] = {{"selectDialog", selectDialog, 2},
                                             {"scheduleTask", scheduleTask, 3},
                                             {"beginUndoGroup", beginUndoGroup, 1},
                                             {"endUndoGroup", endUndoGroup, 0},
                                             {"findMenuCommandId", findMenuCommandId, 1},
                                             {"executeCommand", executeCommand, 1},
                                             {"openFileDialog", openFileDialog, 3},
                                             {"fileExists", fileExists, 1},
                                             {"os", os, 0},
                                             {nullptr, nullptr, 0}};
  putNatives(ctx, "__flhost", natives);
  duk_eval_string_noresult(ctx, kPrelude);
  installScriptProject(ctx);
}

}  // namespace

void ScriptModel::answerDialogs(std::vector<std::optional<std::string>> answers) {
  std::lock_guard lock(mutex_);
  answers_.assign(answers.begin(), answers.end());
}

void ScriptModel::addMenuCommand(const std::string& name, int32_t id) {
  std::lock_guard lock(mutex_);
  menuCommands_[name] = id;
}

std::vector<FolderDialog> ScriptModel::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

std::vector<ScheduledTask> ScriptModel::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

std::vector<std::string> ScriptModel::undoGroups() const {
  std::lock_guard lock(mutex_);
  return undoGroups_;
}

std::vector<int32_t> ScriptModel::executedCommands() const {
  std::lock_guard lock(mutex_);
  std::vector<int32_t> ids;
  for (const ExecutedCommand& c : executed_) ids.push_back(c.id);
  return ids;
}

std::vector<ExecutedCommand> ScriptModel::executed() const {
  std::lock_guard lock(mutex_);
  return executed_;
}

std::optional<std::string> ScriptModel::selectDialog(const std::string& prompt, const std::string& folder) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back({prompt, folder});
  if (answers_.empty()) return std::nullopt;
  auto answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void ScriptModel::schedule(const std::string& text, double delayMs, bool repeat) {
  std::lock_guard lock(mutex_);
  pending_.push_back({text, delayMs == delayMs ? delayMs : 0.0, repeat});
}

void ScriptModel::noteUndoGroup(const std::string& name) {
  std::lock_guard lock(mutex_);
  undoGroups_.push_back(name);
}

void ScriptModel::answerFileDialogs(std::vector<std::optional<std::string>> answers) {
  std::lock_guard lock(mutex_);
  fileAnswers_.assign(answers.begin(), answers.end());
}

std::vector<FileDialog> ScriptModel::fileDialogs() const {
  std::lock_guard lock(mutex_);
  return fileDialogs_;
}

void ScriptModel::setOs(const std::string& os) {
  std::lock_guard lock(mutex_);
  os_ = os;
}

std::string ScriptModel::os() const {
  std::lock_guard lock(mutex_);
  return os_;
}

std::optional<std::string> ScriptModel::openFileDialog(const FileDialog& dialog) {
  std::lock_guard lock(mutex_);
  fileDialogs_.push_back(dialog);
  if (fileAnswers_.empty()) return std::nullopt;
  auto answer = fileAnswers_.front();
  fileAnswers_.pop_front();
  return answer;
}

int32_t ScriptModel::findMenuCommand(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = menuCommands_.find(name);
  return it == menuCommands_.end() ? 0 : it->second;
}

void ScriptModel::executeCommand(const ExecutedCommand& command) {
  std::lock_guard lock(mutex_);
  executed_.push_back(command);
}

std::vector<ScheduledTask> ScriptModel::takeDue() {
  std::lock_guard lock(mutex_);
  std::vector<ScheduledTask> due = std::move(pending_);
  pending_.clear();
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.delayMs < b.delayMs; });
  return due;
}

void installScriptModel(Host& host) { host.scripts.addGlobals(install); }

std::vector<ScriptOutcome> drainScheduledTasks(Host& host, std::size_t maxTasks) {
  // A task that keeps scheduling itself would never let the queue empty, and one batch may hold
  // any number: the cap counts tasks run, and reaching it is a failure of its own.
  std::vector<ScriptOutcome> outcomes;
  for (;;) {
    const std::vector<ScheduledTask> due = host.scriptModel.takeDue();
    if (due.empty()) break;
    for (const ScheduledTask& task : due) {
      if (outcomes.size() == maxTasks) {
        outcomes.push_back({false, {}, "more than " + std::to_string(maxTasks) + " scheduled tasks; the rest were not run"});
        return outcomes;
      }
      outcomes.push_back(host.scripts.run(task.text));
    }
  }
  return outcomes;
}

}  // namespace host
