#include "host/engine_allocations.h"

#include <elf.h>
#include <js/HeapAPI.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string_view>

namespace host {
namespace {

thread_local EngineAllocations* tCounted = nullptr;
// Threads counting now, and what the engine's helper threads freed while any did.
std::atomic<int> gCountingThreads{0};
std::atomic<int64_t> gFreedByHelpers{0};

// Whether this thread is one of the engine's helper threads, which it names so.
bool onHelperThread() {
  thread_local const bool helper = [] {
    char name[17] = {};
    return prctl(PR_GET_NAME, name) == 0 && std::string_view(name).starts_with("JS Helper");
  }();
  return helper;
}

// The allocator's size of a block, the same from its allocation to its free.
int64_t engineBlockBytes(const void* p) { return p ? int64_t(malloc_usable_size(const_cast<void*>(p))) : 0; }

int64_t countedNow(const EngineAllocations& a) {
  const int64_t freed = gFreedByHelpers.load(std::memory_order_relaxed) - a.helperAtStart;
  return a.made - std::clamp<int64_t>(freed, 0, a.creditable);
}

// Where the count next asks for a collection, `now` being the count: an eighth of the bound
// further, or half the way left to the bound where that is less, so that it always asks before
// the count reaches the bound; past it, never again (the evaluation is stopped as it returns).
int64_t nextNoticeAfter(const EngineAllocations& a, int64_t now) {
  const auto bound = int64_t(a.bound);
  if (now >= bound - 1) return std::numeric_limits<int64_t>::max();
  return now + std::max<int64_t>(std::min(bound / 8, (bound - now) / 2), 1);
}

// Whether `asked` bytes may be allocated, the count at `from` (what a reallocation lets go
// subtracted); refused past the bound, and said.
bool allocationAllowed(EngineAllocations& a, std::size_t asked, int64_t from) {
  if (asked < kRefusableBytes || a.unrefused > 0) return true;
  constexpr auto kMost = std::size_t(std::numeric_limits<int64_t>::max() / 2);
  const int64_t after = from + int64_t(asked < kMost ? asked : kMost);
  if (after <= int64_t(a.bound) || JS::RuntimeHeapIsBusy()) return true;
  if (a.told) a.told(a.owner, std::size_t(after), true);
  return false;
}

void countAdded(EngineAllocations& a, int64_t bytes) {
  a.made += bytes;
  if (bytes <= 0) return;
  const int64_t now = countedNow(a);
  a.peak = std::max(a.peak, now);
  a.windowPeak = std::max(a.windowPeak, now);
  if (now > a.nextNotice) {
    a.nextNotice = nextNoticeAfter(a, now);
    if (a.told) a.told(a.owner, std::size_t(now), false);
  }
}

// Whether a free on this thread counts: for its own count, or, on a helper thread, for every
// count while any thread counts.
bool freesCount() { return tCounted || (gCountingThreads.load(std::memory_order_relaxed) > 0 && onHelperThread()); }

void countFreed(int64_t bytes) {
  if (EngineAllocations* a = tCounted)
    a->made -= bytes;
  else
    gFreedByHelpers.fetch_add(bytes, std::memory_order_relaxed);
}

void countFreed(const void* p) {
  if (p && freesCount()) countFreed(engineBlockBytes(p));
}

// The stand-ins, each calling the process's own function of its name.
void* engineMalloc(std::size_t n) {
  EngineAllocations* a = tCounted;
  if (a && !allocationAllowed(*a, n, countedNow(*a))) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = malloc(n);
  if (a && p) countAdded(*a, engineBlockBytes(p));
  return p;
}

void* engineCalloc(std::size_t n, std::size_t size) {
  EngineAllocations* a = tCounted;
  std::size_t bytes = 0;
  if (a && !__builtin_mul_overflow(n, size, &bytes) && !allocationAllowed(*a, bytes, countedNow(*a))) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = calloc(n, size);
  if (a && p) countAdded(*a, engineBlockBytes(p));
  return p;
}

void* engineRealloc(void* p, std::size_t n) {
  if (!freesCount()) return realloc(p, n);
  EngineAllocations* a = tCounted;
  const int64_t before = engineBlockBytes(p);
  if (a && !allocationAllowed(*a, n, countedNow(*a) - before)) {
    errno = ENOMEM;
    return nullptr;  // `p` is left as it was
  }
  void* q = realloc(p, n);
  if (q && a)
    countAdded(*a, engineBlockBytes(q) - before);
  else if (q)
    countFreed(std::max<int64_t>(before - engineBlockBytes(q), 0));
  else if (n == 0)
    countFreed(before);  // the block is freed and none made
  return q;
}

void engineFree(void* p) {
  countFreed(p);
  free(p);
}

int enginePosixMemalign(void** out, std::size_t alignment, std::size_t n) {
  EngineAllocations* a = tCounted;
  if (a && !allocationAllowed(*a, n, countedNow(*a))) return ENOMEM;
  const int failed = posix_memalign(out, alignment, n);
  if (a && !failed) countAdded(*a, engineBlockBytes(*out));
  return failed;
}

void* engineMemalign(std::size_t alignment, std::size_t n) {
  EngineAllocations* a = tCounted;
  if (a && !allocationAllowed(*a, n, countedNow(*a))) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = memalign(alignment, n);
  if (a && p) countAdded(*a, engineBlockBytes(p));
  return p;
}

// Counted, never refused: the engine is built without exceptions, and what it duplicates is short.
template <class F>
auto countedMade(F&& make) {
  auto* p = make();
  if (EngineAllocations* a = tCounted; a && p) countAdded(*a, engineBlockBytes(p));
  return p;
}
char* engineStrdup(const char* s) {
  return countedMade([&] { return strdup(s); });
}
char* engineStrndup(const char* s, std::size_t n) {
  return countedMade([&] { return strndup(s, n); });
}
void* engineNew(std::size_t n) {
  return countedMade([&] { return ::operator new(n); });
}
void* engineNewArray(std::size_t n) {
  return countedMade([&] { return ::operator new[](n); });
}
void* engineNewNothrow(std::size_t n, const std::nothrow_t& t) noexcept {
  return countedMade([&] { return ::operator new(n, t); });
}
void* engineNewArrayNothrow(std::size_t n, const std::nothrow_t& t) noexcept {
  return countedMade([&] { return ::operator new[](n, t); });
}
void engineDelete(void* p) noexcept {
  countFreed(p);
  ::operator delete(p);
}
void engineDeleteArray(void* p) noexcept {
  countFreed(p);
  ::operator delete[](p);
}
void engineDeleteSized(void* p, std::size_t n) noexcept {
  countFreed(p);
  ::operator delete(p, n);
}
void engineDeleteArraySized(void* p, std::size_t n) noexcept {
  countFreed(p);
  ::operator delete[](p, n);
}

struct EngineStandIn {
  std::string_view name;
  void* function;
};

template <class F>
void* standInAddress(F* f) {
  return reinterpret_cast<void*>(f);
}

const EngineStandIn kEngineStandIns[] = {
    {"malloc", standInAddress(engineMalloc)},
    {"calloc", standInAddress(engineCalloc)},
    {"realloc", standInAddress(engineRealloc)},
    {"free", standInAddress(engineFree)},
    {"posix_memalign", standInAddress(enginePosixMemalign)},
    {"memalign", standInAddress(engineMemalign)},
    {"strdup", standInAddress(engineStrdup)},
    {"strndup", standInAddress(engineStrndup)},
    {"_Znwm", standInAddress(engineNew)},
    {"_Znam", standInAddress(engineNewArray)},
    {"_ZnwmRKSt9nothrow_t", standInAddress(engineNewNothrow)},
    {"_ZnamRKSt9nothrow_t", standInAddress(engineNewArrayNothrow)},
    {"_ZdlPv", standInAddress(engineDelete)},
    {"_ZdaPv", standInAddress(engineDeleteArray)},
    {"_ZdlPvm", standInAddress(engineDeleteSized)},
    {"_ZdaPvm", standInAddress(engineDeleteArraySized)},
};

#if defined(__x86_64__)
constexpr unsigned kEngineSlotTypes[] = {R_X86_64_JUMP_SLOT, R_X86_64_GLOB_DAT, R_X86_64_64};
#elif defined(__aarch64__)
constexpr unsigned kEngineSlotTypes[] = {R_AARCH64_JUMP_SLOT, R_AARCH64_GLOB_DAT, R_AARCH64_ABS64};
#endif

// The engine library as loaded: where it is, its dynamic section and its read-only-after-relocation
// part.
struct EngineLibrary {
  ElfW(Addr) base = 0;
  const ElfW(Dyn) * dynamic = nullptr;
  ElfW(Addr) relroStart = 0, relroEnd = 0;
};

int findEngineLibrary(dl_phdr_info* info, std::size_t, void* data) {
  const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
  const std::string_view name = path.substr(path.rfind('/') + 1);
  if (name.rfind("libmozjs-", 0) != 0) return 0;
  auto& lib = *static_cast<EngineLibrary*>(data);
  lib.base = info->dlpi_addr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_DYNAMIC) lib.dynamic = reinterpret_cast<const ElfW(Dyn)*>(lib.base + ph.p_vaddr);
    if (ph.p_type == PT_GNU_RELRO) lib.relroStart = lib.base + ph.p_vaddr, lib.relroEnd = lib.relroStart + ph.p_memsz;
  }
  return 1;
}

