/*
 * Supplies the kernel's id of the calling thread and the id stored in a window's record.
 */
#include "platform/threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "aegp_utility.h"

namespace fl {

uint64_t currentThreadId() { return uint64_t(::syscall(SYS_gettid)); }

uint64_t windowThreadId(const void* window) {
  return window ? static_cast<const AEGP_PlatformWindow*>(window)->thread_id : 0;
}

}  // namespace fl
