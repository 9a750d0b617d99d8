/*
 * Spreads numbered items over short-lived threads that draw the next index from one shared
 * counter, so a slow item holds up only its own thread.
 */
#include "effect/parallel_for.h"

#include <algorithm>
#include <thread>

#include "effect/render_request.h"
#include "sim/workers.h"

namespace fl {

std::atomic<int32_t> rendersInFlight{0};

int32_t parallelThreadCount(unsigned hardware, int32_t inFlight, int32_t n) {
  const int64_t h = hardware == 0 ? 1 : int64_t(hardware);
  const int64_t r = inFlight < 2 ? 1 : inFlight;
  // With 16 hardware threads and 3 renders this gives 5; for 2 items the next line cuts it to 2.
  const int64_t k = std::max<int64_t>(h / r, 1);
  return int32_t(std::min<int64_t>(k, std::max(n, 1)));
}

ParallelFor Pool::make() {
  return [this](int32_t n, const std::function<void(int32_t)>& body) {
    if (n <= 0 || aborted.load()) return;
    const int32_t threads = parallelThreadCount(hardwareThreads(), rendersInFlight.load(), n);
    std::atomic<int32_t> next{0};
    const std::thread::id caller = std::this_thread::get_id();
    // One fewer is requested because the caller runs the same loop.
    runWorkers(threads - 1, aborted, [&] {
      const bool asks = std::this_thread::get_id() == caller;
      while (!aborted.load()) {
        const int32_t i = next.fetch_add(1);
        if (i >= n) return;
        body(i);
        if (asks && hostAbortRequested(in)) aborted.exchange(true);
      }
    });
  };
}

}  // namespace fl
