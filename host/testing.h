// What every test needs of a host: refusals on demand, live counts of everything the host
// hands out, and an ordered log of the calls the plug-ins made.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/expression_watchdog.h"

namespace host {

class Faults {
 public:
  // Refuses a suite (name and version; version -1 matches every version): always when
  // nth is 0, else on the nth acquire from now on, counted from 1.
  void refuseSuite(const std::string& name, int32_t version = -1, int nth = 0);
  // Makes a named call fail with `err`: always when nth is 0, else only its nth call.
  void failCall(const std::string& call, int32_t err, int nth = 0);
  void clear();

  bool suiteRefused(const std::string& name, int32_t version);
  // 0 when the call may go on, else the error it must return.
  int32_t callFails(std::string_view call);

 private:
  struct Rule {
    int nth;
    int seen = 0;
    int32_t err = 0;
  };
  std::mutex mutex_;
  std::map<std::pair<std::string, int32_t>, Rule> suites_;
  std::map<std::string, Rule, std::less<>> calls_;  // found by a view: no string made per call
};

// The abort callback's answer, set by a test from any thread: yes from the n-th question on
// (counted from 1; 0 never), or from the moment the flag is raised. It keeps the threads that
// asked, so a test can tell who polls.
class AbortSwitch {
 public:
  void fromCall(int64_t nth) { fromCall_ = nth; }
  void raise() { raised_ = true; }
  void reset() {
    fromCall_ = 0;
    raised_ = false;
    calls_ = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    askers_.clear();
  }
  int64_t calls() const { return calls_; }
  std::set<std::thread::id> askers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return askers_;
  }
  // One question: counts it, keeps the asking thread and answers.
  bool ask() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      askers_.insert(std::this_thread::get_id());
    }
    const int64_t n = ++calls_;
    const int64_t from = fromCall_;
    return raised_ || (from > 0 && n >= from);
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::thread::id> askers_;
  std::atomic<int64_t> calls_{0};
  std::atomic<int64_t> fromCall_{0};
  std::atomic<bool> raised_{false};
};

// Bounds a test may lower, so that what they stop comes soon and at a known point; the product
// keeps the defaults. The expression engine's collected heap is bounded at half its memory.
struct TestBounds {
  std::atomic<std::size_t> expressionMemoryBytes{kExpressionMemoryBytes};
};

// Live references by kind ("suite", "memhandle", "pfhandle", ...).
class LiveCounts {
 public:
  void add(const std::string& kind, int delta = 1);
  int64_t live(const std::string& kind) const;
  // Every kind with a non-zero count, as "kind=n" words; empty when nothing is live.
  std::string leaks() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int64_t> counts_;
};

// The latest calls, oldest first. It keeps at most capacity() entries (kCapacity unless a test
// that makes more calls between clears sets its own), so that a long render does not grow it
// without bound.
class CallLog {
 public:
  static constexpr std::size_t kCapacity = std::size_t(1) << 16;
  void add(std::string_view entry);
  std::size_t capacity() const;
  void setCapacity(std::size_t capacity);  // at least 1; the oldest entries beyond it go at once
  std::vector<std::string> entries() const;
  // Entries kept that start with `prefix`.
  int count(const std::string& prefix) const;
  // Entries let go since the last clear to keep within kCapacity.
  int64_t dropped() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  // A ring: once full, the oldest entry's string takes the new text in the memory it has, so a
  // long run of calls allocates nothing per call. Oldest at head_ (0 until the ring is full).
  std::vector<std::string> ring_;
  std::size_t head_ = 0;
  std::size_t capacity_ = kCapacity;
  int64_t dropped_ = 0;
};

}  // namespace host
