/*
 * Keeps suite tables under name and version and counts how many acquires are open. An acquire is
 * logged, checked against the test refusals, looked up, then counted both here and in the host's
 * live counts; a matched release takes both counts down. One mutex guards the two maps.
 */
#include "host/suites.h"

#include "host/host.h"

namespace host {

void SuiteRegistry::add(const std::string& name, int32_t version, const void* table) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the pointer is kept, so the table must outlive its use; a second add replaces the first.
  tables_[{name, version}] = table;
}

bool SuiteRegistry::has(const std::string& name, int32_t version) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tables_.count({name, version}) > 0;
}

SPErr SuiteRegistry::acquire(const char* name, int32_t version, const void** suite) {
  if (!name || !suite) return kSPSuiteNotFoundError;
  *suite = nullptr;
  Host& h = Host::current();
  h.calls.add(std::string("acquire ") + name + " " + std::to_string(version));
  // Asked before the lookup, so acquiring an unknown suite also counts towards an nth-acquire
  // rule.
  if (h.faults.suiteRefused(name, version)) return kSPSuiteNotFoundError;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tables_.find({name, version});
  if (it == tables_.end()) return kSPSuiteNotFoundError;
  *suite = it->second;
  ++held_[{name, version}];
  h.counts.add("suite");
  return kSPNoError;
}

SPErr SuiteRegistry::release(const char* name, int32_t version) {
  if (!name) return kSPSuiteNotFoundError;
  Host& h = Host::current();
  h.calls.add(std::string("release ") + name + " " + std::to_string(version));
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = held_.find({name, version});
  // A count back at zero stays in the map, so both cases mean nothing is held.
  if (it == held_.end() || it->second == 0) {
    h.counts.add("unmatched-release");  // a release without its acquire is a fault too
    return kSPSuiteNotFoundError;
  }
  --it->second;
  h.counts.add("suite", -1);
  return kSPNoError;
}

int64_t SuiteRegistry::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t n = 0;
  for (const auto& [key, count] : held_) n += count;
  return n;
}

}  // namespace host
