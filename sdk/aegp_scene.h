/* AEGP suites that read the project: effects on layers, their parameter streams, layers,
   comps, items and footage. Our own declaration, grown with what the plug-ins call; each
   table lists only the calls in use, in a fixed order. */
#pragma once
#include "aegp_utility.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _AEGP_EffectRefH* AEGP_EffectRefH;
typedef struct _AEGP_StreamRefH* AEGP_StreamRefH;
typedef struct _AEGP_LayerH* AEGP_LayerH;
typedef struct _AEGP_CompH* AEGP_CompH;
typedef struct _AEGP_ItemH* AEGP_ItemH;
typedef struct _AEGP_FootageH* AEGP_FootageH;
typedef struct _AEGP_MaskRefH* AEGP_MaskRefH;
typedef struct _AEGP_ProjectH* AEGP_ProjectH;
typedef struct _AEGP_Collection2H* AEGP_Collection2H;

typedef uint32_t AEGP_LayerIDVal;
typedef uint32_t AEGP_MaskIDVal;
typedef int32_t AEGP_ItemID;
typedef int32_t PF_ParamIndex;
typedef uint16_t A_UTF16Char;

/* Item types. */
typedef int32_t AEGP_ItemType;
enum {
  AEGP_ItemType_NONE = 0,
  AEGP_ItemType_FOLDER = 1,
  AEGP_ItemType_COMP = 2,
  AEGP_ItemType_SOLID = 3,
  AEGP_ItemType_FOOTAGE = 4
};

/* Layer object types. */
typedef int32_t AEGP_ObjectType;
enum {
  AEGP_ObjectType_NONE = -1,
  AEGP_ObjectType_AV = 0,
  AEGP_ObjectType_LIGHT = 1,
  AEGP_ObjectType_CAMERA = 2,
  AEGP_ObjectType_TEXT = 3,
  AEGP_ObjectType_VECTOR = 4
};

/* What a stream holds. Groups hold no data. */
typedef int32_t AEGP_StreamType;
enum {
  AEGP_StreamType_NO_DATA = 0,
  AEGP_StreamType_ThreeD_SPATIAL = 1,
  AEGP_StreamType_ThreeD = 2,
  AEGP_StreamType_TwoD_SPATIAL = 3,
  AEGP_StreamType_TwoD = 4,
  AEGP_StreamType_OneD = 5,
  AEGP_StreamType_COLOR = 6,
  AEGP_StreamType_ARB = 7,
  AEGP_StreamType_MARKER = 8,
  AEGP_StreamType_LAYER_ID = 9,
  AEGP_StreamType_MASK_ID = 10,
  AEGP_StreamType_MASK = 11,
  AEGP_StreamType_TEXT_DOCUMENT = 12
};

/* Which clock a time handed to a stream call is on. */
typedef int32_t AEGP_LTimeMode;
enum { AEGP_LTimeMode_LayerTime = 0, AEGP_LTimeMode_CompTime = 1 };

/* Room for a stream's match name with its terminator. */
#define AEGP_MAX_STREAM_MATCH_NAME_SIZE 40

typedef double A_FpLong;
typedef struct AEGP_TwoDVal { A_FpLong x, y; } AEGP_TwoDVal;
typedef struct AEGP_ThreeDVal { A_FpLong x, y, z; } AEGP_ThreeDVal;
typedef struct AEGP_FourDVal { A_FpLong v[4]; } AEGP_FourDVal;
typedef struct AEGP_ColorVal { A_FpLong alpha, red, green, blue; } AEGP_ColorVal;

typedef union AEGP_StreamVal2 {
  AEGP_FourDVal four_d;
  AEGP_ThreeDVal three_d;
  AEGP_TwoDVal two_d;
  A_FpLong one_d;
  AEGP_ColorVal color;
  AEGP_LayerIDVal layer_id;
  AEGP_MaskIDVal mask_id;
  PF_Handle arbH; /* arbitrary data: a handle of the effect's flattened value, owned by the value */
} AEGP_StreamVal2;

