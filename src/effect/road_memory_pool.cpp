/*
 * Lends working memory to frames and keeps what they return, at most one per instance key. A lease
 * notes the forget count, takes a memory out of the pool and gives it back on destruction, so a
 * memory in use belongs to its lease alone. One mutex guards the entries, the forget records and
 * the counter.
 */
#include "effect/road_memory_pool.h"

#include <algorithm>

namespace fl {

RoadMemoryPool& RoadMemoryPool::instance() {
  static RoadMemoryPool pool;
  return pool;
}

std::unique_ptr<RoadMemory> RoadMemoryPool::take(const std::string& key) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto e = entries_.rbegin(); e != entries_.rend(); ++e)
      if (e->key == key) {
        std::unique_ptr<RoadMemory> memory = std::move(e->memory);
        // A reverse iterator's base lies one element further on, so stepping first makes the erase
        // hit the entry found.
        entries_.erase(std::next(e).base());
        return memory;
      }
  }
  return std::make_unique<RoadMemory>();
}

void RoadMemoryPool::give(const std::string& key, std::unique_ptr<RoadMemory> memory, uint64_t taken) {
  if (!memory) return;
  // Declared before the lock, so it is destroyed after the mutex is released.
  std::unique_ptr<RoadMemory> dropped;  // freed outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  // If a lease noted 3 and its key was then forgotten as number 4, 4 > 3 drops the memory.
  const bool forgotten = std::any_of(forgotten_.begin(), forgotten_.end(),
                                     [&](const Forgotten& f) { return f.key == key && f.at > taken; });
  if (forgotten) {
    dropped = std::move(memory);
    return;
  }
  // One memory per instance: frames of one instance in flight at once would otherwise leave it
  // as many frames' lists as there were renders. The older goes.
  const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (same != entries_.end()) {
    dropped = std::move(same->memory);
    entries_.erase(same);
  }
  entries_.push_back({key, std::move(memory)});
  // Replacing an entry does not grow the list, so dropped is filled at most once per call.
  if (entries_.size() > kKeptRoadMemories) {
    dropped = std::move(entries_.front().memory);
    entries_.erase(entries_.begin());
  }
}

void RoadMemoryPool::forget(const std::string& key) {
  std::vector<Entry> dropped;  // freed outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  ++forgets_;
  for (Entry& e : entries_)
    if (e.key == key) dropped.push_back(std::move(e));
  // The moved-out entries are recognised by their null memory.
  std::erase_if(entries_, [](const Entry& e) { return !e.memory; });
  const auto it = std::find_if(forgotten_.begin(), forgotten_.end(), [&](const Forgotten& f) { return f.key == key; });
  if (it != forgotten_.end())
    it->at = forgets_;
  else
    forgotten_.push_back({key, forgets_});
}

uint64_t RoadMemoryPool::forgets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return forgets_;
}

size_t RoadMemoryPool::kept() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

// The members initialise in declaration order, and the count must be read before the take: a
// forget between the two then still counts as later, and the memory is not kept.
RoadMemoryLease::RoadMemoryLease(std::string key)
    : key_(std::move(key)),
      taken_(RoadMemoryPool::instance().forgets()),
      memory_(RoadMemoryPool::instance().take(key_)) {}

RoadMemoryLease::~RoadMemoryLease() {
  // An exception leaving a destructor would end the process.
  try {
    RoadMemoryPool::instance().give(key_, std::move(memory_), taken_);
  } catch (...) {  // out of memory for the pool's list: the memory goes now instead
  }
}

}  // namespace fl
