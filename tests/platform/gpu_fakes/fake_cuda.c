/* A stand-in CUDA driver for the loader tests: the entry points the effects look up,
   each counting its calls, with failures injected through FAKE_CUDA_FAIL:
   "cuInit=34,cuCtxPushCurrent_v2=201@2" fails cuInit always with 34 and only the second
   push with 201. Built without cuMemcpy2DAsync_v2 when FAKE_CUDA_WITHOUT_MEMCPY2D is set.
   The context stack is per thread, as the driver's is. */
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

enum { kCounters = 16 };
static const char* const kNames[kCounters] = {
    "cuInit",         "cuCtxPushCurrent_v2", "cuCtxPopCurrent_v2", "cuCtxGetCurrent",      "cuModuleLoadDataEx",
    "cuModuleGetFunction", "cuModuleUnload", "cuLaunchKernel",     "cuMemcpyHtoDAsync_v2", "cuMemcpyDtoH_v2",
    "cuMemcpyHtoD_v2", "cuMemcpy2DAsync_v2", "cuStreamSynchronize", "cuMemAlloc_v2",       "cuMemFree_v2", ""};
static int counts[kCounters];

static _Thread_local void* stack[64];
static _Thread_local int depth;

static int indexOf(const char* name) {
  for (int i = 0; i < kCounters; ++i)
    if (strcmp(kNames[i], name) == 0) return i;
  return kCounters - 1;
}

/* Counts the call and answers the injected result for it (0 when none). */
static int enter(const char* name) {
  const int i = indexOf(name);
  const int n = __atomic_add_fetch(&counts[i], 1, __ATOMIC_SEQ_CST);
  const char* rules = getenv("FAKE_CUDA_FAIL");
  const size_t len = strlen(name);
  for (const char* p = rules; p && *p;) {
    if (strncmp(p, name, len) == 0 && p[len] == '=') {
      char* end = NULL;
      const long code = strtol(p + len + 1, &end, 10);
      if (*end == '@') return strtol(end + 1, NULL, 10) == n ? (int)code : 0;
      return (int)code;
    }
    p = strchr(p, ',');
    if (p) ++p;
  }
  return 0;
}

EXPORT int fake_cuda_calls(const char* name) { return __atomic_load_n(&counts[indexOf(name)], __ATOMIC_SEQ_CST); }
EXPORT int fake_cuda_depth(void) { return depth; }

EXPORT int cuInit(unsigned int flags) { (void)flags; return enter("cuInit"); }
EXPORT int cuCtxPushCurrent_v2(void* ctx) {
  const int e = enter("cuCtxPushCurrent_v2");
  if (e) return e;
  if (!ctx || depth == 64) return 201;
  stack[depth++] = ctx;
  return 0;
}
EXPORT int cuCtxPopCurrent_v2(void** ctx) {
  const int e = enter("cuCtxPopCurrent_v2");
  if (e) return e;
  if (depth == 0) return 201;
  --depth;
  if (ctx) *ctx = stack[depth];
  return 0;
}
EXPORT int cuCtxGetCurrent(void** ctx) {
  const int e = enter("cuCtxGetCurrent");
  if (ctx) *ctx = depth ? stack[depth - 1] : NULL;
  return e;
}
EXPORT int cuModuleLoadDataEx(void** m, const void* image, unsigned int n, int* o, void** v) {
  (void)image, (void)n, (void)o, (void)v;
  if (m) *m = NULL;
  return enter("cuModuleLoadDataEx");
}
EXPORT int cuModuleGetFunction(void** f, void* m, const char* name) {
  (void)m, (void)name;
  if (f) *f = NULL;
  return enter("cuModuleGetFunction");
}
EXPORT int cuModuleUnload(void* m) { (void)m; return enter("cuModuleUnload"); }
EXPORT int cuLaunchKernel(void* f, unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by, unsigned bz,
                          unsigned shared, void* stream, void** params, void** extra) {
  (void)f, (void)gx, (void)gy, (void)gz, (void)bx, (void)by, (void)bz, (void)shared, (void)stream, (void)params,
      (void)extra;
  return enter("cuLaunchKernel");
}
EXPORT int cuMemcpyHtoDAsync_v2(unsigned long long d, const void* s, size_t n, void* st) {
  (void)d, (void)s, (void)n, (void)st;
  return enter("cuMemcpyHtoDAsync_v2");
}
EXPORT int cuMemcpyDtoH_v2(void* d, unsigned long long s, size_t n) { (void)d, (void)s, (void)n; return enter("cuMemcpyDtoH_v2"); }
EXPORT int cuMemcpyHtoD_v2(unsigned long long d, const void* s, size_t n) { (void)d, (void)s, (void)n; return enter("cuMemcpyHtoD_v2"); }
#ifndef FAKE_CUDA_WITHOUT_MEMCPY2D
EXPORT int cuMemcpy2DAsync_v2(const void* copy, void* st) { (void)copy, (void)st; return enter("cuMemcpy2DAsync_v2"); }
#endif
EXPORT int cuStreamSynchronize(void* st) { (void)st; return enter("cuStreamSynchronize"); }
EXPORT int cuMemAlloc_v2(unsigned long long* p, size_t n) {
  (void)n;
  if (p) *p = 0;
  return enter("cuMemAlloc_v2");
}
EXPORT int cuMemFree_v2(unsigned long long p) { (void)p; return enter("cuMemFree_v2"); }
