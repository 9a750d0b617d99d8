// flarion-host: the headless host's command line.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/flarion-host/standard_output.h"
#include "tools/flarion-host/verbs.h"

namespace {

// Each verb's synopsis as the verb's own usage gives it.
void usage() {
  // The usage goes to standard error, which leaves standard output to what verbs print. The text
  // is itself the format string, so a percent sign added to it would have to be doubled.
  std::fprintf(stderr,
               "usage: flarion-host VERB ARGS\n"
               "  info MODULE      registration and property list of a deliverable\n"
               "  params MODULE [--refuse-all]\n"
               "                   the parameter table a deliverable adds\n"
               "  controls MODULE OUTDIR [--scale 1|2] [--theme light|dark] [--param N [--events FILE]]\n"
               "                   the effect's custom UI drawn into PNG files, an event script played on one row\n"
               "  objinfo MODEL.obj\n"
               "                   what the particle model reader makes of an OBJ file\n"
               "  render PROJECT OUTDIR [--comp ID] [--frames A[-B]] [--plugins DIR] [--threads N]\n"
               "         [--gpu opencl] [--exr]\n"
               "                   a comp of a project to PNG or float OpenEXR frames (frames count from 0),\n"
               "                   on the CPU or the host's OpenCL device\n"
               "  draw SCENE.json OUT.png|OUT.exr [--threads N] [--gpu opencl]\n"
               "                   a particle scene file rendered on the CPU or OpenCL to PNG or OpenEXR\n"
               "  outlines PROJECT OUTDIR --frame N [--comp ID] [--downsample D] [--plugins DIR]\n"
               "                   masks, outlines and lights the main effect reads, drawn to PNG\n"
               "  press PROJECT --layer ID (--button reset|browse|state|clear|preset | --effect K --param N)\n"
               "        [--answer PATH|cancel] [--timeout SECONDS] [--plugins DIR]\n"
               "                   a button of the main effect or of a node effect pressed, the scripts it\n"
               "                   scheduled run; the project saved\n"
               "  script PROJECT FILE [--timeout SECONDS] [--plugins DIR]\n"
               "                   a script run against a project with its scheduled tasks; the project saved\n"
               "  snapshot PROJECT --frame N [--comp ID] [--layer ID] [--effect K] [--hash-frames A-B]\n"
               "           [--plugins DIR]\n"
               "                   the node part of a main effect's snapshot at a frame, as JSON\n"
               "  prerender PROJECT [--frames A[-B]] [--comp ID] [--layer ID] [--plugins DIR]\n"
               "                   each main effect's smart pre-render per frame: rectangles, checkouts,\n"
               "                   GPU possible, key, cache file base, cache identifier bytes\n"
               "  births PROJECT OUTDIR [--frames A[-B]] [--comp ID] [--layer ID] [--plugins DIR]\n"
               "                   every system's births per main effect and frame, as CSV and a PNG scatter\n"
               "  simulate PROJECT OUTDIR [--frames A[-B]] [--comp ID] [--layer ID] [--gravity G] [--collisions]\n"
               "           [--threads N] [--save-states] [--plugins DIR]\n"
               "                   each main effect's particles per frame, directly or stepped, with scene\n"
               "                   files for draw; the stepped states saved on request\n"
               "  graph PROJECT [--comp ID] [--layer ID] [--lock] [--plugins DIR]\n"
               "                   what the node panel shows of a layer: nodes, wires, pending writes\n"
               "  panel PROJECT OUTDIR [--comp ID] [--layer ID] [--size WxH] [--dpi N] [--script EVENTS]\n"
               "        [--plugins DIR]\n"
               "                   the node panel opened on a layer, events played on its window, pictures\n"
               "                   of it and the edited project written to OUTDIR\n"
               "exit status: 0 done; 1 a failure (standard output that cannot be written among them), or a file\n"
               "that is not what the verb reads; 2 a command line the verb does not take (an option unknown,\n"
               "given twice or without its value, a value that is not whole, in range or listed)\n");
}

// Runs the verb named by argv[1], which the caller must have checked is there, and returns its
// exit status. Verbs with a fixed form have their arguments checked here. The others get the words
// after the verb: "flarion-host render a.json out" has argc 4, and render sees argc 2 with
// "a.json" as argv[0].
int dispatch(int argc, char** argv) {
  const std::string verb = argv[1];
  // The count is tested before argv[2] is read, because with no argument argv[2] is the null
  // pointer that ends argv. A count that does not fit, or an empty path, falls through to the
  // error at the end.
  if (verb == "info" && argc == 3 && *argv[2]) return flhost::info(argv[2]);
  // Passed on unchecked: argc - 2 is 0 when nothing follows the verb, so the callee has to test
  // its count before it reads a word.
  if (verb == "controls") return flhost::controls(argc - 2, argv + 2);
  if (verb == "params" && argc == 3 && *argv[2]) return flhost::params(argv[2], false);
  // The switch is taken only after the module path. With the two swapped, argv[3] is the path, the
  // comparison fails and the call ends as wrong arguments.
  if (verb == "params" && argc == 4 && *argv[2] && std::strcmp(argv[3], "--refuse-all") == 0)
    return flhost::params(argv[2], true);
  if (verb == "objinfo" && argc == 3 && *argv[2]) return flhost::objinfo(argv[2]);
  if (verb == "render") return flhost::render(argc - 2, argv + 2);
  if (verb == "draw") return flhost::draw(argc - 2, argv + 2);
  if (verb == "outlines") return flhost::outlines(argc - 2, argv + 2);
  if (verb == "press") return flhost::press(argc - 2, argv + 2);
  if (verb == "script") return flhost::script(argc - 2, argv + 2);
  if (verb == "snapshot") return flhost::snapshot(argc - 2, argv + 2);
  if (verb == "prerender") return flhost::prerender(argc - 2, argv + 2);
  if (verb == "births") return flhost::births(argc - 2, argv + 2);
  if (verb == "simulate") return flhost::simulate(argc - 2, argv + 2);
  if (verb == "graph") return flhost::graph(argc - 2, argv + 2);
  if (verb == "panel") return flhost::panel(argc - 2, argv + 2);
  // Only these three verbs can get this far under a known name, since the others return whatever
  // follows them. A new verb whose arguments are checked above belongs in this list too, or a
  // wrong count would be reported as an unknown verb.
  const bool known = verb == "info" || verb == "params" || verb == "objinfo";
  std::fprintf(stderr, "flarion-host: %s\n",
               (known ? verb + ": wrong arguments" : "unknown verb \"" + verb + "\"").c_str());
  usage();
  return 2;
}

}  // namespace

