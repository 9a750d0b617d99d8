// Thread identity as the system gives it, for the checks that a call runs on the thread of a
// window of the host.
#pragma once
#include <cstdint>

namespace fl {

// The system's id of the calling thread.
uint64_t currentThreadId();

// The thread that runs a window of the host (the record the host's window handle points at);
// 0 for a null window.
uint64_t windowThreadId(const void* window);

}  // namespace fl
