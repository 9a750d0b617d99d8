// The host's undo history: each step keeps the project as it was before the step. Groups nest
// (an inner group folds into the outer); a change outside any group is a step of its own; a
// group that changed nothing leaves no step.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/project.h"

namespace host {

class UndoHistory {
 public:
  static constexpr std::size_t kMaxSteps = 100;  // the oldest go first

  void beginGroup(const std::string& name, const Project& now);
  void endGroup();  // an end without a begin is ignored
  // Called by every change the suites make, before it lands.
  void willChange(const std::string& what, const Project& now);
  // Puts the project back as it was before the last step; false when there is none.
  bool undo(Project& p);

  std::vector<std::string> steps() const;  // names, oldest first
  int32_t openGroups() const;

 private:
  struct Step {
    std::string name;
    Project before;
  };
  void push(Step step);
  mutable std::mutex mutex_;
  std::vector<Step> steps_;
  int32_t depth_ = 0;
  Step group_;
  bool groupChanged_ = false;
};

}  // namespace host
