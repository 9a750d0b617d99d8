// The part of the host's scripting object model the effects' scripts reach so far: folders and
// the folder dialog (answered from a list a test or the command line gives), tasks scheduled to
// run after the current command, undo groups and menu commands; the project's items, layers
// and effects are in script_project.h. What the scripts did is kept
// for tests; none of it is saved in project files.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/project.h"
#include "host/script_engine.h"

namespace host {

class Host;

struct ScheduledTask {
  std::string text;
  double delayMs = 0;
  bool repeat = false;
};

struct FolderDialog {
  std::string prompt;
  std::string folder;  // where it opened; empty without one
};

// A file dialog a script opened: its prompt, the kind of its filter ("text" or "function") and
// the file it opened at (empty for none).
struct FileDialog {
  std::string prompt;
  std::string filterKind;
  std::string start;
};

// A menu command run by a script, with what was selected when it ran.
struct ExecutedCommand {
  int32_t id = 0;
  int32_t viewerComp = 0;                   // the comp shown in the viewer, 0 for none
  std::vector<int32_t> selectedLayers;      // ids, in the viewer comp
  std::vector<EffectPlace> selectedEffects; // in the viewer comp, in stack order
};

class ScriptModel {
 public:
  // The answers of the next folder dialogs in order: a path, or nothing for a cancel. A dialog
  // without an answer left is cancelled.
  void answerDialogs(std::vector<std::optional<std::string>> answers);
  // The answers of the next file dialogs in order, as for folders.
  void answerFileDialogs(std::vector<std::optional<std::string>> answers);
  std::vector<FileDialog> fileDialogs() const;
  // What scripts read as $.os.
  void setOs(const std::string& os);
  std::string os() const;
  // Menu commands the host finds by name; any other name is not found (0).
  void addMenuCommand(const std::string& name, int32_t id);

  std::vector<FolderDialog> dialogs() const;
  std::vector<ScheduledTask> pending() const;
  // The undo groups scripts opened, by name, in the order opened (their steps are in the host's
  // undo history, Host::undo).
  std::vector<std::string> undoGroups() const;
  std::vector<int32_t> executedCommands() const;
  std::vector<ExecutedCommand> executed() const;

  // Called by the model's script functions.
  std::optional<std::string> selectDialog(const std::string& prompt, const std::string& folder);
  void schedule(const std::string& text, double delayMs, bool repeat);
  void noteUndoGroup(const std::string& name);
  void noteUndoGroupEnd();
  // The undo groups the current run opened and has not closed, counted again from 0.
  int32_t takeRunGroups();
  std::optional<std::string> openFileDialog(const FileDialog& dialog);
  int32_t findMenuCommand(const std::string& name) const;
  void executeCommand(const ExecutedCommand& command);

  // Takes the queued tasks, earliest delay first (queue order among equal delays).
  std::vector<ScheduledTask> takeDue();

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<FolderDialog> dialogs_;
  std::deque<std::optional<std::string>> fileAnswers_;
  std::vector<FileDialog> fileDialogs_;
  std::string os_ = "Linux";
  std::vector<ScheduledTask> pending_;
  std::vector<std::string> undoGroups_;
  int32_t runGroups_ = 0;
  std::map<std::string, int32_t> menuCommands_;
  std::vector<ExecutedCommand> executed_;
};

// Adds the model's globals (Folder, app) to every script context of the host.
void installScriptModel(Host& host);

// Runs the scheduled tasks, as the host does once the current command has returned: in delay
// order, and the tasks those schedule after them, until none is left (a repeating task runs
// once here). At most maxTasks run, however they are batched; the tasks past them are dropped and
// a failed outcome saying so ends the list. The outcome of each task in the order run.
std::vector<ScriptOutcome> drainScheduledTasks(Host& host, std::size_t maxTasks = 10000);

}  // namespace host
