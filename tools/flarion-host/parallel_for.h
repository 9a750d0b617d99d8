// A small parallel-for for the tools, tests and benchmarks until the frame driver's own one:
// threads started and joined inside each call, the calling thread working too, tasks claimed
// from one atomic counter. Only the calling thread asks `shouldStop`, after each of its tasks;
// once it says stop, no further task is handed out, in this call or any later one. A throwing
// task stops the hand-out, and the first exception is rethrown after all threads joined.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace flhost {

class ThreadedParallelFor {
 public:
  explicit ThreadedParallelFor(int32_t threads, std::function<bool()> shouldStop = {})
      : threads_(std::max(threads, 1)), shouldStop_(std::move(shouldStop)) {}

  bool stopped() const { return stopped_; }

  void operator()(int32_t n, const std::function<void(int32_t)>& body) {
    if (stopped_ || n <= 0) return;
    std::atomic<int32_t> next{0};
    std::atomic<bool> halt{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&](bool caller) {
      while (!halt.load()) {
        const int32_t i = next.fetch_add(1);
        if (i >= n) return;
        try {
          body(i);
        } catch (...) {
          std::lock_guard<std::mutex> lock(failureLock);
          if (!failure) failure = std::current_exception();
          halt = true;
          return;
        }
        if (caller && shouldStop_ && shouldStop_()) {
          stopped_ = true;
          halt = true;
        }
      }
    };
    std::vector<std::thread> helpers;
    const int32_t extra = std::min(threads_, n) - 1;
    try {
      for (int32_t t = 0; t < extra; ++t) helpers.emplace_back(work, false);
    } catch (...) {
      halt = true;  // could not start a thread: join the ones there are and fail
      for (std::thread& t : helpers) t.join();
      throw;
    }
    work(true);
    for (std::thread& t : helpers) t.join();
    if (failure) std::rethrow_exception(failure);
  }

 private:
  int32_t threads_;
  std::function<bool()> shouldStop_;
  bool stopped_ = false;
};

}  // namespace flhost
