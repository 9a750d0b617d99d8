/* A steady clock the process that loads the plug-ins may offer in place of the system's:
   the exported function FL_STEADY_CLOCK_ENTRY answers nanoseconds that never go back.
   Our own declaration. */
#pragma once
#include <stdint.h>

#define FL_STEADY_CLOCK_ENTRY "FlarionSteadyClockNs"
typedef int64_t (*FL_SteadyClockEntry)(void);
