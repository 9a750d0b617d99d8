// The host's undo history, one for every way the project is edited: scripts' changes and the
// AEGP suites' changes. A step is an outermost undo group that changed something, or one change
// made outside any group (named by the call); groups nest (an inner group folds into the outer)
// and a group that changed nothing leaves no step. A step's reverts put back what its changes
// replaced, the last first.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/project.h"

namespace host {

class UndoHistory {
 public:
  static constexpr std::size_t kMaxSteps = 100;  // the oldest go first

  void beginGroup(const std::string& name);
  void endGroup();  // an end without a begin is ignored
  // A change made to the project: `revert` puts back what it replaced.
  void recordChange(const std::string& what, std::function<void(Project&)> revert);
  // A change about to be made to the project `now`, undone by putting `now` back whole. Inside a
  // group that already holds such a copy, nothing more is needed.
  void willChange(const std::string& what, const Project& now);
  // Undoes the last step on the project, as the host's Undo does, closing any open group first;
  // false when there is no step.
  bool undo(Project& p);

  std::vector<std::string> steps() const;  // names, oldest first
  int32_t openGroups() const;

 private:
  struct Step {
    std::string name;
    std::vector<std::function<void(Project&)>> reverts;
    bool whole = false;  // holds a copy of the project from before all its changes
  };
  Step& current(const std::string& what);  // the step a change joins: the open group's or a new one
  mutable std::mutex mutex_;
  std::vector<Step> steps_;
  int32_t depth_ = 0;
  std::string groupName_;
  bool groupHasStep_ = false;
};

}  // namespace host
