// "AEGP Utility Suite" and "AEGP Memory Suite".
#include "aegp_utility.h"

#include "host/host.h"

namespace host {
namespace {

Host& H() { return Host::current(); }

// The call is logged before any check, so a refused call shows in the log too. A null name is
// registered as an empty one.
A_Err registerWithAegp(AEGP_GlobalRefcon, const A_char* name, AEGP_PluginID* id) {
  H().calls.add("AEGP_RegisterWithAEGP");
  if (!id) return A_Err_PARAMETER;
  if (A_Err e = H().faults.callFails("AEGP_RegisterWithAEGP")) return e;
  *id = H().registerAegp(name ? name : "");
  return A_Err_NONE;
}

// Both output handles are set to null first, so each early return leaves them readable. At most
// one then receives text: the result on success, the error message otherwise. Nothing here frees
// that handle, so it falls to the caller.
A_Err executeScript(AEGP_PluginID id, const A_char* script, A_Boolean, AEGP_MemHandle* resultH,
                    AEGP_MemHandle* errorH) {
  H().calls.add("AEGP_ExecuteScript " + std::to_string(id));
  if (resultH) *resultH = nullptr;
  if (errorH) *errorH = nullptr;
  if (!script) return A_Err_PARAMETER;
  if (A_Err e = H().faults.callFails("AEGP_ExecuteScript")) return e;
  // An id of zero or below is refused before the script runs, with A_Err_PARAMETER; a script that
  // ran and failed gives A_Err_GENERIC.
  if (id <= 0) {
    if (errorH) *errorH = H().memory.newText("unregistered plug-in");
    return A_Err_PARAMETER;
  }
  ScriptOutcome outcome = H().scripts.run(script);
  if (outcome.ok) {
    if (resultH) *resultH = H().memory.newText(outcome.result);
    return A_Err_NONE;
  }
  if (errorH) *errorH = H().memory.newText(outcome.error);
  return A_Err_GENERIC;
}

// Only the CLEAR bit of the flags is passed on. Once h is known to be non-null, a failure leaves
// *h null.
A_Err newMemHandle(AEGP_PluginID, const A_char* what, AEGP_MemSize size, AEGP_MemFlag flags, AEGP_MemHandle* h) {
  if (!h) return A_Err_PARAMETER;
  *h = nullptr;
  if (A_Err e = H().faults.callFails("AEGP_NewMemHandle")) return e;
  *h = H().memory.newMem(what ? what : "", size, flags & AEGP_MemFlag_CLEAR);
  return A_Err_NONE;
}
A_Err freeMemHandle(AEGP_MemHandle h) {
  H().calls.add("AEGP_FreeMemHandle");
  return H().memory.free(h) ? A_Err_NONE : A_Err_PARAMETER;
}
A_Err lockMemHandle(AEGP_MemHandle h, void** p) {
  if (!p) return A_Err_PARAMETER;
  *p = nullptr;
  if (A_Err e = H().faults.callFails("AEGP_LockMemHandle")) return e;
  uint64_t size = 0;
  // This call is made for its yes-or-no answer alone: a refused handle becomes an error instead of
  // reaching lock, and the size is dropped.
  if (!H().memory.size(h, size)) return A_Err_PARAMETER;
  *p = H().memory.lock(h);
  return A_Err_NONE;
}
A_Err unlockMemHandle(AEGP_MemHandle h) { return H().memory.unlock(h) ? A_Err_NONE : A_Err_PARAMETER; }
A_Err getMemHandleSize(AEGP_MemHandle h, AEGP_MemSize* size) {
  if (!size) return A_Err_PARAMETER;
  // The local takes the answer, so *size stays untouched when the handle is refused.
  uint64_t n = 0;
  if (!H().memory.size(h, n)) return A_Err_PARAMETER;
  *size = n;
  return A_Err_NONE;
}
// The handle comes by value, so the caller keeps using the same one after the resize.
A_Err resizeMemHandle(const A_char*, AEGP_MemSize size, AEGP_MemHandle h) {
  if (A_Err e = H().faults.callFails("AEGP_ResizeMemHandle")) return e;
  return H().memory.resize(h, size) ? A_Err_NONE : A_Err_PARAMETER;
}

// The window argument must be the address of a window pointer: one pointer is written through it,
// and only on success.
A_Err getMainHwnd(void* window) {
  Host& h = H();
  h.calls.add("AEGP_GetMainHWND");
  if (!window) return A_Err_PARAMETER;
  if (const A_Err e = h.faults.callFails("AEGP_GetMainHWND")) return e;
  *static_cast<const AEGP_PlatformWindow**>(window) = h.mainWindow();
  return A_Err_NONE;
}

A_Err startUndoGroup(const A_char* name) {
  H().calls.add("AEGP_StartUndoGroup");
  // Failing here skips beginGroup, so a failed start leaves no new group to end.
  if (A_Err e = H().faults.callFails("AEGP_StartUndoGroup")) return e;
  H().undo.beginGroup(name ? name : "");
  return A_Err_NONE;
}

A_Err endUndoGroup() {
  H().calls.add("AEGP_EndUndoGroup");
  // Failing here skips endGroup, so the group stays open.
  if (A_Err e = H().faults.callFails("AEGP_EndUndoGroup")) return e;
  H().undo.endGroup();
  return A_Err_NONE;
}

// No idle routine runs inside this call; it only raises a counter on the host.
A_Err causeIdleRoutinesToBeCalled() {
  H().calls.add("AEGP_CauseIdleRoutinesToBeCalled");
  if (A_Err e = H().faults.callFails("AEGP_CauseIdleRoutinesToBeCalled")) return e;
  ++H().idleRequests;
  return A_Err_NONE;
}

A_Err reportInfo(AEGP_PluginID, const A_char* text) {
  H().calls.add("AEGP_ReportInfo");
  if (!text) return A_Err_PARAMETER;
  if (A_Err e = H().faults.callFails("AEGP_ReportInfo")) return e;
  H().panels.alerts.push_back(text);
  return A_Err_NONE;
}

// Entries fill the struct by position. endUndoGroup and causeIdleRoutinesToBeCalled have the same
// signature, so swapping them would still compile.
const AEGP_UtilitySuite13 utilitySuite{registerWithAegp, executeScript, getMainHwnd,
                                       startUndoGroup,   endUndoGroup,  causeIdleRoutinesToBeCalled,
                                       reportInfo};
// The order matters here too: freeMemHandle and unlockMemHandle share a signature.
const AEGP_MemorySuite1 memorySuite{newMemHandle,    freeMemHandle,    lockMemHandle,
                                    unlockMemHandle, getMemHandleSize, resizeMemHandle};

}  // namespace

// The tables go to the host given here, but their functions act on Host::current() at the time of
// each call.
void installUtilitySuites(Host& host) {
  host.suites.add(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13, &utilitySuite);
  host.suites.add(kAEGPMemorySuite, kAEGPMemorySuiteVersion1, &memorySuite);
}

}  // namespace host