/* A value taken from a stream; the caller disposes it through the stream suite. */
typedef struct AEGP_StreamValue2 {
  AEGP_StreamRefH streamH;
  AEGP_StreamVal2 val;
} AEGP_StreamValue2;

/* Streams of a layer by number (AEGP_GetNewLayerStream). A camera's point of interest is its
   anchor point. */
typedef int32_t AEGP_LayerStream;
enum {
  AEGP_LayerStream_ANCHORPOINT = 0,
  AEGP_LayerStream_POSITION = 1,
  AEGP_LayerStream_SCALE = 2,
  AEGP_LayerStream_ROTATION = 3,
  AEGP_LayerStream_ROTATE_X = 8,
  AEGP_LayerStream_ROTATE_Y = 9,
  AEGP_LayerStream_ORIENTATION = 10,
  AEGP_LayerStream_ZOOM = 11,
  AEGP_LayerStream_DEPTH_OF_FIELD = 12,
  AEGP_LayerStream_FOCUS_DISTANCE = 13,
  AEGP_LayerStream_APERTURE = 14,
  AEGP_LayerStream_BLUR_LEVEL = 15,
  AEGP_LayerStream_IRIS_SHAPE = 32,
  AEGP_LayerStream_IRIS_ROTATION = 33,
  AEGP_LayerStream_IRIS_ROUNDNESS = 34,
  AEGP_LayerStream_IRIS_ASPECT_RATIO = 35
};

typedef int16_t A_short;
/* A 4 x 4 matrix for row vectors: p' = p x M. */
typedef struct A_Matrix4 { A_FpLong mat[4][4]; } A_Matrix4;

#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPPFInterfaceSuiteVersion1 1

typedef struct AEGP_PFInterfaceSuite1 {
  A_Err (*AEGP_GetEffectLayer)(PF_ProgPtr effect_ref, AEGP_LayerH* layerPH);
  /* A new reference to the calling effect; disposed with AEGP_DisposeEffect. */
  A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref, AEGP_EffectRefH* effectPH);
  /* The camera layer the effect's comp is seen through at a comp time; null when it has none. */
  A_Err (*AEGP_GetEffectCamera)(PF_ProgPtr effect_ref, const A_Time* comp_timePT, AEGP_LayerH* camera_layerPH);
  /* That camera's placement: rows 0..2 its x, y and z axes, row 3 its position (comp space);
     the distance to the image plane and the image plane's size in pixels. */
  A_Err (*AEGP_GetEffectCameraMatrix)(PF_ProgPtr effect_ref, const A_Time* comp_timePT, A_Matrix4* camera_matrixP,
                                      A_FpLong* dst_to_image_planePF, A_short* image_plane_widthPL,
                                      A_short* image_plane_heightPL);
} AEGP_PFInterfaceSuite1;

#define kAEGPEffectSuite "AEGP Effect Suite"
#define kAEGPEffectSuiteVersion4 4

/* An installed effect, as the host numbers them for this session. */
typedef A_long AEGP_InstalledEffectKey;
#define AEGP_InstalledEffectKey_NONE 0
/* Room for an effect's match name with its terminator. */
#define AEGP_MAX_EFFECT_MATCH_NAME_SIZE 48

typedef A_long AEGP_EffectFlags;
enum { AEGP_EffectFlags_NONE = 0, AEGP_EffectFlags_ACTIVE = 1 << 0 };

