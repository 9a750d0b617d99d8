/* Preloaded into flarion-host by the tests: the system refuses to narrow the process to some of
   its processors, as a sandbox that forbids the call does. */
#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>

int sched_setaffinity(pid_t pid, size_t size, const cpu_set_t* set) {
  (void)pid;
  (void)size;
  (void)set;
  errno = EPERM;
  return -1;
}
