/* A stand-in CUDA driver for the loader and GPU back-end tests: the entry points the effects
   look up, each counting its calls, with failures injected through FAKE_CUDA_FAIL:
   "cuInit=34,cuCtxPushCurrent_v2=201@2" fails cuInit always with 34 and only the second
   push with 201. Built without cuMemcpy2DAsync_v2 when FAKE_CUDA_WITHOUT_MEMCPY2D is set.
   The context stack is per thread, as the driver's is. Modules and functions are tokens (a
   function knows its kernel's name); launches, copies and waits are written to a log, one
   line each, that the caller reads with fake_cuda_log and may add its own lines to. */
#include <stdarg.h>
#include <stdio.h>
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

static char logText[1 << 20];
static size_t logLength;

static void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t room = sizeof logText - logLength;
  const int n = vsnprintf(logText + logLength, room, format, args);
  va_end(args);
  if (n > 0 && (size_t)n + 1 < room) {
    logLength += (size_t)n;
    logText[logLength++] = '\n';
    logText[logLength] = 0;
  }
}

EXPORT void fake_cuda_note(const char* line) { note("%s", line); }
EXPORT const char* fake_cuda_log(void) { return logText; }

static int moduleToken;
enum { kFunctions = 16 };
static char functionNames[kFunctions][64];
static int functionCount;

/* The argument list of each kernel: 'p' an 8-byte device pointer, 'i' a 4-byte integer. */
static const char* argumentKinds(const char* kernel) {
  if (strcmp(kernel, "fl_k_composite") == 0) return "pppppppi";
  if (strcmp(kernel, "fl_k_blur") == 0) return "ppii";
  if (strcmp(kernel, "fl_k_shadowmap") == 0) return "pppii";
  return "pppi";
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
  (void)image;
  if (m) *m = NULL;
  const int e = enter("cuModuleLoadDataEx");
  if (e) {
    /* The JIT error log, when the caller gave one (option 5 its buffer, 6 its size). */
    char* buffer = NULL;
    size_t size = 0;
    for (unsigned i = 0; i < n; ++i) {
      if (o[i] == 5) buffer = (char*)v[i];
      if (o[i] == 6) size = (size_t)v[i];
    }
    if (buffer && size > 0) snprintf(buffer, size, "%s", "ptxas fatal: stand-in refusal");
    return e;
  }
  if (m) *m = &moduleToken;
  return 0;
}
EXPORT int cuModuleGetFunction(void** f, void* m, const char* name) {
  (void)m;
  if (f) *f = NULL;
  const int e = enter("cuModuleGetFunction");
  if (e || functionCount == kFunctions) return e;
  snprintf(functionNames[functionCount], sizeof functionNames[0], "%s", name);
  if (f) *f = functionNames[functionCount++];
  return 0;
}
EXPORT int cuModuleUnload(void* m) {
  note("unload %s", m == &moduleToken ? "module" : "?");
  return enter("cuModuleUnload");
}
EXPORT int cuLaunchKernel(void* f, unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by, unsigned bz,
                          unsigned shared, void* stream, void** params, void** extra) {
  (void)extra;
  const int e = enter("cuLaunchKernel");
  const char* name = f ? (const char*)f : "?";
  char args[512] = "";
  size_t used = 0;
  const char* kinds = argumentKinds(name);
  for (int i = 0; kinds[i] && params && used < sizeof args; ++i) {
    const int n = kinds[i] == 'p' ? snprintf(args + used, sizeof args - used, " %llx", *(unsigned long long*)params[i])
                                  : snprintf(args + used, sizeof args - used, " %d", *(int*)params[i]);
    if (n > 0) used += (size_t)n;
  }
  note("launch %s grid %u %u %u block %u %u %u shared %u stream %p args%s%s", name, gx, gy, gz, bx, by, bz, shared,
       stream, args, e ? " failed" : "");
  return e;
}
EXPORT int cuMemcpyHtoDAsync_v2(unsigned long long d, const void* s, size_t n, void* st) {
  (void)s;
  note("upload %llx %zu stream %p", d, n, st);
  return enter("cuMemcpyHtoDAsync_v2");
}
EXPORT int cuMemcpyDtoH_v2(void* d, unsigned long long s, size_t n) { (void)d, (void)s, (void)n; return enter("cuMemcpyDtoH_v2"); }
EXPORT int cuMemcpyHtoD_v2(unsigned long long d, const void* s, size_t n) { (void)d, (void)s, (void)n; return enter("cuMemcpyHtoD_v2"); }
#ifndef FAKE_CUDA_WITHOUT_MEMCPY2D
/* The driver's 2D copy record, as the effects declare it. */
typedef struct {
  size_t srcXInBytes, srcY;
  int srcMemoryType;
  const void* srcHost;
  unsigned long long srcDevice;
  void* srcArray;
  size_t srcPitch;
  size_t dstXInBytes, dstY;
  int dstMemoryType;
  void* dstHost;
  unsigned long long dstDevice;
  void* dstArray;
  size_t dstPitch;
  size_t WidthInBytes, Height;
} Copy2D;
EXPORT int cuMemcpy2DAsync_v2(const void* copy, void* st) {
  const Copy2D* c = (const Copy2D*)copy;
  note("copy2d from %d pitch %zu to %d pitch %zu width %zu height %zu stream %p", c->srcMemoryType, c->srcPitch,
       c->dstMemoryType, c->dstPitch, c->WidthInBytes, c->Height, st);
  return enter("cuMemcpy2DAsync_v2");
}
#endif
EXPORT int cuStreamSynchronize(void* st) {
  note("sync %p", st);
  return enter("cuStreamSynchronize");
}
EXPORT int cuMemAlloc_v2(unsigned long long* p, size_t n) {
  (void)n;
  if (p) *p = 0;
  return enter("cuMemAlloc_v2");
}
EXPORT int cuMemFree_v2(unsigned long long p) { (void)p; return enter("cuMemFree_v2"); }