typedef struct AEGP_EffectSuite4 {
  A_Err (*AEGP_GetLayerNumEffects)(AEGP_LayerH layerH, A_long* num_effectsPL);
  A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effectH);
  /* A new reference to the effect at a 0-based place in the layer's stack. */
  A_Err (*AEGP_GetLayerEffectByIndex)(AEGP_PluginID plugin_id, AEGP_LayerH layerH, A_long layer_effect_indexL,
                                      AEGP_EffectRefH* effectPH);
  A_Err (*AEGP_GetInstalledKeyFromLayerEffect)(AEGP_EffectRefH effectH, AEGP_InstalledEffectKey* installed_keyP);
  A_Err (*AEGP_GetEffectFlags)(AEGP_EffectRefH effectH, AEGP_EffectFlags* effect_flagsP);
  /* Writes at most AEGP_MAX_EFFECT_MATCH_NAME_SIZE bytes, terminator included. */
  A_Err (*AEGP_GetEffectMatchName)(AEGP_InstalledEffectKey installed_key, A_char* matchNameZ);
  /* Sets the flags under the mask to the given ones, leaving the others; an undo step. */
  A_Err (*AEGP_SetEffectFlags)(AEGP_EffectRefH effectH, AEGP_EffectFlags mask, AEGP_EffectFlags effect_flags);
  /* Adds an installed effect at the bottom of the layer's stack with its parameters' defaults;
     a new reference to it. An undo step. */
  A_Err (*AEGP_ApplyEffect)(AEGP_PluginID plugin_id, AEGP_LayerH layerH, AEGP_InstalledEffectKey installed_key,
                            AEGP_EffectRefH* effect_refPH);
  /* Removes the effect from its layer (the reference is still disposed). An undo step. */
  A_Err (*AEGP_DeleteLayerEffect)(AEGP_EffectRefH effectH);
  /* Moves the effect to a 0-based place in its layer's stack. An undo step. */
  A_Err (*AEGP_ReorderEffect)(AEGP_EffectRefH effectH, A_long effect_indexL);
  /* The installed effect after a key; NONE asks for the first, NONE answers the end. */
  A_Err (*AEGP_GetNextInstalledEffect)(AEGP_InstalledEffectKey key, AEGP_InstalledEffectKey* next_keyPH);
} AEGP_EffectSuite4;

#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPStreamSuiteVersion9 9

typedef struct AEGP_StreamSuite9 {
  /* Parameter streams start at index 1; index 0 is the effect's input layer. */
  A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effectH,
                                          PF_ParamIndex param_index, AEGP_StreamRefH* streamPH);
  A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH streamH);
  A_Err (*AEGP_GetStreamType)(AEGP_StreamRefH streamH, AEGP_StreamType* stream_typeP);
  A_Err (*AEGP_GetNewStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH streamH, AEGP_LTimeMode time_mode,
                                  const A_Time* timePT, A_Boolean pre_expressionB, AEGP_StreamValue2* valueP);
  A_Err (*AEGP_DisposeStreamValue)(AEGP_StreamValue2* valueP);
  /* A stream of the layer itself (camera streams so far); disposed with AEGP_DisposeStream. */
  A_Err (*AEGP_GetNewLayerStream)(AEGP_PluginID plugin_id, AEGP_LayerH layerH, AEGP_LayerStream which_stream,
                                  AEGP_StreamRefH* streamPH);
  /* A stream of a mask (AEGP_MaskStream); disposed with AEGP_DisposeStream. */
  A_Err (*AEGP_GetNewMaskStream)(AEGP_PluginID plugin_id, AEGP_MaskRefH maskH, int32_t which_stream,
                                 AEGP_StreamRefH* mask_streamPH);
  /* A layer stream's value at a time without a stream reference, and the value's type. */
  A_Err (*AEGP_GetLayerStreamValue)(AEGP_LayerH layerH, AEGP_LayerStream which_stream, AEGP_LTimeMode time_mode,
                                    const A_Time* timePT, A_Boolean pre_expressionB, AEGP_StreamVal2* stream_valP,
                                    AEGP_StreamType* stream_typeP);
  /* Whether the value can change over time: keyframes or an enabled expression. */
  A_Err (*AEGP_IsStreamTimevarying)(AEGP_StreamRefH streamH, A_Boolean* is_timevaryingPB);
  /* Whether the stream has an expression that is switched on. */
  A_Err (*AEGP_GetExpressionState)(AEGP_PluginID plugin_id, AEGP_StreamRefH streamH, A_Boolean* enabledPB);
  /* Sets the value of a stream without keyframes, as one undoable change; the value stays the
     caller's to dispose. */
  A_Err (*AEGP_SetStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH streamH, AEGP_StreamValue2* valueP);
  /* The stream's name as terminated UTF-16 in a new memory handle the caller frees; an effect's
     own stream is named by the name the user gave the effect. */
  A_Err (*AEGP_GetStreamName)(AEGP_PluginID plugin_id, AEGP_StreamRefH streamH, A_Boolean force_englishB,
                              AEGP_MemHandle* utf_stream_namePH);
} AEGP_StreamSuite9;

