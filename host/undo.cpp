/*
 * Groups project edits into named steps and undoes the newest by running its reverts in reverse
 * order. recordChange and willChange both go through current, which picks the step under the mutex
 * the caller already holds. depth_ and groupHasStep_ decide whether a change joins the last step
 * or starts one, so a group creates its step with its first change.
 */
#include "host/undo.h"

namespace host {

UndoHistory::Step& UndoHistory::current(const std::string& what) {
  if (depth_ > 0 && groupHasStep_) return steps_.back();
  if (steps_.size() == kMaxSteps) steps_.erase(steps_.begin());
  steps_.push_back(Step{depth_ > 0 ? groupName_ : what, {}, false});
  groupHasStep_ = depth_ > 0;
  return steps_.back();
}

void UndoHistory::beginGroup(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (depth_++ > 0) return;
  groupName_ = name;
  groupHasStep_ = false;
}

void UndoHistory::endGroup() {
  std::lock_guard lock(mutex_);
  if (depth_ > 0) --depth_;
}

void UndoHistory::recordChange(const std::string& what, std::function<void(Project&)> revert) {
  std::lock_guard lock(mutex_);
  current(what).reverts.push_back(std::move(revert));
}

void UndoHistory::willChange(const std::string& what, const Project& now) {
  std::lock_guard lock(mutex_);
  Step& step = current(what);
  // Putting the project back as it was before this change also undoes every later one.
  if (step.whole) return;
  step.whole = true;
  step.reverts.push_back([before = now](Project& p) { p = before; });
}

bool UndoHistory::undo(Project& p) {
  Step step;
  {
    std::lock_guard lock(mutex_);
    depth_ = 0;
    groupHasStep_ = false;
    if (steps_.empty()) return false;
    step = std::move(steps_.back());
    steps_.pop_back();
  }
  // The step was moved out and the lock released first, so a revert that calls back into this
  // history does not deadlock on the mutex, which is not recursive.
  for (auto it = step.reverts.rbegin(); it != step.reverts.rend(); ++it) (*it)(p);
  return true;
}

std::vector<std::string> UndoHistory::steps() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const Step& s : steps_) names.push_back(s.name);
  return names;
}

int32_t UndoHistory::openGroups() const {
  std::lock_guard lock(mutex_);
  return depth_;
}

}  // namespace host
