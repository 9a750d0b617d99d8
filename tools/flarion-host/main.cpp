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
               "  objinfo FILE     what the particle model reader makes of an OBJ file\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  const std::string verb = argv[1];
  if (verb == "info" && argc == 3) return flhost::info(argv[2]);
  if (verb == "objinfo" && argc == 3) return flhost::objinfo(argv[2]);
  usage();
  return 2;
}