/* Per-stream flags of the project model; HIDDEN takes a parameter out of the effect controls. */
typedef int32_t AEGP_DynStreamFlags;
enum { AEGP_DynStreamFlag_ACTIVE_EYEBALL = 0x1, AEGP_DynStreamFlag_HIDDEN = 0x2, AEGP_DynStreamFlag_DISABLED = 0x4 };

#define kAEGPDynamicStreamSuite "AEGP Dynamic Stream Suite"
#define kAEGPDynamicStreamSuiteVersion5 5

typedef struct AEGP_DynamicStreamSuite5 {
  /* A new reference to the group that holds a stream; an error for a layer's root. */
  A_Err (*AEGP_GetNewParentStreamRef)(AEGP_PluginID plugin_id, AEGP_StreamRefH streamH,
                                      AEGP_StreamRefH* parent_streamPH);
  /* Writes at most AEGP_MAX_STREAM_MATCH_NAME_SIZE bytes, terminator included. */
  A_Err (*AEGP_GetMatchName)(AEGP_StreamRefH streamH, A_char* nameZ);
  A_Err (*AEGP_GetStreamIndexInParent)(AEGP_StreamRefH streamH, A_long* indexPL);
  /* A position whose dimensions may be kept apart leads its X, Y and Z followers. */
  A_Err (*AEGP_IsSeparationLeader)(AEGP_StreamRefH streamH, A_Boolean* leaderPB);
  A_Err (*AEGP_AreDimensionsSeparated)(AEGP_StreamRefH leader_streamH, A_Boolean* separatedPB);
  /* A new reference to the follower of dimension 0, 1 or 2; disposed with AEGP_DisposeStream. */
  A_Err (*AEGP_GetSeparationFollower)(AEGP_StreamRefH leader_streamH, A_short dimS, AEGP_StreamRefH* follower_streamPH);
  /* The stream's AEGP_DynStreamFlag bits. */
  A_Err (*AEGP_GetDynamicStreamFlags)(AEGP_StreamRefH streamH, AEGP_DynStreamFlags* flagsP);
  /* Sets or clears one flag; undoableB asks for an undo step. */
  A_Err (*AEGP_SetDynamicStreamFlag)(AEGP_StreamRefH streamH, AEGP_DynStreamFlags one_flagS, A_Boolean undoableB,
                                     A_Boolean setB);
} AEGP_DynamicStreamSuite5;

#define kAEGPLayerSuite "AEGP Layer Suite"
#define kAEGPLayerSuiteVersion14 14

