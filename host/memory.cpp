/*
 * Owns every block handed out, of both handle kinds, in one map keyed by the block's address,
 * which is also the handle. The kind is a flag on the block, so a handle passed to the other
 * kind's calls is treated as unknown. Calls that look up or change the map hold the mutex, and a
 * lock count on each block keeps its bytes from moving while they are in use.
 */
#include "host/memory.h"

namespace host {

// Blocks still in the map are freed with it; the live counts are not lowered for them.
Memory::~Memory() = default;

// The caller must hold mutex_. The address is only compared, never followed, so one that is not in
// the map simply gives null.
Memory::Block* Memory::find(const void* h, bool aegp) const {
  auto it = blocks_.find(h);
  return (it != blocks_.end() && it->second->aegp == aegp) ? it->second.get() : nullptr;
}

void* Memory::add(std::unique_ptr<Block> block, const char* count) {
  // Set before the block is in the map, so no other thread can find it with a null data pointer.
  block->data = block->bytes.data();
  // Must be read before the move below empties `block`; the block itself stays at this address.
  void* h = block.get();
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_.emplace(h, std::move(block));
  counts_.add(count);
  return h;
}

bool Memory::remove(const void* h, bool aegp, const char* count) {
  std::unique_ptr<Block> gone;  // freed after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(h);
  if (it == blocks_.end() || it->second->aegp != aegp) return false;
  gone = std::move(it->second);
  blocks_.erase(it);
  counts_.add(count, -1);
  return true;
}

AEGP_MemHandle Memory::newMem(const std::string& what, uint64_t size, [[maybe_unused]] bool clear) {
  // A size of 0 still gives a live handle, though locking it may then return null, as an empty
  // vector's data may be null.
  auto b = std::make_unique<Block>();
  b->bytes.assign(size, 0);  // always cleared: a test must never read stale bytes by chance
  b->what = what;
  return static_cast<AEGP_MemHandle>(add(std::move(b), "memhandle"));
}

AEGP_MemHandle Memory::newText(const std::string& text) {
  auto b = std::make_unique<Block>();
  b->bytes.assign(text.begin(), text.end());
  // The terminator counts in the size: "abc" gives a handle of 4 bytes.
  b->bytes.push_back(0);
  b->what = "text";
  return static_cast<AEGP_MemHandle>(add(std::move(b), "memhandle"));
}

bool Memory::free(AEGP_MemHandle h) { return remove(h, true, "memhandle"); }

void* Memory::lock(AEGP_MemHandle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = find(h, true);
  if (!b) return nullptr;
  // Locks nest: two locks need two unlocks before a resize is accepted.
  ++b->locks;
  return b->bytes.data();
}

bool Memory::unlock(AEGP_MemHandle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = find(h, true);
  if (!b || b->locks == 0) return false;
  --b->locks;
  return true;
}

bool Memory::size(AEGP_MemHandle h, uint64_t& size) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = find(h, true);
  if (!b) return false;
  size = b->bytes.size();
  return true;
}

bool Memory::resize(AEGP_MemHandle h, uint64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = find(h, true);
  // Growing could move the bytes under a pointer that lock gave out.
  if (!b || b->locks > 0) return false;
  b->bytes.resize(size, 0);
  // The vector may have moved its bytes, so the pointer is taken again; the handle stays the same.
  b->data = b->bytes.data();
  return true;
}

PF_Handle Memory::newHandle(uint64_t size) {
  auto b = std::make_unique<Block>();
  b->bytes.assign(size, 0);
  b->aegp = false;
  return static_cast<PF_Handle>(add(std::move(b), "pfhandle"));
}

void* Memory::lock(PF_Handle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = find(h, false);
  if (!b) return nullptr;
  ++b->locks;
  return b->bytes.data();
}

void Memory::unlock(PF_Handle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = find(h, false);
  // An unlock too many is ignored, which keeps the count from going below zero.
  if (b && b->locks > 0) --b->locks;
}

void Memory::dispose(PF_Handle h) { remove(h, false, "pfhandle"); }

uint64_t Memory::size(PF_Handle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = find(h, false);
  // An unknown handle and an empty one both read as 0.
  return b ? b->bytes.size() : 0;
}

// The handle is passed by address but not rewritten, because the block does not move when its
// bytes do.
bool Memory::resize(PF_Handle* h, uint64_t size) {
  if (!h) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = find(*h, false);
  if (!b || b->locks > 0) return false;
  b->bytes.resize(size, 0);
  b->data = b->bytes.data();
  return true;
}

int64_t Memory::openLocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t n = 0;
  for (const auto& [h, b] : blocks_) n += b->locks;
  return n;
}

}  // namespace host
