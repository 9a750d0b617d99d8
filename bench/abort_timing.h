// The time from an abort request to fl::Aborted reaching the caller: `run` is started with an
// abort test that turns true after `delay`, on another thread's clock.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "scene/aborted.h"

namespace bench {

// Milliseconds from the request to the catch; -1 when `run` finished without stopping.
inline double abortLatencyMs(std::chrono::milliseconds delay, const std::function<void(std::function<bool()>)>& run) {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> stoppedAt{0};
  std::thread trigger([&] {
    std::this_thread::sleep_for(delay);
    stoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    stop = true;
  });
  int64_t caughtAt = 0;
  try {
    run([&] { return stop.load(); });
  } catch (const fl::Aborted&) {
    caughtAt = std::chrono::steady_clock::now().time_since_epoch().count();
  }
  trigger.join();
  return caughtAt ? double(caughtAt - stoppedAt.load()) * 1e-6 : -1;
}

}  // namespace bench