typedef struct AEGP_LayerSuite14 {
  A_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layerH, AEGP_CompH* compPH);
  A_Err (*AEGP_GetLayerID)(AEGP_LayerH layerH, AEGP_LayerIDVal* id_valP);
  /* 0 is the top layer of the comp. */
  A_Err (*AEGP_GetLayerIndex)(AEGP_LayerH layerH, A_long* layer_indexPL);
  A_Err (*AEGP_GetLayerObjectType)(AEGP_LayerH layerH, AEGP_ObjectType* object_type);
  A_Err (*AEGP_GetLayerFromLayerID)(AEGP_CompH parent_compH, AEGP_LayerIDVal id, AEGP_LayerH* layerPH);
  /* Null for a layer without a source (cameras, lights, text). */
  A_Err (*AEGP_GetLayerSourceItem)(AEGP_LayerH layerH, AEGP_ItemH* source_itemPH);
  /* Comp time = layer time + the layer's time offset; the answer keeps the given scale. */
  A_Err (*AEGP_ConvertLayerToCompTime)(AEGP_LayerH layerH, const A_Time* layer_timePT, A_Time* comp_timePT);
  /* Whether the layer's video shows at a time: its span holds the time and its video switch is on. */
  A_Err (*AEGP_IsVideoActive)(AEGP_LayerH layerH, AEGP_LTimeMode time_mode, const A_Time* timePT,
                              A_Boolean* is_activePB);
  /* Layer to comp space at a comp time, for row vectors: rows 0..2 the layer's axes (scaled),
     row 3 where its origin lands; the parent chain included. */
  A_Err (*AEGP_GetLayerToWorldXform)(AEGP_LayerH aegp_layerH, const A_Time* comp_timeP, A_Matrix4* transform);
  /* 0 is the top layer. */
  A_Err (*AEGP_GetCompLayerByIndex)(AEGP_CompH compH, A_long layer_indexL, AEGP_LayerH* layerPH);
  /* The layer's parent; null when it has none. */
  A_Err (*AEGP_GetLayerParent)(AEGP_LayerH layerH, AEGP_LayerH* parent_layerPH);
  A_Err (*AEGP_GetLayerInPoint)(AEGP_LayerH layerH, AEGP_LTimeMode time_mode, A_Time* in_pointPT);
  A_Err (*AEGP_GetLayerDuration)(AEGP_LayerH layerH, AEGP_LTimeMode time_mode, A_Time* durationPT);
  /* The layer's own name and its source's name, each as terminated UTF-16 in a new memory handle
     the caller frees (empty when the layer has no name of its own or no source). */
  A_Err (*AEGP_GetLayerName)(AEGP_PluginID plugin_id, AEGP_LayerH layerH, AEGP_MemHandle* utf_layer_namePH0,
                             AEGP_MemHandle* utf_source_namePH0);
} AEGP_LayerSuite14;

#define kAEGPKeyframeSuite "AEGP Keyframe Suite"
#define kAEGPKeyframeSuiteVersion3 3

typedef A_long AEGP_KeyframeIndex;

typedef struct AEGP_KeyframeSuite3 {
  A_Err (*AEGP_GetStreamNumKFs)(AEGP_StreamRefH streamH, A_long* num_kfsPL);
  A_Err (*AEGP_GetKeyframeTime)(AEGP_StreamRefH streamH, AEGP_KeyframeIndex key_index, AEGP_LTimeMode time_mode,
                                A_Time* timePT);
} AEGP_KeyframeSuite3;

#define kAEGPCompSuite "AEGP Comp Suite"
#define kAEGPCompSuiteVersion15 15

typedef struct AEGP_CompSuite15 {
  A_Err (*AEGP_GetItemFromComp)(AEGP_CompH compH, AEGP_ItemH* itemPH);
  A_Err (*AEGP_GetCompNumLayers)(AEGP_CompH compH, A_long* num_layersPL);
  /* Null for an item that is not a comp. */
  A_Err (*AEGP_GetCompFromItem)(AEGP_ItemH itemH, AEGP_CompH* compPH);
  /* The comp's selected layers and effects, in the order they were selected; disposed through
     the collection suite. */
  A_Err (*AEGP_GetNewCollectionFromCompSelection)(AEGP_PluginID plugin_id, AEGP_CompH compH,
                                                  AEGP_Collection2H* collectionPH);
} AEGP_CompSuite15;

#define kAEGPItemSuite "AEGP Item Suite"
#define kAEGPItemSuiteVersion13 13

