// What a node does on a parameter change (command 13) and a controls update (command 14): the
// per-node rules, then the node's own actions (the Particle's model and texture slots, the
// null-controller buttons of the Emitter and the Motion Path).
#pragma once
#include <cstdint>

#include "nodes/node_build.h"
#include "pf_effect.h"

namespace fl {

void nodeParamChanged(const NodeBuild& build, PF_InData* in, PF_OutData* out, PF_ParamDef* params[], int32_t changed);
void nodeParamsUpdate(const NodeBuild& build, PF_InData* in, PF_ParamDef* params[]);

}  // namespace fl
