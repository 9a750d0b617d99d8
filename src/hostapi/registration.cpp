/*
 * Registers the deliverable with the host and passes on its identity, about text and messages.
 * Registration state is per process: the mutex lets one thread register at a time, while pluginId
 * reads the atomics without it. A failure leaves the flag clear, which is what lets a later call
 * try again.
 */
#include "hostapi/registration.h"

#include <atomic>
#include <mutex>

#include "aegp_utility.h"
#include "hostapi/identity.h"
#include "hostapi/suites.h"

namespace fl {
namespace {

std::mutex registrationMutex;
std::atomic<int32_t> registeredId{0};
std::atomic<uint8_t> registered{0};

}  // namespace

void registerPlugin(PF_InData* in) {
  std::lock_guard<std::mutex> lock(registrationMutex);
  // Checked under the lock: a thread that waited while another registered finds the flag set and
  // leaves.
  if (registered.load(std::memory_order_acquire)) return;
  if (!in || !in->pica_basicP) return;
  ScopedSuite<AEGP_UtilitySuite13> utility(in, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13);
  if (!utility) return;
  AEGP_PluginID id = 0;
  if (utility->AEGP_RegisterWithAEGP(nullptr, thisPlugin().effectName, &id) == A_Err_NONE) {
    // The ID is published before the flag, so a reader that sees the flag sees the ID.
    registeredId.store(id, std::memory_order_relaxed);
    registered.exchange(1, std::memory_order_acq_rel);
  }
}

int32_t pluginId(PF_InData* in) {
  if (!registered.load(std::memory_order_acquire)) registerPlugin(in);
  // registerPlugin returns nothing, so the flag is read again to tell success from failure.
  if (!registered.load(std::memory_order_acquire)) return 0;
  return registeredId.load(std::memory_order_relaxed);
}

PF_Err describePlugin(PF_PluginDataPtr inPtr, PF_PluginDataCB2 callback) {
  if (!callback) return PF_Err_INVALID_CALLBACK;
  const PluginIdentity& id = thisPlugin();
  auto u = [](const char* s) { return reinterpret_cast<const A_u_char*>(s); };
  return callback(inPtr, u(id.effectName), u(id.matchName), u(id.category), u(id.entryName), A_long(id.kind),
                  id.apiMajor, id.apiMinor, id.reservedInfo, u(id.supportUrl));
}

void showAbout(PF_InData* in, PF_OutData* out, const char* name) {
  if (!in || !out || !in->utils || !in->utils->ansi.sprintf) return;
  const PluginIdentity& id = thisPlugin();
  in->utils->ansi.sprintf(out->return_msg, "%s %s\rNode-based 3D particles, rendered on the GPU or the CPU.\r%s\r%s",
                          name ? name : id.effectName, id.versionText, id.category, id.supportUrl);
}

std::string cutUtf8(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[n] is the first byte left out, and it exists because text is longer than limit. For the
  // bytes 61 C3 A9 and a limit of 2 it is A9, so n steps back to 1 and only 61 is kept.
  std::size_t n = limit;
  // A continuation byte at the cut means the character that holds it would be split.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

void showMessage(PF_InData* in, PF_OutData* out, const std::string& message) {
  if (!in || !out || !in->utils || !in->utils->ansi.sprintf) return;
  const std::string cut = cutUtf8(message, 250);
  // The message goes in as an argument, so a percent sign in it is not read as a format.
  in->utils->ansi.sprintf(out->return_msg, "%s", cut.c_str());
  out->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
}

}  // namespace fl
