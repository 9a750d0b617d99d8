// The main effect's answer to the user-changed-parameter command: the cache-folder buttons
// ("Reset", "Browse"), the saved-state buttons ("Save", "Purge"), the animation preset
// ("Save" in "Advanced") and a change of "Shadow Type", which shows and hides the rows that
// depend on it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pf_effect.h"

namespace fl {

// Always 0 for the host; what a button does shows in its message.
PF_Err userChangedParam(PF_InData* in, PF_OutData* out, PF_ParamDef* params[], int32_t changedIndex);

// The dialog script of "Browse": the chosen folder's path, or "" when cancelled.
std::string browseScript(const std::string& currentFolder);

// The script "Preset" schedules: selects exactly the given effects (1-based places in the
// stack) of the layer (0-based index) in the comp, shows the comp and runs the host's "Save
// Animation Preset..." menu command (3075 when the host does not find it by name).
std::string presetScript(int32_t compItemId, int32_t layerIndex, const std::vector<int32_t>& effectPositions);

// The messages of "Save" and "Purge".
std::string saveStatesMessage(int32_t saved, int32_t failed, const std::string& base);
std::string purgeStatesMessage(int32_t removed);

}  // namespace fl
