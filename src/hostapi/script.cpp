#include "hostapi/script.h"

#include "aegp_utility.h"
#include "platform/log.h"
#include "hostapi/registration.h"
#include "hostapi/suites.h"

namespace fl {
namespace {

// A handle the host gave us: unlocked and freed when it goes out of scope, so that an
// exception while copying its text leaves nothing behind.
class HeldHandle {
 public:
  HeldHandle(const AEGP_MemorySuite1* memory, AEGP_MemHandle h) : memory_(memory), h_(h) {}
  ~HeldHandle() {
    if (!h_) return;
    if (locked_) memory_->AEGP_UnlockMemHandle(h_);
    memory_->AEGP_FreeMemHandle(h_);
  }
  HeldHandle(const HeldHandle&) = delete;
  HeldHandle& operator=(const HeldHandle&) = delete;

  // Copies the text out (when the handle can be locked). False when no text came back.
  bool takeText(std::string& text) {
    void* p = nullptr;
    if (!h_ || memory_->AEGP_LockMemHandle(h_, &p) != A_Err_NONE) return false;
    locked_ = true;
    if (!p) return false;
    AEGP_MemSize size = 0;
    // Bound the read by the handle's size: the host's text need not be terminated.
    if (memory_->AEGP_GetMemHandleSize(h_, &size) != A_Err_NONE) size = 0;
    const char* s = static_cast<const char*>(p);
    std::size_t n = 0;
    while (n < size && s[n]) ++n;
    text.assign(s, n);
    return true;
  }

 private:
  const AEGP_MemorySuite1* memory_;
  AEGP_MemHandle h_;
  bool locked_ = false;
};

}  // namespace

bool runScript(PF_InData* in, const std::string& script, std::string* result, std::string* error) {
  ScopedSuite<AEGP_UtilitySuite13> utility(in, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13);
  ScopedSuite<AEGP_MemorySuite1> memory(in, kAEGPMemorySuite, kAEGPMemorySuiteVersion1);
  if (!utility || !memory) {
    if (error) *error = "scripting suites unavailable";
    return false;
  }
  const int32_t id = pluginId(in);
  AEGP_MemHandle resultH = nullptr, errorH = nullptr;
  const A_Err code = utility->AEGP_ExecuteScript(id, script.c_str(), false, &resultH, &errorH);
  HeldHandle heldResult(memory.get(), resultH), heldError(memory.get(), errorH);
  // A result that did not come back leaves the caller's string as it was.
  std::string resultText, errorText;
  if (heldResult.takeText(resultText) && result) *result = std::move(resultText);
  heldError.takeText(errorText);
  if (error) *error = errorText;
  if (code != A_Err_NONE || !errorText.empty()) {
    logLine("script failed (%d): %s", int(code), errorText.c_str());
    return false;
  }
  return true;
}

}  // namespace fl
