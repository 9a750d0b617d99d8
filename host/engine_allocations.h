// The script engine's allocations counted where it makes them: the engine library's own imports
// of the allocator (malloc and its kin, operator new, strdup) are pointed at stand-ins that call
// the process's allocator (a sanitizer's where one runs) and count, on a thread that counts, what
// the engine allocates there less what it frees there, and less what the engine's helper threads
// free (they sweep what a collection found dead) up to what the thread had counted when its
// engine's latest collection began: no collection can free more of it. The helper threads' frees
// are not told apart (another engine's garbage swept there meanwhile counts too, within that
// limit); frees on any other thread, another engine's own, count for nothing. What the engine
// allocates on other threads is not counted. One step of the engine (a long string made
// whole for a comparison, a key or a conversion) allocates in one call what no check between steps
// sees; counted here, an allocation that would take the count past its bound is refused, and the
// engine reports running out of memory as it does for any failed allocation.
//
// Only allocations of kRefusableBytes or more are refused: what one step makes of smaller ones is
// bounded by what the step is given (straight code, which never comes to a check, may keep a text's
// few thousand steps' worth past the bound until it returns; see README). The engine treats some
// failed allocations as fatal (it ends the process), whatever their size: its store buffer's tables
// (up to 128 KiB of entries of 8 or 16 bytes each before it asks for a collection, tables of 384
// and 320 KiB, doubling again in straight code, which never comes to the collection), and compiling
// a regular expression (megabytes for a long pattern). No refusal reaches either: the counting
// contexts run without the young generation, so no store buffer exists there, and a regular
// expression's own work runs with refusals held off (`unrefused`). Nothing is refused while the
// engine collects garbage. The engine's collected heap is mapped apart from the allocator and is
// bounded by the engine's own limit on it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace host {

inline constexpr std::size_t kRefusableBytes = std::size_t(64) << 10;

// Points the engine library's imports at the counting stand-ins, once per process (what the engine
// allocated before is freed through them as any block is); false when the library or its imports
// are not found (then nothing is counted). Called before the engine starts, while no thread can be
// in the library: a slot the loader binds on first use is not bound then, nor later.
bool countEngineAllocations();

// One thread's count while it counts (startCounting to stopCounting), on that thread only.
struct EngineAllocations {
  // What the engine may gain, and whom to tell, from inside the allocator (nothing there may
  // allocate or take a lock): as the count nears the bound, past three quarters of it and then each
  // time it has gone an eighth of the bound or half the way left to it further, always before it
  // reaches the bound (`refused` false: time to collect what is garbage, which the engine's own
  // triggers may leave for later), and at each allocation refused (`refused` true, `bytes` the
  // count with what it asked).
  std::size_t bound = 0;
  void (*told)(void* owner, std::size_t bytes, bool refused) = nullptr;
  void* owner = nullptr;
  // While more than 0, nothing is refused (counted all the same): the engine's work that cannot do
  // without what it allocates, begun within the bound and bounded by what it is given.
  int unrefused = 0;

  // The count's own.
  int64_t made = 0;           // allocated on this thread less freed on it
  int64_t creditable = 0;     // made as the engine's latest collection during the count began
  int64_t helperAtStart = 0;  // frees on the helper threads before the start
  int64_t peak = 0;           // the most the count was
  int64_t windowPeak = 0;     // ... since openWindow
  int64_t nextNotice = 0;
};

void startCounting(EngineAllocations& a);
void stopCounting();
// Tells again as the count next nears the bound (after a collection).
void noticeAgain(EngineAllocations& a);
// A collection of the counting thread's engine begins: what it frees on the helper threads is
// credited up to what is counted now.
void collectionBegins(EngineAllocations& a);
// The count now (0 when the thread freed more than it allocated), and the most it was since the
// start.
std::size_t countedBytes(const EngineAllocations& a);
std::size_t peakBytes(const EngineAllocations& a);
// The most the count is from now on, until asked again: what one piece of the engine's work takes.
void openWindow(EngineAllocations& a);
std::size_t windowPeakBytes(const EngineAllocations& a);

// Memory the engine allocated that the host's own code frees (the engine's headers free inline, past
// the stand-ins): counted as freed before it goes.
void countHostFree(const void* p);

}  // namespace host
