#pragma once

// Every verb answers 0 on success, 1 for a failure or a file it refuses, and 2 for a command line
// it does not take (an option unknown, repeated or without its value, a value that is not whole,
// in range or listed), after printing why.
namespace flhost {

// Prints what the host reads of a deliverable. 0 on success.
int info(const char* modulePath);

// Draws the custom UI of a module's effect into PNG files: controls MODULE OUTDIR
// [--scale S] [--theme light|dark] [--param N [--events FILE]], both themes at 1x and 2x by
// default. 0 on success.
// Takes a module until projects exist; then it draws the effects of a project's layers.
int controls(int argc, char** argv);

// Prints the parameter table a deliverable adds; with refuseAll the host refuses every
// row once, so the stand-ins show. 0 on success.
int params(const char* modulePath, bool refuseAll);

// Prints the model an OBJ file gives, or the reason it gives none. 0 on success.
int objinfo(const char* path);

// Renders a comp of a project to PNG frames: render PROJECT OUTDIR [--comp ID]
// [--frames A[-B]] [--plugins DIR] [--threads N] [--gpu opencl] [--exr]. 0 on success.
int render(int argc, char** argv);

// Draws a particle scene file through the render build and the CPU renderer (or OpenCL) into a
// PNG, or an OpenEXR image of floats, as OUT ends in ".png" or ".exr": draw SCENE.json
// OUT.png|OUT.exr [--threads N] [--gpu opencl]. 0 on success.
int draw(int argc, char** argv);

// Draws what each main effect of a comp reads of its layer at one frame (clip masks, emission
// and text outlines, lights) into PNG files and prints the counts: outlines PROJECT OUTDIR
// --frame N [--comp ID] [--downsample D] [--plugins DIR]. 0 on success.
int outlines(int argc, char** argv);

// Presses a button of the first main effect on a layer, or a node effect's button by its place
// and index: press PROJECT --layer ID (--button reset|browse|state|clear|preset | --effect K
// --param N) [--answer PATH|cancel] [--timeout SECONDS] [--plugins DIR]. Prints the effect's
// message, runs the scripts it scheduled and saves the project. 0 on success.
int press(int argc, char** argv);

// Runs a script against a project, then the tasks it scheduled, and saves the project:
// script PROJECT FILE [--timeout SECONDS] [--plugins DIR]; the host knows the parameters of the folder's effects.
// Prints the script's result. 0 on success.
int script(int argc, char** argv);

// Captures the node part of one main-effect instance's snapshot at a frame and prints it as JSON:
// snapshot PROJECT --frame N [--comp ID] [--layer ID] [--effect K] [--hash-frames A-B]
// [--plugins DIR]. 0 on success.
int snapshot(int argc, char** argv);

// Runs the smart pre-render of each main effect of a comp at each frame through the real module
// and prints its answer: prerender PROJECT [--frames A[-B]] [--comp ID] [--layer ID]
// [--plugins DIR]. 0 on success.
int prerender(int argc, char** argv);
// Writes the births of the Emitters of each main effect of a comp, per layer and frame, as CSV
// and as a PNG scatter over the layer: births PROJECT OUTDIR [--frames A[-B]] [--comp ID]
// [--layer ID] [--plugins DIR]. 0 on success.
int births(int argc, char** argv);

// The particles of each main effect's frames, directly or stepped (--gravity G, --collisions),
// with a scene file per frame for draw; --save-states saves the stepped states: simulate PROJECT
// OUTDIR [--frames A[-B]] [--comp ID] [--layer ID] [--gravity G] [--collisions] [--threads N]
// [--save-states] [--plugins DIR]. 0 on success.
int simulate(int argc, char** argv);
// Prints what the node panel shows of a layer (read through the panel's host side, repaired as
// its view does): graph PROJECT [--comp ID] [--layer ID] [--lock] [--plugins DIR]. Without
// --layer, the first layer with the main effect; --lock, which needs --layer, shows that layer
// as a panel locked on it. 0 on success.
int graph(int argc, char** argv);
// Opens the node panel on a project through Window > Flarion, plays an events file on its window
// and saves the project: panel PROJECT OUTDIR [--comp ID] [--layer ID] [--size WxH] [--dpi N]
// [--script EVENTS] [--plugins DIR] (docs/panel-events.md). Writes OUTDIR/NAME.png at each
// `paint NAME`, OUTDIR/last.png at the end and OUTDIR/project.json, all put in place once what it
// printed went out; prints the host's alerts and undo steps. 0 on success; 1 for a bad events file
// or a failure, standard output among them (nothing saved); 2 for bad arguments.
int panel(int argc, char** argv);

}  // namespace flhost
