// The Particle node's model choice: the OBJ file dialog, the file name on the button row, and
// the early checks that the chosen model (a file, or the OBJ Layer's footage) can be read.
#pragma once
#include <cstdint>
#include <string>

#include "pf_effect.h"
#include "pf_params.h"

namespace fl {

// The part after the last "/" or "\", or the whole path when it has neither.
std::string fileNameOf(const std::string& path);

// The OBJ File row's label for a stored path: "OBJ File" without one, else "OBJ: " and the
// file name, cut to 30 bytes at a character boundary and ended with "~" when it would be 32
// bytes or more.
std::string objButtonLabel(const std::string& storedPath);

// The script that runs the host's file dialog, opened at the stored file when it exists;
// its result is the chosen path, or "" when cancelled.
std::string objDialogScript(const std::string& storedPath);

// Validates a model file: its triangle count, or 0 with the reason in `error`.
int64_t readObjFile(const std::string& path, std::string& error);

// Tells the user when the model at `path` cannot be loaded; an empty path says nothing.
void loadObjModel(PF_InData* in, PF_OutData* out, const std::string& path);
// Checks the OBJ Layer's source file; no layer says nothing.
void checkObjLayer(PF_InData* in, PF_OutData* out);
// Shows the stored file on the OBJ File row, through the host only when the label changes.
void updateObjButtonLabel(PF_InData* in, PF_ParamDef* params[]);
// The OBJ File button: the dialog, the new path stored, the label, the model check.
void chooseObjFile(PF_InData* in, PF_OutData* out, PF_ParamDef* params[]);

// Command 13 and 14 of the Particle node, after the parameter rules.
void particleParamChanged(PF_InData* in, PF_OutData* out, PF_ParamDef* params[], int32_t changed);
void particleParamsUpdate(PF_InData* in, PF_ParamDef* params[]);

}  // namespace fl
