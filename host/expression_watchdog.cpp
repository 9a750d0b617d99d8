#include "host/expression_watchdog.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Under a sanitizer its allocator counts (glibc's does not see those allocations).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FL_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FL_SANITIZER_ALLOCATOR 1
#endif
#endif
#ifdef FL_SANITIZER_ALLOCATOR
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace host {
namespace {

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t clockNs(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return 0;
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constexpr auto kLimitNs = int64_t(kExpressionSeconds * 1e9);

constexpr auto kTick = std::chrono::milliseconds(5);

}  // namespace

std::size_t allocatedBytes() {
#ifdef FL_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// Lives for the whole process (never destroyed, so a run ending at exit finds it).
struct Watchdog {
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<WatchedRun*> runs;
  std::size_t lastBytes = SIZE_MAX;  // the process's allocations at the last measure

  static Watchdog& get() {
    static Watchdog* w = [] {
      auto* d = new Watchdog;
      std::thread([d] { d->loop(); }).detach();
      return d;
    }();
    return *w;
  }

  void loop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait_for(lock, kTick);
      // Measured only while a run goes on (the count's cost grows with the heap's free chunks). A
      // run first seen takes the lower of this and the last measure as its start, since it may
      // have allocated much before the watch saw it.
      bool measured = false;
      std::size_t bytes = 0, before = 0;
      for (WatchedRun* r : runs) {
        const int64_t started = r->startedNs_.load(std::memory_order_acquire);
        if (started == 0) continue;
        const uint64_t run = r->run_.load(std::memory_order_acquire);
        const int64_t used = r->usedNs();
        if (r->startedNs_.load(std::memory_order_acquire) != started) continue;  // a new run began meanwhile
        if (!measured) {
          bytes = allocatedBytes();
          before = std::min(bytes, lastBytes);
          lastBytes = bytes;
          measured = true;
        }
        if (r->seenRun_ != run) {  // first seen within a tick of its start
          r->seenRun_ = run;
          r->baseline_ = before;
        }
        // A stopped run is asked again at every tick until it ends: a stop swallowed by an inner
        // evaluation must still reach the outer one.
        if (r->stoppedRun_.load(std::memory_order_acquire) == run) {
          r->interrupt_();
        } else if (used > kLimitNs) {
          r->stop(RunStop::Time, run);
          r->interrupt_();
        } else if (bytes > r->baseline_ && bytes - r->baseline_ > kExpressionMemoryBytes) {
          // Only this seldom: after an interrupt the run goes on from, the engine starts a
          // regular expression's match again (and gives up after a few).
          r->baseline_ = bytes;
          r->checkMemory_.store(true, std::memory_order_release);
          r->interrupt_();
        }
      }
    }
  }
};

WatchedRun::WatchedRun(std::function<void()> interrupt) : interrupt_(std::move(interrupt)) {
  if (pthread_getcpuclockid(pthread_self(), &clock_) != 0) clock_ = CLOCK_MONOTONIC;
  Watchdog& w = Watchdog::get();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.runs.push_back(this);
}

WatchedRun::~WatchedRun() {
  Watchdog& w = Watchdog::get();
  std::lock_guard<std::mutex> lock(w.mutex);
  std::erase(w.runs, this);
}

void WatchedRun::begin() {
  run_.fetch_add(1, std::memory_order_acq_rel);
  checkMemory_.store(false, std::memory_order_release);
  clockStartNs_.store(clockNs(clock_), std::memory_order_release);
  startedNs_.store(nowNs(), std::memory_order_release);
}

void WatchedRun::end() { startedNs_.store(0, std::memory_order_release); }

void WatchedRun::stop(RunStop why, uint64_t run) {
  why_.store(int(why), std::memory_order_release);
  stoppedRun_.store(run, std::memory_order_release);
}

RunStop WatchedRun::stopped() const {
  if (stoppedRun_.load(std::memory_order_acquire) != run_.load(std::memory_order_acquire)) return RunStop::None;
  return RunStop(why_.load(std::memory_order_acquire));
}

int64_t WatchedRun::usedNs() const { return clockNs(clock_) - clockStartNs_.load(std::memory_order_acquire); }

bool WatchedRun::memoryCheckAsked() { return checkMemory_.exchange(false, std::memory_order_acq_rel); }

void WatchedRun::stopForMemory() { stop(RunStop::Memory, run_.load(std::memory_order_acquire)); }

bool WatchedRun::seen() const {
  std::lock_guard<std::mutex> lock(Watchdog::get().mutex);
  return seenRun_ == run_.load(std::memory_order_acquire);
}

}  // namespace host
