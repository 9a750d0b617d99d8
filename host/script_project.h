// The project as the effects' scripts see it: app.project.itemByID and activeItem, a comp's
// layers and its selected layers, a layer's effect group (effects by 1-based place or match name,
// added below the others, moved), an effect's parameters by 1-based index or by stream match name
// ("<effect match name>-<four-digit disk id>") and their setValue, layer and effect selection, and
// showing a comp in the viewer. Layers are named by id, effects by the host's uid, so an effect
// stays the same while effects move. Each edit is recorded for undo with the open undo group
// (host/script_model.h); selection and the viewer are never saved in project files.
#pragma once

struct JSContext;

namespace host {

// Adds app.project and the item, layer and effect shapes to the current global, where `app`
// exists; false on failure.
bool installScriptProject(JSContext* cx);

}  // namespace host
