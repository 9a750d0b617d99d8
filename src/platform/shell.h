// Opens a document or web address with the desktop's default program.
#pragma once
#include <cstdint>

namespace fl {

// Above 32 when the opener was started; 32 or less on failure (2: nothing to open).
// The target is handed to the opener as one argument and never passes through a shell.
intptr_t shellOpen(const char* target);

}  // namespace fl
