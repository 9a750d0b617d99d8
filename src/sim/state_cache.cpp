/*
 * Looks up, stores and evicts states identified by key, frame and hash together, so one frame can
 * have several entries under different hashes. Lookups and stores stamp entries from one shared
 * counter, and eviction removes the lowest stamp until the byte total fits. Each key also has a
 * latest generation, set on storing, which selects the states listed for it.
 */
#include "sim/state_cache.h"

#include <algorithm>

namespace fl {

SimStateCache& SimStateCache::instance() {
  static SimStateCache cache;
  return cache;
}

uint64_t SimStateCache::sizeOf(const SimState& state) {
  return uint64_t(state.particles.capacity()) * sizeof(SimParticle) + 32;
}

void SimStateCache::evict() {
  while (used_ > limit_ && !entries_.empty()) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->stamp < oldest->stamp) oldest = it;
    used_ -= oldest->size;
    entries_.erase(oldest);
  }
}

SimStateCache::Entry* SimStateCache::entryFor(uint64_t hash, int64_t frame, const std::string& key) {
  // The pointer is valid only while the mutex stays held, since a later insertion or erasure can
  // move the entries.
  for (Entry& e : entries_)
    if (e.hash == hash && e.state->frame == frame && e.key == key) return &e;
  return nullptr;
}

void SimStateCache::setLimit(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  limit_ = bytes;
  evict();
}

std::shared_ptr<const SimState> SimStateCache::find(const std::function<uint64_t(int64_t)>& frameHash, int64_t highest,
                                                    int64_t lowest, const std::string& key) {
  // Copied out so that the hash function can run unlocked, even if it calls back into the cache.
  std::vector<std::pair<int64_t, uint64_t>> candidates;  // frame, stored hash
  {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
      if (e.key == key && e.state->frame >= lowest && e.state->frame <= highest)
        candidates.emplace_back(e.state->frame, e.hash);
  }
  // Highest frame first: cached frames 3, 7 and 5 are tried as 7, 5, 3.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [frame, hash] : candidates) {
    if (frameHash(frame) != hash) continue;
    std::lock_guard lock(mutex_);
    if (Entry* e = entryFor(hash, frame, key)) {  // it may have been evicted meanwhile
      e->stamp = ++clock_;
      return e->state;
    }
  }
  return nullptr;
}

void SimStateCache::put(uint64_t hash, const std::string& key, std::shared_ptr<const SimState> state,
                        uint64_t generation) {
  if (!state) return;
  std::lock_guard lock(mutex_);
  auto g = std::find_if(generations_.begin(), generations_.end(), [&](const Generation& r) { return r.key == key; });
  // Updated before the early returns below, so even a state too large to keep makes the key's
  // older generations drop out of currentStates.
  if (g != generations_.end())
    g->generation = generation;
  else
    generations_.push_back({key, generation});
  if (Entry* e = entryFor(hash, state->frame, key)) {
    e->stamp = ++clock_;
    // The entry already held stays and joins the new generation; the state passed in is dropped.
    e->generation = generation;
    return;
  }
  const uint64_t size = sizeOf(*state);
  if (size > limit_) return;
  entries_.push_back({hash, key, std::move(state), size, ++clock_, generation});
  used_ += size;
  // The new entry survives this: it has the highest stamp and fits the limit alone.
  evict();
}

std::vector<HashedState> SimStateCache::currentStates(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto g = std::find_if(generations_.begin(), generations_.end(), [&](const Generation& r) { return r.key == key; });
  std::vector<HashedState> out;
  for (const Entry& e : entries_)
    if (e.key == key && (g == generations_.end() || e.generation == g->generation)) out.push_back({e.hash, e.state});
  return out;
}

void SimStateCache::forget(const std::string& key) {
  std::lock_guard lock(mutex_);
  std::erase_if(generations_, [&](const Generation& r) { return r.key == key; });
  std::erase_if(entries_, [&](const Entry& e) {
    if (e.key != key) return false;
    used_ -= e.size;
    return true;
  });
}

}  // namespace fl
