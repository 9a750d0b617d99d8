// The arbitrary-data callback: the host creates, frees, copies, saves, loads,
// interpolates, compares, prints and scans curve, gradient and text values only
// through the effect.
#pragma once
#include <cstdint>

#include "hostapi/params.h"
#include "pf_params.h"

namespace fl {

// Answers one request for the curve, gradient and text rows of a table. A request whose
// id matches none of them is answered as for a text row.
PF_Err arbitraryParamCallback(PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_ArbParamsExtra* extra,
                              const ParamSpec* rows, int32_t count);

}  // namespace fl
