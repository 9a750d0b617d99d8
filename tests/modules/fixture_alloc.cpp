// An allocation failure on demand for the fixture module's own allocations: the module's calls
// of operator new bind to this one (the module exports only its entry points), so a test can make
// the nth allocation of one request throw std::bad_alloc while the host allocates as usual. The
// memory itself comes from the process's operator new, so whoever frees it frees it alike.
#include <dlfcn.h>

#include <cstdlib>
#include <new>

#include "modules/fixture_effect.h"

namespace {
int64_t countdown = 0;  // the allocation that fails, counted down; 0 when none is armed
int64_t seen = 0;

using NewFn = void* (*)(std::size_t);
NewFn processNew() {
  static const NewFn f = reinterpret_cast<NewFn>(dlsym(RTLD_DEFAULT, "_Znwm"));
  return f;
}
}  // namespace

namespace fixture {

void armAllocationFailure(int64_t nth) {
  countdown = nth;
  seen = 0;
}

int64_t allocationsSeen() { return seen; }

}  // namespace fixture

void* operator new(std::size_t size) {
  ++seen;
  if (countdown > 0 && --countdown == 0) throw std::bad_alloc();
  const NewFn f = processNew();
  if (!f) std::abort();
  return f(size);
}
