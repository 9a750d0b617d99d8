// Bounds on an expression evaluation, watched from a thread of their own: an evaluation that runs
// past its time, or during which the process's allocations grow past a cap, is asked to stop
// through the engine's thread-safe interrupt request. The engine's code never blocks on the watch.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include <time.h>

namespace host {

// A tenth of a second of the evaluating thread's processor time is generous for a stream
// expression; a thread kept from running (a loaded machine) still has its evaluations stopped
// after a second. The growth cap covers what the engine allocates outside its own collected heap
// (long strings, array elements).
inline constexpr double kExpressionSeconds = 0.1;
inline constexpr double kExpressionWallSeconds = 1;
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
  // Why the running evaluation was told to stop (None while it may go on).
  RunStop stopped() const;

 private:
  friend struct Watchdog;
  std::function<void()> interrupt_;
  std::atomic<uint64_t> run_{0};        // number of the current or last evaluation
  std::atomic<int64_t> startedNs_{0};   // steady clock at begin(); 0 while idle
  std::atomic<uint64_t> stoppedRun_{0}; // the evaluation told to stop
  std::atomic<int> why_{0};
  clockid_t cpuClock_{};  // the evaluating thread's processor time
  bool hasCpuClock_ = false;
  // The watchdog's own: the run it took its baselines for, and the baselines.
  uint64_t seenRun_ = 0;
  std::size_t baseline_ = 0;
  double cpuBaseline_ = 0;
};

}  // namespace host
