// Runs a script in the host's scripting language, at once.
#pragma once
#include <string>
#include "pf_effect.h"

namespace fl {

// True when the host ran the script with code 0 and no error text. Scripts that must run
// after the current host call wrap themselves in app.scheduleTask.
bool runScript(PF_InData* in, const std::string& script, std::string* result, std::string* error);

}  // namespace fl
