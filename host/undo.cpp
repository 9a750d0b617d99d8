#include "host/undo.h"

namespace host {

void UndoHistory::push(Step step) {
  if (steps_.size() == kMaxSteps) steps_.erase(steps_.begin());
  steps_.push_back(std::move(step));
}

void UndoHistory::beginGroup(const std::string& name, const Project& now) {
  std::lock_guard lock(mutex_);
  if (depth_++ > 0) return;
  group_ = Step{name, now};
  groupChanged_ = false;
}

void UndoHistory::endGroup() {
  std::lock_guard lock(mutex_);
  if (depth_ == 0 || --depth_ > 0) return;
  if (groupChanged_) push(std::move(group_));
  group_ = Step{};
}

void UndoHistory::willChange(const std::string& what, const Project& now) {
  std::lock_guard lock(mutex_);
  if (depth_ > 0) {
    groupChanged_ = true;
    return;
  }
  push(Step{what, now});
}

bool UndoHistory::undo(Project& p) {
  std::lock_guard lock(mutex_);
  if (steps_.empty()) return false;
  p = std::move(steps_.back().before);
  steps_.pop_back();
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
