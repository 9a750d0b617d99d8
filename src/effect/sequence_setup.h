// Sequence set-up of the main effect: a script, run by the host after the command, that adds a
// first Emitter and Particle below a new instance, wired and placed in the node panel, in one
// undo step; without the instance's identity, for the selected layers of the active comp.
#pragma once
#include <string>

#include "hostapi/suite_set.h"
#include "pf_effect.h"

namespace fl {

// The script for an instance (null: only the selected layers' part).
std::string nodeCreationScript(const InstanceId* instance);

// Schedules the script, only on the thread of the host's main window. Always 0.
PF_Err sequenceSetup(PF_InData* in);

}  // namespace fl
