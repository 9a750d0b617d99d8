// Simulated states kept in memory across frames and renders for every instance of the process,
// within a byte limit, least recently used out first. One mutex guards everything; the caller's
// frame-hash function runs without it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_state.h"

namespace fl {

inline constexpr uint64_t kDefaultStateCacheLimit = 209715200;  // 200 MiB until a frame sets it

class SimStateCache {
 public:
  static SimStateCache& instance();

  void setLimit(uint64_t bytes);
  // The newest cached state of the key with a frame in [lowest, highest] whose stored hash the
  // frame-hash function still gives; null when none.
  std::shared_ptr<const SimState> find(const std::function<uint64_t(int64_t)>& frameHash, int64_t highest,
                                       int64_t lowest, const std::string& key);
  // Records the key's generation and keeps the state unless it is there already or too large.
  void put(uint64_t hash, const std::string& key, std::shared_ptr<const SimState> state, uint64_t generation);
  // The key's states of its latest generation, in insertion order.
  std::vector<HashedState> currentStates(const std::string& key);
  void forget(const std::string& key);

  // The bytes a state counts for: its particle capacity plus 32.
  static uint64_t sizeOf(const SimState& state);

 private:
  struct Entry {
    uint64_t hash;
    std::string key;
    std::shared_ptr<const SimState> state;
    uint64_t size;
    uint64_t stamp;
    uint64_t generation;
  };
  struct Generation {
    std::string key;
    uint64_t generation;
  };

  void evict();  // with the mutex held
  Entry* entryFor(uint64_t hash, int64_t frame, const std::string& key);

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<Generation> generations_;
  uint64_t limit_ = kDefaultStateCacheLimit;
  uint64_t used_ = 0;
  uint64_t clock_ = 0;
};

}  // namespace fl
