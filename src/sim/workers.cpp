#include "sim/workers.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include <sched.h>

#include "platform/large_array.h"

namespace fl {
namespace {

ThreadOptions& current() {
  static ThreadOptions options;
  return options;
}

}  // namespace

const ThreadOptions& threadOptions() { return current(); }

ScopedThreadOptions::ScopedThreadOptions(ThreadOptions options) : previous_(std::move(current())) {
  current() = std::move(options);
}

ScopedThreadOptions::~ScopedThreadOptions() { current() = std::move(previous_); }

unsigned hardwareThreads() {
  const ThreadOptions& o = threadOptions();
  if (o.hardwareThreads) return o.hardwareThreads();
  // The processors this process may run on, which a host can narrow; all of them otherwise.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

int32_t particleWorkerCount(unsigned hardware) {
  if (hardware <= 1) return 0;
  return int32_t(std::min(hardware, 16u)) - 1;
}

int32_t runWorkers(int32_t extra, std::atomic<bool>& stop, const std::function<void()>& body) {
  std::mutex failureLock;
  std::exception_ptr failure;
  const std::function<void()> guarded = [&] {
    try {
      body();
    } catch (...) {
      stop.store(true);
      std::lock_guard<std::mutex> lock(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };

  std::vector<std::thread> threads;
  try {
    threads.reserve(size_t(std::max(extra, 0)));  // so that keeping a started thread cannot throw
  } catch (...) {
    extra = 0;
  }
  const ThreadOptions& o = threadOptions();
  for (int32_t i = 0; i < extra; ++i) {
    try {
      threads.push_back(o.start ? o.start(guarded) : std::thread(guarded));
    } catch (...) {
      break;  // the started threads and the caller do the work
    }
  }
  guarded();
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
  if (failure) std::rethrow_exception(failure);
  return int32_t(threads.size());
}

namespace {
constexpr std::size_t kPrefaultPiece = std::size_t(2) << 20;
}

std::size_t PrefaultPieces::pieces() const { return (bytes + kPrefaultPiece - 1) / kPrefaultPiece; }

void PrefaultPieces::run() {
  for (;;) {
    const std::size_t k = claim.fetch_add(1, std::memory_order_relaxed);
    if (k >= pieces()) return;
    const std::size_t at = k * kPrefaultPiece;
    prefaultForWrite(begin + at, std::min(kPrefaultPiece, bytes - at));
  }
}

void prefaultInParallel(void* data, std::size_t bytes, int32_t extra) {
  PrefaultPieces pieces(data, bytes);
  const std::size_t n = pieces.pieces();
  if (n == 0) return;
  std::atomic<bool> stop{false};
  runWorkers(int32_t(std::min<std::size_t>(std::size_t(std::max(extra, 0)), n - 1)), stop, [&] { pieces.run(); });
}

}  // namespace fl
