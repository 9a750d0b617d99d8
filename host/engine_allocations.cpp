#include "host/engine_allocations.h"

#include <js/HeapAPI.h>
#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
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
// Threads counting now, and what the engine freed on threads that do not count (its helper
// threads sweep and free what a collection found dead) while any did.
std::atomic<int> gCountingThreads{0};
std::atomic<int64_t> gFreedElsewhere{0};

// The allocator's size of a block, the same from its allocation to its free.
int64_t blockBytes(const void* p) { return p ? int64_t(malloc_usable_size(const_cast<void*>(p))) : 0; }

int64_t counted(const EngineAllocations& a) {
  return a.made - (gFreedElsewhere.load(std::memory_order_relaxed) - a.elsewhereAtStart);
}

// Whether `asked` bytes may be allocated, the count at `from` (what a reallocation lets go
// subtracted); refused past the bound, and said.
bool allowed(EngineAllocations& a, std::size_t asked, int64_t from) {
  if (asked < kRefusableBytes) return true;
  constexpr auto kMost = std::size_t(std::numeric_limits<int64_t>::max() / 2);
  const int64_t after = from + int64_t(asked < kMost ? asked : kMost);
  if (after <= int64_t(a.bound) || JS::RuntimeHeapIsBusy()) return true;
  a.refusedOne = true;
  if (a.told) a.told(a.owner, std::size_t(after), true);
  return false;
}

void added(EngineAllocations& a, int64_t bytes) {
  a.made += bytes;
  const int64_t now = counted(a);
  if (bytes > 0 && now > a.nextNotice) {
    a.nextNotice = now + int64_t(a.bound / 8);
    if (a.told) a.told(a.owner, std::size_t(now), false);
  }
}

void freed(int64_t bytes) {
  if (EngineAllocations* a = tCounted)
    a->made -= bytes;
  else if (gCountingThreads.load(std::memory_order_relaxed) > 0)
    gFreedElsewhere.fetch_add(bytes, std::memory_order_relaxed);
}

// The stand-ins, each calling the process's own function of its name.
void* engineMalloc(std::size_t n) {
  EngineAllocations* a = tCounted;
  if (a && !allowed(*a, n, counted(*a))) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = malloc(n);
  if (a && p) added(*a, blockBytes(p));
  return p;
}

void* engineCalloc(std::size_t n, std::size_t size) {
  EngineAllocations* a = tCounted;
  std::size_t bytes = 0;
  if (a && !__builtin_mul_overflow(n, size, &bytes) && !allowed(*a, bytes, counted(*a))) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = calloc(n, size);
  if (a && p) added(*a, blockBytes(p));
  return p;
}

void* engineRealloc(void* p, std::size_t n) {
  EngineAllocations* a = tCounted;
  const int64_t before = blockBytes(p);
  if (a && !allowed(*a, n, counted(*a) - before)) {
    errno = ENOMEM;
    return nullptr;  // `p` is left as it was
  }
  void* q = realloc(p, n);
  if (q && a)
    added(*a, blockBytes(q) - before);
  else if (q)
    freed(std::max<int64_t>(before - blockBytes(q), 0));
  else if (n == 0)
    freed(before);  // the block is freed and none made
  return q;
}

void engineFree(void* p) {
  if (!p) return;
  freed(blockBytes(p));
  free(p);
}

int enginePosixMemalign(void** out, std::size_t alignment, std::size_t n) {
  EngineAllocations* a = tCounted;
  if (a && !allowed(*a, n, counted(*a))) return ENOMEM;
  const int failed = posix_memalign(out, alignment, n);
  if (a && !failed) added(*a, blockBytes(*out));
  return failed;
}

void* engineMemalign(std::size_t alignment, std::size_t n) {
  EngineAllocations* a = tCounted;
  if (a && !allowed(*a, n, counted(*a))) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = memalign(alignment, n);
  if (a && p) added(*a, blockBytes(p));
  return p;
}

// Counted, never refused: the engine is built without exceptions, and what it duplicates is short.
template <class F>
auto countedMade(F&& make) {
  auto* p = make();
  if (EngineAllocations* a = tCounted; a && p) added(*a, blockBytes(p));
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
  freed(blockBytes(p));
  ::operator delete(p);
}
void engineDeleteArray(void* p) noexcept {
  freed(blockBytes(p));
  ::operator delete[](p);
}
void engineDeleteSized(void* p, std::size_t n) noexcept {
  freed(blockBytes(p));
  ::operator delete(p, n);
}
void engineDeleteArraySized(void* p, std::size_t n) noexcept {
  freed(blockBytes(p));
  ::operator delete[](p, n);
}

struct StandIn {
  std::string_view name;
  void* function;
};

template <class F>
void* address(F* f) {
  return reinterpret_cast<void*>(f);
}

