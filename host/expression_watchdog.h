// Bounds on an expression evaluation, watched from a thread of their own: an evaluation that runs
// past its time is asked to stop through the engine's thread-safe interrupt request. The engine's
// code never blocks on the watch. The time is the evaluating thread's own processor time, which
// a loaded machine does not eat into (it only keeps the thread waiting). Memory is the engine's
// own, which only the evaluating thread can measure: the watch asks it to, through the same
// interrupt, whenever the process's allocations (by any thread) have grown by the bound since the
// run began or since it last asked.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include <time.h>

namespace host {

// A second of processor time is far more than any stream expression needs. The memory bound
// covers what the engine holds outside its own collected heap too (long strings, array elements,
// buffers).
inline constexpr double kExpressionSeconds = 1;
inline constexpr std::size_t kExpressionMemoryBytes = std::size_t(256) << 20;

enum class RunStop { None, Time, Memory };

// Bytes the process has allocated and not freed: the allocator's own count (a sanitizer's where
// one runs, as glibc's does not see those allocations).
std::size_t allocatedBytes();

// One per engine thread, made on it. begin() and end() bracket one top-level evaluation there.
class WatchedRun {
 public:
  explicit WatchedRun(std::function<void()> interrupt);
  ~WatchedRun();
  WatchedRun(const WatchedRun&) = delete;
  WatchedRun& operator=(const WatchedRun&) = delete;

  void begin();
  void end();
  // Why the running evaluation was told to stop (None while it may go on).
  RunStop stopped() const;
  // The processor time the running evaluation has taken, in nanoseconds; on its own thread.
  int64_t usedNs() const;
  // Whether the watch has asked the evaluating thread to measure its engine's memory since it
  // last looked; then stopForMemory() when it holds too much.
  bool memoryCheckAsked();
  void stopForMemory();
  // Whether the watch has seen the running evaluation (and measured the process's allocations
  // then), for tests.
  bool seen() const;

 private:
  friend struct Watchdog;
  void stop(RunStop why, uint64_t run);
  std::function<void()> interrupt_;
  std::atomic<uint64_t> run_{0};        // number of the current or last evaluation
  std::atomic<int64_t> startedNs_{0};   // steady clock at begin(); 0 while idle
  std::atomic<uint64_t> stoppedRun_{0}; // the evaluation told to stop
  std::atomic<int> why_{0};
  std::atomic<int64_t> clockStartNs_{0};  // the run's processor time at begin()
  std::atomic<bool> checkMemory_{false};
  clockid_t clock_{};  // the evaluating thread's processor time, or the steady clock
  // The watchdog's own: the run it took its baseline for, and the process's allocations then or
  // when it last asked for a measure.
  uint64_t seenRun_ = 0;
  std::size_t baseline_ = 0;
};

}  // namespace host
