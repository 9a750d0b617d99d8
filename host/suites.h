// The host's suite registry behind the basic suite: suites by name and version, each
// acquire counted live until its release, any suite refusable on demand.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "sp_basic.h"

namespace host {

class SuiteRegistry {
 public:
  void add(const std::string& name, int32_t version, const void* table);
  bool has(const std::string& name, int32_t version) const;
  // kSPNoError with the table, or kSPSuiteNotFoundError (unknown or refused).
  SPErr acquire(const char* name, int32_t version, const void** suite);
  SPErr release(const char* name, int32_t version);
  // Acquires not yet released, over all suites.
  int64_t held() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int32_t>, const void*> tables_;
  std::map<std::pair<std::string, int32_t>, int64_t> held_;
};

}  // namespace host
