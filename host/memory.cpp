#include "host/memory.h"

#include <algorithm>

namespace host {

// The first member is the data pointer, so an effect handle dereferences to its bytes.
struct Memory::Block {
  void* data = nullptr;
  std::vector<uint8_t> bytes;
  int locks = 0;
  bool aegp = true;
  std::string what;
};

Memory::~Memory() {
  for (Block* b : blocks_) delete b;
}

Memory::Block* Memory::find(const void* h, bool aegp) const {
  auto* b = static_cast<Block*>(const_cast<void*>(h));
  auto it = blocks_.find(b);
  return (it != blocks_.end() && (*it)->aegp == aegp) ? *it : nullptr;
}

AEGP_MemHandle Memory::newMem(const std::string& what, uint64_t size, [[maybe_unused]] bool clear) {
  auto* b = new Block;
  b->bytes.assign(size, 0);  // always cleared: a test must never read stale bytes by chance
  b->data = b->bytes.data();
  b->what = what;
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_.insert(b);
  counts_.add("memhandle");
  return reinterpret_cast<AEGP_MemHandle>(b);
}

AEGP_MemHandle Memory::newText(const std::string& text) {
  AEGP_MemHandle h = newMem("text", text.size() + 1, true);
  auto* b = reinterpret_cast<Block*>(h);
  std::copy(text.begin(), text.end(), b->bytes.begin());
  return h;
}

bool Memory::free(AEGP_MemHandle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = find(h, true);
  if (!b) return false;
  blocks_.erase(b);
  delete b;
  counts_.add("memhandle", -1);
  return true;
}

void* Memory::lock(AEGP_MemHandle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = find(h, true);
  if (!b) return nullptr;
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
  if (!b || b->locks > 0) return false;
  b->bytes.resize(size, 0);
  b->data = b->bytes.data();
  return true;
}

PF_Handle Memory::newHandle(uint64_t size) {
  auto* b = new Block;
  b->bytes.assign(size, 0);
  b->data = b->bytes.data();
  b->aegp = false;
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_.insert(b);
  counts_.add("pfhandle");
  return reinterpret_cast<PF_Handle>(b);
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
  if (b && b->locks > 0) --b->locks;
}

void Memory::dispose(PF_Handle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = find(h, false);
  if (!b) return;
  blocks_.erase(b);
  delete b;
  counts_.add("pfhandle", -1);
}

uint64_t Memory::size(PF_Handle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = find(h, false);
  return b ? b->bytes.size() : 0;
}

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
  for (const Block* b : blocks_) n += b->locks;
  return n;
}

}  // namespace host
