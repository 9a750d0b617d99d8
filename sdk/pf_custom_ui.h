/* Custom UIs of effects: registration, the events the host sends to a custom UI, the
   suite that turns an event's context into a drawing, and the host's panel colours.
   Our own declaration of what the plug-ins call. */
#pragma once
#include "drawbot.h"
#include "pf_effect.h"
#include "pf_world.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Where a custom UI lives; an effect asks for the ones it draws. */
enum { PF_CustomEFlag_NONE = 0, PF_CustomEFlag_COMP = 1, PF_CustomEFlag_LAYER = 2, PF_CustomEFlag_EFFECT = 4 };

typedef struct PF_CustomUIInfo {
  int32_t events;
  int32_t comp_ui_width, comp_ui_height, comp_ui_alignment;
  int32_t layer_ui_width, layer_ui_height, layer_ui_alignment;
  int32_t preview_ui_width, preview_ui_height, preview_ui_alignment;
} PF_CustomUIInfo;

typedef int32_t PF_WindowType;
enum { PF_Window_NONE = -1, PF_Window_COMP = 0, PF_Window_LAYER = 1, PF_Window_EFFECT = 2 };

/* One window of a custom UI, as the host knows it. */
typedef struct PF_Context {
  uint32_t magic;
  PF_WindowType w_type;
  void* host_ref; /* the host's own record */
  /* Kept by the host for as long as the window lives and left to the plug-in. */
  uint64_t plugin_state[4];
} PF_Context;
typedef PF_Context* PF_ContextH;

typedef int32_t PF_EventType;
enum {
  PF_Event_NEW_CONTEXT = 0,
  PF_Event_ACTIVATE = 1,
  PF_Event_DO_CLICK = 2,
  PF_Event_DRAG = 3,
  PF_Event_DRAW = 4,
  PF_Event_DEACTIVATE = 5,
  PF_Event_CLOSE_CONTEXT = 6,
  PF_Event_IDLE = 7,
  PF_Event_KEYDOWN = 8,
  PF_Event_ADJUST_CURSOR = 9
};

/* Which part of the effect-controls row an event concerns. */
typedef int32_t PF_EffectArea;
enum { PF_EA_NONE = 0, PF_EA_PARAM_TITLE = 1, PF_EA_CONTROL = 2 };

typedef int32_t PF_CursorType;
enum {
  PF_Cursor_HOST_DEFAULT = 0,
  PF_Cursor_PEN_ADD = 16,    /* a pen that adds a point */
  PF_Cursor_PEN_DELETE = 17, /* a pen that removes one */
  PF_Cursor_FINGER_POINTER = 23
};

/* What the plug-in answers in evt_out_flags: it took the event; the host should redraw now. */
enum { PF_EO_NONE = 0, PF_EO_HANDLED_EVENT = 1, PF_EO_UPDATE_NOW = 8 };

/* Modifier keys of a click or drag. */
enum { PF_Mod_SHIFT_KEY = 0x200, PF_Mod_OPT_ALT_KEY = 0x800 };

/* A click, and the drags that follow it while the click asked for them (send_drag): the host
   hands the click's four continuation words back on each drag, and flags the last one. */
typedef struct PF_DoClickEventInfo {
  uint32_t when;
  PF_Point screen_point;
  int32_t num_clicks;
  int32_t modifiers;
  int32_t send_drag;
  int32_t last_time; /* set on the drag that ends the gesture */
  uint64_t continue_refcon[4];
} PF_DoClickEventInfo;

typedef struct PF_DrawEventInfo {
  PF_Rect update_rect;
  int32_t depth;
} PF_DrawEventInfo;

typedef struct PF_AdjustCursorEventInfo {
  PF_Point screen_point;
  int32_t modifiers;
  PF_CursorType set_cursor;
} PF_AdjustCursorEventInfo;

typedef union PF_EventUnion {
  PF_DoClickEventInfo do_click;
  PF_DrawEventInfo draw;
  PF_AdjustCursorEventInfo adjust_cursor;
} PF_EventUnion;

/* The row of the effect controls an event belongs to. */
typedef struct PF_EffectWindowInfo {
  int32_t index; /* parameter index */
  PF_EffectArea area;
  PF_Rect current_frame;
  PF_Rect param_title_frame;
  int32_t horiz_offset;
} PF_EffectWindowInfo;

/* The `extra` argument of PF_Cmd_EVENT. */
typedef struct PF_EventExtra {
  PF_ContextH contextH;
  PF_EventType e_type;
  PF_EventUnion u;
  PF_EffectWindowInfo effect_win;
  int32_t evt_in_flags;
  int32_t evt_out_flags;
} PF_EventExtra;

#define kPFEffectCustomUISuite "PF Effect Custom UI Suite"
#define kPFEffectCustomUISuiteVersion2 2
typedef struct PF_EffectCustomUISuite2 {
  /* The drawing of a context during a draw event. */
  PF_Err (*PF_GetDrawingReference)(PF_ContextH context, DRAWBOT_DrawRef* drawing);
} PF_EffectCustomUISuite2;

typedef struct PF_App_Color { uint16_t red, green, blue; } PF_App_Color;

/* The host's interface colours by number; 2 is the text of its panels. */
typedef int32_t PF_App_ColorType;
enum { PF_App_Color_TEXT = 2 };

#define kPFAppSuite "PF AE App Suite"
#define kPFAppSuiteVersion1 1
typedef struct PFAppSuite1 {
  /* The background colour of the host's panels. */
  PF_Err (*PF_AppGetBgColor)(PF_App_Color* color);
  /* One of the host's interface colours. */
  PF_Err (*PF_AppGetColor)(PF_App_ColorType type, PF_App_Color* color);
  /* Asks the host to redraw a rectangle of a custom-UI window, the whole window when null. */
  PF_Err (*PF_InvalidateRect)(PF_ContextH context, const PF_Rect* rect);
  /* The host's colour picker, modal: the chosen colour, or an error when cancelled. The
     sample is what it opens with; use_ws asks for the project's working space. */
  PF_Err (*PF_AppColorPickerDialog)(const char* title, const PF_PixelFloat* sample, uint8_t use_ws,
                                    PF_PixelFloat* result);
} PFAppSuite1;

#ifdef __cplusplus
}
#endif