const StandIn kStandIns[] = {
    {"malloc", address(engineMalloc)},
    {"calloc", address(engineCalloc)},
    {"realloc", address(engineRealloc)},
    {"free", address(engineFree)},
    {"posix_memalign", address(enginePosixMemalign)},
    {"memalign", address(engineMemalign)},
    {"strdup", address(engineStrdup)},
    {"strndup", address(engineStrndup)},
    {"_Znwm", address(engineNew)},
    {"_Znam", address(engineNewArray)},
    {"_ZnwmRKSt9nothrow_t", address(engineNewNothrow)},
    {"_ZnamRKSt9nothrow_t", address(engineNewArrayNothrow)},
    {"_ZdlPv", address(engineDelete)},
    {"_ZdaPv", address(engineDeleteArray)},
    {"_ZdlPvm", address(engineDeleteSized)},
    {"_ZdaPvm", address(engineDeleteArraySized)},
};

#if defined(__x86_64__)
constexpr unsigned kSlotTypes[] = {R_X86_64_JUMP_SLOT, R_X86_64_GLOB_DAT, R_X86_64_64};
#elif defined(__aarch64__)
constexpr unsigned kSlotTypes[] = {R_AARCH64_JUMP_SLOT, R_AARCH64_GLOB_DAT, R_AARCH64_ABS64};
#endif

// The engine library as loaded: where it is, its dynamic section and its read-only-after-relocation
// part.
struct Library {
  ElfW(Addr) base = 0;
  const ElfW(Dyn)* dynamic = nullptr;
  ElfW(Addr) relroStart = 0, relroEnd = 0;
};

int findEngine(dl_phdr_info* info, std::size_t, void* data) {
  const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
  const std::string_view name = path.substr(path.rfind('/') + 1);
  if (name.rfind("libmozjs-", 0) != 0) return 0;
  auto& lib = *static_cast<Library*>(data);
  lib.base = info->dlpi_addr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_DYNAMIC) lib.dynamic = reinterpret_cast<const ElfW(Dyn)*>(lib.base + ph.p_vaddr);
    if (ph.p_type == PT_GNU_RELRO) lib.relroStart = lib.base + ph.p_vaddr, lib.relroEnd = lib.relroStart + ph.p_memsz;
  }
  return 1;
}

#if defined(__x86_64__) || defined(__aarch64__)
// Writes `function` into the slot at `at`, made writable for it where the loader made it read-only.
bool point(const Library& lib, ElfW(Addr) at, void* function) {
  const bool readOnly = at >= lib.relroStart && at < lib.relroEnd;
  const auto page = ElfW(Addr)(sysconf(_SC_PAGESIZE));
  void* first = reinterpret_cast<void*>(at & ~(page - 1));
  const std::size_t span = (at + sizeof(void*) - (at & ~(page - 1)) + page - 1) & ~(page - 1);
  if (readOnly && mprotect(first, span, PROT_READ | PROT_WRITE) != 0) return false;
  __atomic_store_n(reinterpret_cast<void**>(at), function, __ATOMIC_RELEASE);
  return !readOnly || mprotect(first, span, PROT_READ) == 0;
}

bool pointImports(const Library& lib) {
  // The loader has made the section's addresses absolute; a table kept as it is in the file holds
  // them relative to the base.
  auto absolute = [&](ElfW(Addr) a) { return a < lib.base ? a + lib.base : a; };
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  const ElfW(Rela)* tables[2] = {};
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
      if (std::find(std::begin(kSlotTypes), std::end(kSlotTypes), type) == std::end(kSlotTypes) || r.r_addend != 0)
        continue;
      const std::string_view name = names + symbols[ELF64_R_SYM(r.r_info)].st_name;
      for (const StandIn& s : kStandIns)
        if (s.name == name) {
          ok = point(lib, lib.base + r.r_offset, s.function) && ok;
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
    Library lib;
    return dl_iterate_phdr(findEngine, &lib) != 0 && lib.dynamic && pointImports(lib);
#else
    return false;
#endif
  }();
  return counting;
}

void startCounting(EngineAllocations& a) {
  a.made = 0;
  a.nextNotice = int64_t(a.bound / 4 * 3);
  a.refusedOne = false;
  gCountingThreads.fetch_add(1, std::memory_order_relaxed);
  a.elsewhereAtStart = gFreedElsewhere.load(std::memory_order_relaxed);
  tCounted = &a;
}

void stopCounting() {
  if (!tCounted) return;
  tCounted = nullptr;
  gCountingThreads.fetch_sub(1, std::memory_order_relaxed);
}

void noticeAgain(EngineAllocations& a) {
  a.nextNotice = std::max(counted(a) + int64_t(a.bound / 8), int64_t(a.bound / 4 * 3));
}

std::size_t countedBytes(const EngineAllocations& a) {
  const int64_t n = counted(a);
  return n > 0 ? std::size_t(n) : 0;
}

void countHostFree(const void* p) { freed(blockBytes(p)); }

}  // namespace host
