// The script engine's allocations counted where it makes them: the engine library's own imports
// of the allocator (malloc and its kin, operator new, strdup) are pointed at stand-ins that call
// the process's allocator (a sanitizer's where one runs) and count, on a thread that counts, what
// the engine allocates there less what it frees meanwhile on any thread (its helper threads free
// what a collection found dead; a block made before the start counts when it goes, as the process
// then holds less). What it allocates on other threads is not counted. One step of the engine (a
// long string made whole for a comparison, a key or a conversion) allocates in one call what no
// check between steps sees; counted here, an allocation that would take the count past its bound
// is refused, and the engine reports running out of memory as it does for any failed allocation.
//
// Only allocations of kRefusableBytes or more are refused: the engine's small ones include some it
// cannot do without (a failure there ends the process), and what one step makes of them is bounded
// by what the step is given. Nothing is refused while the engine collects garbage. The engine's
// collected heap is mapped apart from the allocator and is bounded by the engine's own limit on it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace host {

inline constexpr std::size_t kRefusableBytes = std::size_t(64) << 10;

// Points the engine library's imports at the counting stand-ins, once per process (what the engine
// allocated before is freed through them as any block is); false when the library or its imports
// are not found (then nothing is counted).
bool countEngineAllocations();

// One thread's count while it counts (startCounting to stopCounting), on that thread only.
struct EngineAllocations {
  // What the engine may gain, and whom to tell, from inside the allocator (nothing there may
  // allocate or take a lock): as the count nears the bound, past three quarters of it and at each
  // further eighth (`refused` false: time to collect what is garbage, which the engine's own
  // triggers may leave for later), and at each allocation refused (`refused` true, `bytes` the
  // count with what it asked).
  std::size_t bound = 0;
  void (*told)(void* owner, std::size_t bytes, bool refused) = nullptr;
  void* owner = nullptr;

  // The count's own.
  int64_t made = 0;              // allocated on this thread less freed on it
  int64_t elsewhereAtStart = 0;  // frees on other threads before the start
  int64_t nextNotice = 0;
};

void startCounting(EngineAllocations& a);
void stopCounting();
// Tells again as the count next nears the bound (after a collection).
void noticeAgain(EngineAllocations& a);
// What the engine allocated on the counting thread since the start, less what it freed anywhere
// (0 when it freed more).
std::size_t countedBytes(const EngineAllocations& a);

// Memory the engine allocated that the host's own code frees (the engine's headers free inline, past
// the stand-ins): counted as freed before it goes.
void countHostFree(const void* p);

}  // namespace host