// Sets up the handling of standard output before a verb can print, runs the verb, and checks the
// output last, when its lines have been written. The exit status is the verb's own unless an
// exception or lost output turns it into 1.
int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  // A reader of standard output that has gone is a failed write like any other ("Broken pipe"),
  // not a signal that ends the verb between a file written beside its name and its rename.
  std::signal(SIGPIPE, SIG_IGN);
  // Without the stream that keeps the reason (no memory for it), the check below reads it from
  // the last flush.
  flhost::keepStandardOutputFailures();
  // Starts as a failure, so both handlers below only have to print: an exception leaves dispatch
  // before the assignment happens.
  int status = 1;
  // The verbs answer every failure they know of; this is the last word on any other.
  try {
    status = dispatch(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "flarion-host %s: failed: %s\n", argv[1], e.what());
  } catch (...) {
    // Reached by a thrown object that does not derive from std::exception, which has no text to
    // show.
    std::fprintf(stderr, "flarion-host %s: failed\n", argv[1]);
  }
  // What a verb prints is part of its work: printed lines that never went out fail it.
  if (!flhost::standardOutputWent(argv[1]) && status == 0) status = 1;
  // A status that was already set is kept: a usage error stays 2 even when output was lost as
  // well, while 0 with lost output has become 1. The output check comes first in the condition
  // above, so it runs after failed verbs too.
  return status;
}
