/*
 * Gives finished files their names one by one, once standardOutputWent has confirmed the printed
 * text, and stops at the first failure.
 */
#include "tools/flarion-host/files_after_output.h"

#include <cstdio>
#include <string>

#include "tools/flarion-host/standard_output.h"

namespace flhost {

bool putInPlaceAfterOutput(const char* verb, const std::vector<host::NewFile*>& files) {
  if (!standardOutputWent(verb)) return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string error;
    if (files[i]->putInPlace(error)) continue;
    std::fprintf(stderr, "flarion-host %s: %s\n", verb, error.c_str());
    // Files before index i are not taken back, so they are named for the user.
    for (std::size_t k = 0; k < i; ++k)
      std::fprintf(stderr, "flarion-host %s: %s was put in place before it\n", verb, files[k]->path().c_str());
    return false;
  }
  return true;
}

}  // namespace flhost
