/* What the editors ask of the desktop on Linux: the window a popup menu belongs to, the
   menu itself, the pointer, the window's DPI, the double-click time and a steady clock.
   Whatever process loads the plug-ins may offer this table through the exported entry
   FL_WINDOW_STAND_IN_ENTRY; without it the plug-ins go on with no menus and the system
   clock. Our own declaration. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t (*FL_WindowProc)(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

/* Window messages. Pointer messages: lparam holds the client x in its low and y in its high 16
   bits (signed), wparam the key state (FL_MK_*); the wheels add the signed delta (120 a notch)
   in wparam's high 16 bits. Key down: wparam FL_VK_*. Set cursor: lparam 1 when the pointer is
   in the client area. */
enum {
  FL_MSG_SIZE = 1,
  FL_MSG_PAINT,
  FL_MSG_ERASE,
  FL_MSG_SETCURSOR,
  FL_MSG_KEYDOWN,
  FL_MSG_MOUSEMOVE,
  FL_MSG_LBUTTONDOWN,
  FL_MSG_LBUTTONDBLCLK,
  FL_MSG_LBUTTONUP,
  FL_MSG_RBUTTONDOWN,
  FL_MSG_RBUTTONUP,
  FL_MSG_MBUTTONDOWN,
  FL_MSG_MBUTTONUP,
  FL_MSG_MOUSEWHEEL,
  FL_MSG_MOUSEHWHEEL,
  FL_MSG_CAPTURELOST,
  FL_MSG_MOUSELEAVE,
  FL_MSG_NCDESTROY
};
enum { FL_MK_SHIFT = 0x4, FL_MK_CONTROL = 0x8 };
/* Key codes; a letter or a digit is its upper-case character. */
enum {
  FL_VK_BACKSPACE = 8,
  FL_VK_TAB = 9,
  FL_VK_RETURN = 13,
  FL_VK_ESCAPE = 27,
  FL_VK_SPACE = 32,
  FL_VK_LEFT = 37,
  FL_VK_UP = 38,
  FL_VK_RIGHT = 39,
  FL_VK_DOWN = 40,
  FL_VK_DELETE = 46
};
enum { FL_KEY_SHIFT = 1, FL_KEY_CTRL = 2, FL_KEY_ALT = 4 };
enum { FL_CURSOR_ARROW = 0, FL_CURSOR_HAND = 1, FL_CURSOR_MOVE = 2, FL_CURSOR_CROSS = 3 };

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

  /* The windows of the host (panel containers). A window has named properties, an installed
     procedure (null: the default one), a client size, invalid areas to paint, and is painted
     between BeginPaint and EndPaint with one 32-bit top-down copy of its client pixels. */
  int32_t (*WindowExists)(void* window);
  void* (*GetWindowProperty)(void* window, const char* name);
  /* A null value removes the property; 0 when the window does not exist. */
  int32_t (*SetWindowProperty)(void* window, const char* name, void* value);
  FL_WindowProc (*GetWindowProc)(void* window);
  /* Installs a procedure and answers the one it replaced. */
  FL_WindowProc (*SetWindowProc)(void* window, FL_WindowProc proc);
  intptr_t (*DefaultWindowProc)(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
  int32_t (*ClientSize)(void* window, int32_t* width, int32_t* height);
  /* The window's per-window DPI call, null when the system has none; else DeviceContextDpi. */
  uint32_t (*WindowDpi)(void* window);
  uint32_t (*DeviceContextDpi)(void* window);
  /* Marks the whole client area for repainting, without erasing. */
  void (*InvalidateWindow)(void* window);
  /* A device context to paint into, null when there is none. */
  void* (*BeginPaint)(void* window);
  void (*CopyPixels)(void* dc, const uint32_t* pixels, int32_t width, int32_t height);
  void (*EndPaint)(void* window);
  /* Asks for FL_MSG_MOUSELEAVE when the pointer leaves the window; 0 when refused. */
  int32_t (*TrackLeave)(void* window);
  void (*SetCapture)(void* window);
  void (*ReleaseCapture)(void);
  void* (*CaptureWindow)(void);
  void* (*FocusWindow)(void);
  void (*SetFocus)(void* window);
  /* FL_KEY_SHIFT, FL_KEY_CTRL and FL_KEY_ALT held now. */
  uint32_t (*KeyState)(void);
  void (*DoubleClickSize)(int32_t* width, int32_t* height);
  /* Milliseconds, wrapping at 2^32. */
  uint32_t (*TickCount)(void);
  /* FL_CURSOR_*. */
  void (*SetCursor)(int32_t cursor);
} FL_WindowStandIn;

#define FL_WINDOW_STAND_IN_ENTRY "FlarionWindowStandIn"
typedef const FL_WindowStandIn* (*FL_WindowStandInEntry)(void);

#ifdef __cplusplus
}
#endif
