/* Effect parameters: the definition record handed to add_param and checkout, the
   parameter types, flags and UI flags, and the arbitrary-data callback's records.
   Our own declaration, grown with what the plug-ins use. */
#pragma once
#include <stdint.h>
#include "pf_effect.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Describes an effect's parameters and the requests about values whose format only the effect
   knows. An effect fills a PF_ParamDef, sets param_type and the matching member of its union, and
   hands it to add_param; checkout_param later fills the same kind of record with the value at a
   given time. For PF_Param_ARBITRARY_DATA the host holds just a handle, so it sends
   PF_Cmd_ARBITRARY_CALLBACK with a PF_ArbParamsExtra when a value must be made, copied, stored,
   blended, compared or turned into text. */
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef PF_Handle PF_ArbitraryH;

typedef int32_t PF_ParamType;
enum {
  PF_Param_LAYER = 0,
  PF_Param_ANGLE = 3,
  PF_Param_CHECKBOX = 4,
  PF_Param_COLOR = 5,
  PF_Param_POINT = 6,
  PF_Param_POPUP = 7,
  PF_Param_NO_DATA = 9,
  PF_Param_FLOAT_SLIDER = 10,
  PF_Param_ARBITRARY_DATA = 11,
  PF_Param_PATH = 12,
  PF_Param_GROUP_START = 13,
  PF_Param_GROUP_END = 14,
  PF_Param_BUTTON = 15
};

/* Host parameter flags (PF_ParamDef::flags). */
typedef int32_t PF_ParamFlags;
enum {
  PF_ParamFlag_CANNOT_TIME_VARY = 0x2,
  PF_ParamFlag_START_COLLAPSED = 0x20,
  PF_ParamFlag_SUPERVISE = 0x40,
  PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS = 0x80
};

/* User-interface flags (PF_ParamDef::ui_flags). */
typedef int32_t PF_ParamUIFlags;
/* The bits combine: disabled and invisible together are 0x20 | 0x200 = 0x220. PF_UpdateParamUI
   takes over the whole set, so start from the parameter's current flags or the bits left out are
   lost. */
enum { PF_PUI_TOPIC = 0x1, PF_PUI_CONTROL = 0x2, PF_PUI_DISABLED = 0x20, PF_PUI_INVISIBLE = 0x200 };

/* Layer parameter defaults. */
enum { PF_LayerDefault_MYSELF = -1, PF_LayerDefault_NONE = 0 };

/* Alpha comes first in memory, so opaque red is the bytes 255, 255, 0, 0, the same order as
   kDRAWBOT_PixelLayout_32ARGB_Straight. */
typedef struct PF_Pixel { uint8_t alpha, red, green, blue; } PF_Pixel;

/* A layer parameter as defined; a checked-out layer's pixels come through layer checkout. */
typedef struct PF_LayerParam { int32_t dephault; } PF_LayerParam;

/* The valid pair bounds the value, the slider pair only the slider's travel. Limits and default
   are floats while value is a double, so a default of 0.1 widens to about 0.1000000015 and an
   exact comparison with 0.1 fails. */
typedef struct PF_FloatSliderDef {
  PF_FpLong value;
  PF_FpLong phase;
  PF_FpShort valid_min, valid_max, slider_min, slider_max;
  PF_FpShort dephault;
  int16_t precision;
  int16_t display_flags;
  int32_t fs_flags;
} PF_FloatSliderDef;

typedef struct PF_AngleDef { PF_Fixed value, dephault, valid_min, valid_max; } PF_AngleDef;

typedef struct PF_CheckBoxDef {
  int32_t value;
  uint8_t dephault;
  uint8_t reserved;
  int16_t reserved1;
  union { const A_char* nameptr; } u; /* label */
} PF_CheckBoxDef;

/* num_choices must agree with the items in namesptr: "Off|Low|High" holds three, so value runs
   from 1 to 3 and a zero-based table is indexed with value - 1. */
typedef struct PF_PopupDef {
  int32_t value; /* 1-based */
  int16_t num_choices;
  int16_t dephault;
  union { const A_char* namesptr; } u; /* items separated by "|" */
} PF_PopupDef;

typedef struct PF_ColorDef { PF_Pixel value, dephault; } PF_ColorDef;

typedef struct PF_PointDef {
  /* A coordinate of 1.5 is stored as 1.5 * 65536 = 98304; divide by 65536.0 to keep the fraction. */
  PF_Fixed x_value, y_value; /* 16.16 */
  uint8_t reserved[3];
  uint8_t restrict_bounds;
  PF_Fixed x_dephault, y_dephault;
} PF_PointDef;

typedef struct PF_PathDef { uint32_t path_id; int32_t reserved0; int32_t dephault; } PF_PathDef;

typedef struct PF_ButtonDef {
  int32_t value;
  union { const A_char* namesptr; } u; /* label */
} PF_ButtonDef;

