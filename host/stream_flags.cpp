/*
 * Keeps flag bits per effect and parameter in a map and appends every set to a record, with one
 * mutex over both.
 */
#include "host/stream_flags.h"

namespace host {

int32_t StreamFlags::get(int64_t effectUid, int32_t paramIndex) const {
  std::lock_guard lock(mutex_);
  const auto it = flags_.find({effectUid, paramIndex});
  return it == flags_.end() ? 0 : it->second;
}

void StreamFlags::set(int64_t effectUid, int32_t paramIndex, int32_t flag, bool undoable, bool on) {
  std::lock_guard lock(mutex_);
  int32_t& f = flags_[{effectUid, paramIndex}];
  // `flag` is a mask: with 6 held, switching 2 off leaves 4.
  f = on ? (f | flag) : (f & ~flag);
  sets_.push_back({effectUid, paramIndex, flag, undoable, on});
}

std::vector<StreamFlags::Set> StreamFlags::sets() const {
  std::lock_guard lock(mutex_);
  return sets_;
}

void StreamFlags::clearSets() {
  std::lock_guard lock(mutex_);
  sets_.clear();
}

void StreamFlags::clear() {
  std::lock_guard lock(mutex_);
  flags_.clear();
  sets_.clear();
}

}  // namespace host
