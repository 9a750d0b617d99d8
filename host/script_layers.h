// More of the scripting object model over the project: a comp's size and times and its new null
// layers (comp.layers.addNull), a layer's name, 3D switch, label, in point, index and place
// (moveBefore), its transform group's position (setValue, setValueAtTime with linear keys), an
// effect's name, and a parameter's expression. Every edit is recorded for undo.
#pragma once

struct JSContext;

namespace host {

// Adds the natives (__fllayers) to the current global; layerPrelude() then extends the shapes of
// script_project.cpp, once its prelude has run. False on failure.
bool installScriptLayers(JSContext* cx);
const char* layerPrelude();

}  // namespace host
