// Bounds on an expression evaluation, watched from a thread of their own: an evaluation that runs
// past its time, or during which the process's allocations grow past a cap, is asked to stop
// through the engine's thread-safe interrupt request. The engine's code never blocks on the watch.
// The time is the evaluating thread's own processor time, which a loaded machine does not eat
// into (it only keeps the thread waiting), less what making a text ready to run took (bounded by
// the text's size instead).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include <time.h>

namespace host {

// A second of processor time is far more than any stream expression needs. The growth cap covers
// what the engine allocates outside its own collected heap (long strings, array elements).
inline constexpr double kExpressionSeconds = 1;
inline constexpr std::size_t kExpressionGrowthBytes = std::size_t(256) << 20;

enum class RunStop { None, Time, Memory };

// One per engine thread, made on it. begin() and end() bracket one top-level evaluation there.
class WatchedRun {
 public:
  explicit WatchedRun(std::function<void()> interrupt);
  ~WatchedRun();
  WatchedRun(const WatchedRun&) = delete;
  WatchedRun& operator=(const WatchedRun&) = delete;

  void begin();
  void end();
  // Bracket work of the running evaluation that its time does not count (making a text ready).
  void pause();
  void resume();
  // Why the running evaluation was told to stop (None while it may go on).
  RunStop stopped() const;

 private:
  friend struct Watchdog;
  std::function<void()> interrupt_;
  std::atomic<uint64_t> run_{0};        // number of the current or last evaluation
  std::atomic<int64_t> startedNs_{0};   // steady clock at begin(); 0 while idle
  std::atomic<uint64_t> stoppedRun_{0}; // the evaluation told to stop
  std::atomic<int> why_{0};
  // The run's time: its clock at begin(), what pauses took of it since, whether one is going on.
  std::atomic<int64_t> clockStartNs_{0};
  std::atomic<int64_t> pausedNs_{0};
  std::atomic<bool> paused_{false};
  int64_t pauseStartNs_ = 0;  // the evaluating thread's own
  clockid_t clock_{};  // the evaluating thread's processor time, or the steady clock
  // The watchdog's own: the run it took its baseline for, and the baseline.
  uint64_t seenRun_ = 0;
  std::size_t baseline_ = 0;
};

}  // namespace host
