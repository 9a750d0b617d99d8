/* AEGP utility and memory suites: plug-in registration, scripts, memory handles. */
#pragma once
#include "pf_effect.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t AEGP_PluginID;
typedef void* AEGP_GlobalRefcon;
typedef struct _AEGP_MemHandle* AEGP_MemHandle;
typedef uint64_t AEGP_MemSize;
typedef int32_t AEGP_MemFlag;
enum { AEGP_MemFlag_NONE = 0, AEGP_MemFlag_CLEAR = 1, AEGP_MemFlag_QUIET = 2 };

enum {
  A_Err_NONE = 0,
  A_Err_GENERIC = 1,
  A_Err_STRUCT = 2,
  A_Err_PARAMETER = 3,
  A_Err_ALLOC = 4,
  A_Err_MISSING_SUITE = 13
};

/* A window of the host. On this platform the handle AEGP_GetMainHWND gives points at this
   record, which names the thread that runs the window (the id the system gives a thread). */
typedef struct AEGP_PlatformWindow {
  uint64_t thread_id;
} AEGP_PlatformWindow;

#define kAEGPUtilitySuite "AEGP Utility Suite"
#define kAEGPUtilitySuiteVersion13 13

typedef struct AEGP_UtilitySuite13 {
  A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_name,
                                 AEGP_PluginID* plugin_id);
  /* Runs a script; result and error texts come back as memory handles the caller frees. */
  A_Err (*AEGP_ExecuteScript)(AEGP_PluginID plugin_id, const A_char* scriptZ, A_Boolean platform_encodingB,
                              AEGP_MemHandle* resultPH0, AEGP_MemHandle* errorStringPH0);
  /* Writes the host's main window (an AEGP_PlatformWindow*) to *main_hwnd. */
  A_Err (*AEGP_GetMainHWND)(void* main_hwnd);
  /* Undo groups nest: an inner group folds into the outer one; a change outside any group is
     a step of its own. */
  A_Err (*AEGP_StartUndoGroup)(const A_char* undo_nameZ);
  A_Err (*AEGP_EndUndoGroup)(void);
  /* Asks the host to call the idle hooks soon. */
  A_Err (*AEGP_CauseIdleRoutinesToBeCalled)(void);
  /* Shows the user a message of the plug-in's in an alert. */
  A_Err (*AEGP_ReportInfo)(AEGP_PluginID plugin_id, const A_char* info_stringZ);
} AEGP_UtilitySuite13;

#define kAEGPMemorySuite "AEGP Memory Suite"
#define kAEGPMemorySuiteVersion1 1

typedef struct AEGP_MemorySuite1 {
  A_Err (*AEGP_NewMemHandle)(AEGP_PluginID plugin_id, const A_char* whatZ, AEGP_MemSize size, AEGP_MemFlag flags,
                             AEGP_MemHandle* memPH);
  A_Err (*AEGP_FreeMemHandle)(AEGP_MemHandle memH);
  A_Err (*AEGP_LockMemHandle)(AEGP_MemHandle memH, void** ptrToPtr);
  A_Err (*AEGP_UnlockMemHandle)(AEGP_MemHandle memH);
  A_Err (*AEGP_GetMemHandleSize)(AEGP_MemHandle memH, AEGP_MemSize* sizeP);
  A_Err (*AEGP_ResizeMemHandle)(const A_char* whatZ, AEGP_MemSize new_size, AEGP_MemHandle memH);
} AEGP_MemorySuite1;

#ifdef __cplusplus
}
#endif
