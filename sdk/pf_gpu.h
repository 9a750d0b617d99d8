/* GPU devices the host renders on, offered to effects by index. Our own declaration of
   what the plug-ins call. */
#pragma once
#include "pf_effect.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t PF_GPU_Framework;
enum { PF_GPU_Framework_NONE = 0, PF_GPU_Framework_OPENCL = 1, PF_GPU_Framework_METAL = 2, PF_GPU_Framework_CUDA = 3 };

/* The framework's own handles: for OpenCL cl_platform_id, cl_device_id, cl_context and
   cl_command_queue; for CUDA the device, its primary context and a stream. */
typedef struct PF_GPUDeviceInfo {
  PF_GPU_Framework device_framework;
  A_Boolean compatibleB;
  void* platformPV;
  void* devicePV;
  void* contextPV;
  void* command_queuePV;
} PF_GPUDeviceInfo;

#define kPFGPUDeviceSuite "PF GPU Device Suite"
#define kPFGPUDeviceSuiteVersion1 1
typedef struct PF_GPUDeviceSuite1 {
  PF_Err (*GetDeviceInfo)(PF_ProgPtr effect_ref, A_u_long device_index, PF_GPUDeviceInfo* device_info);
  /* The device memory of a GPU world: a cl_mem for OpenCL, a device pointer for CUDA. */
  PF_Err (*GetGPUWorldData)(PF_ProgPtr effect_ref, PF_LayerDef* world, void** data);
  /* Device memory of the device, for the length of one render: a cl_mem for OpenCL, a device
     pointer for CUDA. */
  PF_Err (*AllocateDeviceMemory)(PF_ProgPtr effect_ref, A_u_long device_index, size_t size, void** memory);
  PF_Err (*FreeDeviceMemory)(PF_ProgPtr effect_ref, A_u_long device_index, void* memory);
} PF_GPUDeviceSuite1;

#ifdef __cplusplus
}
#endif