#if defined(__x86_64__) || defined(__aarch64__)
// Writes `function` into the slot at `at`, made writable for it where the loader made it read-only:
// the whole pages of the read-only-after-relocation part (the loader protects no partial page).
bool pointSlot(const EngineLibrary& lib, ElfW(Addr) at, void* function) {
  const auto page = ElfW(Addr)(sysconf(_SC_PAGESIZE));
  const bool readOnly = at >= (lib.relroStart & ~(page - 1)) && at < (lib.relroEnd & ~(page - 1));
  void* first = reinterpret_cast<void*>(at & ~(page - 1));
  const std::size_t span = (at + sizeof(void*) - (at & ~(page - 1)) + page - 1) & ~(page - 1);
  if (readOnly && mprotect(first, span, PROT_READ | PROT_WRITE) != 0) return false;
  __atomic_store_n(reinterpret_cast<void**>(at), function, __ATOMIC_RELEASE);
  return !readOnly || mprotect(first, span, PROT_READ) == 0;
}

bool pointEngineImports(const EngineLibrary& lib) {
  // The loader has made the section's addresses absolute; a table kept as it is in the file holds
  // them relative to the base.
  auto absolute = [&](ElfW(Addr) a) { return a < lib.base ? a + lib.base : a; };
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  const ElfW(Rela) * tables[2] = {};
  std::size_t sizes[2] = {};
  for (const ElfW(Dyn)* d = lib.dynamic; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_SYMTAB) symbols = reinterpret_cast<const ElfW(Sym)*>(absolute(d->d_un.d_ptr));
    if (d->d_tag == DT_STRTAB) names = reinterpret_cast<const char*>(absolute(d->d_un.d_ptr));
    if (d->d_tag == DT_JMPREL) tables[0] = reinterpret_cast<const ElfW(Rela)*>(absolute(d->d_un.d_ptr));
    if (d->d_tag == DT_PLTRELSZ) sizes[0] = d->d_un.d_val;
    if (d->d_tag == DT_RELA) tables[1] = reinterpret_cast<const ElfW(Rela)*>(absolute(d->d_un.d_ptr));
    if (d->d_tag == DT_RELASZ) sizes[1] = d->d_un.d_val;
  }
  if (!symbols || !names) return false;
  int pointed = 0;
  bool ok = true;
  for (int t = 0; t < 2; ++t)
    for (std::size_t i = 0; tables[t] && i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
      const ElfW(Rela)& r = tables[t][i];
      const auto type = unsigned(ELF64_R_TYPE(r.r_info));
      if (std::find(std::begin(kEngineSlotTypes), std::end(kEngineSlotTypes), type) == std::end(kEngineSlotTypes) ||
          r.r_addend != 0)
        continue;
      const std::string_view name = names + symbols[ELF64_R_SYM(r.r_info)].st_name;
      for (const EngineStandIn& s : kEngineStandIns)
        if (s.name == name) {
          ok = pointSlot(lib, lib.base + r.r_offset, s.function) && ok;
          if (name == "malloc" || name == "free") ++pointed;
        }
    }
  return ok && pointed >= 2;
}
#endif

}  // namespace

