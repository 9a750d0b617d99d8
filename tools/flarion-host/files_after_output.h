// A verb's saves put in place only after what it printed went out: a verb that ends with status 1
// for its standard output has saved nothing since the last check.
#pragma once
#include <vector>

#include "host/replace_file.h"

namespace flhost {

// Flushes standard output and, once all that was written to it went out, puts the new files in
// place in their order. False after saying why on standard error (the failed output, or the file
// that could not be put in place, with those before it named as in place); what was not put in
// place stays waiting, removed as its NewFile goes.
bool putInPlaceAfterOutput(const char* verb, const std::vector<host::NewFile*>& files);

}  // namespace flhost
