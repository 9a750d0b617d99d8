#pragma once

namespace flhost {

// Prints what the host reads of a deliverable. 0 on success.
int info(const char* modulePath);

// Prints the parameter table a deliverable adds; with refuseAll the host refuses every
// row once, so the stand-ins show. 0 on success.
int params(const char* modulePath, bool refuseAll);

}  // namespace flhost
