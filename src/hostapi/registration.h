// Registration with the host (once per process), the about text and user messages.
#pragma once
#include <cstdint>
#include <string>
#include "pf_effect.h"

namespace fl {

// Registers this deliverable with the AEGP layer once per process; a failed attempt is
// tried again by the next call.
void registerPlugin(PF_InData* in);

// The plug-in ID, registering first when needed; 0 when registration failed.
int32_t pluginId(PF_InData* in);

// The body of the exported registration entry: hands the host this deliverable's identity.
PF_Err describePlugin(PF_PluginDataPtr inPtr, PF_PluginDataCB2 callback);

void showAbout(PF_InData* in, PF_OutData* out, const char* name);

// Puts a message into the host's message area (at most 250 bytes, never a broken
// UTF-8 sequence) and asks the host to show it.
void showMessage(PF_InData* in, PF_OutData* out, const std::string& message);

// The longest prefix of `text` of at most `limit` bytes that ends on a character boundary.
std::string cutUtf8(const std::string& text, std::size_t limit);

}  // namespace fl
