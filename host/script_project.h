// The project as the effects' scripts see it: app.project.itemByID and activeItem, a comp's
// layers and their selection, a layer's effect group and the selection of its effects, and
// showing a comp in the viewer. Layers and effects are named by their places at the time of
// the call, as the scripts the effects run use them at once.
#pragma once

struct duk_hthread;

namespace host {

// Adds app.project and the item, layer and effect shapes to a context whose `app` exists.
void installScriptProject(duk_hthread* ctx);

}  // namespace host
