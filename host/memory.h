// Memory handles the host hands to plug-ins: AEGP memory handles and effect handles.
// Every handle is counted while it lives and checked on every use.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aegp_utility.h"
#include "host/testing.h"

namespace host {

class Memory {
 public:
  explicit Memory(LiveCounts& counts) : counts_(counts) {}
  ~Memory();

  AEGP_MemHandle newMem(const std::string& what, uint64_t size, bool clear);
  AEGP_MemHandle newText(const std::string& text);  // a terminated copy of the text
  bool free(AEGP_MemHandle h);
  void* lock(AEGP_MemHandle h);
  bool unlock(AEGP_MemHandle h);
  bool size(AEGP_MemHandle h, uint64_t& size);
  bool resize(AEGP_MemHandle h, uint64_t size);

  PF_Handle newHandle(uint64_t size);
  void* lock(PF_Handle h);
  void unlock(PF_Handle h);
  void dispose(PF_Handle h);
  uint64_t size(PF_Handle h);
  bool resize(PF_Handle* h, uint64_t size);

  // Locks still held, summed over live handles.
  int64_t openLocks() const;

 private:
  // The first member is the data pointer, so an effect handle dereferences to its bytes.
  struct Block {
    void* data = nullptr;
    std::vector<uint8_t> bytes;
    int locks = 0;
    bool aegp = true;
    std::string what;
  };
  Block* find(const void* h, bool aegp) const;
  void* add(std::unique_ptr<Block> block, const char* count);
  bool remove(const void* h, bool aegp, const char* count);
  LiveCounts& counts_;
  mutable std::mutex mutex_;
  // Every live block by its address, which is the handle the plug-in holds.
  std::map<const void*, std::unique_ptr<Block>> blocks_;
};

}  // namespace host
