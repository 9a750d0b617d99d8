/* What a general plug-in of the host uses: its entry point, the menu commands, the hooks the
   host calls (command, update-menu, idle, death, create-panel) and the dockable panels of the
   workspace. Our own declarations of what the node panel calls. */
#pragma once
#include "aegp_utility.h"
#include "sp_basic.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The entry of a general plug-in: called once after loading. */
typedef A_Err (*AEGP_EntryPointFunc)(struct SPBasicSuite* pica_basicP, A_long major_versionL,
                                     A_long minor_versionL, AEGP_PluginID aegp_plugin_id,
                                     AEGP_GlobalRefcon* global_refconP);
#define AEGP_ENTRY_POINT_NAME "EntryPointFunc"

typedef int32_t AEGP_Command;
typedef void* AEGP_CommandRefcon;
typedef void* AEGP_UpdateMenuRefcon;
typedef void* AEGP_IdleRefcon;
typedef void* AEGP_DeathRefcon;
typedef void* AEGP_CreatePanelRefcon;
typedef void* AEGP_PanelRefcon;
typedef struct _AEGP_PanelH* AEGP_PanelH;
typedef struct _AEGP_FlyoutMenu* AEGP_FlyoutMenuH;
/* The container window the host gives a panel: a window of the desktop stand-in. */
typedef void* AEGP_PlatformViewRef;
typedef int32_t AEGP_WindowType;

enum { AEGP_Menu_WINDOW = 7 };
enum { AEGP_MENU_INSERT_SORTED = -2, AEGP_MENU_INSERT_AT_BOTTOM = -1, AEGP_MENU_INSERT_AT_TOP = 0 };
enum { AEGP_HP_BeforeAE = 1, AEGP_HP_AfterAE = 2 };
#define AEGP_Command_ALL ((AEGP_Command)0)

typedef A_Err (*AEGP_CommandHook)(AEGP_GlobalRefcon plugin_refconP, AEGP_CommandRefcon refconP,
                                  AEGP_Command command, int32_t hook_priority, A_Boolean already_handledB,
                                  A_Boolean* handledPB);
typedef A_Err (*AEGP_UpdateMenuHook)(AEGP_GlobalRefcon plugin_refconP, AEGP_UpdateMenuRefcon refconP,
                                     AEGP_WindowType active_window);
/* max_sleepPL: the longest the host may wait before the next idle call, in milliseconds; a hook
   may lower it. */
typedef A_Err (*AEGP_IdleHook)(AEGP_GlobalRefcon plugin_refconP, AEGP_IdleRefcon refconP, A_long* max_sleepPL);
typedef A_Err (*AEGP_DeathHook)(AEGP_GlobalRefcon plugin_refconP, AEGP_DeathRefcon refconP);

typedef struct AEGP_PanelFunctions1 {
  /* sizesP: count pairs of width and height; *countP in: room, out: pairs written. */
  A_Err (*GetSnapSizes)(AEGP_PanelRefcon refcon, int32_t* sizesP, A_long* countP);
  A_Err (*PopulateFlyout)(AEGP_PanelRefcon refcon, AEGP_FlyoutMenuH itemsP, A_long* countP);
  A_Err (*DoFlyoutCommand)(AEGP_PanelRefcon refcon, AEGP_Command command);
} AEGP_PanelFunctions1;

typedef A_Err (*AEGP_CreatePanelHook)(AEGP_GlobalRefcon plugin_refconP, AEGP_CreatePanelRefcon refconP,
                                      AEGP_PlatformViewRef container, AEGP_PanelH panelH,
                                      AEGP_PanelFunctions1* outFunctionTable, AEGP_PanelRefcon* outRefcon);

#define kAEGPCommandSuite "AEGP Command Suite"
#define kAEGPCommandSuiteVersion1 1

typedef struct AEGP_CommandSuite1 {
  A_Err (*AEGP_GetUniqueCommand)(AEGP_Command* unique_commandP);
  /* after_itemL: a place in the menu or AEGP_MENU_INSERT_SORTED. */
  A_Err (*AEGP_InsertMenuCommand)(AEGP_Command command, const A_char* nameZ, int32_t menu_id, A_long after_itemL);
  A_Err (*AEGP_EnableCommand)(AEGP_Command command);
  A_Err (*AEGP_DisableCommand)(AEGP_Command command);
  A_Err (*AEGP_CheckMarkMenuCommand)(AEGP_Command command, A_Boolean checkB);
} AEGP_CommandSuite1;

#define kAEGPRegisterSuite "AEGP Register Suite"
#define kAEGPRegisterSuiteVersion6 6

typedef struct AEGP_RegisterSuite6 {
  A_Err (*AEGP_RegisterCommandHook)(AEGP_PluginID plugin_id, int32_t hook_priority, AEGP_Command command,
                                    AEGP_CommandHook command_hook_func, AEGP_CommandRefcon refconP);
  A_Err (*AEGP_RegisterUpdateMenuHook)(AEGP_PluginID plugin_id, AEGP_UpdateMenuHook update_menu_hook_func,
                                       AEGP_UpdateMenuRefcon refconP);
  A_Err (*AEGP_RegisterDeathHook)(AEGP_PluginID plugin_id, AEGP_DeathHook death_func, AEGP_DeathRefcon refconP);
  A_Err (*AEGP_RegisterIdleHook)(AEGP_PluginID plugin_id, AEGP_IdleHook idle_func, AEGP_IdleRefcon refconP);
} AEGP_RegisterSuite6;

#define kAEGPWorkspacePanelSuite "AEGP Workspace Panel Suite"
#define kAEGPWorkspacePanelSuiteVersion1 1

typedef struct AEGP_WorkspacePanelSuite1 {
  /* paints_backgroundB: the host paints the panel's background before the plug-in draws. */
  A_Err (*AEGP_RegisterCreatePanelHook)(AEGP_PluginID plugin_id, const A_char* utf8_match_nameZ,
                                        AEGP_CreatePanelHook create_panel_func, AEGP_CreatePanelRefcon refconP,
                                        A_Boolean paints_backgroundB);
  A_Err (*AEGP_UnRegisterCreatePanelHook)(const A_char* utf8_match_nameZ);
  A_Err (*AEGP_SetTitle)(AEGP_PanelH panelH, const A_char* utf8_nameZ);
  A_Err (*AEGP_ToggleVisibility)(const A_char* utf8_match_nameZ);
  A_Err (*AEGP_IsShown)(const A_char* utf8_match_nameZ, A_Boolean* out_tabIsShownB,
                        A_Boolean* out_panelIsFrontmostB);
} AEGP_WorkspacePanelSuite1;

#ifdef __cplusplus
}
#endif
