// The main effect's command dispatcher.
#pragma once
#include "pf_effect.h"

namespace fl {

// Answers one host command; may throw (the entry turns exceptions into host codes).
PF_Err dispatchCommand(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef* output,
                       void* extra);

// Global set-up: version, flags, registration, and the refusal of hosts other than
// the compositor.
PF_Err globalSetup(PF_InData* in, PF_OutData* out);

// Parameter set-up: the table behind the input layer, then the banner's custom UI.
PF_Err paramsSetup(PF_InData* in, PF_OutData* out);

}  // namespace fl