typedef struct PF_ArbitraryDef {
  int16_t id; /* the callback's id for this parameter */
  int16_t pad;
  PF_ArbitraryH dephault;
  PF_ArbitraryH value;
  void* refconPV;
} PF_ArbitraryDef;

typedef union PF_ParamDefUnion {
  PF_LayerParam ld;
  PF_FloatSliderDef fs_d;
  PF_AngleDef ad;
  PF_CheckBoxDef bd;
  PF_PopupDef pd;
  PF_ColorDef cd;
  PF_PointDef td;
  PF_PathDef path_d;
  PF_ButtonDef button_d;
  PF_ArbitraryDef arb_d;
} PF_ParamDefUnion;

/* change_flags: set by an effect that changed the parameter's value during an event. */
enum { PF_ChangeFlag_NONE = 0, PF_ChangeFlag_CHANGED_VALUE = 1 };

struct PF_ParamDef {
  /* One word with two uses: writing change_flags overwrites id, so the disk id cannot be read from
     the record afterwards. */
  union { int32_t id; int32_t change_flags; } uu; /* disk id when added */
  PF_ParamUIFlags ui_flags;
  int16_t ui_width;
  int16_t ui_height;
  PF_ParamType param_type;
  A_char name[32];
  PF_ParamFlags flags;
  int32_t unused;
  PF_ParamDefUnion u;
};

/* The arbitrary-data callback: what the host asks of an effect for one value. */
typedef int32_t PF_FunctionSelector;
enum {
  PF_Arbitrary_NEW_FUNC = 0,
  PF_Arbitrary_DISPOSE_FUNC = 1,
  PF_Arbitrary_COPY_FUNC = 2,
  PF_Arbitrary_FLAT_SIZE_FUNC = 3,
  PF_Arbitrary_FLATTEN_FUNC = 4,
  PF_Arbitrary_UNFLATTEN_FUNC = 5,
  PF_Arbitrary_INTERP_FUNC = 6,
  PF_Arbitrary_COMPARE_FUNC = 7,
  PF_Arbitrary_PRINT_SIZE_FUNC = 8,
  PF_Arbitrary_PRINT_FUNC = 9,
  PF_Arbitrary_SCAN_FUNC = 10
};

typedef int32_t PF_ArbCompareResult;
enum { PF_ArbCompare_EQUAL = 0, PF_ArbCompare_LESS = 1, PF_ArbCompare_MORE = 2, PF_ArbCompare_NOT_EQUAL = 3 };

typedef struct PF_ArbParamsExtra {
  /* Picks the one member of u that holds this request's arguments; the members share storage, so
     reading another misreads them. */
  PF_FunctionSelector which_function;
  int16_t id;
  int16_t padding;
  union {
    struct { void* refconPV; PF_ArbitraryH* arbPH; } new_func_params;
    struct { void* refconPV; PF_ArbitraryH arbH; } dispose_func_params;
    /* The copy needs a handle of its own. Handing back src_arbH would leave two values on one
       handle, and disposing of either would free both. */
    struct { void* refconPV; PF_ArbitraryH src_arbH; PF_ArbitraryH* dst_arbPH; } copy_func_params;
    struct { void* refconPV; PF_ArbitraryH arbH; A_u_long* flat_data_sizePLu; } flat_size_func_params;
    /* buf_sizeLu is the room at flat_dataPV, so the bytes written must not exceed it; the size
       reported for PF_Arbitrary_FLAT_SIZE_FUNC has to match what is written here. */
    struct { void* refconPV; PF_ArbitraryH arbH; A_u_long buf_sizeLu; void* flat_dataPV; } flatten_func_params;
    struct { void* refconPV; A_u_long buf_sizeLu; const void* flat_dataPV; PF_ArbitraryH* arbPH; } unflatten_func_params;
    struct {
      void* refconPV;
      PF_ArbitraryH left_arbH;
      PF_ArbitraryH right_arbH;
      /* Position between the two values, 0 at the left and 1 at the right: for 10 and 20 at 0.25 a
         linear blend gives 10 + 0.25 * 10 = 12.5. */
      PF_FpLong tF;
      PF_ArbitraryH* interpPH;
    } interp_func_params;
    struct {
      void* refconPV;
      PF_ArbitraryH a_arbH;
      PF_ArbitraryH b_arbH;
      PF_ArbCompareResult* compareP;
    } compare_func_params;
    struct { void* refconPV; PF_ArbitraryH arbH; A_u_long* print_sizePLu; } print_size_func_params;
    struct {
      void* refconPV;
      int32_t print_flags;
      PF_ArbitraryH arbH;
      A_u_long print_sizeLu;
      A_char* print_bufferPC;
    } print_func_params;
    struct { void* refconPV; const A_char* bufPC; A_u_long bytes_to_scanLu; PF_ArbitraryH* arbPH; } scan_func_params;
  } u;
} PF_ArbParamsExtra;

#ifdef __cplusplus
}
#endif
