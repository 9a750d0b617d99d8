// The particle roads' working memory of every effect instance, kept between its frames (see
// sim/road_memory.h). Renders of one instance can run at once, so each takes a memory of its
// own for the frame and gives it back after; an instance keeps the one given back last, so
// what it keeps is bounded by its largest frame. The memories of the instances drawn least
// recently go first beyond a few, and the "Clear State" button gives back its instance's at once.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/road_memory.h"

namespace fl {

// Memories kept (one an instance), all instances together, while none is in use.
inline constexpr size_t kKeptRoadMemories = 8;

class RoadMemoryPool {
 public:
  static RoadMemoryPool& instance();

  // The key's most recently given memory, or a new one.
  std::unique_ptr<RoadMemory> take(const std::string& key);
  // Keeps a memory for the key's next frame in place of one kept before, unless the key was
  // forgotten since `taken`.
  void give(const std::string& key, std::unique_ptr<RoadMemory> memory, uint64_t taken);
  // Gives back the key's kept memories; those in use are given back when their frames end.
  void forget(const std::string& key);
  // The count of forgets so far, to hand back to give().
  uint64_t forgets();
  size_t kept();

 private:
  struct Entry {
    std::string key;
    std::unique_ptr<RoadMemory> memory;
  };
  struct Forgotten {
    std::string key;
    uint64_t at;  // the forget count after it
  };

  std::mutex mutex_;
  std::vector<Entry> entries_;  // least recently given first
  std::vector<Forgotten> forgotten_;
  uint64_t forgets_ = 0;
};

// A memory of the pool held for one frame, given back with the frame's output lists.
class RoadMemoryLease {
 public:
  explicit RoadMemoryLease(std::string key);
  ~RoadMemoryLease();
  RoadMemoryLease(const RoadMemoryLease&) = delete;
  RoadMemoryLease& operator=(const RoadMemoryLease&) = delete;

  RoadMemory* get() { return memory_.get(); }

 private:
  std::string key_;
  uint64_t taken_;
  std::unique_ptr<RoadMemory> memory_;
};

}  // namespace fl
