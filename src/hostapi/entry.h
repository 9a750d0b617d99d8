// What every effect deliverable exports besides its command entry, and the guard that keeps
// exceptions from leaving that entry.
#pragma once
#include <new>

#include "hostapi/pipl.h"
#include "hostapi/registration.h"
#include "pf_effect.h"

namespace fl {

// Runs one host command: out of memory becomes the host's code 4, any other exception 512.
template <class Command>
PF_Err guardedCommand(Command&& command) noexcept {
  try {
    return command();
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

}  // namespace fl

// The property list, the identity the support library reads, and the registration entry of a
// deliverable whose identity is the constexpr fl::PluginIdentity `identity`. Used once, at
// namespace scope, in the deliverable's entry file.
#define FL_EFFECT_DELIVERABLE(identity)                                                                  \
  FL_EMBED_PIPL(identity);                                                                               \
  const fl::PluginIdentity& fl::thisPlugin() { return identity; }                                        \
  extern "C" __attribute__((visibility("default"))) PF_Err PluginDataEntryFunction2(                     \
      PF_PluginDataPtr inPtr, PF_PluginDataCB2 callback, SPBasicSuite*, const char*, const char*) {     \
    return fl::describePlugin(inPtr, callback);                                                          \
  }                                                                                                      \
  static_assert(true, "")
