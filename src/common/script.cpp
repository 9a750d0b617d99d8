#include "common/script.h"

#include "aegp_utility.h"
#include "common/log.h"
#include "common/registration.h"
#include "common/suites.h"

namespace fl {
namespace {

// Copies the text out of a handle (when it can be locked) and frees the handle in any case.
// False when no text came back.
bool takeText(const AEGP_MemorySuite1* memory, AEGP_MemHandle h, std::string& text) {
  if (!h) return false;
  bool got = false;
  void* p = nullptr;
  if (memory->AEGP_LockMemHandle(h, &p) == A_Err_NONE) {
    if (p) {
      AEGP_MemSize size = 0;
      // Bound the read by the handle's size: the host's text need not be terminated.
      if (memory->AEGP_GetMemHandleSize(h, &size) != A_Err_NONE) size = 0;
      const char* s = static_cast<const char*>(p);
      std::size_t n = 0;
      while (n < size && s[n]) ++n;
      text.assign(s, n);
      got = true;
    }
    memory->AEGP_UnlockMemHandle(h);
  }
  memory->AEGP_FreeMemHandle(h);
  return got;
}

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
  // A result that did not come back leaves the caller's string as it was.
  std::string resultText, errorText;
  if (takeText(memory.get(), resultH, resultText) && result) *result = std::move(resultText);
  takeText(memory.get(), errorH, errorText);
  if (error) *error = errorText;
  if (code != A_Err_NONE || !errorText.empty()) {
    logLine("script failed (%d): %s", int(code), errorText.c_str());
    return false;
  }
  return true;
}

}  // namespace fl
