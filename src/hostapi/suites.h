// Holds one host suite for the length of one host call.
#pragma once
#include <cstdint>
#include "pf_effect.h"

namespace fl {

// Acquires a suite in the constructor and releases it in the destructor with the same name and
// version. A refusal, a null `in` or a missing basic suite leaves the pointer null, so callers
// test it before using the arrow.
template <class Suite>
class ScopedSuite {
 public:
  ScopedSuite(PF_InData* in, const char* name, int32_t version) : in_(in), name_(name), version_(version) {
    if (in_ && in_->pica_basicP) {
      const void* p = nullptr;
      if (in_->pica_basicP->AcquireSuite(name_, version_, &p) == 0) suite_ = static_cast<const Suite*>(p);
    }
  }
  ~ScopedSuite() {
    if (suite_ && in_ && in_->pica_basicP) in_->pica_basicP->ReleaseSuite(name_, version_);
  }
  ScopedSuite(const ScopedSuite&) = delete;
  ScopedSuite& operator=(const ScopedSuite&) = delete;

  const Suite* get() const { return suite_; }
  const Suite* operator->() const { return suite_; }
  explicit operator bool() const { return suite_ != nullptr; }

 private:
  PF_InData* in_;
  // Kept as a pointer, so the text must outlive this object.
  const char* name_;
  int32_t version_;
  const Suite* suite_ = nullptr;
};

}  // namespace fl