bool countEngineAllocations() {
  static const bool counting = [] {
#if defined(__x86_64__) || defined(__aarch64__)
    EngineLibrary lib;
    return dl_iterate_phdr(findEngineLibrary, &lib) != 0 && lib.dynamic && pointEngineImports(lib);
#else
    return false;
#endif
  }();
  return counting;
}

void startCounting(EngineAllocations& a) {
  a.made = a.creditable = a.peak = 0;
  a.unrefused = 0;
  a.nextNotice = int64_t(a.bound / 4 * 3);
  gCountingThreads.fetch_add(1, std::memory_order_relaxed);
  a.helperAtStart = gFreedByHelpers.load(std::memory_order_relaxed);
  tCounted = &a;
}

void stopCounting() {
  if (!tCounted) return;
  tCounted = nullptr;
  gCountingThreads.fetch_sub(1, std::memory_order_relaxed);
}

void noticeAgain(EngineAllocations& a) {
  a.nextNotice = std::max(nextNoticeAfter(a, countedNow(a)), int64_t(a.bound / 4 * 3));
}

void collectionBegins(EngineAllocations& a) { a.creditable = std::max<int64_t>(a.made, 0); }

std::size_t countedBytes(const EngineAllocations& a) {
  const int64_t n = countedNow(a);
  return n > 0 ? std::size_t(n) : 0;
}

std::size_t peakBytes(const EngineAllocations& a) { return a.peak > 0 ? std::size_t(a.peak) : 0; }

void openWindow(EngineAllocations& a) { a.windowPeak = countedNow(a); }

std::size_t windowPeakBytes(const EngineAllocations& a) { return a.windowPeak > 0 ? std::size_t(a.windowPeak) : 0; }

void countHostFree(const void* p) { countFreed(p); }

}  // namespace host