typedef struct AEGP_ItemSuite13 {
  A_Err (*AEGP_GetItemID)(AEGP_ItemH itemH, A_long* item_idPL);
  A_Err (*AEGP_GetItemType)(AEGP_ItemH itemH, AEGP_ItemType* item_typeP);
  /* Pixels; an error for an item without a size of its own (footage not yet read). */
  A_Err (*AEGP_GetItemDimensions)(AEGP_ItemH itemH, A_long* widthPL, A_long* heightPL);
  /* The item in front (the comp in the viewer); null when there is none. */
  A_Err (*AEGP_GetActiveItem)(AEGP_ItemH* itemPH);
  /* The project's items in order; null past the last. */
  A_Err (*AEGP_GetFirstProjItem)(AEGP_ProjectH projectH, AEGP_ItemH* itemPH);
  A_Err (*AEGP_GetNextProjItem)(AEGP_ProjectH projectH, AEGP_ItemH itemH, AEGP_ItemH* next_itemPH);
  /* The item's name as terminated UTF-16 in a new memory handle the caller frees. */
  A_Err (*AEGP_GetItemName)(AEGP_PluginID plugin_id, AEGP_ItemH itemH, AEGP_MemHandle* unicode_namePH);
} AEGP_ItemSuite13;

#define kAEGPProjSuite "AEGP Proj Suite"
#define kAEGPProjSuiteVersion9 9

typedef struct AEGP_ProjSuite9 {
  /* The one open project is index 0. */
  A_Err (*AEGP_GetProjectByIndex)(A_long proj_indexL, AEGP_ProjectH* projPH);
} AEGP_ProjSuite9;

/* What a collection item is; only layers and effects are collected so far. */
typedef int32_t AEGP_CollectionItemType;
enum { AEGP_CollectionItemType_NONE = 0, AEGP_CollectionItemType_LAYER = 1, AEGP_CollectionItemType_EFFECT = 3 };

typedef struct AEGP_LayerCollectionItem { AEGP_LayerH layerH; } AEGP_LayerCollectionItem;
typedef struct AEGP_EffectCollectionItem {
  AEGP_LayerH layerH;
  A_long index; /* 0-based place in the layer's stack */
} AEGP_EffectCollectionItem;

typedef struct AEGP_CollectionItemV2 {
  AEGP_CollectionItemType type;
  union {
    AEGP_LayerCollectionItem layer;
    AEGP_EffectCollectionItem effect;
  } u;
  AEGP_StreamRefH stream_refH; /* null: no stream references are collected */
} AEGP_CollectionItemV2;

#define kAEGPCollectionSuite "AEGP Collection Suite"
#define kAEGPCollectionSuiteVersion2 2

typedef struct AEGP_CollectionSuite2 {
  A_Err (*AEGP_GetCollectionNumItems)(AEGP_Collection2H collectionH, A_u_long* num_itemsPL);
  A_Err (*AEGP_GetCollectionItemByIndex)(AEGP_Collection2H collectionH, A_u_long indexL,
                                         AEGP_CollectionItemV2* itemP);
  A_Err (*AEGP_DisposeCollection)(AEGP_Collection2H collectionH);
} AEGP_CollectionSuite2;

#define kAEGPFootageSuite "AEGP Footage Suite"
#define kAEGPFootageSuiteVersion11 11

typedef struct AEGP_FootageSuite11 {
  A_Err (*AEGP_GetMainFootageFromItem)(AEGP_ItemH itemH, AEGP_FootageH* footagePH);
  /* The file path as terminated UTF-16 in a new memory handle the caller frees. */
  A_Err (*AEGP_GetFootagePath)(AEGP_FootageH footageH, A_long frame_num, A_long file_index,
                               AEGP_MemHandle* unicode_pathPH);
} AEGP_FootageSuite11;

#ifdef __cplusplus
}
#endif
