#include "sim/workers.h"

#include <algorithm>
#include <chrono>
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

namespace {

// Up to `extra` threads running `body`, kept in `threads`: a thread that cannot start ends the
// starting, and the started threads and the caller do the work.
void startThreads(std::vector<std::thread>& threads, int32_t extra, const std::function<void()>& body) {
  try {
    threads.reserve(threads.size() + size_t(std::max(extra, 0)));  // so that keeping a thread cannot throw
  } catch (...) {
    return;
  }
  const ThreadOptions& o = threadOptions();
  for (int32_t i = 0; i < extra; ++i) {
    try {
      threads.push_back(o.start ? o.start(body) : std::thread(body));
    } catch (...) {
      break;
    }
  }
}

}  // namespace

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
  startThreads(threads, extra, guarded);
  guarded();
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
  if (failure) std::rethrow_exception(failure);
  return int32_t(threads.size());
}

WorkerCrew::~WorkerCrew() {
  {
    std::lock_guard<std::mutex> l(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void WorkerCrew::fail(std::atomic<bool>& stop) {
  stop.store(true);
  std::lock_guard<std::mutex> l(lock_);
  if (!failure_) failure_ = std::current_exception();
}

namespace {

// How long a crew's thread spins for the next body, and the caller for the last thread to leave
// one, before sleeping. Waking a sleeping processor takes 0.1-0.2 ms on a virtual machine, as
// long as a batch's work on one thread; this spans the caller's work between two batches, and
// costs the crew's threads that much each after the last body of a frame.
constexpr auto kSpin = std::chrono::microseconds(100);

template <class Ready>
void spinUntil(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

}  // namespace

// A thread takes up an open body without the lock: it counts itself in, then finds the body
// still open (the caller, having closed it, waits for the count to fall to zero) or backs out.
void WorkerCrew::serve() {
  uint64_t seen = 0, woken = 0;  // the state of the last body taken up or sat out
  const auto ready = [&](uint64_t s) { return (s & 1) != 0 && s != seen; };
  for (;;) {
    spinUntil([&] { return quit_.load(std::memory_order_acquire) || ready(state_.load(std::memory_order_acquire)); });
    if (!ready(state_.load(std::memory_order_acquire))) {
      std::unique_lock<std::mutex> l(lock_);
      wake_.wait(l, [&] { return quit_ || ready(state_.load()) || wakes_ != woken; });
      woken = wakes_;
    }
    if (quit_) return;
    const uint64_t s = state_.load(std::memory_order_acquire);
    if (!ready(s)) continue;  // woken ahead of a body: spins for it
    inside_.fetch_add(1);
    if (state_.load() != s) {  // closed before this thread came to it
      leave();
      continue;
    }
    seen = s;
    std::atomic<bool>& stop = *stop_;
    try {
      (*body_)();
    } catch (...) {
      fail(stop);
    }
    leave();
  }
}

void WorkerCrew::leave() {
  if (inside_.fetch_sub(1) != 1) return;
  std::lock_guard<std::mutex> l(lock_);  // so the caller cannot miss it between its test and its sleep
  done_.notify_all();
}

bool WorkerCrew::startOnce() {
  if (started_) return false;
  started_ = true;
  startThreads(threads_, extra_, [this] { serve(); });
  return true;
}

void WorkerCrew::wake() {
  if (startOnce() || threads_.empty()) return;  // new threads spin for a body as they start
  {
    std::lock_guard<std::mutex> l(lock_);
    ++wakes_;
  }
  wake_.notify_all();
}

void WorkerCrew::run(std::atomic<bool>& stop, const std::function<void()>& body,
                     const std::function<void()>& callerBody) {
  startOnce();
  {
    std::lock_guard<std::mutex> l(lock_);
    body_ = &body;
    stop_ = &stop;
    state_.store(state_.load() + 3);  // open: the next even count, plus 1
  }
  if (!threads_.empty()) wake_.notify_all();
  try {
    callerBody();
  } catch (...) {
    fail(stop);
  }
  state_.store(state_.load() - 1);  // closed: threads not inside it by now sit it out
  spinUntil([&] { return inside_.load(std::memory_order_acquire) == 0; });
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> l(lock_);
    done_.wait(l, [&] { return inside_ == 0; });
    std::swap(failure, failure_);
  }
  if (failure) std::rethrow_exception(failure);
}

namespace {
constexpr std::size_t kPrefaultPiece = std::size_t(2) << 20;
}

// Pieces on huge-page boundaries, so that no two threads fault the same huge page.
std::size_t PrefaultPieces::pieces() const {
  if (bytes == 0) return 0;
  const uintptr_t first = uintptr_t(begin) / kPrefaultPiece, last = (uintptr_t(begin) + bytes - 1) / kPrefaultPiece;
  return std::size_t(last - first + 1);
}

void PrefaultPieces::run() {
  const uintptr_t from = uintptr_t(begin), to = from + bytes;
  for (;;) {
    const std::size_t k = claim.fetch_add(1, std::memory_order_relaxed);
    if (k >= pieces()) return;
    const uintptr_t start = std::max(from, (from / kPrefaultPiece + k) * kPrefaultPiece);
    const uintptr_t end = std::min(to, (from / kPrefaultPiece + k + 1) * kPrefaultPiece);
    prefaultForWrite(begin + (start - from), std::size_t(end - start));
  }
}

void prefaultInParallel(void* data, std::size_t bytes, WorkerCrew* crew) {
  PrefaultPieces pieces(data, bytes);
  // Under 4 MiB the caller backs it sooner than the crew's threads start or wake (and a small
  // list that happens to cross a huge-page boundary starts no thread).
  if (!crew || pieces.pieces() <= 1 || bytes < 2 * kPrefaultPiece) return pieces.run();
  std::atomic<bool> stop{false};
  crew->run(stop, [&] { pieces.run(); });
}

}  // namespace fl
