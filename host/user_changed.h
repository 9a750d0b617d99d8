// PF_Cmd_USER_CHANGED_PARAM: the user changed or pressed one parameter. The effect gets every
// parameter checked out at the time; afterwards the host keeps each value the effect marked
// changed (arbitrary data so far, the only kind its buttons write).
#pragma once
#include <cstdint>
#include <string>

#include "host/custom_ui.h"
#include "host/effect.h"

namespace host {

// `message` (may be null) gets the command's return_msg before the values are stored (storing
// calls the effect again, which starts a new PF_OutData).
PF_Err userChangedParam(Effect& effect, int32_t index, double seconds, std::string* message);

// PF_Cmd_EVENT with every parameter checked out at the effect's current time, keeping what
// the effect marked changed the same way: how a custom UI edits its parameter.
PF_Err sendParamEvent(Effect& effect, PF_EventExtra& event, UiWindow& window, Canvas* canvas = nullptr);

}  // namespace host
