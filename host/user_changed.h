// PF_Cmd_USER_CHANGED_PARAM: the user changed or pressed one parameter. The effect gets every
// parameter checked out at the time; afterwards the host keeps each value the effect marked
// changed (arbitrary data so far, the only kind its buttons write).
#pragma once
#include <cstdint>
#include <string>

#include "host/effect.h"

namespace host {

// `message` (may be null) gets the command's return_msg before the values are stored (storing
// calls the effect again, which starts a new PF_OutData).
PF_Err userChangedParam(Effect& effect, int32_t index, double seconds, std::string* message);

}  // namespace host
