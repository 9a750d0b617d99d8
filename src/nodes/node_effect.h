// The command dispatcher every node effect shares.
#pragma once
#include "nodes/node_build.h"
#include "pf_effect.h"

namespace fl {

// Answers one host command for the given build; may throw (the entry turns exceptions
// into host codes).
PF_Err dispatchNodeCommand(const NodeBuild& build, PF_Cmd cmd, PF_InData* in, PF_OutData* out,
                           PF_ParamDef* params[], PF_LayerDef* output, void* extra);

}  // namespace fl
