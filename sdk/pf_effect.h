/* The effect interface of the host: commands, error codes, flags and the records
   handed to EffectMain. Our own declaration, grown with what the plug-ins use. */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "sp_basic.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the contract between the host and an effect. The host calls one entry function with a
   command number, the input record PF_InData, the answer record PF_OutData, the parameters, an
   output layer and an extra whose type depends on the command. An effect answers by filling
   PF_OutData and returning an error code, and reaches back into the host through the callback
   tables and the suite pointer held in PF_InData. Handles for global, sequence and frame data
   appear in both records, so state can outlive a call. The host shares these layouts, so field
   order and widths must stay. */
typedef int32_t PF_Err;
typedef int32_t A_Err;
typedef int32_t PF_Cmd;
typedef char A_char;
typedef unsigned char A_u_char;
typedef uint8_t A_Boolean;
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int32_t PF_Fixed;
typedef void* PF_ProgPtr;
typedef void* PF_PluginDataPtr;
/* PF_HandleRec has no definition in this header, so the handle cannot be read through directly;
   its bytes are reached with host_lock_handle and their number comes from host_get_handle_size. */
typedef struct PF_HandleRec* PF_Handle;

/* A rational time: value / scale seconds. */
typedef struct A_Time { int32_t value; uint32_t scale; } A_Time;

typedef struct PF_Point { int32_t h, v; } PF_Point;
typedef struct PF_Rect { int32_t left, top, right, bottom; } PF_Rect;
typedef struct PF_RationalScale { int32_t num; uint32_t den; } PF_RationalScale;
typedef struct PF_SpecVersion { int16_t major, minor; } PF_SpecVersion;

/* Error codes. */
enum {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_INVALID_INDEX = 513,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_INVALID_CALLBACK = 515,
  PF_Err_BAD_CALLBACK_PARAM = 516,
  /* A cancel is non-zero like the failures, so code that stops on the first non-zero result stops
     on it too; pass it back rather than turning it into PF_Err_NONE. */
  PF_Interrupt_CANCEL = 517,
  PF_Err_CANNOT_PARSE_KEYFRAME_TEXT = 518
};

/* Command numbers. */
enum {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_UNUSED_0 = 2,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SEQUENCE_SETUP = 5,
  PF_Cmd_SEQUENCE_RESETUP = 6,
  PF_Cmd_SEQUENCE_FLATTEN = 7,
  PF_Cmd_SEQUENCE_SETDOWN = 8,
  PF_Cmd_DO_DIALOG = 9,
  PF_Cmd_FRAME_SETUP = 10,
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
  PF_Cmd_USER_CHANGED_PARAM = 13,
  PF_Cmd_UPDATE_PARAMS_UI = 14,
  PF_Cmd_EVENT = 15,
  PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
  PF_Cmd_COMPLETELY_GENERAL = 17,
  PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
  PF_Cmd_AUDIO_RENDER = 19,
  PF_Cmd_AUDIO_SETUP = 20,
  PF_Cmd_AUDIO_SETDOWN = 21,
  PF_Cmd_ARBITRARY_CALLBACK = 22,
  /* Smart rendering takes two steps: this command settles which input and area are needed, then
     PF_Cmd_SMART_RENDER or PF_Cmd_SMART_RENDER_GPU makes the pixels. */
  PF_Cmd_SMART_PRE_RENDER = 23,
  PF_Cmd_SMART_RENDER = 24,
  PF_Cmd_RESERVED1 = 25,
  PF_Cmd_RESERVED2 = 26,
  PF_Cmd_RESERVED3 = 27,
  PF_Cmd_GET_FLATTENED_SEQUENCE_DATA = 28,
  PF_Cmd_TRANSLATE_PARAMS_TO_PREFS = 29,
  PF_Cmd_RESERVED4 = 30,
  PF_Cmd_SMART_RENDER_GPU = 31,
  PF_Cmd_GPU_DEVICE_SETUP = 32,
  PF_Cmd_GPU_DEVICE_SETDOWN = 33
};

/* Out-flags reported by global set-up. */
enum {
  PF_OutFlag_NONE = 0,
  PF_OutFlag_WIDE_TIME_INPUT = 0x2,
  PF_OutFlag_NON_PARAM_VARY = 0x4,
  PF_OutFlag_DISPLAY_ERROR_MESSAGE = 0x100,
  PF_OutFlag_PIX_INDEPENDENT = 0x400,
  PF_OutFlag_CUSTOM_UI = 0x8000,
  /* Set by a parameter-change command: the host redraws the effect controls. */
  PF_OutFlag_REFRESH_UI = 0x20000,
  PF_OutFlag_DEEP_COLOR_AWARE = 0x2000000,
  PF_OutFlag_SEND_UPDATE_PARAMS_UI = 0x4000000
};
/* These bits belong in out_flags2, the ones above in out_flags. The values overlap: 0x400 is
   PF_OutFlag_PIX_INDEPENDENT in one word and PF_OutFlag2_SUPPORTS_SMART_RENDER in the other. Both
   words are plain integers, so a bit put in the wrong one compiles and silently means something
   else. */
enum {
  PF_OutFlag2_NONE = 0,
  PF_OutFlag2_I_USE_3D_CAMERA = 0x2,
  PF_OutFlag2_I_USE_3D_LIGHTS = 0x4,
  PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 0x8,
  PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x400,
  PF_OutFlag2_FLOAT_COLOR_AWARE = 0x1000,
  PF_OutFlag2_AUTOMATIC_WIDE_TIME_INPUT = 0x20000,
  PF_OutFlag2_DEPENDS_ON_UNREFERENCED_MASKS = 0x80000,
  PF_OutFlag2_I_MIX_GUID_DEPENDENCIES = 0x200000,
  PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 = 0x2000000,
  PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 0x8000000
};

