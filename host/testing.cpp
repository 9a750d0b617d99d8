/*
 * Holds the state behind the test hooks: rules that refuse suites or fail calls, signed counts of
 * live references, and a bounded call log. Asking a rule also advances its count, so each real
 * call should ask just once. Each class locks its own mutex, and none calls another.
 */
#include "host/testing.h"

#include <algorithm>

namespace host {

void Faults::refuseSuite(const std::string& name, int32_t version, int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A fresh rule starts with seen at 0, so setting it again restarts the count.
  suites_[{name, version}] = Rule{nth};
}

void Faults::failCall(const std::string& call, int32_t err, int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_[call] = Rule{nth, 0, err};
}

void Faults::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  suites_.clear();
  calls_.clear();
}

bool Faults::suiteRefused(const std::string& name, int32_t version) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The exact version goes first; if its rule does not refuse, the rule for every version is asked
  // and counted too.
  for (int32_t v : {version, -1}) {
    auto it = suites_.find({name, v});
    if (it == suites_.end()) continue;
    Rule& r = it->second;
    ++r.seen;
    if (r.nth == 0 || r.seen == r.nth) return true;
  }
  return false;
}

int32_t Faults::callFails(std::string_view call) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = calls_.find(call);
  if (it == calls_.end()) return 0;
  Rule& r = it->second;
  ++r.seen;
  return (r.nth == 0 || r.seen == r.nth) ? r.err : 0;
}

void LiveCounts::add(const std::string& kind, int delta) {
  std::lock_guard<std::mutex> lock(mutex_);
  counts_[kind] += delta;
}

int64_t LiveCounts::live(const std::string& kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

std::string LiveCounts::leaks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  for (const auto& [kind, n] : counts_) {
    // A negative count is reported as well, as in "suite=-1".
    if (n == 0) continue;
    if (!out.empty()) out += ' ';
    out += kind + "=" + std::to_string(n);
  }
  return out;
}

void CallLog::add(std::string_view entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ring_.size() < capacity_) {
    ring_.emplace_back(entry);
    return;
  }
  // With capacity 3 holding a, b, c, a fourth entry d replaces a and head_ becomes 1, so entries()
  // reads b, c, then d.
  ring_[head_].assign(entry);
  head_ = (head_ + 1) % capacity_;
  ++dropped_;
}

std::size_t CallLog::capacity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return capacity_;
}

void CallLog::setCapacity(std::size_t capacity) {
  std::lock_guard<std::mutex> lock(mutex_);
  capacity_ = std::max<std::size_t>(capacity, 1);
  // Erasing from the front needs the oldest entry at index 0, and so does a larger capacity, since
  // add() then appends at the end again.
  std::rotate(ring_.begin(), ring_.begin() + std::ptrdiff_t(head_), ring_.end());  // oldest first
  head_ = 0;
  if (ring_.size() > capacity_) {
    const std::size_t excess = ring_.size() - capacity_;
    ring_.erase(ring_.begin(), ring_.begin() + std::ptrdiff_t(excess));
    dropped_ += int64_t(excess);
  }
}

std::vector<std::string> CallLog::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out(ring_.begin() + std::ptrdiff_t(head_), ring_.end());
  out.insert(out.end(), ring_.begin(), ring_.begin() + std::ptrdiff_t(head_));
  return out;
}

int64_t CallLog::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

int CallLog::count(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& e : ring_)
    if (e.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

void CallLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  ring_.clear();
  head_ = 0;
  dropped_ = 0;
}

}  // namespace host
