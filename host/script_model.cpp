#include "host/script_model.h"

#include <duktape.h>

#include <algorithm>

#include "host/host.h"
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
    "var app={scheduleTask:function(text,delay,repeat){__flhost.scheduleTask(String(text),Number(delay),!!repeat);},"
    "beginUndoGroup:function(name){__flhost.beginUndoGroup(String(name));},"
    "endUndoGroup:function(){__flhost.endUndoGroup();},"
    "findMenuCommandId:function(name){return __flhost.findMenuCommandId(String(name));},"
    "executeCommand:function(id){__flhost.executeCommand(Number(id));}};";

void install(duk_context* ctx) {
  const duk_function_list_entry natives[] = {{"selectDialog", selectDialog, 2},
                                             {"scheduleTask", scheduleTask, 3},
                                             {"beginUndoGroup", beginUndoGroup, 1},
                                             {"endUndoGroup", endUndoGroup, 0},
                                             {"findMenuCommandId", findMenuCommandId, 1},
                                             {"executeCommand", executeCommand, 1},
                                             {nullptr, nullptr, 0}};
  duk_push_global_object(ctx);
  duk_push_object(ctx);
  duk_put_function_list(ctx, -1, natives);
  duk_put_prop_string(ctx, -2, "__flhost");
  duk_pop(ctx);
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
  // A task that keeps scheduling itself would never let the queue empty.
  std::vector<ScriptOutcome> outcomes;
  while (outcomes.size() < maxTasks) {
    const std::vector<ScheduledTask> due = host.scriptModel.takeDue();
    if (due.empty()) break;
    for (const ScheduledTask& task : due) outcomes.push_back(host.scripts.run(task.text));
  }
  return outcomes;
}

}  // namespace host
