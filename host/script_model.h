// The part of the host's scripting object model the effects' scripts reach so far: folders and
// the folder dialog (answered from a list a test or the command line gives), tasks scheduled to
// run after the current command, undo groups and menu commands; the project's items, layers
// and effects are in script_project.h. The latest of what the scripts did is kept for tests;
// none of it is saved in project files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/project.h"
#include "host/script_engine.h"

namespace host {

class Host;

// At most this many tasks wait to run at once, their texts together at most kScheduledTextBytes:
// a task past either is refused with a script error, never dropped unseen. A drain of the queue
// runs at most kMaxScheduledTasks too, since a task may schedule more.
inline constexpr std::size_t kMaxScheduledTasks = 10000;
inline constexpr std::size_t kScheduledTextBytes = std::size_t(64) << 20;
// The model keeps the latest this many dialogs, undo groups and menu commands of each kind.
inline constexpr std::size_t kKeptCalls = 1000;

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
  // The tasks waiting to run: those left of the batch being run, in run order, then the others.
  std::vector<ScheduledTask> pending() const;
  // The undo groups scripts opened, by name, in the order opened (their steps are in the host's
  // undo history, Host::undo).
  std::vector<std::string> undoGroups() const;
  std::vector<int32_t> executedCommands() const;
  std::vector<ExecutedCommand> executed() const;

  // Called by the model's script functions.
  std::optional<std::string> selectDialog(const std::string& prompt, const std::string& folder);
  // Queues the task; false, with why, when the queue is full.
  bool schedule(std::string text, double delayMs, bool repeat, std::string& why);
  void noteUndoGroup(const std::string& name);
  void noteUndoGroupEnd();
  // The undo groups the current run opened and has not closed, counted again from 0.
  int32_t takeRunGroups();
  std::optional<std::string> openFileDialog(const FileDialog& dialog);
  int32_t findMenuCommand(const std::string& name) const;
  void executeCommand(const ExecutedCommand& command);

  // Takes the next task to run: the queue is run in batches, each one the tasks queued before it
  // began, earliest delay first (queue order among equal delays). Nothing when none is queued.
  std::optional<ScheduledTask> takeNext();
  // Drops every queued task.
  void dropPending();

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::string>> answers_;
  std::deque<FolderDialog> dialogs_;
  std::deque<std::optional<std::string>> fileAnswers_;
  std::deque<FileDialog> fileDialogs_;
  std::string os_ = "Linux";
  std::deque<ScheduledTask> pending_;
  std::size_t batchLeft_ = 0;     // the first of pending_ are what is left of the batch being run
  std::size_t pendingBytes_ = 0;  // their texts' bytes
  std::deque<std::string> undoGroups_;
  int32_t runGroups_ = 0;
  std::map<std::string, int32_t> menuCommands_;
  std::deque<ExecutedCommand> executed_;
};

// Adds the model's globals (Folder, app) to every script context of the host.
void installScriptModel(Host& host);

// Runs the scheduled tasks, as the host does once the current command has returned: in delay
// order, and the tasks those schedule after them, until none is left (a repeating task runs
// once here). Each task's outcome is handed to `each` (when given) as the task finishes, and not
// kept. At most maxTasks run, however they are batched; the tasks past them are dropped and a
// last, failed outcome says so. The number of tasks run.
using TaskOutcomes = std::function<void(const ScriptOutcome&)>;
std::size_t drainScheduledTasks(Host& host, const TaskOutcomes& each = {}, std::size_t maxTasks = kMaxScheduledTasks);

}  // namespace host
