// The one-click controllers made of a null layer: the Emitter's "Controller" button links the
// emitter to a new 3D null by expressions; the Motion Path's "Path Null" button makes a null
// with a short zig-zag and chooses it as the Path Layer. Both hand the host a script that runs
// shortly after the button's command, as one undo step.
#pragma once
#include <cstdint>
#include <string>

#include "pf_effect.h"
#include "tables/node_kind.h"

namespace fl {

// The scripts for the effect at 0-based `layerIndex` and `effectIndex` of the comp.
std::string emitterControllerScript(int32_t compItemId, int32_t layerIndex, int32_t effectIndex);
std::string pathNullScript(int32_t compItemId, int32_t layerIndex, int32_t effectIndex);

// The button of an Emitter or Motion Path: schedules the script, or tells the user why not.
void createNullController(NodeKind kind, PF_InData* in, PF_OutData* out);

}  // namespace fl
