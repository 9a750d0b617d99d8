#pragma once

namespace flhost {

// Prints what the host reads of a deliverable. 0 on success.
int info(const char* modulePath);

// Prints the model an OBJ file gives, or the reason it gives none. 0 on success.
int objinfo(const char* path);

}  // namespace flhost