/* Application ids seen in PF_InData::appl_id. */
enum { PF_APPL_ID_AFTER_EFFECTS = 0x46584344 /* 'FXTC' */, PF_APPL_ID_PREMIERE = 0x50724D72 /* 'PrMr' */ };

/* The extra of PF_Cmd_USER_CHANGED_PARAM: the index of the parameter the user changed. */
typedef struct PF_UserChangedParamExtra {
  int32_t param_index;
} PF_UserChangedParamExtra;

/* The host's message area holds 256 bytes with the terminator. */
#define PF_MAX_EFFECT_MSG_LEN 255

typedef struct PF_ParamDef PF_ParamDef;
typedef struct PF_LayerDef PF_LayerDef;

/* The print takes no buffer size, so the caller must keep the formatted text within
   PF_MAX_EFFECT_MSG_LEN bytes when it writes to return_msg. */
typedef struct PF_ANSICallbacks {
  /* The host's formatted print. The destination is a message area of PF_OutData. */
  int32_t (*sprintf)(A_char* buffer, const A_char* format, ...);
} PF_ANSICallbacks;

typedef struct PF_UtilCallbacks {
  PF_ANSICallbacks ansi;
  PF_Handle (*host_new_handle)(uint64_t size);
  void* (*host_lock_handle)(PF_Handle h);
  void (*host_unlock_handle)(PF_Handle h);
  void (*host_dispose_handle)(PF_Handle h);
  uint64_t (*host_get_handle_size)(PF_Handle h);
  /* The handle goes in by address so that the host can replace it. Use the handle as it stands
     after the call and lock it again, since a pointer from an earlier lock may no longer hold. */
  PF_Err (*host_resize_handle)(uint64_t size, PF_Handle* h);
} PF_UtilCallbacks;

typedef struct PF_InteractCallbacks {
  /* The host fills the caller's own PF_ParamDef, and a successful checkout is paired with
     checkin_param on that same record. The time asked for is what_time / time_scale seconds, so 48
     at a scale of 24 means second 2. */
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, int32_t index, int32_t what_time, int32_t time_step,
                           uint32_t time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  PF_Err (*add_param)(PF_ProgPtr effect_ref, int32_t index, PF_ParamDef* def);
  PF_Err (*abort)(PF_ProgPtr effect_ref);
  PF_Err (*progress)(PF_ProgPtr effect_ref, int32_t current, int32_t total);
  PF_Err (*register_ui)(PF_ProgPtr effect_ref, struct PF_CustomUIInfo* info);
} PF_InteractCallbacks;

typedef struct PF_InData {
  PF_InteractCallbacks inter;
  PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  int32_t quality;
  PF_SpecVersion version;
  int32_t serial_num;
  int32_t appl_id;
  int32_t num_params;
  int32_t reserved;
  int32_t what_cpu;
  int32_t what_fpu;
  int32_t current_time;
  int32_t time_step;
  int32_t total_time;
  int32_t local_time_step;
  uint32_t time_scale;
  int32_t field;
  PF_Fixed shutter_angle;
  int32_t width;
  int32_t height;
  PF_Rect extent_hint;
  int32_t output_origin_x;
  int32_t output_origin_y;
  /* The factor is num / den: at half resolution it is 1 / 2, and a distance of 100 full-size
     pixels covers 50. */
  PF_RationalScale downsample_x;
  PF_RationalScale downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  int32_t in_flags;
  PF_Handle global_data;
  PF_Handle sequence_data;
  PF_Handle frame_data;
  int32_t start_sampL;
  int32_t dur_sampL;
  int32_t total_sampL;
  SPBasicSuite* pica_basicP;
  int32_t pre_effect_source_origin_x;
  int32_t pre_effect_source_origin_y;
  PF_Fixed shutter_phase;
} PF_InData;

typedef struct PF_OutData {
  uint32_t my_version;
  A_char name[32];
  PF_Handle global_data;
  /* Counts the input layer as parameter 0, so an effect that adds five parameters reports 6. */
  int32_t num_params;
  PF_Handle sequence_data;
  int32_t flat_sdata_size;
  PF_Handle frame_data;
  int32_t width;
  int32_t height;
  PF_Point origin;
  int32_t out_flags;
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
  int32_t start_sampL;
  int32_t dur_sampL;
  int32_t out_flags2;
} PF_OutData;

/* The command entry every effect exports. */
typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

/* Registration: the host's callback receives the identity of the effect. */
typedef PF_Err (*PF_PluginDataCB2)(PF_PluginDataPtr inPtr, const A_u_char* inNameZ, const A_u_char* inMatchNameZ,
                                   const A_u_char* inCategoryZ, const A_u_char* inEntryPointNameZ, A_long inType,
                                   A_long inApiVersionMajor, A_long inApiVersionMinor, A_long inReservedInfo,
                                   const A_u_char* inSupportURLZ);
/* The plug-in hands inPtr back unchanged as the first argument of inPluginDataCallBackPtr, since
   that pointer ties the registration to the host's own record. */
typedef PF_Err (*PF_PluginDataEntryFunc2)(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                          SPBasicSuite* inSPBasicSuitePtr, const char* inHostName,
                                          const char* inHostVersion);

#ifdef __cplusplus
}
#endif
