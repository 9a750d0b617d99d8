/* What the editors ask of the desktop on Linux: the window a popup menu belongs to, the
   menu itself, the pointer, the window's DPI, the double-click time and a steady clock.
   Whatever process loads the plug-ins may offer this table through the exported entry
   FL_WINDOW_STAND_IN_ENTRY; without it the plug-ins go on with no menus and the system
   clock. Our own declaration. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FL_WindowStandIn {
  /* The calling thread's active window, else null. */
  void* (*ActiveWindow)(void);
  /* The window in front, else null; `own` is set when the calling thread owns it. */
  void* (*ForegroundWindow)(int32_t* own);
  /* The pointer in screen pixels; 0 when unknown. */
  int32_t (*CursorPosition)(int32_t* x, int32_t* y);
  /* The window's dots per inch; 0 when unknown. */
  uint32_t (*DpiForWindow)(void* window);
  /* Shows a popup menu of `count` UTF-16 items (identifiers 1..count) at a screen position
     and waits: the chosen identifier, 0 when dismissed, -1 when no menu can be made. */
  int32_t (*TrackPopupMenu)(void* owner, const uint16_t* const* items, int32_t count, int32_t x, int32_t y);
  /* The desktop's double-click time in milliseconds. */
  uint32_t (*DoubleClickTime)(void);
  /* Nanoseconds of a clock that never goes back. */
  int64_t (*SteadyNow)(void);
} FL_WindowStandIn;

#define FL_WINDOW_STAND_IN_ENTRY "FlarionWindowStandIn"
typedef const FL_WindowStandIn* (*FL_WindowStandInEntry)(void);

#ifdef __cplusplus
}
#endif
