/* Smart rendering: the pre-render request and result, layer checkout, the render
   callbacks, and GPU device set-up and set-down. Our own declaration of what the
   plug-ins call. */
#pragma once
#include <stdint.h>
#include "pf_gpu.h"
#include "pf_world.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PF_RenderRequest {
  PF_Rect rect;
  int32_t field;
  int32_t channel_mask;
  A_Boolean preserve_rgb_of_zero_alpha;
  char unused[3];
} PF_RenderRequest;

typedef struct PF_CheckoutResult {
  PF_Rect result_rect;
  PF_Rect max_result_rect;
  PF_RationalScale par;
  int32_t solid;
  int32_t ref_width;
  int32_t ref_height;
} PF_CheckoutResult;

typedef struct PF_PreRenderInput {
  PF_RenderRequest output_request;
  int16_t bitdepth;
  const void* gpu_data; /* what GPU device set-up stored, when the render may go to the GPU */
  PF_GPU_Framework what_gpu;
  A_u_long device_index;
} PF_PreRenderInput;

enum { PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS = 0x1, PF_RenderOutputFlag_GPU_RENDER_POSSIBLE = 0x2 };

typedef struct PF_PreRenderOutput {
  PF_Rect result_rect;
  PF_Rect max_result_rect;
  A_Boolean solid;
  A_Boolean reserved;
  int16_t flags;
  void* pre_render_data;
  void (*delete_pre_render_data_func)(void* pre_render_data);
} PF_PreRenderOutput;

typedef struct PF_PreRenderCallbacks {
  PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, int32_t index, int32_t checkout_id, const PF_RenderRequest* req,
                           int32_t what_time, int32_t time_step, uint32_t time_scale,
                           PF_CheckoutResult* checkout_result);
  /* Mixes the bytes into the host's cache identifier of the frame being prepared. */
  PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, uint32_t buf_sizeLu, const void* buf);
} PF_PreRenderCallbacks;

typedef struct PF_PreRenderExtra {
  PF_PreRenderInput* input;
  PF_PreRenderOutput* output;
  PF_PreRenderCallbacks* cb;
} PF_PreRenderExtra;

typedef struct PF_SmartRenderInput {
  PF_RenderRequest output_request;
  int16_t bitdepth;
  void* pre_render_data;
  const void* gpu_data;
  PF_GPU_Framework what_gpu;
  A_u_long device_index;
} PF_SmartRenderInput;

typedef struct PF_SmartRenderCallbacks {
  /* The pixels of a layer checked out in pre-render under checkout_id; null when the
     layer has none. */
  PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, int32_t checkout_id, PF_EffectWorld** pixels);
  PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, int32_t checkout_id);
  PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
} PF_SmartRenderCallbacks;

typedef struct PF_SmartRenderExtra {
  PF_SmartRenderInput* input;
  PF_SmartRenderCallbacks* cb;
} PF_SmartRenderExtra;

typedef struct PF_GPUDeviceSetupInput {
  PF_GPU_Framework what_gpu;
  A_u_long device_index;
} PF_GPUDeviceSetupInput;
typedef struct PF_GPUDeviceSetupOutput {
  void* gpu_data; /* the effect's own per-device data, handed back in every GPU render */
} PF_GPUDeviceSetupOutput;
typedef struct PF_GPUDeviceSetupExtra {
  PF_GPUDeviceSetupInput* input;
  PF_GPUDeviceSetupOutput* output;
} PF_GPUDeviceSetupExtra;

typedef struct PF_GPUDeviceSetdownInput {
  void* gpu_data;
  PF_GPU_Framework what_gpu;
  A_u_long device_index;
} PF_GPUDeviceSetdownInput;
typedef struct PF_GPUDeviceSetdownExtra {
  PF_GPUDeviceSetdownInput* input;
} PF_GPUDeviceSetdownExtra;

#ifdef __cplusplus
}
#endif
