// flarion-host: the headless host's command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/flarion-host/verbs.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: flarion-host VERB ARGS\n"
               "  info MODULE      registration and property list of a deliverable\n"
               "  controls MODULE OUTDIR [--scale 1|2] [--theme light|dark]\n"
               "                   the effect's custom UI drawn into PNG files\n"
               "  params MODULE [--refuse-all]\n"
               "                   the parameter table a deliverable adds\n"
               "  objinfo FILE     what the particle model reader makes of an OBJ file\n"
               "  render PROJECT OUTDIR [--comp ID] [--frames A[-B]] [--plugins DIR]\n"
               "                   a comp of a project to PNG frames\n"
               "  draw SCENE.json OUT.png|OUT.exr [--threads N]\n"
               "                   a particle scene file rendered on the CPU to PNG or OpenEXR\n"
               "  press PROJECT --layer ID --button reset|browse|state|clear [--answer FOLDER]\n"
               "                   a button of the main effect pressed; the project saved\n"
               "  script PROJECT FILE\n"
               "                   a script run against a project with its scheduled tasks; the project saved\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  const std::string verb = argv[1];
  if (verb == "info" && argc == 3) return flhost::info(argv[2]);
  if (verb == "controls") return flhost::controls(argc - 2, argv + 2);
  if (verb == "params" && argc == 3) return flhost::params(argv[2], false);
  if (verb == "params" && argc == 4 && std::strcmp(argv[3], "--refuse-all") == 0) return flhost::params(argv[2], true);
  if (verb == "objinfo" && argc == 3) return flhost::objinfo(argv[2]);
  if (verb == "render") return flhost::render(argc - 2, argv + 2);
  if (verb == "draw") return flhost::draw(argc - 2, argv + 2);
  if (verb == "press") return flhost::press(argc - 2, argv + 2);
  if (verb == "script") return flhost::script(argc - 2, argv + 2);
  usage();
  return 2;
}
