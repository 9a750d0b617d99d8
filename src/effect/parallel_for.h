// The parallel-for smart render hands the CPU renderer: threads started and joined inside each
// call, the calling thread working too, the machine shared among the renders in flight. Only the
// calling thread asks the host whether to stop, after each of its items; once the host says stop
// no further item starts, in this call or any later one of the same render.
#pragma once
#include <atomic>
#include <cstdint>

#include "pf_effect.h"
#include "render/cpu_renderer.h"

namespace fl {

// Smart render calls in progress in this process.
extern std::atomic<int32_t> rendersInFlight;

// Counts one render in flight for its lifetime.
class RenderInFlight {
 public:
  RenderInFlight() { rendersInFlight.fetch_add(1); }
  ~RenderInFlight() { rendersInFlight.fetch_sub(1); }
  RenderInFlight(const RenderInFlight&) = delete;
  RenderInFlight& operator=(const RenderInFlight&) = delete;
};

// Threads for n items with `hardware` threads shared by `inFlight` renders: hardware / inFlight
// (a count of 0 hardware threads as 1, fewer than 2 renders as 1), at least 1, at most n.
int32_t parallelThreadCount(unsigned hardware, int32_t inFlight, int32_t n);

// One per smart render call.
struct Pool {
  const PF_InData* in = nullptr;
  std::atomic<bool> aborted{false};

  // The parallel-for bound to this pool, which must outlive it. A thread that cannot start
  // leaves its items to the others; an item that throws sets `aborted`, and the first exception
  // is rethrown on the caller once every started thread has joined.
  ParallelFor make();
};

}  // namespace fl
