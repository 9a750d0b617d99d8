// More of the scripting object model over the project: a comp's size and times and its new null
// layers (comp.layers.addNull), a layer's name, 3D switch, label, in point, index and place
// (moveBefore), its transform group's position (setValue, setValueAtTime with linear keys), an
// effect's name, and a parameter's expression. Every edit is recorded for undo.
#pragma once

struct duk_hthread;

namespace host {

// Adds the natives (__fllayers) to a context; layerPrelude() then extends the shapes of
// script_project.cpp, once its prelude has run.
void installScriptLayers(duk_hthread* ctx);
const char* layerPrelude();

}  // namespace host
