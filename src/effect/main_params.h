// The main effect's rule for the look of its own parameters; the table itself is in
// tables/main_table.h.
#pragma once
#include <cstdint>

#include "tables/main_table.h"
#include "pf_effect.h"

namespace fl {

// Shows the shadow controls that fit the chosen shadow type: Ray-Traced enables the sample
// count and disables threshold and softness, Shadow Mapping the reverse. Only parameters
// whose state changes are updated; nothing happens without the Shadow Type parameter.
void UpdateParamsUI(PF_InData* in, PF_ParamDef* params[]);

}  // namespace fl
