/* AEGP suites for what a layer holds besides its effects: masks ("AEGP Layer Mask Suite"),
   a light's kind ("AEGP Light Suite") and a text layer's glyph outlines ("AEGP Text Layer
   Suite"). Our own declaration; each table lists only the calls in use, in a fixed order. */
#pragma once
#include "aegp_scene.h"
#include "pf_path.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _AEGP_TextOutlines* AEGP_TextOutlinesH;

/* Mask modes: 0 none, then add, subtract, intersect, lighten, darken, difference, accum. */
typedef int32_t PF_MaskMode;
enum { PF_MaskMode_NONE = 0, PF_MaskMode_ADD = 1, PF_MaskMode_ACCUM = 7 };

typedef int32_t AEGP_MaskFeatherFalloff;
enum { AEGP_MaskFeatherFalloff_SMOOTH = 0, AEGP_MaskFeatherFalloff_LINEAR = 1 };

/* Streams of a mask (AEGP_GetNewMaskStream). */
typedef int32_t AEGP_MaskStream;
enum {
  AEGP_MaskStream_OUTLINE = 400,
  AEGP_MaskStream_OPACITY = 401,
  AEGP_MaskStream_FEATHER = 402,
  AEGP_MaskStream_EXPANSION = 403
};

typedef int32_t AEGP_LightType;
enum {
  AEGP_LightType_PARALLEL = 0,
  AEGP_LightType_SPOT = 1,
  AEGP_LightType_POINT = 2,
  AEGP_LightType_AMBIENT = 3
};

/* A light layer's own streams (AEGP_GetLayerStreamValue). */
enum {
  AEGP_LayerStream_INTENSITY = 16,
  AEGP_LayerStream_COLOR = 17,
  AEGP_LayerStream_CONE_ANGLE = 18,
  AEGP_LayerStream_CONE_FEATHER = 19,
  AEGP_LayerStream_SHADOW_DARKNESS = 20,
  AEGP_LayerStream_SHADOW_DIFFUSION = 21,
  AEGP_LayerStream_CASTS_SHADOWS = 28,
  AEGP_LayerStream_LIGHT_FALLOFF_TYPE = 40,
  AEGP_LayerStream_LIGHT_FALLOFF_START = 41,
  AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE = 42
};

#define kAEGPMaskSuite "AEGP Layer Mask Suite"
#define kAEGPMaskSuiteVersion7 7

typedef struct AEGP_MaskSuite7 {
  A_Err (*AEGP_GetLayerNumMasks)(AEGP_LayerH aegp_layerH, A_long* num_masksPL);
  /* A new reference, disposed with AEGP_DisposeMask. */
  A_Err (*AEGP_GetLayerMaskByIndex)(AEGP_LayerH aegp_layerH, A_long mask_indexL, AEGP_MaskRefH* maskPH);
  A_Err (*AEGP_DisposeMask)(AEGP_MaskRefH maskH);
  A_Err (*AEGP_GetMaskInvert)(AEGP_MaskRefH maskH, A_Boolean* invertPB);
  A_Err (*AEGP_GetMaskMode)(AEGP_MaskRefH maskH, PF_MaskMode* modeP);
  A_Err (*AEGP_GetMaskID)(AEGP_MaskRefH maskH, AEGP_MaskIDVal* id_valP);
  /* Null in hosts that predate feather falloff. */
  A_Err (*AEGP_GetMaskFeatherFalloff)(AEGP_MaskRefH maskH, AEGP_MaskFeatherFalloff* feather_falloffP);
} AEGP_MaskSuite7;

#define kAEGPLightSuite "AEGP Light Suite"
#define kAEGPLightSuiteVersion2 2

typedef struct AEGP_LightSuite2 {
  A_Err (*AEGP_GetLightType)(AEGP_LayerH light_layerH, AEGP_LightType* light_typeP);
} AEGP_LightSuite2;

#define kAEGPTextLayerSuite "AEGP Text Layer Suite"
#define kAEGPTextLayerSuiteVersion1 1

typedef struct AEGP_TextLayerSuite1 {
  /* The glyph outlines of a text layer at a layer time, in layer pixels; disposed with
     AEGP_DisposeTextOutlines, which also ends every outline handed out from them. */
  A_Err (*AEGP_GetNewTextOutlines)(AEGP_LayerH layerH, const A_Time* layer_time, AEGP_TextOutlinesH* outlinesPH);
  A_Err (*AEGP_DisposeTextOutlines)(AEGP_TextOutlinesH outlinesH);
  A_Err (*AEGP_GetNumTextOutlines)(AEGP_TextOutlinesH outlinesH, A_long* num_outlinesPL);
  A_Err (*AEGP_GetIndexedTextOutline)(AEGP_TextOutlinesH outlinesH, A_long path_indexL, PF_PathOutlinePtr* pathPP);
} AEGP_TextLayerSuite1;

#ifdef __cplusplus
}
#endif
