#pragma once

namespace flhost {

// Prints what the host reads of a deliverable. 0 on success.
int info(const char* modulePath);

}  // namespace flhost
